"""The Python examples, each run as a user runs it, headless, into a folder of its own."""

import os
import re
import subprocess
import sys

import matplotlib.image
import numpy as np
import pytest

from conftest import SOURCE_DIR

EXAMPLES = SOURCE_DIR / "examples" / "python"


def run_example(name, folder):
    figure = folder / (name + ".png")
    env = dict(os.environ, MPLBACKEND="Agg", MPLCONFIGDIR=str(folder / "matplotlib"))
    done = subprocess.run([sys.executable, str(EXAMPLES / (name + ".py")), str(figure)],
                          cwd=folder, env=env, capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""
    return figure, done.stdout


def assert_drawn(figure, size):
    """A PNG of the figure's size in pixels that holds a drawing, not a blank canvas."""
    assert figure.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    image = matplotlib.image.imread(figure)
    assert image.shape[:2] == size
    gray = image[..., :3].mean(axis=2)
    assert np.mean(gray < 0.9) > 0.02, "the figure is nearly blank"


def test_band_diagram(scratch):
    figure, out = run_example("band_diagram", scratch)
    assert_drawn(figure, (600, 960))
    counts = dict(re.findall(r"^(Electron|Heavy hole|Light hole): (\d+) bound states$", out,
                             re.MULTILINE))
    assert int(counts["Electron"]) >= 1 and int(counts["Heavy hole"]) >= 1


def test_cv_mott_schottky(scratch):
    figure, out = run_example("cv_mott_schottky", scratch)
    assert_drawn(figure, (504, 1200))
    found = re.search(r"doping from the fit: (\S+) cm\^-3", out)
    assert float(found.group(1)) == pytest.approx(5e16, rel=0.02)
    program = re.search(r"Extracted doping concentration: (\S+) cm⁻³", out)
    assert float(program.group(1)) == pytest.approx(5e16, rel=0.02)


def test_hemt_2deg_map(scratch):
    figure, out = run_example("hemt_2deg_map", scratch)
    assert_drawn(figure, (600, 840))
    assert re.search(r"^400 solves in ", out, re.MULTILINE)
    low, high = map(float, re.search(r"sheet density from (\S+) to (\S+) cm\^-2", out).groups())
    # A fully depleted barrier leaves the channel nearly empty; a heavily doped one fills it
    # to the 10^12 cm^-2 of such heterostructures.
    assert low < 1e10 and 1e12 < high < 5e12
