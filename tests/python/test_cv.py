"""C-V sweeps through the module: Mott-Schottky physics, the window's texts and settings,
and a sweep stopped by Ctrl-C or by its progress callback."""

import math
import os
import re
import signal
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import laminode as ln

Q = 1.602176634e-19  # C
EPS0 = 8.8541878128e-12  # F/m
KB_EV = 8.617333262e-5  # eV/K
ND_CM3 = 1e17


def diode():
    return ln.Structure([ln.Layer("GaAs", 600, Nd_cm3=ND_CM3)],
                        substrate=ln.Substrate("GaAs", Nd_cm3=ND_CM3),
                        boundary=ln.Schottky(0.8), fully_ionized=True)


@pytest.fixture(scope="module")
def sweep():
    return diode().cv_sweep(v_start=0.0, v_stop=-2.0, v_step=0.05)


def test_the_sweep_follows_mott_schottky(sweep):
    assert not sweep.aborted and sweep.valid
    assert sweep.V == pytest.approx(np.linspace(-2.0, 0.0, 41), abs=1e-12)
    assert np.all(np.isfinite(sweep.C_Fpcm2)) and np.all(sweep.C_Fpcm2 > 0)
    eps = EPS0 * 12.9
    C = sweep.C_Fpcm2 * 1e4  # F/m^2
    reverse = sweep.V <= -0.5
    slope, intercept = np.polyfit(sweep.V[reverse], 1.0 / C[reverse] ** 2, 1)
    # 1/C^2 = 2 (V_bi - kT/q - V) / (q eps Nd).
    assert -2.0 / (Q * eps * slope) == pytest.approx(ND_CM3 * 1e6, rel=0.02)
    first = sweep.first_output
    V_bi = 0.8 - first.Ec_eV[-1]
    kT = KB_EV * first.temperature_K
    assert -intercept / slope == pytest.approx(V_bi - kT, abs=0.02)
    # At 0 V the depletion capacitance is eps over the depletion width.
    W = math.sqrt(2 * eps * (V_bi - kT) / (Q * ND_CM3 * 1e6))
    assert C[-1] == pytest.approx(eps / W, rel=0.03)


def test_the_analysis_numbers_are_the_depletion_approximations(sweep):
    a = sweep.analysis
    assert (a["outcome"], a["model"]) == ("extracted", "one_sided")
    assert sweep.doping_cm3 == pytest.approx(ND_CM3, rel=0.03)
    first = sweep.first_output
    kT = KB_EV * first.temperature_K
    V_bi = 0.8 - first.Ec_eV[-1]
    assert sweep.built_in_V == pytest.approx(V_bi, abs=0.03)
    assert a["intercept_V"] == pytest.approx(V_bi - kT, abs=0.03)
    lo, hi = a["fit_window_V"]
    assert -2.0 <= lo < hi <= 0.0 and a["r2"] >= 0.9995
    # The texts state the same numbers.
    assert f"Extracted doping concentration: {sweep.doping_cm3:.3e} cm⁻³" in sweep.texts["analysis"]
    eps = EPS0 * 12.9
    (V_top, W_top), (V_bottom, W_bottom) = a["depletion_widths_nm"]
    assert (V_top, V_bottom) == (0.0, -2.0)
    for V, W in ((V_top, W_top), (V_bottom, W_bottom)):
        closed_form = math.sqrt(2 * eps * (V_bi - kT - V) / (Q * ND_CM3 * 1e6)) * 1e9
        assert W == pytest.approx(closed_form, rel=0.03), V
    assert sweep.depletion_width_nm == (W_top, W_bottom)
    assert a["charge_range_Cpcm2"] == (min(sweep.Qtop_Cpcm2), max(sweep.Qtop_Cpcm2))


def test_a_mos_capacitor_is_not_given_a_doping():
    mos = ln.Structure([ln.Layer("SiO2", 10), ln.Layer("Si", 500, Na_cm3=1e17)],
                       substrate=ln.Substrate("Si", Na_cm3=1e17), boundary=ln.Schottky(3.2))
    cv = mos.cv_sweep(v_start=-2.0, v_stop=1.0, v_step=0.1, contact_type="hf_mos_mis",
                      schottky_barrier_eV=3.2)
    assert cv.analysis["outcome"] == "not applied" and cv.analysis["model"] == "mos"
    assert cv.doping_cm3 is None and cv.built_in_V is None
    assert cv.texts["analysis"].startswith("1/C² analysis\nNot applied to MOS / MIS structures.")


