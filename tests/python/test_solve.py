"""Single solves through the module: the physics against closed forms, the arrays, the
warnings and the bound states, and solves in threads."""

import concurrent.futures
import math
import os
import signal

import numpy as np
import pytest

import laminode as ln

Q = 1.602176634e-19  # C
EPS0 = 8.8541878128e-12  # F/m
KB_EV = 8.617333262e-5  # eV/K


def n_gaas_schottky(Nd_cm3=1e17, **options):
    return ln.Structure([ln.Layer("GaAs", 600, Nd_cm3=Nd_cm3)],
                        substrate=ln.Substrate("GaAs", Nd_cm3=Nd_cm3),
                        boundary=ln.Schottky(0.8), fully_ionized=True, **options)


def fermi_half(eta):
    """The Fermi-Dirac integral of order 1/2, normalised to e^eta in the Boltzmann limit."""
    e = np.linspace(0.0, max(eta, 0.0) + 60.0, 200001)
    return 2.0 / math.sqrt(math.pi) * np.trapz(np.sqrt(e) / (1.0 + np.exp(e - eta)), e)


def reduced_fermi_level(u):
    """eta with F_1/2(eta) = u, by bisection."""
    lo, hi = -40.0, 40.0
    for _ in range(80):
        mid = 0.5 * (lo + hi)
        lo, hi = (mid, hi) if fermi_half(mid) < u else (lo, mid)
    return 0.5 * (lo + hi)


@pytest.fixture(scope="module")
def schottky_result():
    return n_gaas_schottky().solve()


def test_surface_and_bulk_of_a_schottky_diode(schottky_result):
    r = schottky_result
    assert r.converged and r.warnings == []
    # The barrier is the conduction-band edge at the metal, on the Fermi-level scale.
    assert r.Ec_eV[0] == pytest.approx(0.8, abs=1e-9)
    # Neutral bulk: n = Nd, and Ec - Ef from Fermi-Dirac statistics of that density.
    Nd_m3 = 1e23
    assert r.n_m3[-1] == pytest.approx(Nd_m3, rel=1e-6)
    kT = KB_EV * r.temperature_K
    eta = reduced_fermi_level(Nd_m3 / r.Nc_m3[-1])
    # The solver's closed form of the Fermi-Dirac integral is good to a few tenths of a
    # per cent; the Boltzmann level would lie 2.4 meV higher.
    assert r.Ec_eV[-1] == pytest.approx(-eta * kT, abs=3e-4)


def test_the_space_charge_holds_the_surface_field(schottky_result):
    r = schottky_result
    x_m = r.x_nm * 1e-9
    rho = Q * (r.ND_m3 - r.NA_m3 - r.n_m3 + r.p_m3)
    eps = EPS0 * r.eps_r[0]
    # Gauss: the field at the surface is the whole space charge behind it over eps, pointing
    # at the surface for positive charge.
    assert -eps * r.Efield_Vpcm[0] * 100 == pytest.approx(np.trapz(rho, x_m), rel=5e-3)
    # The field is minus the gradient of the potential.
    assert r.Efield_Vpcm * 100 == pytest.approx(-np.gradient(r.phi_V, x_m), rel=1e-9, abs=1e-3)


def test_the_depletion_approximation_holds(schottky_result):
    r = schottky_result
    kT = KB_EV * r.temperature_K
    V_bi = 0.8 - r.Ec_eV[-1]
    eps = EPS0 * r.eps_r[0]
    Nd_m3 = 1e23
    # With the majority-carrier tail: E_s = sqrt(2 q Nd (V_bi - kT/q) / eps).
    E_s = math.sqrt(2 * Q * Nd_m3 * (V_bi - kT) / eps)
    assert -r.Efield_Vpcm[0] * 100 == pytest.approx(E_s, rel=1e-2)
    W_nm = math.sqrt(2 * eps * (V_bi - kT) / (Q * Nd_m3)) * 1e9
    # Half the donors compensated: the edge of the depletion region.
    edge = r.x_nm[np.argmax(r.n_m3 > 0.5 * Nd_m3)]
    assert edge == pytest.approx(W_nm, rel=0.05)


def test_arrays_view_the_solves_memory_read_only(schottky_result):
    r = schottky_result
    for name, array in r.arrays.items():
        assert array.dtype == np.float64 and array.shape == r.x_nm.shape, name
        assert not array.flags.owndata and not array.flags.writeable, name
    assert r.Ec_eV is r.output["Ec_eV"]
    with pytest.raises(ValueError, match="read-only"):
        r.Ec_eV[0] = 0.0
    assert r.Ec_eV.copy().flags.writeable
    assert isinstance(r.iterations, int) and isinstance(r.converged, bool)
    with pytest.raises(AttributeError, match="no quantity 'Ecc_eV'"):
        r.Ecc_eV
    assert "Ec_eV" in dir(r) and r.keys()[0] == "x_nm"


def test_arrays_outlive_their_result():
    Ec = n_gaas_schottky().solve().Ec_eV
    again = n_gaas_schottky().solve().Ec_eV
    assert np.array_equal(Ec, again)


def test_the_windows_warnings_come_as_a_list():
    r = ln.Structure([ln.Layer("InP", 200, Nd_cm3=5e19)], boundary=ln.Ohmic()).solve()
    assert len(r.warnings) == 1
    assert r.warnings[0].startswith("Band-gap narrowing not modelled for InP (doped to 5.0e+19")


