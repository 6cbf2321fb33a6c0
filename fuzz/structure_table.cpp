// The structure table's grammar: any text pasted into the table, one row per line and one cell
// per tab, read with the form's texts into a simulation input. A first line "#form" gives the
// form: the boundary kind (chosen by the length of its cell among the combo's kinds and the
// one it never offers), the barrier, value, carrier, temperature and Schrodinger fields. The
// reading must end in an input or in exactly one box, and an input holds only finite numbers.
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "fuzz_support.h"
#include "model/boundary_kinds.h"
#include "model/materials_db.h"
#include "model/structure_input.h"

using namespace laminode;

namespace {

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

FormValues form_from(const std::vector<std::string>& cells) {
    FormValues form;
    std::string kind;
    std::string* const texts[] = {&kind,
                                  &form.height_text,
                                  &form.contact_text,
                                  &form.carrier_text,
                                  &form.temperature_text,
                                  &form.schrodinger_start_text,
                                  &form.schrodinger_stop_text,
                                  &form.schrodinger_mesh_text};
    for (std::size_t i = 1; i < cells.size() && i - 1 < std::size(texts); ++i)
        *texts[i - 1] = cells[i];
    const std::vector<BoundaryKindInfo>& kinds = boundary_kinds();
    form.boundary_text = std::string(kinds[kind.size() % kinds.size()].combo_text);
    // The region is asked for by a mesh cell of its own, not by the form's default.
    form.enable_schrodinger = cells.size() > std::size(texts) && !cells[std::size(texts)].empty();
    form.enable_cv = cells.size() > std::size(texts) + 1;
    return form;
}

void check_finite(const std::optional<double>& value) {
    if (value && !std::isfinite(*value)) fuzz::broken("a non-finite number in the input");
}

void check_input(const SimulationInput& sim) {
    if (sim.layers.empty()) fuzz::broken("an input without layers");
    if (sim.layers.size() > MAX_EXPANDED_LAYERS) fuzz::broken("more layers than the bound");
    for (const LayerInput& layer : sim.layers) {
        for (const std::optional<double> v :
             {std::optional(layer.thickness_nm), std::optional(layer.Na_cm3),
              std::optional(layer.Nd_cm3), layer.alloy_fraction, layer.alloy_fraction_end,
              layer.Na_cm3_end, layer.Nd_cm3_end, layer.dopant_depth_eV, layer.Ef_eV,
              layer.mu_n_cm2Vs, layer.mu_p_cm2Vs})
            check_finite(v);
    }
    check_finite(sim.options.temperature_K);
    check_finite(sim.top_contact_V);
    check_finite(sim.bottom_contact_V);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string materials = bundled_materials_path().string();
    TableCells cells;
    FormValues form;
    for (const std::string& line : split(fuzz::text_of(data, size), '\n')) {
        std::vector<std::string> row = split(line, '\t');
        if (cells.empty() && row[0] == "#form") {
            form = form_from(row);
        } else {
            cells.push_back(std::move(row));
        }
    }
    for (const auto& row : cells) {
        for (const std::string& cell : row) {
            try {
                const GradedValue value = _parse_gradient_text(cell, "ln");
                check_finite(value.surface);
                check_finite(value.substrate);
            } catch (const ValueError&) {
            }
        }
    }
    // Nothing may escape the build: every refusal is its one box.
    const InputBuild build = build_simulation_input(cells, form, materials);
    if (build.input.has_value() == build.problem.has_value())
        fuzz::broken("a build gives both or neither of an input and a box");
    if (build.input) check_input(*build.input);
    return 0;
}
