// The result files of a run without a window, as texts for the caller to write: the solver
// output as JSON (the bound states with all their fields), its per-node arrays as CSV, the
// reports the result windows save, the C-V points as CSV, and the boxes a solve's output
// gives the window.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "analyses/cv_wrapper.h"
#include "analyses/vurazez_results_text.h"
#include "app/structure_run.h"
#include "common/json_io.h"
#include "common/value_map.h"
#include "model/simulation_input.h"

namespace laminode {

// Every value of the output; the bound-state result as an object of its fields (its channels
// keyed as the result keys them, wave functions one array per level). Reals keep their
// shortest round-trip form, NaN and infinities as NaN, Infinity and -Infinity.
Json solver_output_json(const ValueMap& out);
// The same, indented by two, with a final line feed.
std::string solver_output_text(const ValueMap& out);

// The header of a per-node quantity: its name and the unit its key ends in ("Ec_eV" ->
// "Ec (eV)", "n_m3" -> "n (m^-3)", "x_nm" -> "x (nm)"); a key without a unit as it is.
std::string node_column_header(std::string_view key);
// Depth first, then every real array of the output with one value per depth, in the output's
// order, one column each; values in their shortest round-trip form ("nan", "inf"); lines end
// in a line feed. Just the depth for an output without other arrays.
std::string node_arrays_csv(const ValueMap& out);

// The C-V window's raw data as CSV: bias, capacitance, free charge and 1/C² of every point.
std::string cv_points_csv(const CVResult& cv);

// The texts "Save Results…" writes in the model results, bound states and C-V results
// windows; the provenance line names the materials file the solves read.
std::string results_report(const SimulationInput& sim, const ValueMap& out,
                           const TransportEstimate& transport,
                           const std::filesystem::path& materials_path);
std::string bound_states_report(const SimulationInput& sim, const ValueMap& out,
                                const std::filesystem::path& materials_path);
std::string cv_results_report(const CVResult& cv, const CVSettings& settings,
                              const SimulationInput& sim,
                              const std::filesystem::path& materials_path);

// The titles of the boxes a single solve's output gives, and their texts.
inline constexpr std::string_view CONTACT_WARNINGS_TITLE = "Biased contacts need a junction";
inline constexpr std::string_view BGN_WARNINGS_TITLE = "Band-gap narrowing not modelled";
inline constexpr std::string_view POLARIZATION_WARNINGS_TITLE = "Polarisation charge";
inline constexpr std::string_view SCHRODINGER_ERROR_TITLE = "Schrödinger error";
// The output's warning texts under `key`; none when the key is absent or empty.
std::vector<std::string> output_warnings(const ValueMap& out, std::string_view key);
// The boxes in the order the window shows them: the contact warnings, the band-gap
// narrowing and the polarisation warnings (each list joined by empty lines), the failed
// bound-state solve.
std::vector<RunMessage> solve_notices(const ValueMap& out);

}  // namespace laminode
