"""The parameter sweep with the window's command grammar: its table as arrays, each row
against a direct solve of the same structure, refused commands and interruptions."""

import os
import signal
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import laminode as ln


def hemt(spacer_nm=10.0, Nd_cm3=2e18, temperature_K=300.0, mesh_nm=0.5):
    """A modulation-doped AlGaAs/GaAs stack whose channel holds a 2-D electron gas."""
    return ln.Structure(
        [ln.Layer("GaAs", 5, Nd_cm3=1e18), ln.Layer("AlGaAs", 30, x=0.3, Nd_cm3=Nd_cm3),
         ln.Layer("AlGaAs", spacer_nm, x=0.3), ln.Layer("GaAs", 400)],
        substrate=ln.Substrate("SIGaAs"), boundary=ln.Schottky(0.7),
        temperature_K=temperature_K, mesh_nm=mesh_nm)


@pytest.mark.parametrize("command, expected", [
    ("--layer 1 --param doping --start 1e17 --stop 1e19 --num 5 --log",
     [1e17, 10**17.5, 1e18, 10**18.5, 1e19]),
    ("--layer 2 --param thickness --start 2 --stop 20 --num 4", [2.0, 8.0, 14.0, 20.0]),
    ("--layer 0 --param temperature --start 100 --stop 300 --num 3 --dx 0.5",
     [100.0, 200.0, 300.0]),
])
def test_each_row_is_a_direct_solve_at_its_value(command, expected):
    sweep = hemt().sweep(command)
    assert sweep.values == pytest.approx(expected, rel=1e-12)
    assert list(sweep.columns)[0] == "value" and "nsheet_cm2" in sweep.columns
    dx = sweep.settings["dx"]
    for i, value in enumerate(sweep.values):
        direct = hemt(mesh_nm=dx, **{
            "doping": {"Nd_cm3": value}, "thickness": {"spacer_nm": value},
            "temperature": {"temperature_K": value}}[sweep.param]).solve()
        assert sweep["peak_field_Vpcm"][i] == np.max(np.abs(direct.Efield_Vpcm))
        electrons_cm2 = np.trapz(direct.n_m3, direct.x_nm * 1e-9) * 1e-4
        assert sweep["nsheet_cm2"][i] == pytest.approx(electrons_cm2, rel=0.02)


def test_the_sweep_carries_the_windows_texts():
    sweep = hemt().sweep("--layer 1 --param x --start 20 --stop 30 --num 3")
    assert sweep.param == "x" and sweep.layer_index == 1 and sweep.layer_material == "AlGaAs"
    assert sweep.label == "Al fraction (x, %)"
    assert sweep.values == pytest.approx([20.0, 25.0, 30.0])
    table = sweep.table.splitlines()
    assert table[0] == "Layer  : 1 (AlGaAs)"
    assert len(table) == 5 + len(sweep)
    assert sweep.status == "Done."
    assert sweep.warning is None
    assert len(sweep) == 3


@pytest.mark.parametrize("command, message", [
    ("--layer 9 --param doping --start 1 --stop 2 --num 2",
     "layer 9 out of range: the structure has 4 layers (0..3)."),
    ("--layer 2 --param doping --start 1e16 --stop 1e17 --num 3",
     "layer 'AlGaAs' is undoped; a doping sweep follows the layer's own type"),
    ("--layer 0 --param x --start 0 --stop 1 --num 3",
     "layer 'GaAs' has no alloy fraction to sweep (it is a binary, not a ternary alloy)."),
    ("--layer 0 --param temperature --start 0 --stop 300 --num 3",
     "temperature must be greater than zero (got 0 K)"),
    ("--layer 0 --param temperature --start 1 --stop 300 --num 1", "number of points must be >= 2"),
    ("--layer 0 --param pressure --start 1 --stop 2 --num 2",
     "--param must be one of thickness, doping, x, temperature"),
    ("--layer 0 --param temperature --start a --stop 2 --num 2", "--start must be a number"),
    ("--layer 0 --param temperature --bogus", "unrecognised token: --bogus"),
    ("   ", "empty command"),
    ("--layer 0 --param 'temperature --start 1", "could not parse command: No closing quotation"),
])
def test_refused_commands_give_the_windows_messages(command, message):
    with pytest.raises(ValueError) as raised:
        hemt().sweep(command)
    assert str(raised.value).startswith(message), str(raised.value)


