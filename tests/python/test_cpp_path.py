"""Every delivered example run from Python gives the numbers of the core's C++ path: the
same document run by laminode-run, whose result files hold the solver output in shortest
round-trip form and the C-V points to twelve digits; a design map saves the table the
runner's map writes, byte for byte."""

import csv
import json
import math
import os
import pathlib
import subprocess

import numpy as np
import pytest

import laminode as ln

EXAMPLES = ln.example_structures()


@pytest.fixture(scope="module")
def runner():
    build = os.environ.get("LAMINODE_TEST_BUILD_DIR",
                           str(pathlib.Path(ln.__file__).resolve().parents[2]))
    program = pathlib.Path(build) / "bin" / "laminode-run"
    assert program.is_file(), f"{program} was not built"
    return program


def run_in_cpp(runner, document, folder):
    # A sanitizer build preloads its runtime for the interpreter; the runner has its own.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    done = subprocess.run([str(runner), "-q", "-o", str(folder), "-f", "json,csv", "run",
                           document], capture_output=True, text=True, timeout=600, env=env)
    assert done.returncode == 0, done.stderr
    return folder / pathlib.Path(document).stem


def assert_same(python, cpp, where):
    """A value of the Python result against the JSON the runner wrote for it."""
    if isinstance(python, np.ndarray):
        expected = np.array(cpp, dtype=float)
        assert python.shape == expected.shape, where
        assert np.array_equal(python, expected, equal_nan=True), where
    elif isinstance(python, dict):
        assert sorted(python) == sorted(cpp), where
        for key in python:
            assert_same(python[key], cpp[key], f"{where}.{key}")
    elif isinstance(python, float) and math.isnan(python):
        assert math.isnan(cpp), where
    else:
        assert python == cpp, where


def assert_same_output(result, stored):
    assert sorted(result.output) == sorted(k for k in stored if k != "schrodinger"), (
        sorted(set(result.output) ^ set(stored)))
    for key, value in result.output.items():
        assert_same(value, stored[key], key)
    if result.bound_states is None:
        assert "schrodinger" not in stored
        return
    region = stored["schrodinger"]
    states = result.bound_states
    assert_same(states.x_nm, region["x_nm_region"], "x_nm_region")
    assert (states.i0, states.i1, states.warnings) == (region["i0"], region["i1"],
                                                       region["warnings"])
    assert sorted(states.channels) == sorted(region["channels"])
    for key, channel in states.channels.items():
        stored_channel = region["channels"][key]
        for name, stored_name in (("energies_eV", "E_levels_eV"),
                                  ("energies_abs_eV", "E_levels_abs_eV"),
                                  ("band_profile_eV", "band_profile_eV_region"),
                                  ("psi", "psi"), ("density_m3", "density_m3_region"),
                                  ("sheet_density_m2", "sheet_density_m2"),
                                  ("sheet_density_by_level_m2", "sheet_density_by_level_m2"),
                                  ("warnings", "warnings")):
            value = getattr(channel, name)
            if value is None:
                assert stored_channel[stored_name] is None, (key, name)
            elif isinstance(value, np.ndarray) and value.ndim == 2 and value.shape[0] == 0:
                assert stored_channel[stored_name] == [], (key, name)
            else:
                assert_same(value, stored_channel[stored_name], f"{key}.{name}")


@pytest.mark.parametrize("name", sorted(EXAMPLES))
def test_an_example_gives_the_numbers_of_the_cpp_path(runner, scratch, name):
    document = EXAMPLES[name]
    stem = run_in_cpp(runner, document, scratch)
    structure = ln.open(document)
    result = structure.run()
    if structure.cv_enabled:
        with open(f"{stem}_cv.csv", newline="", encoding="utf-8") as f:
            rows = list(csv.reader(f))[1:]
        points = np.array([[float(v) for v in row] for row in rows])
        # Twelve significant digits in the file.
        assert result.V == pytest.approx(points[:, 0], rel=1e-11, abs=1e-13)
        assert result.C_Fpcm2 == pytest.approx(points[:, 1], rel=1e-11, nan_ok=True)
        assert result.Qtop_Cpcm2 == pytest.approx(points[:, 2], rel=1e-11, nan_ok=True)
        with open(f"{stem}_cv_first_point.json", encoding="utf-8") as f:
            assert_same_output(result.first_output, json.load(f))
    else:
        with open(f"{stem}_output.json", encoding="utf-8") as f:
            assert_same_output(result, json.load(f))


def run_map_in_cpp(runner, document, folder, *arguments, status=0):
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    done = subprocess.run([str(runner), "-q", "-o", str(folder), "map", document, "--dx", "0.5",
                           *arguments], capture_output=True, text=True, timeout=600, env=env)
    assert done.returncode == status, done.stderr
    return (folder / (pathlib.Path(document).stem + "_map.csv")).read_bytes()


def test_a_map_saves_the_table_laminode_run_writes(runner, scratch):
    document = EXAMPLES["algaas_gaas_2d_electron_gas"]
    written = run_map_in_cpp(runner, document, scratch, "--param", "2:thickness:5:20:4",
                             "--param", "1:doping:1e17:1e19:3:log")
    grid = {(2, "thickness"): ln._core.sweep_values(5, 20, 4, False),
            (1, "doping"): ln._core.sweep_values(1e17, 1e19, 3, True)}
    ln.open(document).map(grid, dx_nm=0.5).save_csv(scratch / "python.csv")
    assert (scratch / "python.csv").read_bytes() == written

    # A list of points, one of which fails and keeps its row.
    (scratch / "points.csv").write_text("temperature,2:thickness\n300,5\n5000,10\n200,15\n",
                                        encoding="utf-8")
    # The runner's status for a map with a point that did not solve.
    written = run_map_in_cpp(runner, document, scratch, "--points", str(scratch / "points.csv"),
                             status=3)
    result = ln.open(document).map(knobs=[(0, "temperature"), (2, "thickness")],
                                   points=[[300, 5], [5000, 10], [200, 15]], dx_nm=0.5)
    assert result.failed == [1]
    result.save_csv(scratch / "python.csv")
    assert (scratch / "python.csv").read_bytes() == written
