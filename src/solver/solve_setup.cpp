// One solve as its steps: materials and mesh, densities of states and band edges, the bulk
// behind the rear and its Fermi level, the potentials the boundary variant holds, the start
// potential, the Newton iteration and the output map.
#include <algorithm>
#include <cmath>
#include <memory>

#include "common/arrays.h"
#include "common/errors.h"
#include "model/materials_file.h"
#include "solver/newton.h"
#include "solver/output_keys.h"
#include "solver/polarization.h"
#include "solver/prepared_stack.h"
#include "solver/vurazez_multilayer.h"

namespace laminode {
namespace {

std::vector<double> shape_checked(const std::vector<double>& v, std::size_t N, const char* name) {
    if (v.size() != N) throw ValueError(std::string(name) + " must have shape (N,).");
    return v;
}

DoubleArray minus(const std::vector<double>& a, const std::vector<double>& b, double shift) {
    DoubleArray out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) out[i] = a[i] - b[i] - shift;
    return out;
}

DoubleArray shifted(const std::vector<double>& a, double shift) {
    DoubleArray out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) out[i] = a[i] - shift;
    return out;
}

DoubleArray flags(const std::vector<std::uint8_t>& f) { return DoubleArray(f.begin(), f.end()); }

}  // namespace

// ---------------------------------------------------------------------------------------
// The steps of one solve, in the order solve() takes them.

void Vurazez1DSolver::reset_for(const SolveOptions& o) {
    Fn.reset();
    Fp.reset();
    external_charge_Cpm3.reset();
    cv_mode = o.cv_mode;
    // A C-V solve freezes the minority carriers only when asked to: a MOS/MIS sweep needs
    // its equilibrium DC state, with the inversion layer, as well.
    cv_high_frequency = o.cv_high_frequency;
    freeze_minority = o.freeze_minority;
    _neutral_bracket_failed = false;
}

void Vurazez1DSolver::set_boundary_kind(const SolveOptions& o) {
    surface_Qs_Cpm2 = o.surface_Qs_Cpm2   ? *o.surface_Qs_Cpm2
                      : !o.surface_ns_cm2 ? 0.0
                                          : -q * *o.surface_ns_cm2 * 1e4;
    use_surface_sheet_bc = o.use_surface_sheet_bc;
    rear_open = o.rear_neumann;
    if (use_surface_sheet_bc && rear_open)
        throw ValueError(
            "An open (zero-field) rear needs a Dirichlet-type surface; it cannot be combined "
            "with a sheet-charge (Neumann) surface.");
}

namespace {

// The neutrality problem of the bulk with its band edges at the rear potential phiL (V).
BulkEfArgs bulk_ef_args(const BulkValues& bulk, double phiL, bool fully_ionized) {
    const double EcL = bulk.dec - phiL;
    return {.ND_L = bulk.ND,
            .NA_L = bulk.NA,
            .Nc_L = bulk.Nc,
            .Nv_L = bulk.Nv,
            .EcL = EcL,
            .EvL = EcL - bulk.Eg,
            .Ed_bind_L = bulk.Ed_bind,
            .Ea_bind_L = bulk.Ea_bind,
            .Ed_ref_m3 = bulk.Ed_ref_m3,
            .Ea_ref_m3 = bulk.Ea_ref_m3,
            .ioniz_c = bulk.ioniz_c,
            .fully_ionized = fully_ionized,
            .use_schenk = bulk.use_schenk};
}

}  // namespace

void Vurazez1DSolver::take_carrier_options(const SolveOptions& o, std::size_t N) {
    include_electrons = o.include_electrons;
    include_holes = o.include_holes;
    fully_ionized = o.fully_ionized;
    // The profiles' lengths are checked here, so a mismatch names the argument.
    if (o.Fn_profile_eV) Fn = shape_checked(*o.Fn_profile_eV, N, "Fn_profile_eV");
    if (o.Fp_profile_eV) Fp = shape_checked(*o.Fp_profile_eV, N, "Fp_profile_eV");
}

