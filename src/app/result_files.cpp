/*
 * Turns the results of a solve or a C-V sweep into texts and hands them back; nothing here writes
 * a file. The JSON path walks the output map and sends the bound-state record through region_json
 * and channel_json, while the CSV path picks the arrays that match the depth axis and writes them
 * side by side. The report functions pair a window's title and body with the provenance line and
 * leave the layout to _assemble_report. solve_notices reads the warning and error entries of the
 * same map.
 */
#include "app/result_files.h"

#include <array>
#include <utility>

#include "analyses/cv_analysis_inputs.h"
#include "analyses/cv_results_text.h"
#include "analyses/schrodinger_rules.h"
#include "app/report_export.h"
#include "common/errors.h"
#include "common/pyformat.h"
#include "common/value_convert.h"
#include "orchestration/schrodinger_region.h"
#include "solver/output_keys.h"

namespace laminode {
namespace {

// An unset value is written as null, so its key is present in every channel object and a reader
// need not test for it.
Json optional_json(const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); }

Json array_json(const DoubleArray& values) {
    // Starting from an explicit array makes an empty input come out as [] and not as null, which
    // optional_array_json keeps for a missing array.
    Json out = Json::array();
    for (double v : values) out.push_back(v);
    return out;
}

Json optional_array_json(const std::optional<DoubleArray>& values) {
    return values ? array_json(*values) : Json(nullptr);
}

Json strings_json(const StringList& texts) {
    Json out = Json::array();
    for (const std::string& t : texts) out.push_back(t);
    return out;
}

// One inner array per row: a table of 2 rows and 3 columns gives [[a, b, c], [d, e, f]].
Json rows_json(const RowTable& table) {
    Json out = Json::array();
    for (std::size_t i = 0; i < table.rows; ++i) {
        Json row = Json::array();
        for (double v : table.row(i)) row.push_back(v);
        out.push_back(std::move(row));
    }
    return out;
}

Json channel_json(const SchrodingerChannelResult& c) {
    Json out = Json::object();
    out["key"] = c.key;
    out["label"] = c.label;
    out["band_kind"] = c.band_kind;
    out["band_label"] = c.band_label;
    out["reference_label"] = c.reference_label;
    out["reference_abs_eV"] = c.reference_abs_eV;
    out["barrier_eV"] = c.barrier_eV;
    out["E_levels_eV"] = array_json(c.E_levels_eV);
    out["E_levels_abs_eV"] = array_json(c.E_levels_abs_eV);
    out["psi"] = rows_json(c.psi);
    out["band_profile_eV_region"] = array_json(c.band_profile_eV_region);
    out["density_m3_region"] = optional_array_json(c.density_m3_region);
    out["sheet_density_m2"] = optional_json(c.sheet_density_m2);
    out["sheet_density_by_level_m2"] = optional_array_json(c.sheet_density_by_level_m2);
    out["warnings"] = strings_json(c.warnings);
    return out;
}

Json region_json(const SchrodingerRegionResult& r) {
    Json out = Json::object();
    out["x_nm_region"] = array_json(r.x_nm_region);
    out["i0"] = r.i0;
    out["i1"] = r.i1;
    // Created as an object up front so that a region without channels still gives {}.
    Json channels = Json::object();
    for (const auto& [key, channel] : r.channels) channels[key] = channel_json(channel);
    out["channels"] = std::move(channels);
    out["warnings"] = strings_json(r.warnings);
    return out;
}

// Unit suffixes of the solver's keys, longest first among those that share an ending.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kUnitSuffixes{{
    {"_cm2Vs", "cm^2/(V s)"},
    {"_Vpcm", "V/cm"},
    {"_Cpm3", "C/m^3"},
    {"_m3", "m^-3"},
    {"_nm", "nm"},
    {"_eV", "eV"},
    {"_m0", "m0"},
    {"_V", "V"},
}};

std::string join_texts(const std::vector<std::string>& texts, std::string_view separator) {
    std::string out;
    for (const std::string& t : texts) {
        // The test is on the text so far, so no separator comes first: "a" and "b" joined by ", "
        // give "a, b".
        if (!out.empty()) out += separator;
        out += t;
    }
    return out;
}

}  // namespace

Json solver_output_json(const ValueMap& out) {
    Json json = Json::object();
    for (const auto& [key, value] : out) {
        // Values of the other kinds have a general JSON form. A record is opaque to to_json here,
        // so its concrete type has to be tried.
        if (value.kind() != Value::Kind::Record) {
            json[key] = to_json(value);
        } else if (const auto region = value.record_as<SchrodingerRegionResult>()) {
            json[key] = region_json(*region);
        } else {
            // Throwing gives up the whole object, so a caller never receives an output from which
            // an entry was silently dropped. A new record type in the output needs its own branch
            // above.
            throw TypeError("the solver output's '" + key + "' cannot be written as JSON");
        }
    }
    return json;
}

std::string solver_output_text(const ValueMap& out) {
    return dump_json(solver_output_json(out), {.indent = 2}) + "\n";
}

