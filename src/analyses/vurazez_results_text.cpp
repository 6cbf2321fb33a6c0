/*
 * Turns one solve's input and output map into label and value rows, one function per page, and
 * then into the plain text of a report. Small lookup helpers answer null or nullopt for a value
 * that is absent or of the wrong kind, and the formatting helpers turn that into the dash, so the
 * page functions can pass results along without checking them. The contact mode stored in the
 * output decides which rows the electrostatics and boundary pages show. results_report_body joins
 * the pages and takes the transport estimate ready made, as estimate_transport returns it.
 */
#include "analyses/vurazez_results_text.h"

#include <cmath>
#include <cstddef>
#include <functional>

#include "analyses/report_lines.h"
#include "common/arrays.h"
#include "common/errors.h"
#include "common/physical_constants.h"
#include "common/pyformat.h"
#include "common/value_convert.h"
#include "model/boundary_kinds.h"
#include "model/materials_file.h"
#include "solver/output_keys.h"

namespace laminode {
namespace {

constexpr double kMeshEdge_nm = 1e-12;  // the mesh puts a node this close to a layer in it
constexpr std::string_view kContactBiasMode = "layer_contact_faces";

ResultRow row(std::string label, std::string value, bool word_wrap = false) {
    return {.label = std::move(label), .value = std::move(value), .word_wrap = word_wrap};
}

// The empty label goes with the spans flag, which row_lines tests when it writes the report.
ResultRow spanning(std::string text, bool word_wrap) {
    return {.label = {}, .value = std::move(text), .word_wrap = word_wrap, .spans = true};
}

// The value under `key`, or nothing when it is absent or none.
const Value* present(const ValueMap& out, std::string_view key) {
    const Value* v = out.find(key);
    return v && !v->is_none() ? v : nullptr;
}

// The pointer refers to the array inside `out`, so it is good as long as that map lives unchanged.
// A value of another kind is treated like an absent one.
const DoubleArray* array_at(const ValueMap& out, std::string_view key) {
    const Value* v = out.find(key);
    return v && v->is_array() ? &v->as_array() : nullptr;
}

// float(v), or nothing for a value that has no real reading.
std::optional<double> real_of(const Value& v) {
    // A failed conversion is an expected case for odd outputs, so an Error becomes nullopt here
    // and later the dash.
    try {
        return to_real(v);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// The end of the optional chain: callers hand over a possibly missing number and get either four
// significant digits or the dash.
std::string g4(std::optional<double> v) { return v ? format_g(*v, 4) : std::string(kMissing); }

// The plain text form of a stored value ("300.0", "14"), "—" when absent.
std::string plain(const ValueMap& out, std::string_view key) {
    const Value* v = present(out, key);
    return v ? to_text(*v) : std::string(kMissing);
}

// The extension value has no fixed kind. A list gives one note per entry, a lone text gives a
// single note, numbers and maps are spelled out as text, and other kinds give no notes instead of
// an error.
std::vector<std::string> material_notes(const SimulationInput& sim) {
    const Value* notes = sim.extensions.find("material_notes");
    if (!notes) return {};
    std::vector<std::string> out;
    switch (notes->kind()) {
        case Value::Kind::Strings:
            return notes->as_strings();
        case Value::Kind::String:
            return {notes->as_string()};
        case Value::Kind::Array:
            for (double note : notes->as_array()) out.push_back(repr_double(note));
            return out;
        case Value::Kind::Maps:
            for (const ValueMap& note : notes->as_maps()) out.push_back(to_text(Value(note)));
            return out;
        default:
            return {};
    }
}

// The match is exact. An absent mode or one that is not text counts as the ordinary surface
// boundary, so the pages fall back to the rows of that case.
bool contact_bias_mode(const ValueMap& out) {
    const Value* mode = out.find(out_key::contact_mode);
    return mode && mode->is_string() && mode->as_string() == kContactBiasMode;
}

std::string converged_text(const ValueMap& out) {
    const Value* v = out.find(out_key::converged);
    // The order of the tests gives three answers: a truthy value of whatever kind reads "Yes", a
    // stored false reads "No", and an absent value or a falsy one that is not a bool reads as the
    // dash, since it does not say that the solve failed.
    if (v && v->truthy()) return "Yes";
    if (v && v->is_bool()) return "No — reached iteration limit";
    return std::string(kMissing);
}

std::string iterations_text(const ValueMap& out) {
    // 14 steps with a limit of 200 read "14 / 200". Without a stored limit the count stands alone,
    // and a missing count still shows its dash before the limit.
    std::string used = plain(out, out_key::iterations);
    const Value* limit = present(out, out_key::max_iter);
    return limit ? used + " / " + to_text(*limit) : used;
}

// float(out.get(key, 0.0)).
std::optional<double> terminal_V(const ValueMap& out, std::string_view key) {
    const Value* v = out.find(key);
    // An absent terminal voltage counts as 0 V, unlike the other values of the page, which then
    // read the dash. A stored value without a real reading stays nullopt.
    return v ? real_of(*v) : 0.0;
}

std::optional<double> first(const DoubleArray* a) {
    // front() on an empty array is undefined, so null and empty are both ruled out first.
    if (!a || a->empty()) return std::nullopt;
    return a->front();
}

std::optional<double> difference(std::optional<double> a, std::optional<double> b) {
    // One missing operand makes the difference missing, so a voltage that cannot be read also
    // blanks the drop computed from it.
    if (!a || !b) return std::nullopt;
    return *a - *b;
}

// numpy's argmax: the first largest value, or the first NaN when there is one.
std::size_t argmax(const std::vector<double>& v) {
    // The strict comparison keeps the first of equal values: {1, 3, 3} gives index 1, and so does
    // {1, NaN, 5}. An empty list gives 0, which is no valid index, so the caller must rule that
    // case out.
    std::size_t best = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (std::isnan(v[i])) return i;
        if (v[i] > v[best]) best = i;
    }
    return best;
}

// "1.000e+17  at 12.0 nm (GaAs)" at the largest of f(values); "—" when the arrays do not
// give one value per node.
std::string peak_text(const SimulationInput& sim, const DoubleArray* x_nm,
                      const DoubleArray* values, const std::function<double(double)>& f) {
    // The index of the peak is found in one array and used in the other, so equal lengths are
    // required, and the empty case has to stop before argmax.
    if (!x_nm || !values || values->empty() || values->size() != x_nm->size())
        return std::string(kMissing);
    std::vector<double> mapped(values->size());
    // The mapping comes before the search so that the peak is that of the shown quantity: with the
    // magnitude as `f`, a field of -5e4 beats one of 3e4 and is printed as positive.
    for (std::size_t i = 0; i < mapped.size(); ++i) mapped[i] = f((*values)[i]);
    const std::size_t i = argmax(mapped);
    const double x = (*x_nm)[i];
    return format_e(mapped[i], 3) + "  at " + format_f(x, 1) + " nm (" + _layer_at_depth(sim, x) +
           ")";
}

// The ionised dopants the solve held where the output has them (partial ionisation), else
// the doping, which is then all ionised.
const DoubleArray* ionised_or_doping(const ValueMap& out, std::string_view ionised,
                                     std::string_view doping) {
    const DoubleArray* a = array_at(out, ionised);
    return a ? a : array_at(out, doping);
}

// The integral over depth of q (p - n + ND⁺ - NA⁻), in C/cm².
std::string net_charge_text(const ValueMap& out) {
    const DoubleArray* x = array_at(out, out_key::x_nm);
    // The order of this list is the order of the names bound below, and with them the signs of the
    // charge sum; change both together.
    const DoubleArray* arrays[] = {array_at(out, out_key::p_m3), array_at(out, out_key::n_m3),
                                   ionised_or_doping(out, out_key::ND_ionized_m3, out_key::ND_m3),
                                   ionised_or_doping(out, out_key::NA_ionized_m3, out_key::NA_m3)};
    // Tested before the loop, which reads the length of `x` to compare the others with it.
    if (!x || x->empty()) return std::string(kMissing);
    for (const DoubleArray* a : arrays)
        if (!a || a->size() != x->size()) return std::string(kMissing);
    const auto& [p, n, nd, na] = arrays;
    std::vector<double> rho_Cpm3(x->size()), x_m(x->size());
    for (std::size_t i = 0; i < x->size(); ++i) {
        // Coulombs per m^3. Depth is converted to metres below, so the integral is in C/m^2 before
        // the final division.
        rho_Cpm3[i] = q * ((*p)[i] - (*n)[i] + (*nd)[i] - (*na)[i]);
        x_m[i] = (*x)[i] * 1e-9;
    }
    // 1 m^2 is 1e4 cm^2. A uniform net density of 1e22 m^-3 over 10 nm gives about 1.6e-5 C/m^2,
    // shown as about 1.6e-9 C/cm^2.
    return format_e(trapz(rho_Cpm3, x_m) / 1e4, 3);
}

std::string with_composition(const std::string& material, std::optional<double> x, int decimals,
                             const char* open, const char* close) {
    // The caller's `open` and `close` carry the punctuation: 0.3 with three decimals and ", x="
    // gives "AlGaAs, x=0.300", as the rear reference uses it. Without a composition the bare
    // material name is returned.
    return x ? material + open + format_f(*x, decimals) + close : material;
}

std::string rear_reference(const SimulationInput& sim, bool& word_wrap) {
    // An output for the caller's row: the long reservoir and open-rear texts need wrapping, the
    // short one for a stack without substrate does not.
    word_wrap = true;
    if (!sim.substrate) {
        word_wrap = false;
        return "Set by the last meshed layer";
    }
    // Tested before the material is used, since an open rear has no reservoir to name.
    if (sim.substrate->rear_open)
        return "Open (zero-field) rear. The bands terminate at zero field and the reference "
               "comes from the surface contact; there is no rear reservoir.";
    return with_composition(sim.substrate->material, sim.substrate->alloy_fraction, 3, ", x=", "") +
           "; semi-infinite reference reservoir. It sets the rear bulk/contact reference but is "
           "not a meshed layer.";
}

std::optional<ResultRow> boundary_value_row(const BoundaryConditions& bc) {
    const BoundaryKindInfo& kind = boundary_kind_of(bc.bc_type);
    // `results_value` is a pointer to the member of BoundaryConditions that holds this kind's
    // value. Null means the kind has none to show, and it must be tested before the access through
    // it.
    if (!kind.results_value) return std::nullopt;
    const std::optional<double>& value = bc.*kind.results_value;
    // A value left unset drops the row altogether; it is not shown as the dash.
    if (!value) return std::nullopt;
    return row(std::string(kind.results_value_label), kind.results_value_text(*value));
}

// A quasi-Fermi level as ".4g" with a negative zero shown as 0.
std::string level_text(const Value& v) {
    const std::optional<double> level = real_of(v);
    // Adding 0.0 turns -0.0 into +0.0 and leaves other numbers as they are. The addition looks
    // idle, but without it a level of negative zero would keep its sign in the text.
    return g4(level ? std::optional<double>(*level + 0.0) : std::nullopt);
}

}  // namespace

std::vector<ResultRow> electrostatics_rows(const SimulationInput& sim, const ValueMap& out) {
    std::vector<ResultRow> rows;
    rows.push_back(spanning("All energies referenced to bulk Fermi level = 0 eV.", false));
    rows.push_back(row("Lattice temperature (K)", plain(out, out_key::temperature_K)));
    rows.push_back(row("Solution converged", converged_text(out)));
    rows.push_back(row("Iterations (used / limit)", iterations_text(out)));
    // The list of notes is a temporary that lives through the loop, so its texts can be moved into
    // the rows.
    for (std::string& note : material_notes(sim))
        rows.push_back(row("Material note", std::move(note), true));

    const DoubleArray* phi = array_at(out, out_key::phi_V);
    if (contact_bias_mode(out)) {
        const std::optional<double> top = terminal_V(out, out_key::V_top_V);
        const std::optional<double> rear = terminal_V(out, out_key::V_bottom_V);
        rows.push_back(row("Top contact voltage (V)", g4(top)));
        rows.push_back(row("Rear contact voltage (V)", g4(rear)));
        // Rear minus top: 0 V at the top and 1.5 V at the rear read 1.5.
        rows.push_back(row("Potential drop across structure (V)", g4(difference(rear, top))));
    } else {
        // Outside contact mode the bias is read from the input, not from the output, and an unset
        // one is shown as 0.
        rows.push_back(row("Applied bias, surface relative to rear (V)",
                           g4(sim.boundary.contact_voltage_V.value_or(0.0))));
    }
    rows.push_back(
        row("Surface conduction band energy (eV)", g4(first(array_at(out, out_key::Ec_eV)))));
    rows.push_back(
        row("Surface valence band energy (eV)", g4(first(array_at(out, out_key::Ev_eV)))));
    if (!contact_bias_mode(out)) {
        // back() needs a non-empty array, hence the test.
        const std::optional<double> last =
            phi && !phi->empty() ? std::optional<double>(phi->back()) : std::nullopt;
        // Potential of the last node minus that of the first: a profile from -0.7 V at the surface
        // to 0 V at depth reads 0.7.
        rows.push_back(row("Surface band bending (eV)", g4(difference(last, first(phi)))));
    }
    return rows;
}

std::string _bc_label(std::string_view kind) {
    // The comparison is exact; boundary_rows trims and lower-cases the kind before it calls.
    for (const BoundaryKindInfo& k : boundary_kinds())
        if (kind == value_text(k.bc_type)) return std::string(k.results_label);
    std::string text = lower(kind);
    // The shift by 32 is valid for the ASCII letters a to z alone, so a digit or a byte of a
    // multibyte character is left as it is. "my_KIND" becomes "My_kind".
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 32);
    return text;
}

std::string _role_label(const Value& role) {
    // A role that is not truthy skips the conversion and gives the empty key, which ends as the
    // dash, as does a text that is empty once trimmed. " N " still matches "n".
    const std::string key = role.truthy() ? lower(strip(to_text(role))) : std::string();
    if (key == "n") return "n-type";
    if (key == "p") return "p-type";
    if (key == "intrinsic") return "intrinsic";
    if (key == "gate") return "insulating gate";
    return key.empty() ? std::string(kMissing) : key;
}

std::vector<ResultRow> boundary_rows(const SimulationInput& sim, const ValueMap& out) {
    std::vector<ResultRow> rows;
    if (contact_bias_mode(out)) {
        rows.push_back(row("Surface boundary condition", "Two-terminal contact bias"));
        rows.push_back(row("Top contact", _role_label(out.get(out_key::contact_top_role))));
        rows.push_back(row("Rear contact", _role_label(out.get(out_key::contact_bottom_role))));
        const Value* fn = present(out, out_key::Fn_contact_eV);
        const Value* fp = present(out, out_key::Fp_contact_eV);
        // The two levels are shown as a pair; with one of them missing, neither row appears.
        if (fn && fp) {
            rows.push_back(row("Electron quasi-Fermi level at contact (eV)", level_text(*fn)));
            rows.push_back(row("Hole quasi-Fermi level at contact (eV)", level_text(*fp)));
        }
        // Contact mode ends here: the rear reference and the boundary kind's value belong to the
        // other case.
        return rows;
    }
    const std::string kind = lower(strip(value_text(sim.boundary.bc_type)));
    rows.push_back(row("Surface boundary condition", _bc_label(kind)));
    bool wrap = false;
    // Called in its own statement because it also sets `wrap`, which the row built next reads.
    std::string rear = rear_reference(sim, wrap);
    rows.push_back(row("Rear reference", std::move(rear), wrap));
    if (auto value = boundary_value_row(sim.boundary)) rows.push_back(std::move(*value));
    return rows;
}

std::vector<ResultRow> derived_rows(const SimulationInput& sim, const ValueMap& out) {
    const DoubleArray* x_nm = array_at(out, out_key::x_nm);
    const auto per_cm3 = [](double v_m3) { return v_m3 / 1e6; };
    const auto magnitude = [](double v) { return std::fabs(v); };
    std::vector<ResultRow> rows = {
        row("Maximum electron concentration (cm⁻³)",
            peak_text(sim, x_nm, array_at(out, out_key::n_m3), per_cm3)),
        row("Maximum hole concentration (cm⁻³)",
            peak_text(sim, x_nm, array_at(out, out_key::p_m3), per_cm3)),
        row("Peak electric field (V/cm)",
            peak_text(sim, x_nm, array_at(out, out_key::Efield_Vpcm), magnitude)),
        row("Net space charge across structure (C/cm²)", net_charge_text(out)),
        spanning("Net ionised + free charge per unit area. Near zero for a globally neutral "
                 "structure; for a depleted surface it equals the charge balanced at the "
                 "contact.",
                 true),
    };
    // net_charge_text sums carriers and dopants alone, so a solve with bound sheets needs this
    // second note to keep the figure from being misread.
    if (present(out, out_key::polarization_sheets))
        rows.push_back(
            spanning("The bound polarisation charge of the wurtzite layers (see the "
                     "Polarisation page) is not part of it.",
                     true));
    return rows;
}

std::vector<ResultRow> polarization_rows(const ValueMap& out) {
    std::vector<ResultRow> rows;
    const Value* sheets = present(out, out_key::polarization_sheets);
    // as_maps below needs this kind. With another one the list stays empty, and the report then
    // leaves out the whole page.
    if (!sheets || sheets->kind() != Value::Kind::Maps) return rows;
    rows.push_back(
        spanning("Bound charge σ = P_below − P_above of the polarisation, per interface "
                 "in elementary charges per cm² (positive attracts electrons).",
                 true));
    // Set by the first sheet at the surface or rear and kept from then on, so the closing note
    // appears once however many such sheets there are.
    bool at_contact = false;
    for (const ValueMap& sheet : sheets->as_maps()) {
        const Value* label = present(sheet, "label");
        const Value* depth = present(sheet, "depth_nm");
        const Value* sigma = present(sheet, "sigma_Cpm2");
        // A sheet without a label or a charge is skipped, whereas one without a depth keeps its
        // row and merely loses the " at ... nm" part.
        if (!label || !sigma) continue;
        const std::optional<double> depth_nm = depth ? real_of(*depth) : std::nullopt;
        const std::optional<double> sigma_Cpm2 = real_of(*sigma);
        const std::string kind = sheet.contains("kind") ? to_text(sheet.at("kind")) : "";
        at_contact = at_contact || kind == "surface" || kind == "rear";
        // Dividing C/m^2 by q gives charges per m^2, and by 1e4 charges per cm^2: 0.016 C/m^2 is
        // about 1e13. A charge that cannot be read as a number keeps its row with the dash.
        rows.push_back(
            row(to_text(*label) + (kind == "graded" ? ", spread over the layer" : "") +
                    (depth_nm ? " at " + format_f(*depth_nm, 1) + " nm" : "") + " (cm⁻²)",
                sigma_Cpm2 ? format_e(*sigma_Cpm2 / q / 1e4, 3) : std::string(kMissing)));
    }
    if (at_contact)
        rows.push_back(
            spanning("A sheet on a held surface or rear is balanced by the contact or "
                     "reservoir there; a sheet-charge surface carries it.",
                     true));
    // The warnings follow the sheet rows; a value of another kind is ignored.
    if (const Value* warnings = present(out, out_key::polarization_warnings);
        warnings && warnings->kind() == Value::Kind::Strings)
        for (const std::string& w : warnings->as_strings()) rows.push_back(spanning(w, true));
    return rows;
}

std::string _layer_at_depth(const SimulationInput& sim, double x_nm_value) {
    // The loop runs to the end so that the last match wins. With layers of 10 and 20 nm, a depth
    // of 10 matches both and names the second, -1 names the first, and 35 matches none and falls
    // through to "substrate".
    const LayerInput* found = nullptr;
    double x0 = 0.0;
    for (std::size_t i = 0; i < sim.layers.size(); ++i) {
        const double x1 = x0 + sim.layers[i].thickness_nm;
        // No upper bound on the first layer's start: a depth above the surface belongs to it.
        // Later layers win ties, as they overwrite interface nodes in the mesh.
        if ((i == 0 || x_nm_value >= x0 - kMeshEdge_nm) && x_nm_value <= x1 + kMeshEdge_nm)
            found = &sim.layers[i];
        // Each layer starts where the one before ended, the same running sum that
        // compute_transport uses for its bounds.
        x0 = x1;
    }
    if (!found) return "substrate";
    return with_composition(found->material, found->alloy_fraction, 2, " (x=", ")");
}

TransportTable transport_table(const TransportResult& report) {
    TransportTable table;
    table.sheet_resistance =
        "Structure sheet resistance: " + format_g(report.Rs_total_ohm_per_sq, 4) + " Ω/sq";
    // The cells pushed below must keep this order, since nothing but position ties a cell to its
    // header.
    table.headers = {"Material",
                     "Thickness\n(nm)",
                     "Electron sheet\ndensity (cm⁻²)",
                     "Hole sheet\ndensity (cm⁻²)",
                     "Electron mobility\n(cm²/V·s)",
                     "Hole mobility\n(cm²/V·s)",
                     "Current\nshare (%)",
                     "Sheet resistance\n(Ω/sq)",
                     "Electron mobility\nsource",
                     "Hole mobility\nsource"};
    // Summed in a pass of its own because the share of the first row already needs the total.
    double g_total = 0.0;
    for (const LayerTransportRow& r : report.rows) g_total += r.gs_S_per_sq;
    const auto source = [](const std::string& tag) {
        // compute_transport tags a database mobility with the file name; whatever is not "user" is
        // shown as "Database".
        return lower(strip(tag)) == "user" ? "User" : "Database";
    };
    for (const LayerTransportRow& r : report.rows) {
        const double g = r.gs_S_per_sq;
        // Conductances of 3e-4 and 1e-4 give shares of 75.0 and 25.0. When no layer conducts, the
        // shares are 0.0 instead of the result of 0 divided by 0.
        const double share = g_total > 0.0 ? 100.0 * g / g_total : 0.0;
        // A NaN conductance is shown as such, not as a layer that does not conduct.
        const std::string resistance = g > 0.0 || std::isnan(g) ? format_g(1.0 / g, 4) : "∞";
        table.cells.push_back({with_composition(r.material, r.x, 2, " (x=", ")"),
                               format_g(r.thickness_nm, 4), format_g(r.ns_cm2, 4),
                               format_g(r.ps_cm2, 4), format_g(r.mu_n_cm2Vs, 4),
                               format_g(r.mu_p_cm2Vs, 4), format_f(share, 1), resistance,
                               source(r.mu_n_src), source(r.mu_p_src)});
    }
    return table;
}

TransportEstimate estimate_transport(const SimulationInput& sim, const ValueMap& out,
                                     const std::string& materials_path) {
    try {
        // Loading the database sits inside the try as well, so a materials file that cannot be
        // loaded is recorded in the same way as a failed lookup.
        return {compute_transport(sim, out, *load_materials_database(materials_path)), {}};
    } catch (const std::exception& e) {
        // The empty result is what marks the failure for transport_lines; the text only explains
        // it.
        return {std::nullopt, describe(e)};
    }
}

namespace {

std::vector<std::string> row_lines(const std::vector<ResultRow>& rows) {
    std::vector<std::string> lines;
    for (const ResultRow& r : rows)
        lines.push_back(report_row_line(r.spans ? "" : r.label, r.value));
    return lines;
}

std::vector<std::string> transport_lines(const TransportEstimate& transport) {
    // Tested before the dereference below. The error line is added only when there is a text, so
    // an estimate that was not asked for leaves just the general message.
    if (!transport.result) {
        std::vector<std::string> lines{report_row_line("", kTransportUnavailable)};
        if (!transport.error.empty()) lines.push_back(report_row_line("", transport.error));
        return lines;
    }
    const TransportTable table = transport_table(*transport.result);
    // The total goes above the table, whose lines are appended in the order they come.
    std::vector<std::string> lines{report_row_line("", table.sheet_resistance)};
    for (std::string& line : report_table_lines(table.headers, table.cells))
        lines.push_back(std::move(line));
    return lines;
}

}  // namespace

std::string results_report_body(const SimulationInput& sim, const ValueMap& out,
                                const TransportEstimate& transport) {
    // The order of this list is the order of the blocks in the report. The titles are views of
    // constants, so they outlive it.
    std::vector<std::pair<std::string_view, std::vector<std::string>>> pages = {
        {results_pages::ELECTROSTATICS, row_lines(electrostatics_rows(sim, out))},
        {results_pages::BOUNDARY, row_lines(boundary_rows(sim, out))},
        {results_pages::TRANSPORT, transport_lines(transport)},
        {results_pages::DERIVED, row_lines(derived_rows(sim, out))},
    };
    // Appended after the fixed pages, so a report without this page keeps the same blocks in the
    // same places.
    if (const std::vector<ResultRow> rows = polarization_rows(out); !rows.empty())
        pages.emplace_back(results_pages::POLARIZATION, row_lines(rows));
    std::string body;
    for (const auto& [title, lines] : pages) {
        // The separator is written before a block, not after it, so the first has nothing in front
        // and the last leaves no trailing line feed.
        if (!body.empty()) body += "\n\n";
        body += "== " + std::string(title) + " ==";
        for (const std::string& line : lines) body += "\n" + line;
    }
    return body;
}

}  // namespace laminode
