/*
 * Walks the layers from the surface down, picks each one's nodes out of the shared depth array,
 * integrates the carrier densities over them and weights the results with mobilities to get a
 * sheet conductance. The conductances simply add because the layers conduct side by side, and the
 * sum is inverted once at the end. Layer bounds are running sums of the thicknesses, so the
 * input's layer order must be that of the depth axis.
 */
#include "analyses/transport_report.h"

#include "common/arrays.h"
#include "common/physical_constants.h"
#include "model/material_database.h"
#include "model/materials_location.h"
#include "solver/output_keys.h"

namespace laminode {
namespace {

constexpr double kEdge_nm = 1e-12;  // a node on an interface belongs to both layers

struct MobilityChoice {
    double mu_cm2Vs;
    std::string source;
};

}  // namespace

std::pair<double, double> _default_mobilities_cm2Vs(const MaterialDB& mats,
                                                    const std::string& material,
                                                    std::optional<double> x) {
    const MaterialLike& rec = mats.at(material);
    if (!x) return {rec.get("mu_e"), rec.get("mu_h")};
    return {rec.get("emo", x), rec.get("hmo", x)};
}

TransportResult compute_transport(const SimulationInput& sim, const ValueMap& out,
                                  const MaterialDB& mats) {
    const DoubleArray& x_nm = out.get_array(out_key::x_nm);
    const DoubleArray& n_m3 = out.get_array(out_key::n_m3);
    const DoubleArray& p_m3 = out.get_array(out_key::p_m3);

    TransportResult result{.Rs_total_ohm_per_sq = 0.0, .rows = {}};
    double x0 = 0.0;
    double g_total = 0.0;
    for (const LayerInput& layer : sim.layers) {
        const double x1 = x0 + layer.thickness_nm;
        std::vector<double> x_cm, n_cm3, p_cm3;
        for (std::size_t i = 0; i < x_nm.size(); ++i) {
            // Both ends are inclusive: with layers of 10 and 20 nm, a node at 10 nm closes the
            // first integral and opens the second, so no strip at the interface is lost.
            if (x_nm[i] < x0 - kEdge_nm || x_nm[i] > x1 + kEdge_nm) continue;
            // Depth in cm and densities in cm^-3 make the integrals below come out in cm^-2.
            x_cm.push_back(x_nm[i] * 1e-7);
            n_cm3.push_back(n_m3.at(i) / 1e6);
            p_cm3.push_back(p_m3.at(i) / 1e6);
        }
        // Advanced before the skip below, so a layer without nodes still shifts the bounds of the
        // layers under it.
        x0 = x1;
        if (x_cm.empty()) continue;

        // A single node spans no width, so its layer gets a row with zero density.
        const double ns = x_cm.size() > 1 ? trapz(n_cm3, x_cm) : 0.0;
        const double ps = x_cm.size() > 1 ? trapz(p_cm3, x_cm) : 0.0;
        // Each carrier without a user mobility asks the database on its own.
        const auto choose = [&](const std::optional<double>& user, bool electrons) {
            if (user) return MobilityChoice{*user, "user"};
            const auto [mu_n, mu_p] =
                _default_mobilities_cm2Vs(mats, layer.material, layer.alloy_fraction);
            return MobilityChoice{electrons ? mu_n : mu_p, std::string(MATERIALS_FILENAME)};
        };
        const MobilityChoice mu_n = choose(layer.mu_n_cm2Vs, true);
        const MobilityChoice mu_p = choose(layer.mu_p_cm2Vs, false);
        // C times cm^-2 times cm^2/(V s) is siemens per square: 1e12 electrons per cm^2 at 1000
        // cm^2/(V s) give about 1.6e-4.
        const double gs = q * (ns * mu_n.mu_cm2Vs + ps * mu_p.mu_cm2Vs);
        g_total += gs;
        result.rows.push_back(LayerTransportRow{.thickness_nm = layer.thickness_nm,
                                                .material = layer.material,
                                                .x = layer.alloy_fraction,
                                                .ns_cm2 = ns,
                                                .ps_cm2 = ps,
                                                .mu_n_cm2Vs = mu_n.mu_cm2Vs,
                                                .mu_p_cm2Vs = mu_p.mu_cm2Vs,
                                                .mu_n_src = mu_n.source,
                                                .mu_p_src = mu_p.source,
                                                .gs_S_per_sq = gs});
    }
    // A zero total becomes infinity without a division; a NaN total fails the test and stays NaN.
    result.Rs_total_ohm_per_sq = g_total <= 0.0 ? kInf : 1.0 / g_total;
    return result;
}

}  // namespace laminode