def test_progress_and_interruption():
    seen = []
    hemt().sweep("--layer 2 --param thickness --start 2 --stop 20 --num 4",
                 progress=lambda done, total: seen.append((done, total)))
    assert seen[-1] == (4, 4)
    assert [done for done, _ in seen] == sorted(done for done, _ in seen)

    def interrupt(done, total):
        os.kill(os.getpid(), signal.SIGINT)

    with pytest.raises(KeyboardInterrupt):
        hemt().sweep("--layer 2 --param thickness --start 2 --stop 20 --num 40",
                     progress=interrupt)

    def fail(done, total):
        raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough"):
        hemt().sweep("--layer 2 --param thickness --start 2 --stop 20 --num 40", progress=fail)
    with pytest.raises(TypeError, match="command must be a str, not list"):
        hemt().sweep(["--layer", "0"])


def test_ctrl_c_in_a_script_stops_a_long_sweep(scratch):
    script = textwrap.dedent("""
        import laminode as ln
        s = ln.Structure([ln.Layer("GaAs", 2000, Nd_cm3=1e17)], boundary=ln.Schottky(0.8))
        def progress(done, total):
            print(done, total, flush=True)
        s.sweep("--layer 0 --param doping --start 1e16 --stop 1e18 --num 10000 --log --dx 0.1",
                progress=progress)
        print("finished", flush=True)
    """)
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    first = child.stdout.readline().split()
    assert first[1] == "10000" and int(first[0]) < 10000, first
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=300)
    assert child.returncode != 0
    assert err.rstrip().endswith("KeyboardInterrupt"), err
    assert "finished" not in out.split()


def test_the_table_is_saved_as_the_window_saves_it(scratch):
    sweep = hemt().sweep("--layer 2 --param thickness --start 2 --stop 20 --num 4")
    path = scratch / "sweep.csv"
    sweep.save_csv(path)
    lines = path.read_bytes().decode("utf-8").split("\r\n")
    header = lines[0].split(",")
    assert header[1:] == list(sweep.columns)[1:]
    rows = [[float(v) for v in line.split(",")] for line in lines[1:] if line]
    assert np.array(rows)[:, 0] == pytest.approx(sweep.values)
    assert np.array(rows)[:, header.index("nsheet_cm2")] == pytest.approx(
        sweep["nsheet_cm2"], rel=1e-12)
    with pytest.raises(OSError, match="no-such-folder"):
        sweep.save_csv(scratch / "no-such-folder" / "sweep.csv")


def threads_now():
    return len(os.listdir("/proc/self/task"))


@pytest.mark.parametrize("threads", [1, 3])
def test_the_points_are_solved_on_the_threads_asked_for(threads):
    s = ln.Structure([ln.Layer("GaAs", 2000, Nd_cm3=1e17)], boundary=ln.Schottky(0.8))
    s.solve()
    before = threads_now()
    seen = []

    def look(done, total):
        # The first tick comes while the pool is busy with the long sweep; then stop it.
        seen.append(threads_now())
        raise RuntimeError("seen")

    with pytest.raises(RuntimeError, match="seen"):
        s.sweep("--layer 0 --param doping --start 1e16 --stop 1e18 --num 10000 --log --dx 0.1",
                progress=look, threads=threads)
    assert seen == [before + threads]
    assert threads_now() == before


def test_any_thread_count_gives_the_one_thread_numbers():
    command = "--layer 1 --param doping --start 1e17 --stop 1e19 --num 7 --log"
    serial = hemt().sweep(command, threads=1)
    for threads in (2, 5, None):
        sweep = hemt().sweep(command, threads=threads)
        assert list(sweep.columns) == list(serial.columns)
        for key, column in serial.columns.items():
            assert np.array_equal(sweep[key], column, equal_nan=True), (threads, key)


@pytest.mark.parametrize("threads, error, message", [
    (0, ValueError,
     r"threads must be between 1 and 1024, or None for one per processor \(got 0\)"),
    (-2, ValueError, r"threads must be between 1 and 1024, .* \(got -2\)"),
    (1025, ValueError, r"\(got 1025\)"),
    (10**30, ValueError, r"\(got 1000000000000000000000000000000\)"),
    (2.0, TypeError, "threads must be an int, not float"),
    (True, TypeError, "threads must be an int, not bool"),
    ("4", TypeError, "threads must be an int, not str"),
])
def test_a_bad_thread_count_is_refused_before_anything_runs(threads, error, message):
    seen = []
    with pytest.raises(error, match=message):
        hemt().sweep("--layer 2 --param thickness --start 2 --stop 20 --num 4",
                     progress=lambda done, total: seen.append(done), threads=threads)
    assert seen == []
