// Hand-made first-point solver outputs for the C-V results texts: doping profiles, a uniform
// semiconductor with or without a junction, and stacks with insulator nodes.
#pragma once

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "common/value_map.h"

namespace laminode::testing {

// A uniform stretch of a profile: node count and net doping (cm⁻³, n-type positive).
struct Segment {
    std::size_t nodes;
    double net_cm3;
};

// "ND_m3" and "NA_m3" (m⁻³) that give the segments in order.
inline ValueMap profile_output(const std::vector<Segment>& segments) {
    std::vector<double> nd, na;
    for (const Segment& s : segments) {
        for (std::size_t i = 0; i < s.nodes; ++i) {
            nd.push_back(s.net_cm3 > 0 ? s.net_cm3 * 1e6 : 0.0);
            na.push_back(s.net_cm3 < 0 ? -s.net_cm3 * 1e6 : 0.0);
        }
    }
    return {{"ND_m3", nd}, {"NA_m3", na}};
}

// 40 nodes of eps_r 12.9; with `sides`, the top and rear 20 nodes doped as given.
inline ValueMap semiconductor_output(
    std::optional<std::pair<double, double>> sides = std::nullopt) {
    ValueMap out = sides ? profile_output({{20, sides->first}, {20, sides->second}}) : ValueMap{};
    out.set("eps_r", std::vector<double>(40, 12.9));
    return out;
}

// Nodes 1 nm apart from depth `x0_nm`; an insulator where `ins` is nonzero, with its eps_r.
inline ValueMap stack_output(const std::vector<double>& ins, const std::vector<double>& eps_r,
                             double x0_nm = 0.0) {
    std::vector<double> x(ins.size());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = x0_nm + static_cast<double>(i);
    return {{"is_insulator", ins}, {"eps_r", eps_r}, {"x_nm", x}};
}

// 10 nm of an insulator of `eps_ox` (3.9: C_ox about 3.453e-7 F/cm²) on 6 nodes of a
// semiconductor of eps_r 11.7.
inline ValueMap mos_output(double eps_ox = 3.9) {
    std::vector<double> ins(16, 0.0), eps(16, 11.7);
    for (std::size_t i = 0; i < 10; ++i) {
        ins[i] = 1.0;
        eps[i] = eps_ox;
    }
    return stack_output(ins, eps);
}

}  // namespace laminode::testing
