"""The installed package: laid out by `cmake --install`, imported from its own folder with
no build tree on the path, reading the installed program's files, the per-user materials
copy first."""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

import pytest

import laminode as ln

PROBE = """
import json, sys
import laminode as ln
s = ln.Structure([ln.Layer("GaAs", 300, Nd_cm3=1e17)], boundary=ln.Schottky(0.8))
r = s.solve()
print(json.dumps({"module": ln.__file__, "materials": ln.materials_path(),
                  "names": ln.materials(), "examples": ln.example_structures(),
                  "Ec_eV": list(r.Ec_eV)}))
"""


@pytest.fixture(scope="module")
def installed():
    cmake = os.environ.get("LAMINODE_TEST_CMAKE", "cmake")
    build = os.environ.get("LAMINODE_TEST_BUILD_DIR",
                           str(pathlib.Path(ln.__file__).resolve().parents[2]))
    prefix = pathlib.Path(tempfile.mkdtemp(prefix="laminode-install-"))
    try:
        subprocess.run([cmake, "--install", build, "--prefix", str(prefix)], check=True,
                       stdout=subprocess.DEVNULL)
        yield prefix
    finally:
        shutil.rmtree(prefix, ignore_errors=True)


def probe(prefix, home):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "APPDATA")}
    env["PYTHONPATH"] = str(prefix / "lib/python3/dist-packages")
    env["XDG_DATA_HOME"] = str(home)
    done = subprocess.run([sys.executable, "-c", PROBE], env=env, cwd=home, check=True,
                          capture_output=True, text=True)
    return json.loads(done.stdout)


def test_the_installed_package_reads_the_installed_files(installed, scratch):
    seen = probe(installed, scratch)
    assert pathlib.Path(seen["module"]).is_relative_to(installed)
    assert seen["materials"] == str(installed / "bin" / "materials.json")
    assert seen["names"] == ln.materials()
    assert seen["examples"]
    assert all(pathlib.Path(p).is_relative_to(installed / "bin" / "structures")
               for p in seen["examples"].values())
    here = ln.Structure([ln.Layer("GaAs", 300, Nd_cm3=1e17)], boundary=ln.Schottky(0.8))
    assert seen["Ec_eV"] == list(here.solve().Ec_eV)


def test_the_per_user_copy_comes_first_when_installed(installed, scratch):
    user = scratch / "Laminode" / "materials.json"
    user.parent.mkdir()
    factory = json.loads((installed / "bin" / "materials.json").read_text(encoding="utf-8"))
    factory["materials"] = factory["materials"][:3]
    user.write_text(json.dumps(factory), encoding="utf-8")
    seen = probe(installed, scratch)
    assert seen["materials"] == str(user)
    assert seen["names"] == ln.materials()[:3]
