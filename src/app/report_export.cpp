/*
 * Builds the plain-text report: title, provenance line, layer table and body, separated by blank
 * lines. _assemble_report joins the parts and takes the provenance as finished text, which
 * report_provenance can supply from the version data, materials revision and clock. The layer
 * table and the rear line share the same material and doping formatters, so both write grading and
 * units alike.
 */
#include "app/report_export.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "app/app_version.h"
#include "common/pyformat.h"
#include "common/text_align.h"
#include "model/materials_location.h"

namespace laminode {
namespace {

constexpr std::string_view kArrow = " \u2192 ";
constexpr std::string_view kPerCm3 = " cm\u207b\u00b3";

// The number, material and thickness are aligned to 2, 26 and 8 characters to form columns; the
// doping text comes last and needs no width.
std::string layer_line(std::size_t number, const LayerInput& layer) {
    return "  " + align_right(std::to_string(number), 2) + "  " +
           align_left(
               _material_text(layer.material, layer.alloy_fraction, layer.alloy_fraction_end), 26) +
           " " + align_right(format_f(layer.thickness_nm, 1), 8) + " nm   " +
           _doping_text(layer.Na_cm3, layer.Na_cm3_end, layer.Nd_cm3, layer.Nd_cm3_end);
}

// An open rear returns before material and doping are looked at. Otherwise the empty end values
// make the formatters print single values, since the substrate is not graded.
std::string rear_line(const SubstrateInput& substrate) {
    if (substrate.rear_open)
        return "  Rear reference: open (zero-field) rear; bands terminate at zero field, no "
               "reservoir";
    return "  Rear reference: " + _material_text(substrate.material, substrate.alloy_fraction, {}) +
           ", " + _doping_text(substrate.Na_cm3, {}, substrate.Nd_cm3, {}) +
           " (semi-infinite; not meshed)";
}

}  // namespace

std::string _provenance_line(std::string_view build_label, std::string_view materials_revision,
                             const std::tm& local_time) {
    char stamp[32];
    // strftime gives 0 when the result does not fit, and the buffer's contents are then
    // unspecified, so it must not be used. A four-digit year takes 16 characters and the
    // terminator.
    if (std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M", &local_time) == 0)
        throw std::runtime_error("time stamp does not fit");
    std::string out(app_version::APP_NAME);
    out.append(" ").append(app_version::VERSION).append(" (").append(build_label);
    out.append(")  \u00b7  materials revision ").append(materials_revision);
    out.append("  \u00b7  ").append(stamp);
    return out;
}

// Any exception on the way, from reading the revision to formatting the time, is caught and gives
// the bare program name, so none reaches the caller.
std::string report_provenance(const std::optional<std::filesystem::path>& materials_path) {
    try {
        const std::string revision = materials_path
                                         ? std::to_string(materials_revision(*materials_path))
                                         : app_version::materials_revision();
        const std::time_t now =
            std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        std::tm local{};
        if (localtime_r(&now, &local) == nullptr) return "Laminode";
        return _provenance_line(app_version::build_label(), revision, local);
    } catch (...) {
        return "Laminode";
    }
}

std::string _fmt_graded(double surf, std::optional<double> end) {
    // The exact values are compared, not their printed forms: 0.3 and 0.3001 differ and print as
    // "0.3 → 0.3", while equal ends print once.
    if (!end || *end == surf) return format_g(surf, 3);
    return format_g(surf, 3).append(kArrow).append(format_g(*end, 3));
}

std::string _doping_text(std::optional<double> na_surf, std::optional<double> na_end,
                         std::optional<double> nd_surf, std::optional<double> nd_end) {
    // An unset concentration counts as zero. The surface values alone choose the type, and the
    // larger one is printed as it is, not as a net value: donors 1e17 with acceptors 1e15 give
    // "n-type 1e+17 cm⁻³". Equal values, both unset included, give "undoped".
    const double na = na_surf.value_or(0.0);
    const double nd = nd_surf.value_or(0.0);
    if (nd > na) return "n-type " + _fmt_graded(nd, nd_end).append(kPerCm3);
    if (na > nd) return "p-type " + _fmt_graded(na, na_end).append(kPerCm3);
    return "undoped";
}

std::string _material_text(std::string_view material, std::optional<double> x_surf,
                           std::optional<double> x_end) {
    std::string out(material);
    // Without a surface fraction the end fraction is ignored. "AlGaAs" with 0.3 and 0.1 gives
    // "AlGaAs (x=0.3 → 0.1)".
    if (!x_surf) return out;
    return out.append(" (x=").append(_fmt_graded(*x_surf, x_end)).append(")");
}

std::string format_layer_structure(const SimulationInput* sim) {
    // The empty text tells _assemble_report to leave the section out; an input without layers
    // still gives the heading and a placeholder line.
    if (sim == nullptr) return "";
    std::vector<std::string> lines{"Layer structure (surface \u2192 rear)"};
    if (sim->layers.empty()) lines.emplace_back("  (no layers)");
    for (std::size_t i = 0; i < sim->layers.size(); ++i)
        lines.push_back(layer_line(i + 1, sim->layers[i]));
    if (sim->substrate) lines.push_back(rear_line(*sim->substrate));
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

std::string _assemble_report(std::string_view title, std::string_view provenance,
                             const SimulationInput* sim, std::optional<std::string_view> body) {
    std::vector<std::string> parts;
    if (!title.empty()) parts.emplace_back(title);
    parts.emplace_back(provenance);
    if (std::string layers = format_layer_structure(sim); !layers.empty())
        parts.push_back(std::move(layers));
    if (body) {
        // A body of white space only is treated like an absent one, so it adds no empty section.
        if (const std::string_view trimmed = strip(*body); !trimmed.empty())
            parts.emplace_back(trimmed);
    }
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += "\n\n";
        out += parts[i];
    }
    // Trailing white space is removed before one newline is added, so the report ends in exactly
    // one. If nothing but white space was found, the erase starts at 0 and only the newline
    // remains.
    const auto last = out.find_last_not_of(" \t\n\r\f\v");
    out.erase(last == std::string::npos ? 0 : last + 1);
    return out += '\n';
}

}  // namespace laminode
