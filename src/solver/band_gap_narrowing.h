// Band-gap narrowing coefficients of a material (onset N0, slope A per decade, cap), with
// the AlGaAs alloy tied to GaAs by composition, and the pre-solve report of heavily doped
// materials whose gap is not narrowed for want of coefficients.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "solver/layer_spec.h"

namespace laminode {

class MaterialLike;
class MaterialDB;

inline constexpr double BGN_WARN_DOPING_CM3 = 5e18;  // default report threshold, cm^-3

// An optional material parameter: absent when the record's lookup fails for any reason.
std::optional<double> _material_opt(const MaterialLike& mat, std::string_view key);

// Narrowing coefficients: each holds one value for the whole layer or one per node.
struct BgnParams {
    std::vector<double> N0;       // onset density, cm^-3
    std::vector<double> A;        // eV per decade of doping
    std::vector<double> dEg_max;  // cap of the narrowing, eV
};

// The coefficients of mat, absent without a complete entry. For AlGaAs with node
// compositions and a complete GaAs entry in mats, per-node values interpolated from GaAs
// (N0 geometrically, A and the cap linearly) with the composition clipped to [0, 1].
std::optional<BgnParams> _bgn_params_for_nodes(const MaterialLike& mat, const MaterialDB* mats,
                                               std::optional<std::span<const double>> x_nodes);

// One line per known material without narrowing coefficients doped above threshold
// (cm^-3), naming its largest doping; lines in ascending order of the material name.
std::vector<std::string> bgn_coverage_warnings(const std::vector<LayerSpec>& layers,
                                               const MaterialDB& mats,
                                               double threshold = BGN_WARN_DOPING_CM3);

}  // namespace laminode
