/*
 * Turns a layer list into the per-node arrays, rear bulk values and face permittivities a solve
 * starts from, and keeps the last result for a repeat of the same stack. prepare_stack() builds
 * one StackArrays and hands it through helpers that move arrays out of it, scale densities to m^-3
 * and derive densities of states and band edges. A moved array can no longer be read from its
 * source, so the order of these steps matters. StackReuse puts a key of the inputs in front:
 * prepared() shows the kept stack, while lend() moves it out until give_back() returns it.
 */
#include "solver/prepared_stack.h"

#include <cmath>
#include <utility>

#include "common/arrays.h"
#include "common/physical_constants.h"
#include "solver/stack_arrays.h"

namespace laminode {
namespace {

constexpr double kTwoThirds = 0.6666666666666666;

// Effective densities of states, m^-3, from the masses (m0) at temperature T.
double conduction_dos(double me, double val, double T) {
    // A valley degeneracy below 1 counts as 1.
    return 2.0 * std::pow(2.0 * M_PI * me * m0 * kB * T / (h * h), 1.5) * nan_max(val, 1.0);
}
double valence_dos(double mh, double mlh, double T) {
    // A density of states goes with the mass to the power 1.5, so the two hole bands add in that
    // power: masses 1 and 0.25 give (1 + 0.125)^(2/3), about 1.08.
    const double mh_dos = std::pow(std::pow(mh, 1.5) + std::pow(mlh, 1.5), kTwoThirds);
    return 2.0 * std::pow(2.0 * M_PI * mh_dos * m0 * kB * T / (h * h), 1.5);
}

// The bulk at the last node of `a`: its gap, binding energies, Mott reference densities and
// blend exponent, with the band edge, densities (m^-3) and ionisation switch the caller has
// in the solver's form.
struct BulkInSolverForm {
    double dec, ND, NA, Nc, Nv;
    bool use_schenk;
};
BulkValues bulk_at_rear(const StackArrays& a, const BulkInSolverForm& b) {
    const std::size_t k = a.x_nm.size() - 1;
    // The values follow the field order of BulkValues; nearly all are doubles, so a swapped pair
    // would still compile.
    return {a.Eg_eV[k],
            b.dec,
            b.ND,
            b.NA,
            b.Nc,
            b.Nv,
            a.Ed_bind_eV[k],
            a.Ea_bind_eV[k],
            a.Ed_ref_cm3[k] * 1e6,
            a.Ea_ref_cm3[k] * 1e6,
            a.ioniz_c[k],
            b.use_schenk};
}

// Also fills `bulk`, which the solve computes with; the returned map is the reported form of the
// same node.
ValueMap reservoir_map(const LayerSpec& layer, const StackArrays& r, double T, BulkValues& bulk) {
    const std::size_t k = r.x_nm.size() - 1;
    bulk = bulk_at_rear(r, {.dec = r.dec_eV[k],
                            .ND = r.ND_cm3[k] * 1e6,
                            .NA = r.NA_cm3[k] * 1e6,
                            .Nc = conduction_dos(r.me[k], r.val[k], T),
                            .Nv = valence_dos(r.mh[k], r.mlh[k], T),
                            .use_schenk = r.use_schenk[k] != 0});
    ValueMap m;
    m.set("material", layer.material_name);
    m.set("x", layer.x ? Value(*layer.x) : Value());
    m.set("Eg_eV", bulk.Eg);
    m.set("dec_eV", bulk.dec);
    m.set("ND_m3", bulk.ND);
    m.set("NA_m3", bulk.NA);
    m.set("Nc_m3", bulk.Nc);
    m.set("Nv_m3", bulk.Nv);
    m.set("Ed_bind_eV", bulk.Ed_bind);
    m.set("Ea_bind_eV", bulk.Ea_bind);
    // Reported in cm^-3 as read, whereas `bulk` holds the same density times 1e6.
    m.set("Ed_ref_cm3", r.Ed_ref_cm3[k]);
    m.set("Ea_ref_cm3", r.Ea_ref_cm3[k]);
    m.set("ioniz_c", bulk.ioniz_c);
    m.set("use_schenk", bulk.use_schenk);
    return m;
}

// Densities per m^3 in the per-node arrays' own memory, and the densities of states.
void take_densities(StackArrays& a, double T, PreparedStack& s) {
    const std::size_t N = a.x_nm.size();
    // Moved first and scaled in place; from here on the dopant densities are read from `s`, not
    // `a`.
    s.ND_m3 = std::move(a.ND_cm3);
    s.NA_m3 = std::move(a.NA_cm3);
    s.Nc_m3.resize(N);
    s.Nv_m3.resize(N);
    for (std::size_t i = 0; i < N; ++i) {
        s.ND_m3[i] *= 1e6;
        s.NA_m3[i] *= 1e6;
        // Neighbouring nodes mostly share their masses; the powers are then not redone.
        const bool same_c = i > 0 && a.me[i] == a.me[i - 1] && a.val[i] == a.val[i - 1];
        const bool same_v = i > 0 && a.mh[i] == a.mh[i - 1] && a.mlh[i] == a.mlh[i - 1];
        s.Nc_m3[i] = same_c ? s.Nc_m3[i - 1] : conduction_dos(a.me[i], a.val[i], T);
        s.Nv_m3[i] = same_v ? s.Nv_m3[i - 1] : valence_dos(a.mh[i], a.mlh[i], T);
    }
    s.use_schenk = std::move(a.use_schenk);
}

// Band edges and intrinsic level at zero potential (eV), and the intrinsic density (m^-3).
void take_zero_potential_bands(const StackArrays& a, double T, PreparedStack& s) {
    // Needs the densities of states in `s`, so take_densities() has to run first.
    const std::size_t N = a.x_nm.size();
    const double vt = kB * T / q;
    s.Ec0_eV.resize(N);
    s.Ev0_eV.resize(N);
    std::vector<double> Ei0(N);
    s.ni_m3.resize(N);
    const std::vector<double>& Nc = s.Nc_m3;
    const std::vector<double>& Nv = s.Nv_m3;
    double delta_i = 0.0;
    for (std::size_t i = 0; i < N; ++i) {
        // Adding 0.0 turns a negative zero into plain zero and changes no other offset.
        s.Ec0_eV[i] = 0.0 + a.dec_eV[i];
        s.Ev0_eV[i] = s.Ec0_eV[i] - a.Eg_eV[i];
        const bool same = i > 0 && Nc[i] == Nc[i - 1] && Nv[i] == Nv[i - 1];
        // Carried over between nodes with equal densities of states. With Nv = Nc the level lies
        // at midgap; with Nv/Nc = 0.5 at 300 K it lies about 0.009 eV lower.
        if (!same) delta_i = 0.5 * vt * std::log(Nv[i] / Nc[i]);
        Ei0[i] = 0.5 * (s.Ec0_eV[i] + s.Ev0_eV[i]) + delta_i;
        // The gap must match too: where it varies under constant masses, the density is computed
        // anew though delta_i is kept.
        s.ni_m3[i] = same && a.Eg_eV[i] == a.Eg_eV[i - 1]
                         ? s.ni_m3[i - 1]
                         : std::sqrt(Nc[i] * Nv[i]) * std::exp(-a.Eg_eV[i] * q / (2.0 * kB * T));
    }
    s.Ei0_eV = std::make_shared<const std::vector<double>>(std::move(Ei0));
}

// The bulk of the deepest meshed node, for a stack without a reservoir.
BulkValues deepest_node_bulk(const StackArrays& a, const PreparedStack& s) {
    // Densities come from `s`, already in m^-3, while the gap and binding energies are still read
    // from `a`. This therefore runs after the band edges are set and before take_levels() empties
    // `a`.
    const std::size_t L = a.x_nm.size() - 1;
    return bulk_at_rear(a, {.dec = s.Ec0_eV[L],
                            .ND = s.ND_m3[L],
                            .NA = s.NA_m3[L],
                            .Nc = s.Nc_m3[L],
                            .Nv = s.Nv_m3[L],
                            .use_schenk = s.use_schenk[L] != 0});
}

// Binding energies, Mott reference densities per m^3 and the blend exponent.
void take_levels(StackArrays& a, PreparedStack& s) {
    s.Ed_bind_eV = std::move(a.Ed_bind_eV);
    s.Ea_bind_eV = std::move(a.Ea_bind_eV);
    s.Ed_ref_m3 = std::move(a.Ed_ref_cm3);
    s.Ea_ref_m3 = std::move(a.Ea_ref_cm3);
    for (std::size_t i = 0; i < s.Ed_ref_m3.size(); ++i) {
        s.Ed_ref_m3[i] *= 1e6;
        s.Ea_ref_m3[i] *= 1e6;
    }
    s.ioniz_c = std::move(a.ioniz_c);
}

}  // namespace

std::vector<double> face_permittivities(const std::vector<double>& eps_r) {
    // One face fewer than nodes, so `eps_r` must not be empty.
    std::vector<double> eps_face(eps_r.size() - 1);
    for (std::size_t k = 0; k + 1 < eps_r.size(); ++k) {
        const double el = eps0 * eps_r[k], er = eps0 * eps_r[k + 1];
        // The harmonic mean puts the two half cells in series, which keeps the displacement
        // continuous across an abrupt change: 10 and 4 give 80/14, about 5.71, not 7.
        eps_face[k] = 2.0 * el * er / (el + er);
    }
    return eps_face;
}

PreparedStack prepare_stack(const MaterialDB& materials, const std::vector<LayerSpec>& layers,
                            const SolveOptions& o, const AfterMeshFn& after_mesh) {
    StackArrays a = build_stack_arrays(materials, layers, o.dx_nm, MAX_MESH_POINTS, o.T);
    if (after_mesh) after_mesh(a.x_nm.size());
    PreparedStack s;
    s.is_insulator = std::move(a.is_insulator);
    take_densities(a, o.T, s);
    if (o.polarization)
        s.polarization = stack_polarization(materials, layers, o.substrate_layer, a.x_nm);
    // The bulk behind the rear: the reservoir when there is one, else the deepest node.
    if (o.substrate_layer) {
        // The reservoir gets a small mesh of its own, independent of o.dx_nm, and only its last
        // node is used.
        const StackArrays r = build_stack_arrays(materials, {*o.substrate_layer}, 1.0, 3, o.T);
        s.reservoir = reservoir_map(*o.substrate_layer, r, o.T, s.bulk);
    }
    take_zero_potential_bands(a, o.T, s);
    if (!s.reservoir) s.bulk = deepest_node_bulk(a, s);
    take_levels(a, s);
    s.eps_face_Fpm = std::make_shared<const std::vector<double>>(face_permittivities(a.eps_r));
    // The remaining arrays move out last, since the steps above still read the depths, gap,
    // offsets and masses.
    s.x_nm = std::move(a.x_nm);
    s.dx_m = a.dx_m;
    s.eps_r = std::move(a.eps_r);
    s.Eg_eV = std::move(a.Eg_eV);
    s.dEg_bgn_eV = std::move(a.dEg_bgn_eV);
    s.dec_eV = std::move(a.dec_eV);
    s.me = std::move(a.me);
    s.val = std::move(a.val);
    s.mu_n_cm2Vs = std::move(a.mu_n_cm2Vs);
    s.mu_p_cm2Vs = std::move(a.mu_p_cm2Vs);
    return s;
}

void StackReuse::hold_materials(std::shared_ptr<const MaterialDB> materials) {
    // The key does not record the database, so a change of it has to clear both key and stack.
    if (materials == materials_) return;
    materials_ = std::move(materials);
    key_.reset();
    kept_.reset();
}

// Both members are tested because a lent stack leaves its key behind with nothing kept. Spacing
// and temperature must match exactly.
bool StackReuse::keeps(const MaterialDB& materials, const std::vector<LayerSpec>& layers,
                       const SolveOptions& o) const {
    // Compared field by field, so that a kept stack costs no copy of the layers.
    return kept_ && key_ && materials_ != nullptr && materials_.get() == &materials &&
           key_->layers == layers && key_->dx_nm == o.dx_nm && key_->T == o.T &&
           key_->substrate == o.substrate_layer && key_->polarization == o.polarization;
}

PreparedStack StackReuse::prepare(const MaterialDB& materials, const std::vector<LayerSpec>& layers,
                                  const SolveOptions& o, const AfterMeshFn& after_mesh) {
    // Cleared before the work starts, so a preparation that throws leaves no old stack behind and
    // is not counted.
    key_.reset();
    kept_.reset();
    PreparedStack fresh = prepare_stack(materials, layers, o, after_mesh);
    ++preparations_;
    // Without a key, keeps() stays false and give_back() stores nothing.
    if (materials_ != nullptr && materials_.get() == &materials)
        key_ = Key{layers, o.dx_nm, o.T, o.substrate_layer, o.polarization};
    return fresh;
}

const PreparedStack& StackReuse::prepared(const MaterialDB& materials,
                                          const std::vector<LayerSpec>& layers,
                                          const SolveOptions& o, const AfterMeshFn& after_mesh) {
    if (keeps(materials, layers, o)) {
        // Needed for a kept stack as well: the solver's callback sets its boundary kind and takes
        // the external charge, besides checking them.
        if (after_mesh) after_mesh(kept_->x_nm.size());
        return *kept_;
    }
    // Stored even without a key, because the returned reference needs an owner. It holds until the
    // next call that replaces, lends or drops the stack.
    kept_ = prepare(materials, layers, o, after_mesh);
    return *kept_;
}

PreparedStack StackReuse::lend(const MaterialDB& materials, const std::vector<LayerSpec>& layers,
                               const SolveOptions& o, const AfterMeshFn& after_mesh) {
    if (keeps(materials, layers, o)) {
        if (after_mesh) after_mesh(kept_->x_nm.size());
        PreparedStack lent = std::move(*kept_);
        // A moved-from optional still counts as holding a value; without the reset, keeps() would
        // accept an emptied stack. The key stays for give_back().
        kept_.reset();
        return lent;
    }
    return prepare(materials, layers, o, after_mesh);
}

void StackReuse::give_back(PreparedStack&& stack) {
    // The stack must be the one the current key describes, with its arrays restored, as nothing is
    // compared here. If the database was changed meanwhile, the key is gone and the stack is not
    // kept.
    if (key_) kept_ = std::move(stack);
}

}  // namespace laminode
