/*
 * Looks up the three band-gap narrowing coefficients of a material and lists the heavily doped
 * materials that lack them. The report runs the same lookup as the per-node path and takes an
 * absent result to mean that the gap stays nominal. Nothing is kept between calls, and the
 * material database is only read.
 */
#include "solver/band_gap_narrowing.h"

#include <cmath>
#include <exception>
#include <map>

#include "common/arrays.h"
#include "common/pyformat.h"
#include "model/material_database.h"

namespace laminode {

std::optional<double> _material_opt(const MaterialLike& mat, std::string_view key) {
    return mat.find(key);
}

std::optional<BgnParams> _bgn_params_for_nodes(const MaterialLike& mat, const MaterialDB* mats,
                                               std::optional<std::span<const double>> x_nodes) {
    const auto N0 = _material_opt(mat, "bgn_N0_cm3");
    const auto A = _material_opt(mat, "bgn_A_eV");
    const auto cap = _material_opt(mat, "bgn_dEg_max_eV");
    // The material's own entry must be complete before the alloy branch, so AlGaAs without one
    // yields nothing even when GaAs has all three.
    if (!N0 || !A || !cap) return std::nullopt;
    if (mat.name() == "AlGaAs" && x_nodes) {
        const MaterialLike* gaas = mats ? mats->get("GaAs") : nullptr;
        const auto gN0 = gaas ? _material_opt(*gaas, "bgn_N0_cm3") : std::nullopt;
        const auto gA = gaas ? _material_opt(*gaas, "bgn_A_eV") : std::nullopt;
        const auto gcap = gaas ? _material_opt(*gaas, "bgn_dEg_max_eV") : std::nullopt;
        if (gN0 && gA && gcap) {
            BgnParams p;
            for (double x : *x_nodes) {
                const double w = nan_clip(x, 0.0, 1.0);
                // The AlGaAs entry is the x = 1 end and GaAs the x = 0 end. Averaging logarithms
                // needs both onsets positive: 1e17 and 1e19 give 1e18 at w = 0.5.
                p.N0.push_back(std::exp((1.0 - w) * std::log(*gN0) + w * std::log(*N0)));
                p.A.push_back((1.0 - w) * *gA + w * *A);
                p.dEg_max.push_back((1.0 - w) * *gcap + w * *cap);
            }
            return p;
        }
    }
    // Also reached for AlGaAs when GaAs is missing or incomplete; each vector then holds one
    // element, not one per node.
    return BgnParams{{*N0}, {*A}, {*cap}};
}

std::vector<std::string> bgn_coverage_warnings(const std::vector<LayerSpec>& layers,
                                               const MaterialDB& mats, double threshold) {
    std::map<std::string, double> worst;  // ordered by the bytes of the name
    for (const LayerSpec& layer : layers) {
        const MaterialLike* mat = mats.get(layer.material_name);
        if (!mat) continue;
        if (_bgn_params_for_nodes(*mat, &mats, std::nullopt)) continue;
        double Nmax = 0.0;
        for (const std::optional<double> v :
             {std::optional<double>(layer.ND_cm3), layer.ND_cm3_end,
              std::optional<double>(layer.NA_cm3), layer.NA_cm3_end}) {
            if (v && std::fabs(*v) > Nmax) Nmax = std::fabs(*v);
        }
        if (Nmax > threshold) {
            auto [it, fresh] = worst.try_emplace(layer.material_name, 0.0);
            // Layers of one material share an entry: 6e18 and 2e19 leave one line with 2e19.
            it->second = std::max(it->second, Nmax);
        }
    }
    std::vector<std::string> lines;
    for (const auto& [name, N] : worst)
        lines.push_back("Band-gap narrowing not modelled for " + name + " (doped to " +
                        format_e(N, 1) +
                        " cm\u207B\u00B3) \u2014 no BGN entry in the materials file; its gap is "
                        "held nominal.");
    return lines;
}

}  // namespace laminode