def test_a_nitride_stack_carries_its_polarisation_charge():
    def hemt(**options):
        return ln.Structure([ln.Layer("AlGaN", 25, x=0.3), ln.Layer("GaN", 300, Nd_cm3=1e16)],
                            boundary=ln.Schottky(1.0), **options)
    on = hemt().solve()
    # By hand from the materials file: 0.0229 C/m^2 at Al0.3Ga0.7N on relaxed GaN.
    sheets = {s["label"]: s["sigma_Cpm2"] for s in on.polarization_sheets}
    assert sheets["AlGaN (x=0.30) / GaN"] == pytest.approx(0.0229022, rel=1e-5)
    dx_m = (on.x_nm[1] - on.x_nm[0]) * 1e-9
    two_deg_cm2 = on.n_m3[(on.x_nm >= 25) & (on.x_nm <= 125)].sum() * dx_m / 1e4
    assert 1.1e13 < two_deg_cm2 < 1.35e13
    off = hemt(polarization=False).solve()
    assert "polarization_sheets" not in off.keys()
    assert off.n_m3[(off.x_nm >= 25) & (off.x_nm <= 125)].sum() * dx_m / 1e4 < 1e11
    # A buffer on silicon: its strain is unknown, and the window's box says so.
    on_si = hemt(substrate=ln.Substrate("Si")).solve()
    assert on_si.warnings == [
        "Layer 2 (GaN): a wurtzite layer on the substrate (Si), which is not wurtzite, so its "
        "strain is unknown; it is taken relaxed, and the wurtzite layers above it are strained "
        "to it."]


def square_well(**bound):
    return ln.Structure(
        [ln.Layer("AlGaAs", 40, x=0.3, Nd_cm3=1e18), ln.Layer("GaAs", 10, Nd_cm3=1e18),
         ln.Layer("AlGaAs", 40, x=0.3, Nd_cm3=1e18)],
        substrate=ln.Substrate("AlGaAs", x=0.3, Nd_cm3=1e18), boundary=ln.Ohmic(),
        mesh_nm=0.1, bound_states=ln.BoundStates(30, 60, **bound))


def test_bound_states_per_channel():
    r = square_well().solve()
    states = r.bound_states
    assert states is not None and "electron" in states
    electron = states["electron"]
    assert len(electron) >= 1
    assert electron.psi.shape == (len(electron), len(states.x_nm))
    # Normalised wave functions (m^-1/2) over the region mesh (nm).
    norms = np.trapz(electron.psi**2, states.x_nm * 1e-9, axis=1)
    assert norms == pytest.approx(np.ones(len(electron)), rel=1e-6)
    # A 10 nm GaAs well between Al0.3Ga0.7As barriers: the ground state lies between the
    # infinite-well level and the well bottom, and below the barrier.
    hbar, m0 = 1.054571817e-34, 9.1093837015e-31
    me = ln.material("GaAs")["me"]
    infinite_eV = (hbar * math.pi / 10e-9) ** 2 / (2 * me * m0) / Q
    assert 0.0 < electron.energies_eV[0] < infinite_eV
    assert electron.energies_eV[0] < electron.barrier_eV
    assert np.all(np.diff(electron.energies_eV) > 0)
    # Occupations: the levels' sheet densities add up to the channel's, in cm^-2 too.
    assert electron.sheet_density_m2 == pytest.approx(np.sum(electron.sheet_density_by_level_m2))
    assert electron.sheet_density_cm2 == pytest.approx(electron.sheet_density_m2 * 1e-4)


def test_no_bound_states_unless_asked():
    assert n_gaas_schottky().solve().bound_states is None


def pn_contact_bias(top_V):
    return ln.Structure([ln.Layer("GaAs", 200, Na_cm3=1e17, contact_V=top_V),
                         ln.Layer("GaAs", 200, Nd_cm3=1e17, contact_V=0.0)],
                        boundary=ln.ContactBias())


def same_results(a, b):
    return a.keys() == b.keys() and all(
        np.array_equal(a.output[k], b.output[k], equal_nan=True)
        if isinstance(a.output[k], np.ndarray) else a.output[k] == b.output[k]
        for k in a.keys())


def test_two_threads_solve_as_one_after_the_other():
    structures = [n_gaas_schottky(), n_gaas_schottky(Nd_cm3=3e16, temperature_K=77),
                  pn_contact_bias(-0.5), pn_contact_bias(0.3), square_well(),
                  square_well(feedback=True)]
    serial = [s.solve() for s in structures]
    jobs = [structures, list(reversed(structures))] * 2
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        runs = list(pool.map(lambda job: [s.solve() for s in job], jobs))
    for job, results in zip(jobs, runs):
        for s, r in zip(job, results):
            expected = serial[structures.index(s)]
            assert same_results(r, expected)


def test_the_quantum_feedback_reports_its_iterations_and_stops_on_ctrl_c():
    seen = []
    r = square_well(feedback=True).solve(progress=lambda i, most: seen.append((i, most)))
    assert seen and [i for i, _ in seen] == list(range(1, len(seen) + 1))
    assert all(most == seen[0][1] for _, most in seen)
    assert r.quantum_feedback["iterations"] == len(seen)

    def interrupt(i, most):
        os.kill(os.getpid(), signal.SIGINT)

    with pytest.raises(KeyboardInterrupt):
        square_well(feedback=True).solve(progress=interrupt)
    with pytest.raises(TypeError, match="progress must be callable or None, not str"):
        square_well().solve(progress="yes")
