// One solve: materials and mesh, densities of states and band edges, the substrate
// reservoir, the bulk Fermi level, the boundary variant and the initial potential; then the
// Newton iteration and the output map.
#include <algorithm>
#include <cmath>
#include <memory>

#include "common/arrays.h"
#include "common/errors.h"
#include "model/materials_file.h"
#include "solver/newton.h"
#include "solver/vurazez_multilayer.h"

namespace laminode {
namespace {

constexpr double kTwoThirds = 0.6666666666666666;

// Effective densities of states, m^-3, from the masses (m0) at temperature T.
double conduction_dos(double me, double val, double T) {
    return 2.0 * std::pow(2.0 * M_PI * me * m0 * kB * T / (h * h), 1.5) * nan_max(val, 1.0);
}
double valence_dos(double mh, double mlh, double T) {
    const double mh_dos = std::pow(std::pow(mh, 1.5) + std::pow(mlh, 1.5), kTwoThirds);
    return 2.0 * std::pow(2.0 * M_PI * mh_dos * m0 * kB * T / (h * h), 1.5);
}

// The bulk of the rear: the reservoir's substrate-side node, or the deepest meshed node.
struct BulkValues {
    double Eg, dec, ND, NA, Nc, Nv, Ed_bind, Ea_bind, Ed_ref_m3, Ea_ref_m3, ioniz_c;
    bool use_schenk;
};

ValueMap reservoir_map(const LayerSpec& layer, const StackArrays& r, double T, BulkValues& bulk) {
    const std::size_t k = r.x_nm.size() - 1;
    bulk = {r.Eg_eV[k],
            r.dec_eV[k],
            r.ND_cm3[k] * 1e6,
            r.NA_cm3[k] * 1e6,
            conduction_dos(r.me[k], r.val[k], T),
            valence_dos(r.mh[k], r.mlh[k], T),
            r.Ed_bind_eV[k],
            r.Ea_bind_eV[k],
            r.Ed_ref_cm3[k] * 1e6,
            r.Ea_ref_cm3[k] * 1e6,
            r.ioniz_c[k],
            r.use_schenk[k] != 0};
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
    m.set("Ed_ref_cm3", r.Ed_ref_cm3[k]);
    m.set("Ea_ref_cm3", r.Ea_ref_cm3[k]);
    m.set("ioniz_c", bulk.ioniz_c);
    m.set("use_schenk", bulk.use_schenk);
    return m;
}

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

// Frees an array that is no longer read, so later arrays of the same solve reuse its memory
// instead of faulting in fresh pages.
template <class... V>
void release(V&... v) {
    (std::vector<typename V::value_type>().swap(v), ...);
}

}  // namespace

ValueMap Vurazez1DSolver::solve(const std::string& materials_path,
                                const std::vector<LayerSpec>& layers, const SolveOptions& o) {
    if (o.max_iter < 1)
        throw ValueError("max_iter must be at least 1, got " + std::to_string(o.max_iter));
    // 1. Reset what a previous solve may have left.
    Fn.reset();
    Fp.reset();
    external_charge_Cpm3.reset();
    cv_mode = o.cv_mode;
    cv_high_frequency = o.cv_mode || o.cv_high_frequency;
    freeze_minority = o.freeze_minority;
    _neutral_bracket_failed = false;

    // 2. Materials and mesh.
    const std::shared_ptr<const MaterialDB> mats = load_materials_database(materials_path);
    StackArrays a = build_stack_arrays(*mats, layers, o.dx_nm, 200000, o.T);
    is_insulator = std::move(a.is_insulator);

    // 3. Surface sheet charge and the admitted boundary combinations.
    surface_Qs_Cpm2 = o.surface_Qs_Cpm2   ? *o.surface_Qs_Cpm2
                      : !o.surface_ns_cm2 ? 0.0
                                          : -q * *o.surface_ns_cm2 * 1e4;
    use_surface_sheet_bc = o.use_surface_sheet_bc;
    rear_open = o.rear_neumann;
    if (use_surface_sheet_bc && rear_open)
        throw ValueError(
            "An open (zero-field) rear needs a Dirichlet-type surface; it cannot be combined "
            "with a sheet-charge (Neumann) surface.");

    // 4. Node count and external charge.
    const std::size_t N = a.x_nm.size();
    if (o.external_charge_Cpm3)
        external_charge_Cpm3 = shape_checked(*o.external_charge_Cpm3, N, "external_charge_Cpm3");

    // 5. Thermal voltage, doping, densities of states, reservoir.
    const double T = o.T;
    const double vt = kB * T / q;
    // Densities per m^3 in the per-node arrays' own memory.
    ND = std::move(a.ND_cm3);
    NA = std::move(a.NA_cm3);
    Nc.resize(N);
    Nv.resize(N);
    for (std::size_t i = 0; i < N; ++i) {
        ND[i] *= 1e6;
        NA[i] *= 1e6;
        // Neighbouring nodes mostly share their masses; the powers are then not redone.
        const bool same_c = i > 0 && a.me[i] == a.me[i - 1] && a.val[i] == a.val[i - 1];
        const bool same_v = i > 0 && a.mh[i] == a.mh[i - 1] && a.mlh[i] == a.mlh[i - 1];
        Nc[i] = same_c ? Nc[i - 1] : conduction_dos(a.me[i], a.val[i], T);
        Nv[i] = same_v ? Nv[i - 1] : valence_dos(a.mh[i], a.mlh[i], T);
    }
    use_schenk = std::move(a.use_schenk);
    std::optional<ValueMap> reservoir;
    BulkValues bulk{};
    if (o.substrate_layer) {
        const StackArrays r = build_stack_arrays(*mats, {*o.substrate_layer}, 1.0, 3, T);
        reservoir = reservoir_map(*o.substrate_layer, r, T, bulk);
    }

    // 6. Band edges at zero potential and the intrinsic level.
    std::vector<double> Ec0(N), Ev0(N), Ei_base(N), ni(N);
    double delta_i = 0.0;
    for (std::size_t i = 0; i < N; ++i) {
        Ec0[i] = 0.0 + a.dec_eV[i];
        Ev0[i] = Ec0[i] - a.Eg_eV[i];
        const bool same = i > 0 && Nc[i] == Nc[i - 1] && Nv[i] == Nv[i - 1];
        if (!same) delta_i = 0.5 * vt * std::log(Nv[i] / Nc[i]);
        Ei_base[i] = 0.5 * (Ec0[i] + Ev0[i]) + delta_i;
        ni[i] = same && a.Eg_eV[i] == a.Eg_eV[i - 1]
                    ? ni[i - 1]
                    : std::sqrt(Nc[i] * Nv[i]) * std::exp(-a.Eg_eV[i] * q / (2.0 * kB * T));
    }

    // 7-8. Rear potential and the bulk Fermi level there.
    double phiL = o.phiL_V.value_or(0.0);
    const std::size_t L = N - 1;
    if (!reservoir)
        bulk = {a.Eg_eV[L],
                Ec0[L],
                ND[L],
                NA[L],
                Nc[L],
                Nv[L],
                a.Ed_bind_eV[L],
                a.Ea_bind_eV[L],
                a.Ed_ref_cm3[L] * 1e6,
                a.Ea_ref_cm3[L] * 1e6,
                a.ioniz_c[L],
                use_schenk[L] != 0};
    const double EcL = bulk.dec - phiL;
    VT = vt;
    const double Ef_bulk = _solve_bulk_Ef({.ND_L = bulk.ND,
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
                                           .fully_ionized = o.fully_ionized,
                                           .use_schenk = bulk.use_schenk});
    Ef = Ef_bulk;
    Ec_base = std::move(Ec0);
    Ev_base = std::move(Ev0);
    Eg_eV = a.Eg_eV;
    Ed_bind_eV = std::move(a.Ed_bind_eV);
    Ea_bind_eV = std::move(a.Ea_bind_eV);
    Ed_ref_m3 = std::move(a.Ed_ref_cm3);
    Ea_ref_m3 = std::move(a.Ea_ref_cm3);
    for (std::size_t i = 0; i < N; ++i) {
        Ed_ref_m3[i] *= 1e6;
        Ea_ref_m3[i] *= 1e6;
    }
    ioniz_c = std::move(a.ioniz_c);
    release(a.mh, a.mlh);
    include_electrons = o.include_electrons;
    include_holes = o.include_holes;
    fully_ionized = o.fully_ionized;
    // The profiles' lengths are checked here, so a mismatch names the argument.
    if (o.Fn_profile_eV) Fn = shape_checked(*o.Fn_profile_eV, N, "Fn_profile_eV");
    if (o.Fp_profile_eV) Fp = shape_checked(*o.Fp_profile_eV, N, "Fp_profile_eV");

    // 9. Surface potential of the boundary variant.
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
        phi0 = *o.Delta_pin_eV - Ef_bulk + Ei_base[0];
    }

