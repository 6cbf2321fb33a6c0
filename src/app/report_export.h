// The text of an exported report: the provenance line, the layer structure of the input
// behind the results, and their assembly with the window title and body.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/simulation_input.h"

namespace laminode {

// "Laminode 1.0.0 (standard build)  ·  materials revision 7  ·  2026-03-01 14:05" at the
// local time of the call. The revision is that of `materials_path` when given (the file the
// solve read), otherwise that of the factory copy. Never fails: "Laminode" on any error.
std::string report_provenance(
    const std::optional<std::filesystem::path>& materials_path = std::nullopt);

// The provenance line from its parts.
std::string _provenance_line(std::string_view build_label, std::string_view materials_revision,
                             const std::tm& local_time);

// "Layer structure (surface → rear)", one line per layer and the rear reference; the
// empty text without an input. No final line feed.
std::string format_layer_structure(const SimulationInput* sim);

// ".3g" of `surf`, or "surf → end" when `end` is set and differs from it.
std::string _fmt_graded(double surf, std::optional<double> end = std::nullopt);
// "n-type 1e+17 cm⁻³", "p-type ...", or "undoped"; the larger surface density decides.
std::string _doping_text(std::optional<double> na_surf, std::optional<double> na_end,
                         std::optional<double> nd_surf, std::optional<double> nd_end);
// "AlGaAs (x=0.3)", "AlGaAs (x=0 → 0.3)", or the bare name without a composition.
std::string _material_text(std::string_view material, std::optional<double> x_surf,
                           std::optional<double> x_end);

// Title (when not empty), provenance, layer structure (when an input is given) and body
// (trimmed, when not empty), one blank line apart, ending in exactly one line feed.
std::string _assemble_report(std::string_view title, std::string_view provenance,
                             const SimulationInput* sim, std::optional<std::string_view> body);

}  // namespace laminode