def test_a_mos_capacitor_sweeps_each_curve_kind():
    mos = ln.Structure([ln.Layer("SiO2", 10), ln.Layer("Si", 500, Na_cm3=1e17)],
                       substrate=ln.Substrate("Si", Na_cm3=1e17), boundary=ln.Schottky(3.2))
    curves = {kind: mos.cv_sweep(v_start=-2.0, v_stop=2.5, v_step=0.1, schottky_barrier_eV=3.2,
                                 contact_type="hf_mos_mis", mos_curve_kind=kind)
              for kind in ("high_frequency", "quasi_static", "deep_depletion")}
    C_ox = 3.9 * EPS0 / 10e-9 * 1e-4  # F/cm²
    # In strong inversion the quasi-static curve is back near the oxide, the high-frequency
    # one rests on its minimum and the deep-depletion one falls below it.
    end = {kind: cv.C_Fpcm2[-1] for kind, cv in curves.items()}
    assert end["quasi_static"] > 0.8 * C_ox > end["high_frequency"] > end["deep_depletion"]
    assert "Contact configuration: MOS / MIS (quasi-static)" in curves["quasi_static"].texts["summary"]
    with pytest.raises(ValueError) as raised:
        mos.cv_sweep(contact_type="hf_mos_mis", mos_curve_kind="low", schottky_barrier_eV=3.2)
    assert str(raised.value) == ("mos_curve_kind must be one of 'high_frequency', "
                                 "'quasi_static', 'deep_depletion' (got 'low')")


def test_the_sweep_follows_the_structure_unless_told_otherwise():
    # The structure's barrier, not the dialog's own 0.8 eV, is the sweep's.
    diode_07 = ln.Structure([ln.Layer("GaAs", 300, Nd_cm3=1e17)], boundary=ln.Schottky(0.7))
    with pytest.warns(UserWarning, match=r"Schottky barrier ΦBn 0\.7 eV from the structure"):
        cv = diode_07.cv_sweep(v_start=0.0, v_stop=-0.2, v_step=0.1)
    assert cv.settings["schottky_barrier_height_eV"] == 0.7
    chosen = diode_07.cv_sweep(v_start=0.0, v_stop=-0.2, v_step=0.1, schottky_barrier_eV=0.75)
    assert chosen.settings["schottky_barrier_height_eV"] == 0.75
    # A pn stack is swept with ohmic contacts, unless the call insists on a Schottky one.
    pn = ln.Structure([ln.Layer("GaAs", 300, Na_cm3=1e17), ln.Layer("GaAs", 300, Nd_cm3=1e17)],
                      boundary=ln.Ohmic())
    with pytest.warns(UserWarning, match="Ideal Ohmic–Ohmic is selected instead"):
        junction = pn.cv_sweep(v_start=0.0, v_stop=-0.2, v_step=0.1)
    assert junction.settings["contact_type"] == "ideal_ohmic_ohmic"
    insisted = pn.cv_sweep(v_start=0.0, v_stop=-0.2, v_step=0.1, contact_type="schottky_ohmic")
    assert insisted.settings["contact_type"] == "schottky_ohmic"


def test_capacitance_is_the_charges_slope(sweep):
    dQ_dV = np.abs(np.gradient(sweep.Qtop_Cpcm2, sweep.V))
    assert sweep.C_Fpcm2[1:-1] == pytest.approx(dQ_dV[1:-1], rel=0.01)
    assert sweep.one_over_C2 == pytest.approx(1.0 / sweep.C_Fpcm2**2)


def test_the_results_windows_texts_come_along(sweep):
    assert set(sweep.texts) == {"summary", "analysis", "depletion", "raw"}
    found = re.search(r"Extracted doping concentration: (\S+) cm⁻³", sweep.texts["analysis"])
    assert found, sweep.texts["analysis"]
    assert float(found.group(1)) == pytest.approx(ND_CM3, rel=0.03)
    raw = [line.split("\t") for line in sweep.texts["raw"].splitlines()]
    values = np.array([[float(v) for v in row[:3]] for row in raw if len(row) >= 3
                       and re.match(r"^-?\d", row[0])])
    assert values[:, 0] == pytest.approx(sweep.V)
    assert values[:, 1] == pytest.approx(sweep.C_Fpcm2, rel=1e-11)