    // 10-11. Energy reference and quasi-Fermi levels held at the metal under bias.
    const double Ef_shift = (o.Fn_profile_eV || o.Fp_profile_eV) ? 0.0 : Ef_bulk;
    const double Ef_metal = Ef_bulk - Vapp;
    const bool biased_schottky = o.schottky_Bn_eV && std::fabs(Vapp) > 0.0;
    if (o.pin_hole_qfl_to_metal && biased_schottky && !Fp) Fp = std::vector<double>(N, Ef_metal);
    if (o.pin_electron_qfl_to_metal && biased_schottky && !Fn)
        Fn = std::vector<double>(N, Ef_metal);

    // 12. Ohmic surface by local neutrality; with quasi-Fermi levels the rear too.
    if (o.ohmic_contact && !Fn && !Fp && !o.phi0_V) phi0 = _phi_neutral_at_index(0, phi0, 2.0);
    if ((Fn || Fp) && o.ohmic_contact) {
        phi0 = _phi_neutral_at_index(0, phi0, 2.0);
        phiL = _phi_neutral_at_index(-1, phiL, 2.0);
    }

    // 13. Face permittivities: harmonic means of the neighbouring nodes.
    std::vector<double> eps_face(N - 1);
    for (std::size_t k = 0; k + 1 < N; ++k) {
        const double el = eps0 * a.eps_r[k], er = eps0 * a.eps_r[k + 1];
        eps_face[k] = 2.0 * el * er / (el + er);
    }

