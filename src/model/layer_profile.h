// Alloy composition of layers on a depth grid. Works on any layer record by its field names:
// the solver's record (material_name, x, x_end, x_grad_mode) and the input record (material,
// alloy_fraction, alloy_fraction_end, alloy_grad_mode), the solver's names winning. Depths in
// nm grow from the surface; a composition that is not defined is NaN.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace laminode {

template <class Layer>
std::string layer_material_name(const Layer& layer) {
    if constexpr (requires { layer.material_name; }) {
        return std::string(layer.material_name);
    } else if constexpr (requires { layer.material; }) {
        return std::string(layer.material);
    } else {
        return "";
    }
}

template <class Layer>
double layer_thickness_nm(const Layer& layer) {
    return static_cast<double>(layer.thickness_nm);
}

// The first of two optional fields that holds a value.
template <class Layer>
std::optional<double> layer_alloy_surface_fraction(const Layer& layer) {
    if constexpr (requires { layer.x; }) {
        if (layer.x) return static_cast<double>(*layer.x);
    }
    if constexpr (requires { layer.alloy_fraction; }) {
        if (layer.alloy_fraction) return static_cast<double>(*layer.alloy_fraction);
    }
    return std::nullopt;
}

template <class Layer>
std::optional<double> layer_alloy_substrate_fraction(const Layer& layer) {
    if constexpr (requires { layer.x_end; }) {
        if (layer.x_end) return static_cast<double>(*layer.x_end);
    }
    if constexpr (requires { layer.alloy_fraction_end; }) {
        if (layer.alloy_fraction_end) return static_cast<double>(*layer.alloy_fraction_end);
    }
    return std::nullopt;
}

// "lin" for an absent or empty mode; lower case otherwise (blanks are kept).
std::string normalized_alloy_mode(const std::optional<std::string>& mode);

template <class Layer>
std::string layer_alloy_gradient_mode(const Layer& layer) {
    if constexpr (requires { layer.x_grad_mode; }) {
        if (layer.x_grad_mode) return normalized_alloy_mode(layer.x_grad_mode);
    }
    if constexpr (requires { layer.alloy_grad_mode; }) {
        return normalized_alloy_mode(layer.alloy_grad_mode);
    }
    return normalized_alloy_mode(std::nullopt);
}

// The composition at depths x_nm of a layer spanning [x0_nm, x1_nm] with surface-side value
// s and substrate-side value b: NaN without s, s everywhere without b, otherwise graded
// geometrically for mode "ln" with both ends positive and linearly in every other case.
std::vector<double> alloy_fraction_profile(std::optional<double> s, std::optional<double> b,
                                           const std::string& mode, const std::vector<double>& x_nm,
                                           double x0_nm, double x1_nm);

template <class Layer>
std::vector<double> alloy_fraction_profile_for_layer(const Layer& layer,
                                                     const std::vector<double>& x_nm, double x0_nm,
                                                     double x1_nm) {
    return alloy_fraction_profile(layer_alloy_surface_fraction(layer),
                                  layer_alloy_substrate_fraction(layer),
                                  layer_alloy_gradient_mode(layer), x_nm, x0_nm, x1_nm);
}

template <class Layer>
double alloy_fraction_profile_for_layer(const Layer& layer, double x_nm, double x0_nm,
                                        double x1_nm) {
    return alloy_fraction_profile_for_layer(layer, std::vector<double>{x_nm}, x0_nm, x1_nm)[0];
}

// Material names and compositions of the grid nodes.
struct MaterialAlloyProfile {
    std::vector<std::string> names;
    std::vector<double> x;
};

// Indices of the nodes within [z0 - 1e-12, z1 + 1e-12].
std::vector<std::size_t> nodes_in_span(const std::vector<double>& x_nm, double z0, double z1);
// Fills names and compositions of one layer's nodes.
void assign_layer_nodes(MaterialAlloyProfile& out, const std::vector<std::size_t>& nodes,
                        const std::string& name, const std::vector<double>& x);
// Gives every node still without a name the last layer's name ("" for an empty stack).
void name_unassigned_nodes(MaterialAlloyProfile& out, const std::vector<bool>& named,
                           const std::string& last_name);

// The material and composition of each node: layers in order from the surface, each taking
// both of its faces (tolerance 1e-12 nm), so at an interface the deeper layer wins. Nodes
// outside the stack get the last layer's name and a NaN composition.
template <class Layers>
MaterialAlloyProfile material_alloy_profile_on_grid(const Layers& layers,
                                                    const std::vector<double>& x_nm) {
    MaterialAlloyProfile out{
        std::vector<std::string>(x_nm.size()),
        std::vector<double>(x_nm.size(), std::numeric_limits<double>::quiet_NaN())};
    std::vector<bool> named(x_nm.size(), false);
    std::string last_name;
    double z0 = 0.0;
    for (const auto& layer : layers) {
        const double z1 = z0 + layer_thickness_nm(layer);
        const std::vector<std::size_t> nodes = nodes_in_span(x_nm, z0, z1);
        last_name = layer_material_name(layer);
        if (!nodes.empty()) {
            std::vector<double> depths;
            depths.reserve(nodes.size());
            for (std::size_t i : nodes) depths.push_back(x_nm[i]);
            assign_layer_nodes(out, nodes, last_name,
                               alloy_fraction_profile_for_layer(layer, depths, z0, z1));
            for (std::size_t i : nodes) named[i] = true;
        }
        z0 = z1;
    }
    name_unassigned_nodes(out, named, last_name);
    return out;
}

}  // namespace laminode
