"""Design maps from Python: a grid and a list of points against the one-knob sweep and direct
solves, failed points as rows, thread counts, refused requests, the saved table and Ctrl-C."""

import csv
import os
import signal

import numpy as np
import pytest

import laminode as ln
from conftest import same_table


def hemt(spacer_nm=10.0, Nd_cm3=2e18, mesh_nm=0.5):
    """A modulation-doped AlGaAs/GaAs stack whose channel holds a 2-D electron gas."""
    return ln.Structure(
        [ln.Layer("GaAs", 5, Nd_cm3=1e18), ln.Layer("AlGaAs", 30, x=0.3, Nd_cm3=Nd_cm3),
         ln.Layer("AlGaAs", spacer_nm, x=0.3), ln.Layer("GaAs", 400)],
        substrate=ln.Substrate("SIGaAs"), boundary=ln.Schottky(0.7), mesh_nm=mesh_nm)


DOPINGS = [1e18, 2e18, 4e18]
SPACERS = [2.0, 8.0, 14.0, 20.0]
FIGURES = ["nsheet_cm2", "Rsheet_ohm_sq", "peak_field_Vpcm"]


def test_a_grid_is_the_one_knob_sweeps_side_by_side():
    grid = hemt().map({(1, "doping"): DOPINGS, (2, "thickness"): SPACERS})
    assert len(grid) == len(DOPINGS) * len(SPACERS)
    # The first knob varies slowest.
    assert grid["L1_Nd_cm3"] == pytest.approx(np.repeat(DOPINGS, len(SPACERS)), rel=1e-15)
    assert grid["L2_thickness_nm"] == pytest.approx(np.tile(SPACERS, len(DOPINGS)), rel=1e-15)
    assert grid["converged"].all() and list(grid["failure"]) == [""] * len(grid)
    assert grid.failed == [] and grid.warnings == []
    for d, doping in enumerate(DOPINGS):
        sweep = hemt(Nd_cm3=doping).sweep(
            "--layer 2 --param thickness --start 2 --stop 20 --num 4 --dx 0.5")
        rows = slice(d * len(SPACERS), (d + 1) * len(SPACERS))
        for key in FIGURES:
            assert np.array_equal(grid[key][rows], sweep[key]), (doping, key)
    # One point against a solve of the stack written with its values.
    direct = hemt(spacer_nm=SPACERS[1], Nd_cm3=DOPINGS[2]).solve()
    i = 2 * len(SPACERS) + 1
    assert grid["peak_field_Vpcm"][i] == np.max(np.abs(direct.Efield_Vpcm))
    electrons_cm2 = np.trapz(direct.n_m3, direct.x_nm * 1e-9) * 1e-4
    assert grid["nsheet_cm2"][i] == pytest.approx(electrons_cm2, rel=0.02)


def test_points_give_the_rows_of_the_grid_and_a_failed_point_keeps_its_row():
    grid = hemt().map({(0, "temperature"): [250.0, 300.0]})
    points = hemt().map(knobs=[(0, "temperature")], points=[[250.0], [5000.0], [300.0]])
    assert len(points) == 3 and points.failed == [1]
    assert points["failure"][1] == (
        "ValueError: temperature_K must be between 1 and 2000 (got 5000).")
    assert not points["converged"][1] and np.isnan(points["nsheet_cm2"][1])
    assert points["temperature_K"] == pytest.approx([250.0, 5000.0, 300.0])
    for key in FIGURES:
        assert np.array_equal(points[key][[0, 2]], grid[key]), key


def test_any_thread_count_gives_the_one_thread_table():
    grid = {(2, "thickness"): SPACERS, (1, "doping"): DOPINGS}
    serial = hemt().map(grid, threads=1)
    for threads in (3, None):
        same_table(hemt().map(grid, threads=threads), serial)