    // 14-15. Branch and initial potential.
    const NewtonBranch branch = rear_open              ? NewtonBranch::OpenRear
                                : use_surface_sheet_bc ? NewtonBranch::SheetSurface
                                                       : NewtonBranch::FixedEnds;
    std::vector<double> phi;
    if (!o.phi_init_V) {
        if (branch == NewtonBranch::OpenRear) {
            phi.assign(N, phi0);
        } else if (branch == NewtonBranch::FixedEnds) {
            phi = linspace(phi0, phiL, N);
        } else {
            phi.assign(N, phiL);
        }
    } else {
        phi = shape_checked(*o.phi_init_V, N, "phi_init_V");
        if (!use_surface_sheet_bc) phi[0] = phi0;
        if (!rear_open) phi[N - 1] = phiL;
    }

    // 16. Newton iteration on buffers sized once for this solve.
    check_charge_state(N);
    NewtonWorkspace ws;
    ws.resize(N);
    std::vector<double> n(N), p(N);
    // With partial ionisation the output also carries the ionised dopants the charge held;
    // fully ionised, they are the doping itself and are not kept.
    std::vector<double> ND_ion(fully_ionized ? 0 : N), NA_ion(fully_ionized ? 0 : N);
    double* const ND_ion_out = fully_ionized ? nullptr : ND_ion.data();
    double* const NA_ion_out = fully_ionized ? nullptr : NA_ion.data();
    const ChargeEvaluator charge = [&](std::span<const double> x, std::span<double> rho,
                                       std::span<double> drho) {
        rho_and_drho_range(0, N, x.data(), rho.data(), drho.data(), n.data(), p.data(), ND_ion_out,
                           NA_ion_out);
    };
    const ResidualProblem pb{branch, a.dx_m, eps_face, phiL, surface_Qs_Cpm2};
    const NewtonOutcome out = newton_iterate(
        pb, {.VT = vt, .tol = o.tol, .max_iter = o.max_iter, .floor_safety = RESIDUAL_FLOOR_SAFETY},
        charge, phi, ws);
    // The final densities; the last evaluation already gave them when it was at this phi.
    if (!out.charge_current)
        rho_and_drho_range(0, N, phi.data(), ws.rho.data(), ws.drho.data(), n.data(), p.data(),
                           ND_ion_out, NA_ion_out);
    release(ws.rho, ws.drho, ws.rows, ws.sub, ws.diag, ws.sup, ws.delta, ws.trial, ws.best,
            eps_face);

