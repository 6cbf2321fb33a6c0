"""Laminode from Python: one-dimensional electrostatics of semiconductor layer stacks.

Build a stack, solve it, and read the result as NumPy arrays::

    import laminode as ln

    diode = ln.Structure(
        [ln.Layer("GaAs", 400, Nd_cm3=2e16), ln.Layer("GaAs", 200, Nd_cm3=2e18)],
        substrate=ln.Substrate("GaAs", Nd_cm3=2e18),
        boundary=ln.Schottky(barrier_eV=0.8))
    result = diode.solve()
    result.x_nm, result.Ec_eV, result.n_m3      # per-node arrays
    result.converged, result.warnings          # scalars and the window's warnings

    cv = diode.cv_sweep(v_start=0.0, v_stop=-2.0, v_step=0.05)
    cv.V, cv.C_Fpcm2, cv.texts["analysis"]

    sweep = diode.sweep("--layer 0 --param doping --start 1e16 --stop 1e18 --num 9 --log")
    sweep["nsheet_cm2"]

    grid = diode.map({(0, "thickness"): [200, 400], (0, "doping"): [1e16, 2e16]})
    grid["nsheet_cm2"], grid["failure"]                # a row per point, first knob slowest
    ln.dask_map(client, diode, {(0, "doping"): np.logspace(16, 18, 100)})   # on a cluster

    ln.materials(), ln.material("AlGaAs", x=0.3)["Eg_eV"]

    hemt = ln.open("algaas_gaas_2d_electron_gas.pjson")   # a document of the window
    hemt.run()                                           # what Run does: solve or C-V sweep

The structure is read by the rules of the window's structure table and form and solved by
the program's own core, so it gives the window's numbers and refuses what the window
refuses, with its messages: ValueError for a bad value, KeyError for an unknown material,
FileNotFoundError or OSError for a file. Solves release the GIL.
"""

from . import _core
from .maps import MapResult, dask_map
from .materials import Material, example_structures, material, materials, materials_path
from .results import BoundStateRegion, Channel, CVResult, Result, SweepResult
from .structure import (BoundStates, ContactBias, Graded, Layer, Ohmic, Pinned, Repeat,
                        Schottky, Structure, Substrate, SurfaceCharge, open)

__version__ = _core.__version__

__all__ = [
    "open", "Structure", "Layer", "Graded", "Substrate", "Repeat",
    "Schottky", "Ohmic", "Pinned", "SurfaceCharge", "ContactBias", "BoundStates",
    "Result", "BoundStateRegion", "Channel", "CVResult", "SweepResult", "MapResult",
    "dask_map",
    "Material", "materials", "material", "materials_path", "example_structures",
]
