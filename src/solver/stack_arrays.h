// The uniform mesh of a layer stack and its per-node material, doping, gap, binding-energy,
// ionisation and mobility arrays. Node 0 lies at the surface and the last node exactly at
// the bottom of the last layer; a node on an interface takes the deeper layer's values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "solver/layer_spec.h"

namespace laminode {

class MaterialDB;

struct StackArrays {
    std::vector<double> x_nm;                // node depth, nm
    double dx_m = 0.0;                       // actual mesh spacing, m
    std::vector<double> eps_r;               // relative permittivity
    std::vector<double> Eg_eV;               // gap at T after band-gap narrowing, eV
    std::vector<double> dec_eV;              // conduction-band offset, eV
    std::vector<double> me;                  // electron mass, m0
    std::vector<double> val;                 // conduction-band valley degeneracy
    std::vector<double> mh;                  // heavy-hole mass, m0
    std::vector<double> mlh;                 // light-hole mass, m0
    std::vector<double> ND_cm3;              // donor density, cm^-3
    std::vector<double> NA_cm3;              // acceptor density, cm^-3
    std::vector<double> Ed_bind_eV;          // donor binding energy, eV
    std::vector<double> Ea_bind_eV;          // acceptor binding energy, eV
    std::vector<double> Ed_ref_cm3;          // donor Mott reference density, cm^-3
    std::vector<double> Ea_ref_cm3;          // acceptor Mott reference density, cm^-3
    std::vector<double> ioniz_c;             // Mott blend exponent
    std::vector<std::uint8_t> use_schenk;    // the material gives its own ionisation parameters
    std::vector<double> mu_n_cm2Vs;          // electron mobility of the layer, NaN where not given
    std::vector<double> mu_p_cm2Vs;          // hole mobility of the layer, NaN where not given
    std::vector<std::uint8_t> is_insulator;  // the node's material is an insulator
    std::vector<double> dEg_bgn_eV;          // narrowing applied to the gap, eV
};

// The nodes [begin, end) of a layer spanning [x0_nm, x1_nm] on the increasing depths x_nm:
// those within 1e-12 nm of the span. A node on an interface is in both layers' ranges; the
// deeper layer, written last, gives it its values.
struct NodeRange {
    std::size_t begin, end;
    std::size_t size() const { return end - begin; }
};
NodeRange layer_node_range(const std::vector<double>& x_nm, double x0_nm, double x1_nm);

// Most nodes a solve's mesh has, whatever its spacing.
inline constexpr long MAX_MESH_POINTS = 200000;

// The node count of the mesh of a stack `total_nm` deep at about `dx_nm` spacing: at least 3,
// at most max_points; 0 for a stack or spacing that cannot be meshed.
std::size_t mesh_node_count(double total_nm, double dx_nm, long max_points = MAX_MESH_POINTS);

// Builds the mesh (about dx_nm apart, at least 3 and at most max_points nodes) and the
// arrays of every layer, with gaps moved to T_K. Refuses a non-positive or non-finite
// spacing, a stack of zero depth, an ill-posed logarithmic doping grading and a layer whose
// gap, band edge, permittivity, masses or valley count is no finite number (ValueError);
// an unknown material ends the build with the database's KeyError.
StackArrays build_stack_arrays(const MaterialDB& mats, const std::vector<LayerSpec>& layers,
                               double dx_nm = 1.0, long max_points = MAX_MESH_POINTS,
                               double T_K = 300.0);

}  // namespace laminode