    // The output map, in its fixed order.
    DoubleArray Ec_abs = minus(Ec_base, phi, 0.0);
    ValueMap m;
    m.set("x_nm", std::move(a.x_nm));
    m.set("phi_V", DoubleArray{});  // holds its place until phi is last read
    m.set("Ec_eV", shifted(Ec_abs, Ef_shift));
    m.set("Ev_eV", minus(Ec_abs, a.Eg_eV, Ef_shift));
    m.set("Ei_eV", minus(Ei_base, phi, Ef_shift));
    m.set("Ef_eV", 0.0);
    if (Fn) m.set("Fn_eV", shifted(*Fn, Ef_shift));
    if (Fp) m.set("Fp_eV", shifted(*Fp, Ef_shift));
    if (Fn) m.set("Fn_abs_eV", *Fn);
    if (Fp) m.set("Fp_abs_eV", *Fp);
    m.set("Ef_shift_eV", Ef_shift);
    m.set("Ef_abs_eV", Ef_bulk);
    m.set("Ec_abs_eV", Ec_abs);
    m.set("Ev_abs_eV", minus(Ec_abs, a.Eg_eV, 0.0));
    m.set("Ei_abs_eV", minus(Ei_base, phi, 0.0));
    m.set("phi_V", std::move(phi));
    m.set("Nc_m3", Nc);
    m.set("Nv_m3", Nv);
    m.set("me_m0", std::move(a.me));
    m.set("valley_degeneracy", std::move(a.val));
    m.set("n_m3", std::move(n));
    m.set("p_m3", std::move(p));
    m.set("ni_m3", std::move(ni));
    m.set("ND_m3", ND);
    m.set("NA_m3", NA);
    if (!fully_ionized) {
        m.set("ND_ionized_m3", std::move(ND_ion));
        m.set("NA_ionized_m3", std::move(NA_ion));
    }
    m.set("Eg_eV", std::move(a.Eg_eV));
    m.set("dEg_bgn_eV", std::move(a.dEg_bgn_eV));
    m.set("eps_r", std::move(a.eps_r));
    m.set("dec_eV", std::move(a.dec_eV));
    m.set("iterations", out.iterations);
    m.set("max_iter", o.max_iter);
    m.set("converged", out.converged);
    m.set("residual_max", out.residual_max);
    m.set("neutral_bracket_failed", _neutral_bracket_failed);
    m.set("phi0_V", phi0);
    m.set("phiL_V", phiL);
    if (reservoir) m.set("substrate_reservoir", std::move(*reservoir));
    m.set("mu_n_cm2Vs", std::move(a.mu_n_cm2Vs));
    m.set("mu_p_cm2Vs", std::move(a.mu_p_cm2Vs));
    m.set("is_insulator", flags(is_insulator));
    if (external_charge_Cpm3) m.set("external_charge_Cpm3", *external_charge_Cpm3);
    return m;
}

}  // namespace laminode