@pytest.mark.parametrize("request_, error, message", [
    (dict(grid={(1, "pressure"): [1, 2]}), ValueError, "unknown param 'pressure'"),
    (dict(grid={(9, "doping"): [1e18]}), ValueError, "layer 9 out of range"),
    (dict(grid={(0, "x"): [1, 2]}), ValueError, "layer 'GaAs' has no alloy fraction"),
    (dict(grid={}), ValueError, "a design map needs at least one parameter"),
    (dict(grid={(1, "doping"): []}), ValueError, "has no values"),
    (dict(grid={(1, "doping"): np.ones(1000), (2, "thickness"): np.ones(1000)}), ValueError,
     "the map has 1000000 points, more than the limit of 250000"),
    (dict(knobs=[(2, "thickness")], points=[]), ValueError, "the design map has no points"),
    (dict(knobs=[(2, "thickness"), (2, "thickness")], points=[[1, 2]]), ValueError,
     "parameter layer 2 thickness is given twice"),
    (dict(knobs=[(0, "temperature")], points=[[0.0]]), ValueError,
     r"temperature must be greater than zero \(got 0 K\)"),
    (dict(knobs=[(2, "thickness")], points=[[1.0, 2.0]]), ValueError,
     r"points must hold one row of 1 values per point \(got shape \(1, 2\)\)"),
    (dict(knobs=[(2, "thickness")]), TypeError, "knobs need points"),
    (dict(), TypeError, "give either grid"),
    (dict(grid={(2, "thickness"): [1]}, knobs=[(2, "thickness")]), TypeError, "give either"),
    (dict(grid={"thickness": [1]}), TypeError,
     r"a key of grid must be a \(layer, parameter\) tuple such as \(1, 'doping'\), "
     "not 'thickness'"),
    (dict(grid={(2, "thickness"): ["thin"]}), TypeError, "must be a sequence of numbers"),
    (dict(grid=[(2, "thickness")]), TypeError, "grid must be a mapping"),
    (dict(grid={(2, "thickness"): [1]}, threads=0), ValueError,
     r"threads must be between 1 and 1024, or None for one per processor \(got 0\)"),
    (dict(grid={(2, "thickness"): [1]}, threads=5000), ValueError, r"\(got 5000\)"),
    (dict(grid={(2, "thickness"): [1]}, dx_nm=0), ValueError, "dx_nm must be a positive"),
])
def test_a_bad_request_is_refused_before_anything_is_solved(request_, error, message):
    seen = []
    with pytest.raises(error, match=message):
        hemt().map(progress=lambda done, total: seen.append(done), **request_)
    assert seen == []


def test_the_table_is_saved_as_the_runner_writes_it(scratch):
    result = hemt().map(knobs=[(0, "temperature"), (2, "thickness")],
                        points=[[300.0, 5.0], [5000.0, 5.0], [200.0, 10.0]])
    path = scratch / "map.csv"
    result.save_csv(path)
    text = path.read_bytes().decode("utf-8")
    assert text.endswith("\r\n")
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    header = rows[0]
    assert header[:2] == ["temperature_K", "L2_thickness_nm"]
    assert header[-2:] == ["converged", "failure"]
    assert [r[-2] for r in rows[1:]] == ["1", "0", "1"]
    assert [r[-1] for r in rows[1:]] == list(result["failure"])
    column = header.index("nsheet_cm2")
    assert [float(r[column]) for r in rows[1:]] == pytest.approx(
        result["nsheet_cm2"], rel=1e-12, nan_ok=True)
    with pytest.raises(OSError, match="no-such-folder"):
        result.save_csv(scratch / "no-such-folder" / "map.csv")


def test_progress_and_ctrl_c():
    seen = []
    hemt().map({(2, "thickness"): SPACERS}, progress=lambda done, total: seen.append((done, total)))
    assert seen[-1] == (4, 4)
    assert [done for done, _ in seen] == sorted(done for done, _ in seen)

    def interrupt(done, total):
        os.kill(os.getpid(), signal.SIGINT)

    long_grid = {(2, "thickness"): np.linspace(2, 20, 100), (1, "doping"): np.logspace(17, 19, 100)}
    with pytest.raises(KeyboardInterrupt):
        hemt(mesh_nm=0.1).map(long_grid, progress=interrupt, threads=2)
