// What a solve derives from its stack alone, before any boundary or bias enters: the mesh,
// the per-node material, doping, density-of-states and band-edge arrays in the solver's
// units, the bound polarisation charge and the bulk behind the rear. The bias points of a
// C-V run or a bias walk solve one stack many times; a run that keeps a StackReuse derives
// it once for all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/value_map.h"
#include "solver/layer_spec.h"
#include "solver/polarization.h"
#include "solver/solve_options.h"

namespace laminode {

class MaterialDB;

// The bulk of the rear: the reservoir's substrate-side node, or the deepest meshed node.
struct BulkValues {
    double Eg, dec, ND, NA, Nc, Nv, Ed_bind, Ea_bind, Ed_ref_m3, Ea_ref_m3, ioniz_c;
    bool use_schenk;
};

struct PreparedStack {
    std::vector<double> x_nm;                    // node depth, nm
    double dx_m = 0.0;                           // mesh spacing, m
    std::vector<double> eps_r;                   // relative permittivity
    std::vector<double> Eg_eV;                   // gap at T after band-gap narrowing, eV
    std::vector<double> dEg_bgn_eV;              // narrowing applied to the gap, eV
    std::vector<double> dec_eV;                  // conduction-band offset, eV
    std::vector<double> me;                      // electron mass, m0
    std::vector<double> val;                     // conduction-band valley degeneracy
    std::vector<double> mu_n_cm2Vs;              // electron mobility, NaN where not given
    std::vector<double> mu_p_cm2Vs;              // hole mobility, NaN where not given
    std::vector<std::uint8_t> is_insulator;      // the node is an insulator
    std::vector<std::uint8_t> use_schenk;        // the material gives its own ionisation parameters
    std::vector<double> ND_m3, NA_m3;            // dopant densities, m^-3
    std::vector<double> Nc_m3, Nv_m3;            // effective densities of states, m^-3
    std::vector<double> Ec0_eV, Ev0_eV;          // band edges at zero potential, eV
    std::vector<double> ni_m3;                   // intrinsic density, m^-3
    std::vector<double> Ed_bind_eV, Ea_bind_eV;  // binding energies, eV
    std::vector<double> Ed_ref_m3, Ea_ref_m3;    // Mott reference densities, m^-3
    std::vector<double> ioniz_c;                 // Mott blend exponent
    // Only read by a solve, so the solves of a run share them.
    std::shared_ptr<const std::vector<double>> eps_face_Fpm;  // face permittivities, F/m
    std::shared_ptr<const std::vector<double>> Ei0_eV;  // intrinsic level at zero potential, eV
    std::optional<StackPolarization> polarization;      // absent without wurtzite layers
    std::optional<ValueMap> reservoir;                  // the substrate reservoir, as reported
    BulkValues bulk{};                                  // the bulk behind the rear
};

// Face permittivities (F/m) between the nodes: harmonic means of eps0 times the relative
// permittivities `eps_r` of the two neighbours.
std::vector<double> face_permittivities(const std::vector<double>& eps_r);

// Called with the node count once the mesh stands, before anything else of the stack can
// fail: the solve's checks of its own options, whose errors come first.
using AfterMeshFn = std::function<void(std::size_t nodes)>;

// The stack of `layers` prepared for a solve at o.T, o.dx_nm, with o.substrate_layer behind
// it and its polarisation when o.polarization is set. The errors are those of the mesh, the
// materials and the polarisation.
PreparedStack prepare_stack(const MaterialDB& materials, const std::vector<LayerSpec>& layers,
                            const SolveOptions& o, const AfterMeshFn& after_mesh);

// A run's last prepared stack, handed to the next solve of the same stack on the same
// database. It keeps a stack only for the database it holds, so that a stack is never taken
// for one on another database at the same address. One solve uses it at a time; a copy keeps
// a copy of the stack.
class StackReuse {
  public:
    // The run's database; another one drops what was kept.
    void hold_materials(std::shared_ptr<const MaterialDB> materials);
    // The prepared stack for the solve: the kept one when the stack, the spacing, the
    // temperature, the reservoir and the polarisation switch are those it was prepared for
    // and `materials` is the held database; else a fresh one, kept for the next solve.
    // `after_mesh` is called either way.
    const PreparedStack& prepared(const MaterialDB& materials, const std::vector<LayerSpec>& layers,
                                  const SolveOptions& o, const AfterMeshFn& after_mesh);
    // The same stack handed over rather than shown: the kept one moved out, or a fresh one.
    // give_back() keeps it again for the next solve; a solve that fails before it leaves
    // nothing kept, and the next solve prepares its stack afresh.
    PreparedStack lend(const MaterialDB& materials, const std::vector<LayerSpec>& layers,
                       const SolveOptions& o, const AfterMeshFn& after_mesh);
    void give_back(PreparedStack&& stack);
    // How many stacks it has prepared.
    std::size_t preparations() const { return preparations_; }

  private:
    struct Key {
        std::vector<LayerSpec> layers;
        double dx_nm, T;
        std::optional<LayerSpec> substrate;
        bool polarization;
    };
    // Whether the kept stack is the one for this solve.
    bool keeps(const MaterialDB& materials, const std::vector<LayerSpec>& layers,
               const SolveOptions& o) const;
    // A fresh stack, the key it is kept under when `materials` is the held database.
    PreparedStack prepare(const MaterialDB& materials, const std::vector<LayerSpec>& layers,
                          const SolveOptions& o, const AfterMeshFn& after_mesh);

    std::shared_ptr<const MaterialDB> materials_;
    std::optional<Key> key_;
    std::optional<PreparedStack> kept_;
    std::size_t preparations_ = 0;
};

}  // namespace laminode