def test_settings_are_read_as_the_dialog_reads_them(sweep):
    assert sweep.settings["v_step"] == -0.05  # the sign follows the direction
    up = diode().cv_sweep(v_start=-1.0, v_stop=0.0, v_step=-0.25)
    assert up.settings["v_step"] == 0.25 and len(up.V) == 5
    # Left out, the dialog's own values: 0 V to -2 V in 0.02 V steps, 0.8 eV, 3, 180 s.
    defaults = diode().cv_sweep(max_sweep_seconds=60)
    s = defaults.settings
    assert (s["v_start"], s["v_stop"], s["v_step"]) == (0.0, -2.0, -0.02)
    assert (s["schottky_barrier_height_eV"], s["max_consecutive_failures"]) == (0.8, 3)
    assert s["max_sweep_seconds"] == 60.0 and s["contact_type"] == "schottky_ohmic"


@pytest.mark.parametrize("settings, kind, message", [
    (dict(v_step=0), ValueError, "V step must be non-zero."),
    (dict(v_start=math.nan), ValueError, "V start must be a number (got 'nan')."),
    (dict(v_start=0.0, v_stop=-1e9, v_step=1e-3), ValueError,
     "The bias list from 0 V to -1e+09 V in steps of 0.001 V would hold 1000000000001 points; "
     "at most 10000 are allowed."),
    (dict(contact_type="mos"), ValueError,
     "contact_type must be one of 'schottky_ohmic', 'ideal_ohmic_ohmic', 'hf_mos_mis' "
     "(got 'mos')"),
    (dict(max_consecutive_failures=1e19), ValueError,
     "Stop after failed points must be a whole number (got '1e+19')."),
    (dict(v_start="0"), TypeError, "v_start must be a number, not str"),
    (dict(contact_type=1), TypeError, "contact_type must be a str, not int"),
    (dict(flatband_auto_barrier="yes"), TypeError,
     "flatband_auto_barrier must be True or False, not str"),
    (dict(progress=3), TypeError, "progress must be callable or None, not int"),
])
def test_bad_settings_are_refused_with_their_message(settings, kind, message):
    with pytest.raises(kind) as raised:
        diode().cv_sweep(**settings)
    assert str(raised.value.args[0]).startswith(message), raised.value.args[0]


def test_progress_reports_every_point():
    seen = []
    cv = diode().cv_sweep(v_start=0.0, v_stop=-0.2, v_step=0.05,
                          progress=lambda done, total: seen.append((done, total)))
    assert seen == [(k, 5) for k in range(1, 6)] and len(cv.V) == 5


def test_an_error_of_the_progress_callback_stops_the_sweep():
    calls = []

    def progress(done, total):
        calls.append(done)
        if done == 2:
            raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough"):
        diode().cv_sweep(v_start=0.0, v_stop=-1.0, v_step=0.05, progress=progress)
    assert calls == [1, 2]


def test_ctrl_c_stops_the_sweep_between_points():
    calls = []

    def progress(done, total):
        calls.append(done)
        if done == 3:
            os.kill(os.getpid(), signal.SIGINT)

    with pytest.raises(KeyboardInterrupt):
        diode().cv_sweep(v_start=0.0, v_stop=-1.0, v_step=0.05, progress=progress)
    assert calls[-1] <= 4


def test_ctrl_c_in_a_script_stops_it_with_keyboard_interrupt():
    script = textwrap.dedent("""
        import sys
        import laminode as ln
        s = ln.Structure([ln.Layer("GaAs", 600, Nd_cm3=1e17)], boundary=ln.Schottky(0.8))
        def progress(done, total):
            print(done, total, flush=True)
        s.cv_sweep(v_start=0.0, v_stop=-2.0, v_step=0.002, progress=progress)
        print("finished", flush=True)
    """)
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    first = child.stdout.readline()
    assert first.split()[1] == "1001", first
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=120)
    assert child.returncode != 0
    assert err.rstrip().endswith("KeyboardInterrupt"), err
    lines = out.split()
    assert "finished" not in lines