Vurazez1DSolver::EndPotentials Vurazez1DSolver::end_potentials(const SolveOptions& o,
                                                               double Ef_bulk, double Ei_base_0,
                                                               double phiL) {
    // The surface potential of the boundary variant.
    const double Vapp = o.contact_voltage_V.value_or(0.0);
    double phi0;
    if (o.phi0_V) {
        phi0 = *o.phi0_V;
    } else if (o.ohmic_contact) {
        phi0 = 0.0;
    } else if (o.schottky_Bn_eV) {
        const double Fn0_abs = o.Fn_profile_eV ? (*o.Fn_profile_eV)[0] : Ef_bulk;
        phi0 = Ec_base[0] - Fn0_abs - *o.schottky_Bn_eV + Vapp;
    } else if (!use_surface_sheet_bc && !o.Delta_pin_eV) {
        throw ValueError(
            "Delta_pin_eV is None, but boundary needs pinned-surface condition. Set the UI "
            "surface pinning value (surface_value), or use Schottky/Ohmic.");
    } else if (use_surface_sheet_bc) {
        phi0 = _phi_neutral_at_index(0);
    } else {
        phi0 = *o.Delta_pin_eV - Ef_bulk + Ei_base_0;
    }

    // Under bias, a carrier without a reservoir of its own follows the metal, but only a
    // metal on the semiconductor: across an insulator no carrier reaches it, and the
    // semiconductor stays in equilibrium with its bulk (a MOS gate).
    const std::size_t N = Ec_base.size();
    const double Ef_metal = Ef_bulk - Vapp;
    const bool biased_schottky =
        o.schottky_Bn_eV && std::fabs(Vapp) > 0.0 && !(N > 0 && is_insulator[0]);
    if (o.pin_hole_qfl_to_metal && biased_schottky && !Fp) Fp = std::vector<double>(N, Ef_metal);
    if (o.pin_electron_qfl_to_metal && biased_schottky && !Fn)
        Fn = std::vector<double>(N, Ef_metal);

    // An ohmic surface is locally neutral; with quasi-Fermi levels the rear is too.
    if (o.ohmic_contact && !Fn && !Fp && !o.phi0_V) phi0 = _phi_neutral_at_index(0, phi0, 2.0);
    if ((Fn || Fp) && o.ohmic_contact) {
        phi0 = _phi_neutral_at_index(0, phi0, 2.0);
        phiL = _phi_neutral_at_index(-1, phiL, 2.0);
    }
    return {phi0, phiL};
}

namespace {

// The start potential (V): the caller's, with the held ends put in place, or the branch's
// own guess.
std::vector<double> initial_potential(NewtonBranch branch, const SolveOptions& o, double phi0,
                                      double phiL, std::size_t N) {
    if (!o.phi_init_V) {
        if (branch == NewtonBranch::OpenRear) return std::vector<double>(N, phi0);
        if (branch == NewtonBranch::FixedEnds) return linspace(phi0, phiL, N);
        return std::vector<double>(N, phiL);
    }
    std::vector<double> phi = shape_checked(*o.phi_init_V, N, "phi_init_V");
    if (branch != NewtonBranch::SheetSurface) phi[0] = phi0;
    if (branch != NewtonBranch::OpenRear) phi[N - 1] = phiL;
    return phi;
}

}  // namespace

void Vurazez1DSolver::add_polarization_charge(const StackPolarization& pol, double dx_m) {
    const std::vector<double>& sigma = pol.node_sigma_Cpm2;
    const std::size_t N = sigma.size();
    if (!external_charge_Cpm3) external_charge_Cpm3 = std::vector<double>(N, 0.0);
    std::vector<double>& fixed = *external_charge_Cpm3;
    // A sheet on a free node is that node's cell charge. A held end balances its sheet in
    // the contact or reservoir behind it, except for a sheet-charge surface, whose own sheet
    // it joins; so neither end node's local neutrality sees it.
    for (std::size_t i = 1; i + 1 < N; ++i) fixed[i] += sigma[i] / dx_m;
    if (rear_open) fixed[N - 1] += (sigma[N - 1] + pol.rear_sigma_Cpm2) / dx_m;
    if (use_surface_sheet_bc) surface_Qs_Cpm2 += sigma[0];
}

