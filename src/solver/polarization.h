// Bound polarisation charge of a layer stack with wurtzite (nitride) layers: spontaneous
// polarisation from the materials' `pol`, piezoelectric polarisation of layers strained to
// the in-plane lattice constant of their substrate, and the sheet charge where the
// polarisation changes. A material with a non-zero `pol` is wurtzite; every other one has
// no polarisation.
//
// Sign convention: P is the component along [0001], which points to the surface for the
// metal-face growth the layer order implies; depth runs the other way. The bound charge at
// a plane is then sigma = P_below - P_above (from -div P), positive at AlGaN on GaN and
// negative at the AlGaN surface.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "solver/layer_spec.h"

namespace laminode {

class MaterialDB;

// The optional parameters of the piezoelectric part, in the materials file's spelling.
inline constexpr const char* kPiezoParameters[] = {"lattice_a_nm", "e31_Cpm2", "e33_Cpm2",
                                                   "C13_GPa", "C33_GPa"};

// P_pz = 2 (a_s - a)/a (e31 - e33 C13/C33), C/m^2: the biaxial strain of a layer of lattice
// constant a held to a_s (nm) in the growth plane (Ambacher et al., J. Appl. Phys. 87, 334
// (2000)).
double piezoelectric_polarization_Cpm2(double a_substrate_nm, double a_nm, double e31_Cpm2,
                                       double e33_Cpm2, double C13_GPa, double C33_GPa);

// One bound sheet as the results show it: at a layer boundary, the surface or the rear, or
// the total of a graded layer's charge spread over its nodes.
struct PolarizationSheet {
    enum class Kind { surface, interface, graded, rear };
    Kind kind;
    std::string label;  // "Surface / AlGaN (x=0.30)", "AlGaN (x=0.30) / GaN", ...
    double depth_nm;    // the sheet's node; a graded layer's middle
    double sigma_Cpm2;  // bound charge, C/m^2
};

struct StackPolarization {
    // Bound sheet charge on each node, C/m^2: the change of P from the node above (from
    // vacuum at node 0), so an abrupt interface charges the node on it, which belongs to
    // the deeper layer.
    std::vector<double> node_sigma_Cpm2;
    // Between the deepest node and the reservoir behind it, C/m^2; 0 without a reservoir,
    // where the deepest layer's bulk goes on behind the rear.
    double rear_sigma_Cpm2 = 0.0;
    std::vector<PolarizationSheet> sheets;  // non-zero ones, surface first
    std::vector<std::string> warnings;      // each names its layer
};

// The polarisation of the stack on the node depths x_nm (the solver's mesh of `layers`);
// absent when neither a layer nor the reservoir is wurtzite. Each wurtzite layer is strained
// to the reservoir when it is wurtzite, else to the deepest wurtzite layer, which is relaxed.
// A wurtzite layer on a layer or reservoir that is not wurtzite is taken relaxed and becomes
// the reference of the wurtzite layers above it; missing piezoelectric parameters leave
// spontaneous polarisation only; both are warned of, as are compositions outside a curve.
std::optional<StackPolarization> stack_polarization(const MaterialDB& mats,
                                                    const std::vector<LayerSpec>& layers,
                                                    const std::optional<LayerSpec>& substrate,
                                                    const std::vector<double>& x_nm);

}  // namespace laminode
