// Lateral transport estimate of one solved stack: per-layer sheet carrier densities,
// mobilities and sheet conductances, and the sheet resistance of all layers in parallel.
// Post-processing only; it solves nothing.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/value_map.h"
#include "model/simulation_input.h"

namespace laminode {

class MaterialDB;

// One meshed layer that has mesh nodes, surface layer first.
struct LayerTransportRow {
    double thickness_nm;
    std::string material;     // as entered in the input
    std::optional<double> x;  // surface-side composition of the input
    double ns_cm2;            // electron sheet density, cm^-2
    double ps_cm2;            // hole sheet density, cm^-2
    double mu_n_cm2Vs;        // electron mobility used
    double mu_p_cm2Vs;        // hole mobility used
    std::string mu_n_src;     // "user" or "materials.json"
    std::string mu_p_src;     // "user" or "materials.json"
    double gs_S_per_sq;       // sheet conductance, S per square

    bool operator==(const LayerTransportRow&) const = default;
};

struct TransportResult {
    double Rs_total_ohm_per_sq;  // infinite when no layer conducts
    std::vector<LayerTransportRow> rows;
};

// Sheet densities from the output's "x_nm", "n_m3" and "p_m3"; mobilities from the layer's
// own values, else from the materials database. Errors of the output lookup and of the
// database (a material it does not hold) reach the caller.
TransportResult compute_transport(const SimulationInput& sim, const ValueMap& out,
                                  const MaterialDB& mats);

// (electron, hole) mobility in cm^2/(V s): "mu_e"/"mu_h" without a composition, the
// composition curves "emo"/"hmo" at `x` with one.
std::pair<double, double> _default_mobilities_cm2Vs(const MaterialDB& mats,
                                                    const std::string& material,
                                                    std::optional<double> x);

}  // namespace laminode