namespace {

std::string_view sheet_kind_text(PolarizationSheet::Kind kind) {
    switch (kind) {
        case PolarizationSheet::Kind::surface:
            return "surface";
        case PolarizationSheet::Kind::interface:
            return "interface";
        case PolarizationSheet::Kind::graded:
            return "graded";
        case PolarizationSheet::Kind::rear:
            return "rear";
    }
    return "interface";
}

}  // namespace

void Vurazez1DSolver::add_polarization_output(ValueMap& m, const StackPolarization& pol) {
    std::vector<ValueMap> sheets;
    for (const PolarizationSheet& s : pol.sheets)
        sheets.push_back(ValueMap{{"kind", std::string(sheet_kind_text(s.kind))},
                                  {"label", s.label},
                                  {"depth_nm", s.depth_nm},
                                  {"sigma_Cpm2", s.sigma_Cpm2}});
    m.set(out_key::polarization_sheets, std::move(sheets));
    m.set(out_key::polarization_warnings, pol.warnings);
}

Vurazez1DSolver::IterationResult Vurazez1DSolver::iterate(const ResidualProblem& pb,
                                                          const SolveOptions& o,
                                                          std::vector<double> phi) {
    const std::size_t N = phi.size();
    check_charge_state(N);
    NewtonWorkspace ws;
    ws.resize(N);
    IterationResult r;
    r.n.resize(N);
    r.p.resize(N);
    // With partial ionisation the output also carries the ionised dopants the charge held;
    // fully ionised, they are the doping itself and are not kept.
    r.ND_ionized.resize(fully_ionized ? 0 : N);
    r.NA_ionized.resize(fully_ionized ? 0 : N);
    double* const ND_ion_out = fully_ionized ? nullptr : r.ND_ionized.data();
    double* const NA_ion_out = fully_ionized ? nullptr : r.NA_ionized.data();
    const ChargeEvaluator charge = [&](std::span<const double> x, std::span<double> rho,
                                       std::span<double> drho) {
        rho_and_drho_range(0, N, x.data(), rho.data(), drho.data(), r.n.data(), r.p.data(),
                           ND_ion_out, NA_ion_out);
    };
    r.outcome = newton_iterate(
        pb,
        {.VT = *VT, .tol = o.tol, .max_iter = o.max_iter, .floor_safety = RESIDUAL_FLOOR_SAFETY},
        charge, phi, ws);
    // The final densities; the last evaluation already gave them when it was at this phi.
    if (!r.outcome.charge_current)
        rho_and_drho_range(0, N, phi.data(), ws.rho.data(), ws.drho.data(), r.n.data(), r.p.data(),
                           ND_ion_out, NA_ion_out);
    r.phi = std::move(phi);
    return r;
}

