"""Shared fixtures of the Python module's tests.

The tests import the package from the build tree (ctest puts it on PYTHONPATH) and write
only into scratch folders of their own, which they remove.
"""

import pathlib
import shutil
import tempfile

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
