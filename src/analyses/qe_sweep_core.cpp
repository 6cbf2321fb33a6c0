/*
 * Sweeps one parameter of a structure and renders the outcome. A request is resolved once against
 * the base structure into a SweepKnob and the values are checked; each job then sets the knob on
 * its own copy, solves it and collects the figures of merit in one row. The rows go into a
 * ValueMap in value order, and the table and CSV writers work from that map alone, taking their
 * columns from the keys they find there. The parameter name picks the checks and notes, while the
 * attribute found on the layer picks the field written, so resolve_knob has to run before
 * set_knob.
 */
#include "analyses/qe_sweep_core.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>

#include "analyses/fom_extract.h"
#include "common/arrays.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/parallel_map.h"
#include "common/pyformat.h"
#include "common/text_align.h"
#include "model/materials_file.h"

namespace laminode {
namespace {

bool contains(std::span<const std::string_view> list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// A row's number for a column, NaN when the row lacks the key.
double row_number(const ValueMap& row, std::string_view key) {
    const Value* v = row.find(key);
    return v ? v->as_double() : kNaN;
}

}  // namespace

const FomSpec* find_fom_spec(std::string_view key) {
    // Bound by reference on purpose: the returned address points into the constexpr table, which
    // lasts as long as the program. A copied pair would leave it dangling.
    for (const auto& [k, spec] : FOM_SPECS)
        if (k == key) return &spec;
    return nullptr;
}

bool is_global_param(std::string_view param) { return contains(GLOBAL_PARAMS, param); }

std::pair<std::string, std::string> resolve_attr(const LayerInput& layer, std::string_view param) {
    if (param == "temperature") return {"options.temperature_K", "temperature (K)"};
    if (param == "thickness") return {"thickness_nm", "thickness (nm)"};
    if (param == "x") {
        // Only an absent fraction marks a binary. A layer whose fraction is 0 passes and can be
        // swept.
        if (!layer.alloy_fraction)
            throw SweepError("layer '" + layer.material +
                             "' has no alloy fraction to sweep (it is a binary, not a ternary "
                             "alloy).");
        return {"alloy_fraction", composition_label(layer.material)};
    }
    if (param == "doping") {
        // A density of zero counts as not set. Na 1e18 with Nd 0 resolves to Na_cm3; both positive
        // or both zero reach the throw below, where has_na alone tells the two apart because the
        // single-dopant cases have already returned.
        const bool has_na = layer.Na_cm3 > 0.0;
        const bool has_nd = layer.Nd_cm3 > 0.0;
        if (has_na && !has_nd) return {"Na_cm3", "Na (cm^-3, surface-side)"};
        if (has_nd && !has_na) return {"Nd_cm3", "Nd (cm^-3, surface-side)"};
        const char* kind = has_na ? "compensated (both Na and Nd set)" : "undoped";
        throw SweepError("layer '" + layer.material + "' is " + kind +
                         "; a doping sweep follows the layer's own type, so set a single "
                         "dopant (Na or Nd) on it in the structure table first.");
    }
    throw SweepError("unknown param " + repr_string(param));
}

// Takes the leading element symbol: a capital, plus the next character if it is a small letter.
// "InGaN" gives "In", while "BN" gives "B" because the N is a capital. An empty name or one
// without a leading capital gets the general label.
std::string composition_label(std::string_view material) {
    auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    auto lower_case = [](char c) { return c >= 'a' && c <= 'z'; };
    if (material.empty() || !upper(material[0])) return "mole fraction x (%)";
    const std::size_t len = material.size() > 1 && lower_case(material[1]) ? 2 : 1;
    return std::string(material.substr(0, len)) + " fraction (x, %)";
}

namespace {

// A swept layer field with a substrate-side end value.
struct EndAttr {
    std::string_view attr;
    std::string_view end_attr;
    // A function rather than a member pointer, because the composition is an optional and has to
    // be turned into a plain double first.
    double (*surface)(const LayerInput&);
    std::optional<double> LayerInputFields::*end;
};

// A composition without a value has no surface side to report.
const EndAttr END_ATTR[] = {
    {"Na_cm3", "Na_cm3_end", [](const LayerInput& l) { return l.Na_cm3; },
     &LayerInputFields::Na_cm3_end},
    {"Nd_cm3", "Nd_cm3_end", [](const LayerInput& l) { return l.Nd_cm3; },
     &LayerInputFields::Nd_cm3_end},
    {"alloy_fraction", "alloy_fraction_end",
     [](const LayerInput& l) { return l.alloy_fraction.value_or(kNaN); },
     &LayerInputFields::alloy_fraction_end},
};

}  // namespace

std::optional<std::string> graded_warning(const LayerInput& layer, std::string_view attr) {
    // Attributes without an entry, such as "thickness_nm", run through the loop and give no
    // warning.
    for (const EndAttr& entry : END_ATTR) {
        if (entry.attr != attr) continue;
        const std::optional<double>& end = layer.*entry.end;
        if (!end) return std::nullopt;
        double s = entry.surface(layer);
        double e = *end;
        // Fractions are stored as 0..1 but swept in percent, so the note shows 0.3 as 30 to match
        // the values the user gives.
        if (attr == "alloy_fraction") {
            s *= 100.0;
            e *= 100.0;
        }
        return "layer is graded on this field (surface " + format_g(s, 6) + ", substrate " +
               format_g(e, 6) +
               "); only the surface value is being swept, the substrate value is held fixed.";
    }
    return std::nullopt;
}

SweepKnob resolve_knob(const SimulationInput& sim, std::int64_t layer_index,
                       std::string_view param) {
    // Signed, so that a negative index is compared as it is and refused. With an empty stack n is
    // 0 and no index passes.
    const auto n = static_cast<std::int64_t>(sim.layers.size());
    if (layer_index < 0 || layer_index >= n)
        throw SweepError("layer " + std::to_string(layer_index) +
                         " out of range: the structure has " + std::to_string(n) +
                         (n == 1 ? " layer (0.." : " layers (0..") + std::to_string(n - 1) + ").");
    auto [attr, label] = resolve_attr(sim.layers[static_cast<std::size_t>(layer_index)], param);
    return {layer_index, std::string(param), std::move(attr), std::move(label)};
}

void check_knob_value(const SweepKnob& knob, double value) {
    // The structure editor refuses such values too; typed into a sweep command they are a
    // user error, not a failed solve (a layer of no thickness or an alloy beyond its ends
    // would even solve, to numbers that mean nothing).
    if (knob.param == "temperature" && !(value > 0.0))
        throw SweepError("temperature must be greater than zero (got " + format_g(value, 6) +
                         " K)");
    // Written as a negated comparison so that NaN is refused as well; value <= 0.0 would be false
    // for it. The other two checks follow the same pattern.
    if (knob.param == "thickness" && !(value > 0.0))
        throw SweepError("thickness must be greater than zero (got " + format_g(value, 6) + " nm)");
    if (knob.param == "x" && !(value >= 0.0 && value <= 100.0))
        throw SweepError("mole fraction x must be between 0 and 100 % (got " + format_g(value, 6) +
                         ")");
}

// Writes the one field the knob names and leaves any substrate-side end value as it was, which is
// what graded_warning tells the user. It changes `sim` in place, so a caller that still needs the
// original passes a copy.
void set_knob(SimulationInput& sim, const SweepKnob& knob, double value) {
    if (is_global_param(knob.param)) {
        // "options.temperature_K", the one global knob.
        sim.options.temperature_K = value;
        return;
    }
    // The index is not checked again here; it relies on resolve_knob having accepted it for a
    // structure with the same layers.
    LayerInput& layer = sim.layers[static_cast<std::size_t>(knob.layer_index)];
    if (knob.attr == "thickness_nm") {
        layer.thickness_nm = value;
    } else if (knob.attr == "Na_cm3") {
        layer.Na_cm3 = value;
    } else if (knob.attr == "Nd_cm3") {
        layer.Nd_cm3 = value;
    } else {
        // Reached for "alloy_fraction", the one attribute of resolve_attr left over at this point;
        // 25 % is stored as 0.25. A new attribute needs its own branch above, or its value would
        // be divided by 100 and written as a composition.
        layer.alloy_fraction = value / 100.0;
    }
}

std::optional<std::string> knob_warning(const SimulationInput& sim, const SweepKnob& knob) {
    if (knob.param == "temperature")
        return sim.options.fully_ionized
                   ? std::optional<std::string>(
                         "'fully ionised' is on, so dopants are held fully ionised at every "
                         "temperature and carrier freeze-out is suppressed -- the curve is "
                         "near-flat and dominated by numerical noise at low temperature. Turn off "
                         "'fully ionised' (partial ionisation) to see the freeze-out.")
                   : std::nullopt;
    // Global knobs leave before the layer lookup, since their attribute is not a layer field.
    if (is_global_param(knob.param)) return std::nullopt;
    return graded_warning(sim.layers[static_cast<std::size_t>(knob.layer_index)], knob.attr);
}

std::shared_ptr<const MaterialDB> sweep_materials(const std::string& materials_path) {
    try {
        return load_materials_database(materials_path);
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::size_t run_sweep_points(std::size_t count, int threads,
                             const std::function<void(std::size_t)>& job,
                             const std::function<bool()>& stop_requested,
                             const std::function<void(std::size_t)>& before_job,
                             const SweepTick& tick) {
    // Thrown by the hook that hands out no more points once a stop is requested.
    struct StopHandingOut {};
    // Written only by the before_job hook. Points are handed out in ascending order, so the last
    // position plus one is also their count.
    std::size_t handed_out = 0;
    ParallelHooks hooks;
    hooks.before_job = [&](std::size_t i) {
        // Asked before before_job, so a point that is never started is not announced as progress
        // either. A stop at i = 3 leaves handed_out at 3, with points 0 to 2 to be finished.
        if (stop_requested && stop_requested()) throw StopHandingOut{};
        if (before_job) before_job(i);
        // Set last: a point whose before_job callback throws is not counted as handed out.
        handed_out = i + 1;
    };
    // The hook stays empty without a callback. Otherwise it adds the total, which run_parallel
    // does not pass.
    if (tick) hooks.tick = [&](std::size_t finished) { tick(finished, count); };
    // Only the local stop type is caught, which turns a requested stop into a normal return.
    // Errors of a job or a callback, SweepCancelled included, carry on to the caller.
    try {
        run_parallel(count, threads, job, hooks);
    } catch (const StopHandingOut&) {
    }
    return handed_out;
}

ValueMap sweep_from_sim(const SimulationInput& base_sim, std::int64_t layer_index,
                        std::string_view param, const std::vector<double>& values,
                        const SweepOptions& options) {
    const SweepKnob knob = resolve_knob(base_sim, layer_index, param);
    // All values are checked before the first solve, so one bad value at the end of the list does
    // not cost the solves ahead of it.
    for (double v : values) check_knob_value(knob, v);
    // Safe to index, because resolve_knob has checked the range.
    const LayerInput& layer = base_sim.layers[static_cast<std::size_t>(layer_index)];
    // Stays a default Value when there is no note, so the result map has the "warning" key either
    // way and format_table tests its content.
    Value warning;
    if (auto note = knob_warning(base_sim, knob)) warning = *note;

    if (options.threads)
        if (const auto problem = thread_count_problem(*options.threads)) throw SweepError(*problem);
    const int threads = resolve_thread_count(options.threads);

    // The conditional yields a temporary in both cases, a copy of options.solve or a wrapped
    // run_vurazez. Binding it to a const reference keeps it alive until the function returns,
    // after the workers have finished with it.
    const SweepSolveFn& solve = options.solve ? options.solve : SweepSolveFn(run_vurazez);
    // Loaded once and shared by the solver options and extract_foms. It may be null.
    const std::shared_ptr<const MaterialDB> materials = sweep_materials(options.materials_path);
    const RunOptions run_options{
        .materials_path = options.materials_path, .dx_nm = options.dx_nm, .materials = materials};
    // Each job writes only its own element; the points handed out form a prefix.
    std::vector<std::optional<ValueMap>> done(values.size());
    const std::size_t handed_out = run_sweep_points(
        values.size(), threads,
        [&](std::size_t i) {
            const double v = values[i];
            // The solver takes its input by non-const reference, and several jobs may run at once,
            // so each one works on its own copy and base_sim stays unchanged.
            SimulationInput sim = base_sim;
            set_knob(sim, knob, v);
            const ValueMap out = solve(sim, run_options);
            ValueMap row{{"value", v}};
            // The figures are read with the modified copy, not base_sim, so they match the
            // structure that was solved. For a temperature sweep layer_index only says which layer
            // the swept-layer figures refer to.
            for (const auto& [key, fom] : extract_foms(sim, out, layer_index, materials.get()))
                row.set(key, fom);
            done[i].emplace(std::move(row));
        },
        options.stop_requested,
        [&](std::size_t i) {
            if (options.progress_cb) options.progress_cb(i, values.size(), values[i]);
        },
        options.tick_cb);
    MapList rows;
    rows.reserve(handed_out);
    // Dereferenced without a test: run_sweep_points returns normally only once each point below
    // handed_out is done, and a failed job would have thrown before this.
    for (std::size_t i = 0; i < handed_out; ++i) rows.push_back(std::move(*done[i]));

    return ValueMap{{"layer_index", layer_index},
                    {"layer_material", layer.material},
                    {"param", param},
                    {"attr", knob.attr},
                    {"label", knob.label},
                    {"warning", warning},
                    {"rows", std::move(rows)}};
}

StringList fom_columns(const ValueMap& result) {
    StringList columns;
    // Collects the union over the rows, since they need not share the same keys. Rows with keys
    // (value, a) and (value, b, a) give the columns a, b.
    for (const ValueMap& row : result.at("rows").as_maps())
        for (const auto& [key, value] : row)
            if (key != "value" && std::find(columns.begin(), columns.end(), key) == columns.end())
                columns.push_back(key);
    return columns;
}

// The result is not consulted; the key is the first entry of FOM_SPECS.
std::string default_fom(const ValueMap&) { return "Rsheet_ohm_sq"; }

std::string format_table(const ValueMap& result, std::string_view device) {
    const StringList columns = fom_columns(result);
    std::vector<std::string> lines;
    if (!device.empty()) lines.push_back("Device : " + std::string(device));
    lines.push_back("Layer  : " + std::to_string(result.get_int("layer_index")) + " (" +
                    result.get_string("layer_material") + ")");
    const std::string& label = result.get_string("label");
    lines.push_back("Sweep  : " + label);
    // The line is left out when the warning is absent or empty.
    if (const Value* warning = result.find("warning"); warning && warning->truthy())
        lines.push_back("Note   : " + warning->as_string());
    lines.push_back("");

    // The header and the rows below use the same widths, 22 for the swept value and 15 per figure,
    // so the bars line up. Two figures make a line of 22 + 2 * (3 + 15) = 58 columns, unless a
    // text is wider than its column.
    std::string header = align_right(label, 22);
    for (const std::string& key : columns) header += " | " + align_right(key, 15);
    lines.push_back(header);
    lines.push_back(std::string(text_width(header), '-'));

    for (const ValueMap& row : result.at("rows").as_maps()) {
        std::string line = align_right(format_g(row.get_double("value"), 6), 22);
        // A key this row lacks is printed as NaN instead of being skipped, which would shift the
        // later cells to the left.
        for (const std::string& key : columns)
            line += " | " + align_right(format_g(row_number(row, key), 6), 15);
        lines.push_back(line);
    }

    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}

std::string csv_field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        // A quote inside a quoted field is doubled, so a"b is written as "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

namespace {

std::string csv_number(const Value& v) {
    // Integers keep their integer form instead of passing through a double.
    return v.is_int() ? std::to_string(v.as_int()) : repr_double(v.as_double());
}

}  // namespace

void write_csv(const ValueMap& result, const std::filesystem::path& path) {
    const StringList columns = fom_columns(result);
    // The first column is headed by the attribute name, not by the axis label the text table uses.
    std::string text = csv_field(result.get_string("attr"));
    for (const std::string& key : columns) text += "," + csv_field(key);
    text += "\r\n";
    for (const ValueMap& row : result.at("rows").as_maps()) {
        text += csv_number(row.at("value"));
        for (const std::string& key : columns) {
            const Value* v = row.find(key);
            // A missing figure is written as NaN, so that each record has as many fields as the
            // header.
            text += "," + (v ? csv_number(*v) : repr_double(kNaN));
        }
        text += "\r\n";
    }

    // Replaced whole, as every save is: a failed write leaves the earlier file as it was.
    write_file_atomically(path, text);
}

std::string _val_or_range(std::optional<double> surf, std::optional<double> end,
                          int significant_digits) {
    // Without a surface value the end value is not shown either.
    if (!surf) return "";
    std::string text = format_g(*surf, significant_digits);
    if (!end) return text;
    // With three digits, 1e18 at the surface and 5e17 at the substrate read "1e+18->5e+17".
    return text + "->" + format_g(*end, significant_digits);
}

std::string layer_table_text(const std::vector<LayerInput>& layers) {
    // Shared by the header and the rows to keep the columns aligned: 63 characters of cells and
    // five separators of three make 78 per line while every text fits its cell.
    auto line = [](std::string_view idx, std::string_view material, std::string_view thick,
                   std::string_view x, std::string_view na, std::string_view nd) {
        return align_right(idx, 3) + " | " + align_left(material, 8) + " | " +
               align_right(thick, 9) + " | " + align_right(x, 13) + " | " + align_right(na, 15) +
               " | " + align_right(nd, 15);
    };
    // Passes an absent fraction on as absent, so a binary layer gets a blank cell rather than 0.
    auto percent = [](const std::optional<double>& x) -> std::optional<double> {
        if (!x) return std::nullopt;
        return *x * 100.0;
    };

    const std::string header = line("idx", "material", "thick_nm", "x (%)", "Na_cm3", "Nd_cm3");
    std::string text = header + "\n" + std::string(text_width(header), '-');
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const LayerInput& layer = layers[i];
        // The densities are plain numbers, so an undoped layer shows 0 where a missing composition
        // shows a blank.
        text += "\n" + line(std::to_string(i), layer.material, format_g(layer.thickness_nm, 4),
                            _val_or_range(percent(layer.alloy_fraction),
                                          percent(layer.alloy_fraction_end)),
                            _val_or_range(layer.Na_cm3, layer.Na_cm3_end),
                            _val_or_range(layer.Nd_cm3, layer.Nd_cm3_end));
    }
    return text;
}

}  // namespace laminode