ValueMap Vurazez1DSolver::output_map(PreparedStack& a, StackUse use, IterationResult&& r,
                                     const EndPotentials& ends, double Ef_shift,
                                     const SolveOptions& o) const {
    // A lent stack keeps its arrays for the next solve; a consumed one gives them up.
    const auto take = [use](std::vector<double>& v) -> DoubleArray {
        if (use == StackUse::lend) return v;
        return std::move(v);
    };
    const std::vector<double>& phi = r.phi;
    DoubleArray Ec_abs = minus(Ec_base, phi, 0.0);
    ValueMap m;
    // The solver's keys, and those the layers above it add.
    m.reserve(64);
    m.set(out_key::x_nm, take(a.x_nm));
    m.set(out_key::phi_V, DoubleArray{});  // holds its place until phi is last read
    m.set(out_key::Ec_eV, shifted(Ec_abs, Ef_shift));
    m.set(out_key::Ev_eV, minus(Ec_abs, Eg_eV, Ef_shift));
    m.set(out_key::Ei_eV, minus(*a.Ei0_eV, phi, Ef_shift));
    m.set(out_key::Ef_eV, 0.0);
    if (Fn) m.set(out_key::Fn_eV, shifted(*Fn, Ef_shift));
    if (Fp) m.set(out_key::Fp_eV, shifted(*Fp, Ef_shift));
    if (Fn) m.set(out_key::Fn_abs_eV, *Fn);
    if (Fp) m.set(out_key::Fp_abs_eV, *Fp);
    m.set(out_key::Ef_shift_eV, Ef_shift);
    m.set(out_key::Ef_abs_eV, *Ef);
    DoubleArray Ev_abs = minus(Ec_abs, Eg_eV, 0.0);
    m.set(out_key::Ec_abs_eV, std::move(Ec_abs));
    m.set(out_key::Ev_abs_eV, std::move(Ev_abs));
    m.set(out_key::Ei_abs_eV, minus(*a.Ei0_eV, phi, 0.0));
    m.set(out_key::phi_V, std::move(r.phi));
    m.set(out_key::Nc_m3, Nc);
    m.set(out_key::Nv_m3, Nv);
    m.set(out_key::me_m0, take(a.me));
    m.set(out_key::valley_degeneracy, take(a.val));
    m.set(out_key::n_m3, std::move(r.n));
    m.set(out_key::p_m3, std::move(r.p));
    m.set(out_key::ni_m3, take(a.ni_m3));
    m.set(out_key::ND_m3, ND);
    m.set(out_key::NA_m3, NA);
    if (!fully_ionized) {
        m.set(out_key::ND_ionized_m3, std::move(r.ND_ionized));
        m.set(out_key::NA_ionized_m3, std::move(r.NA_ionized));
    }
    m.set(out_key::Eg_eV, use == StackUse::lend ? Eg_eV : std::move(a.Eg_eV));
    m.set(out_key::dEg_bgn_eV, take(a.dEg_bgn_eV));
    m.set(out_key::eps_r, take(a.eps_r));
    m.set(out_key::dec_eV, take(a.dec_eV));
    m.set(out_key::iterations, r.outcome.iterations);
    m.set(out_key::max_iter, o.max_iter);
    m.set(out_key::converged, r.outcome.converged);
    m.set(out_key::residual_max, r.outcome.residual_max);
    m.set(out_key::neutral_bracket_failed, _neutral_bracket_failed);
    m.set(out_key::phi0_V, ends.phi0);
    m.set(out_key::phiL_V, ends.phiL);
    if (a.reservoir)
        m.set(out_key::substrate_reservoir,
              use == StackUse::lend ? *a.reservoir : std::move(*a.reservoir));
    m.set(out_key::mu_n_cm2Vs, take(a.mu_n_cm2Vs));
    m.set(out_key::mu_p_cm2Vs, take(a.mu_p_cm2Vs));
    m.set(out_key::is_insulator, flags(is_insulator));
    // The caller's charge: the solver's own array also holds the bound polarisation charge.
    if (o.external_charge_Cpm3) m.set(out_key::external_charge_Cpm3, *o.external_charge_Cpm3);
    return m;
}

// ---------------------------------------------------------------------------------------
// The solve

ValueMap Vurazez1DSolver::solve(const std::string& materials_path,
                                const std::vector<LayerSpec>& layers, const SolveOptions& o) {
    return solve(*load_materials_database(materials_path), layers, o);
}

ValueMap Vurazez1DSolver::solve(const MaterialDB& materials, const std::vector<LayerSpec>& layers,
                                const SolveOptions& o) {
    const AfterMeshFn check_options = start_solve(o);
    if (o.stack_reuse) {
        PreparedStack copy = o.stack_reuse->prepared(materials, layers, o, check_options);
        return solve_prepared(copy, StackUse::consume, o);
    }
    PreparedStack fresh = prepare_stack(materials, layers, o, check_options);
    return solve_prepared(fresh, StackUse::consume, o);
}

ValueMap Vurazez1DSolver::solve_once(const MaterialDB& materials,
                                     const std::vector<LayerSpec>& layers, const SolveOptions& o) {
    if (!o.stack_reuse) return solve(materials, layers, o);
    const AfterMeshFn check_options = start_solve(o);
    PreparedStack lent = o.stack_reuse->lend(materials, layers, o, check_options);
    ValueMap m = solve_prepared(lent, StackUse::lend, o);
    o.stack_reuse->give_back(std::move(lent));
    return m;
}