std::string node_column_header(std::string_view key) {
    for (const auto& [suffix, unit] : kUnitSuffixes) {
        // The strict size test keeps a key that is nothing but a suffix, such as "_nm", from
        // becoming a unit without a name. Otherwise the suffix is cut off: "mu_cm2Vs" gives "mu
        // (cm^2/(V s))".
        if (key.size() > suffix.size() && key.ends_with(suffix))
            return std::string(key.substr(0, key.size() - suffix.size())) + " (" +
                   std::string(unit) + ")";
    }
    return std::string(key);
}

std::string node_arrays_csv(const ValueMap& out) {
    const DoubleArray& x = out.get_array(out_key::x_nm);
    // The columns point at the arrays instead of copying them, so `out` must stay as it is until
    // the text is finished.
    std::vector<std::pair<std::string, const DoubleArray*>> columns{
        {std::string(out_key::x_nm), &x}};
    for (const auto& [key, value] : out) {
        // The depth is already the first column; without this skip it would appear twice.
        if (key == out_key::x_nm || value.kind() != Value::Kind::Array) continue;
        // Arrays of another length do not belong to the nodes and are left out. The equal length
        // is also what lets the loops below index every column with the same i.
        if (value.as_array().size() == x.size()) columns.emplace_back(key, &value.as_array());
    }
    std::string text;
    // An estimate of 24 characters per cell, header line included: 3 columns over 100 depths
    // reserve 24 * 3 * 101 = 7272. A longer text merely grows the string.
    text.reserve(24 * columns.size() * (x.size() + 1));
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (c) text += ',';
        text += node_column_header(columns[c].first);
    }
    text += '\n';
    for (std::size_t i = 0; i < x.size(); ++i) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (c) text += ',';
            text += repr_double((*columns[c].second)[i]);
        }
        text += '\n';
    }
    return text;
}

std::string cv_points_csv(const CVResult& cv) {
    // Reusing the window's raw text keeps the columns and digits of the CSV the same as those
    // shown there; only its tabs are exchanged for commas.
    std::string text = cv_results::_build_raw_text(cv.V, cv.C_Fpcm2, cv.Qtop_Cpcm2);
    for (char& ch : text)
        if (ch == '\t') ch = ',';
    return text;
}

std::string results_report(const SimulationInput& sim, const ValueMap& out,
                           const TransportEstimate& transport,
                           const std::filesystem::path& materials_path) {
    // The address of `sim` is passed in all three report functions, so their reports include the
    // layer structure, which _assemble_report leaves out for a null pointer.
    return _assemble_report(RESULTS_WINDOW_TITLE, report_provenance(materials_path), &sim,
                            results_report_body(sim, out, transport));
}

std::string bound_states_report(const SimulationInput& sim, const ValueMap& out,
                                const std::filesystem::path& materials_path) {
    return _assemble_report(kSchWindowTitle, report_provenance(materials_path), &sim,
                            sch_report_text(out));
}

std::string cv_results_report(const CVResult& cv, const CVSettings& settings,
                              const SimulationInput& sim,
                              const std::filesystem::path& materials_path) {
    // The pointer to the zero-bias output is null when the sweep holds none; otherwise it points
    // into `cv` and is not owned.
    const cv_results::CVResultsTexts texts = cv_results::build_cv_results_texts(
        cv, cv_results::_settings_to_dict(&settings), cv.out0 ? &*cv.out0 : nullptr, &sim);
    return _assemble_report(
        cv_results::WINDOW_TITLE, report_provenance(materials_path), &sim,
        cv_results::report_body(texts.summary, texts.analysis, texts.depletion, texts.raw));
}

std::vector<std::string> output_warnings(const ValueMap& out, std::string_view key) {
    const Value* value = out.find(key);
    // An absent key and a stored none both mean no warnings; anything else has to be readable as a
    // list of texts.
    if (!value || value->is_none()) return {};
    return value->as_strings();
}

std::vector<RunMessage> solve_notices(const ValueMap& out) {
    std::vector<RunMessage> notices;
    // The order of this list is the order of the boxes. A key without warnings adds no box, and
    // two warnings under one key share a box with an empty line between them.
    for (const auto& [key, title] :
         {std::pair{out_key::contact_warnings, CONTACT_WARNINGS_TITLE},
          std::pair{out_key::bgn_warnings, BGN_WARNINGS_TITLE},
          std::pair{out_key::polarization_warnings, POLARIZATION_WARNINGS_TITLE}}) {
        const std::vector<std::string> warnings = output_warnings(out, key);
        if (!warnings.empty())
            notices.push_back({std::string(title), join_texts(warnings, "\n\n")});
    }
    const Value* states = out.find(out_key::schrodinger);
    // The error text counts only when there is no bound-state result; with a result present the
    // error entry is not looked at.
    if (!states || states->is_none()) {
        if (const Value* failure = out.find(out_key::schrodinger_error))
            notices.push_back({std::string(SCHRODINGER_ERROR_TITLE), to_text(*failure)});
    }
    return notices;
}

}  // namespace laminode
