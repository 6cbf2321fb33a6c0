"""Shared fixtures of the Python module's tests.

The tests import the package from the build tree (ctest puts it on PYTHONPATH) and write
only into scratch folders of their own, which they remove.
"""

import pathlib
import shutil
import tempfile

import numpy as np
import pytest

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture
def scratch():
    """A folder of this test's own, removed with everything in it afterwards."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix="laminode-pytest-"))
    try:
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def same_table(a, b):
    """Two design maps with the same columns, number for number (NaN where both have none)."""
    assert list(a.columns) == list(b.columns)
    for key, column in a.columns.items():
        if key == "failure":
            assert list(column) == list(b[key])
        else:
            assert np.array_equal(column, b[key], equal_nan=True), key