AfterMeshFn Vurazez1DSolver::start_solve(const SolveOptions& o) {
    if (o.max_iter < 1)
        throw ValueError("max_iter must be at least 1, got " + std::to_string(o.max_iter));
    reset_for(o);
    // The solve's own options are checked as soon as the mesh stands.
    return [this, &o](std::size_t N) {
        set_boundary_kind(o);
        if (o.external_charge_Cpm3)
            external_charge_Cpm3 =
                shape_checked(*o.external_charge_Cpm3, N, "external_charge_Cpm3");
    };
}

ValueMap Vurazez1DSolver::solve_prepared(PreparedStack& a, StackUse use, const SolveOptions& o) {
    const std::size_t N = a.x_nm.size();
    is_insulator = std::move(a.is_insulator);
    ND = std::move(a.ND_m3);
    NA = std::move(a.NA_m3);
    Nc = std::move(a.Nc_m3);
    Nv = std::move(a.Nv_m3);
    use_schenk = std::move(a.use_schenk);
    const std::optional<StackPolarization>& polarization = a.polarization;
    if (polarization) add_polarization_charge(*polarization, a.dx_m);

    // The bulk Fermi level at the rear potential, and the ends of the boundary variant.
    VT = kB * o.T / q;
    Ef = _solve_bulk_Ef(bulk_ef_args(a.bulk, o.phiL_V.value_or(0.0), o.fully_ionized));
    Ec_base = std::move(a.Ec0_eV);
    Ev_base = std::move(a.Ev0_eV);
    Eg_eV = use == StackUse::lend ? std::move(a.Eg_eV) : a.Eg_eV;
    Ed_bind_eV = std::move(a.Ed_bind_eV);
    Ea_bind_eV = std::move(a.Ea_bind_eV);
    Ed_ref_m3 = std::move(a.Ed_ref_m3);
    Ea_ref_m3 = std::move(a.Ea_ref_m3);
    ioniz_c = std::move(a.ioniz_c);
    take_carrier_options(o, N);
    const EndPotentials ends = end_potentials(o, *Ef, (*a.Ei0_eV)[0], o.phiL_V.value_or(0.0));
    // Energies are reported from the bulk Fermi level unless quasi-Fermi levels were given.
    const double Ef_shift = (o.Fn_profile_eV || o.Fp_profile_eV) ? 0.0 : *Ef;

    // The Newton iteration from the start potential.
    const NewtonBranch branch = rear_open              ? NewtonBranch::OpenRear
                                : use_surface_sheet_bc ? NewtonBranch::SheetSurface
                                                       : NewtonBranch::FixedEnds;
    IterationResult r = iterate({branch, a.dx_m, *a.eps_face_Fpm, ends.phiL, surface_Qs_Cpm2}, o,
                                initial_potential(branch, o, ends.phi0, ends.phiL, N));
    if (use == StackUse::consume) a.eps_face_Fpm.reset();
    ValueMap m = output_map(a, use, std::move(r), ends, Ef_shift, o);
    if (polarization) add_polarization_output(m, *polarization);
    if (use == StackUse::lend) return_stack(a);
    return m;
}

void Vurazez1DSolver::return_stack(PreparedStack& a) {
    a.is_insulator = std::move(is_insulator);
    a.ND_m3 = std::move(ND);
    a.NA_m3 = std::move(NA);
    a.Nc_m3 = std::move(Nc);
    a.Nv_m3 = std::move(Nv);
    a.use_schenk = std::move(use_schenk);
    a.Ec0_eV = std::move(Ec_base);
    a.Ev0_eV = std::move(Ev_base);
    a.Eg_eV = std::move(Eg_eV);
    a.Ed_bind_eV = std::move(Ed_bind_eV);
    a.Ea_bind_eV = std::move(Ea_bind_eV);
    a.Ed_ref_m3 = std::move(Ed_ref_m3);
    a.Ea_ref_m3 = std::move(Ea_ref_m3);
    a.ioniz_c = std::move(ioniz_c);
}

}  // namespace laminode
