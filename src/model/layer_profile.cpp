/*
 * Computes the alloy composition at given depths of a layer and writes it, with the material name,
 * onto grid nodes. The grid template in the header walks the layers from the surface:
 * nodes_in_span picks the nodes, alloy_fraction_profile grades them, and assign_layer_nodes stores
 * the result, overwriting what a shallower layer left at a shared interface. name_unassigned_nodes
 * must come last, once the named flags are complete.
 */
#include "model/layer_profile.h"

#include <algorithm>
#include <cmath>

#include "common/pyformat.h"

namespace laminode {

std::string normalized_alloy_mode(const std::optional<std::string>& mode) {
    if (!mode || mode->empty()) return "lin";
    return lower(*mode);
}

std::vector<double> alloy_fraction_profile(std::optional<double> s, std::optional<double> b,
                                           const std::string& mode, const std::vector<double>& x_nm,
                                           double x0_nm, double x1_nm) {
    if (!s) return std::vector<double>(x_nm.size(), std::numeric_limits<double>::quiet_NaN());
    if (!b) return std::vector<double>(x_nm.size(), *s);
    // The floor keeps the division finite for a layer of zero or negative extent.
    const double t = std::max(x1_nm - x0_nm, 1e-30);
    // A logarithm needs both ends positive, so a zero end falls back to the linear form. Halfway
    // from 0.1 to 0.4, "ln" gives 0.2 and linear 0.25.
    const bool geometric = mode == "ln" && *s > 0.0 && *b > 0.0;
    const double ls = geometric ? std::log(*s) : 0.0;
    const double lb = geometric ? std::log(*b) : 0.0;
    std::vector<double> out(x_nm.size());
    for (std::size_t i = 0; i < x_nm.size(); ++i) {
        double f = (x_nm[i] - x0_nm) / t;
        // Clipped as numpy clips: a NaN depth stays NaN.
        if (f < 0.0) f = 0.0;
        if (f > 1.0) f = 1.0;
        out[i] = geometric ? std::exp(ls + (lb - ls) * f) : *s + (*b - *s) * f;
    }
    return out;
}

std::vector<std::size_t> nodes_in_span(const std::vector<double>& x_nm, double z0, double z1) {
    std::vector<std::size_t> nodes;
    for (std::size_t i = 0; i < x_nm.size(); ++i) {
        if (x_nm[i] >= z0 - 1e-12 && x_nm[i] <= z1 + 1e-12) nodes.push_back(i);
    }
    return nodes;
}

void assign_layer_nodes(MaterialAlloyProfile& out, const std::vector<std::size_t>& nodes,
                        const std::string& name, const std::vector<double>& x) {
    // Entry k of x belongs to node nodes[k], so x must be at least as long as nodes.
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        out.names[nodes[k]] = name;
        out.x[nodes[k]] = x[k];
    }
}

void name_unassigned_nodes(MaterialAlloyProfile& out, const std::vector<bool>& named,
                           const std::string& last_name) {
    for (std::size_t i = 0; i < named.size(); ++i) {
        if (!named[i]) out.names[i] = last_name;
    }
}

}  // namespace laminode
