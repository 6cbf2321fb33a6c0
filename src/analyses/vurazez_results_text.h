// The texts of the model results window, computed from one solve: the rows of its
// Electrostatics, Boundary Conditions and Derived pages, the Layer Transport table, and the
// layer that holds a depth. Values the output lacks (a missing key, an empty array, arrays
// of different lengths) read "—"; nothing here throws on an odd output.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyses/transport_report.h"
#include "common/value_map.h"
#include "model/simulation_input.h"

namespace laminode {

// One row of a results page: a label with its value text, or a single text across both
// columns of the page's form.
struct ResultRow {
    std::string label;  // empty for a spanning row
    std::string value;
    bool word_wrap = false;
    bool spans = false;

    bool operator==(const ResultRow&) const = default;
};

inline constexpr std::string_view kMissing = "—";  // U+2014, a value the output lacks

// The window's title and its pages, in order.
inline constexpr std::string_view RESULTS_WINDOW_TITLE = "Model Results";
namespace results_pages {
inline constexpr std::string_view ELECTROSTATICS = "Electrostatics";
inline constexpr std::string_view BOUNDARY = "Boundary Conditions";
inline constexpr std::string_view TRANSPORT = "Layer Transport";
inline constexpr std::string_view DERIVED = "Derived";
inline constexpr std::string_view POLARIZATION = "Polarisation";  // only with its rows
}  // namespace results_pages

// Temperature, convergence, iterations, material notes, bias or terminal voltages, band
// edges at the surface and the surface band bending.
std::vector<ResultRow> electrostatics_rows(const SimulationInput& sim, const ValueMap& out);
// The terminal roles and contact quasi-Fermi levels in contact-bias mode; otherwise the
// surface boundary kind, the rear reference and the kind's value.
std::vector<ResultRow> boundary_rows(const SimulationInput& sim, const ValueMap& out);
// Maximum carrier concentrations and peak field with their depth and layer, the net space
// charge per area, and a note on it (two for a solve with polarisation sheets).
std::vector<ResultRow> derived_rows(const SimulationInput& sim, const ValueMap& out);

// The bound polarisation charge of a solve with wurtzite layers: one row per interface sheet
// (cm⁻², surface first) and the solve's warnings about it; none for a solve without.
std::vector<ResultRow> polarization_rows(const ValueMap& out);

// The layer of the input holding depth `x_nm_value` (nm): "GaAs", "AlGaAs (x=0.30)", or
// "substrate" beyond the last layer. A depth on an interface (within the mesh's 1e-12 nm)
// names the deeper layer, whose material the mesh gives that node; a depth above the
// surface names the first layer.
std::string _layer_at_depth(const SimulationInput& sim, double x_nm_value);

// "Schottky contact", ... for a boundary kind's value text; another text capitalised.
std::string _bc_label(std::string_view kind);
// "n-type", "p-type", "intrinsic", "insulating gate" for a contact role; another role
// trimmed and lower-cased; "—" for none.
std::string _role_label(const Value& role);

// The Layer Transport page with an estimate: the bold total above the table, ten column
// headers ("\n" between a header's two lines) and one row of ten cell texts per layer.
struct TransportTable {
    std::string sheet_resistance;
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> cells;
};
TransportTable transport_table(const TransportResult& report);

// The page's text when there is no estimate.
inline constexpr std::string_view kTransportUnavailable = "Transport data not available.";

// The transport estimate as the results window receives it: the estimate, or the
// "<type>: <message>" of the error that stopped it (empty when none was asked for).
struct TransportEstimate {
    std::optional<TransportResult> result;
    std::string error;
};
// compute_transport for the window: an error of the estimate is recorded, so the other
// pages still show.
TransportEstimate estimate_transport(const SimulationInput& sim, const ValueMap& out,
                                     const std::string& materials_path);

// The report body of the window: one block per page, "== <page> ==" and its lines (rows,
// the transport total and table, or the unavailable text and the error; the polarisation
// page only when it has rows), blocks one empty line apart, no final line feed.
std::string results_report_body(const SimulationInput& sim, const ValueMap& out,
                                const TransportEstimate& transport);

}  // namespace laminode
