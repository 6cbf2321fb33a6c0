"""Map of the 2-D electron gas of an AlGaAs/GaAs heterostructure: its sheet density against
the spacer thickness and the barrier doping, 20 x 20 = 400 solves.

    python3 hemt_2deg_map.py [figure.png]

Each point is a structure built in code and solved once; the sheet density is the electron
density integrated over the GaAs channel below the spacer. The solves run on a pool of
threads: they release the GIL, so the pool keeps the machine's cores busy.
"""

import concurrent.futures
import os
import sys
import time

import matplotlib.pyplot as plt
import numpy as np

import laminode as ln

SPACERS_NM = np.linspace(0.0, 30.0, 20)
BARRIER_DOPINGS_CM3 = np.logspace(np.log10(5e17), np.log10(5e18), 20)
BARRIER_NM = 25.0
CAP_NM = 10.0


def heterostructure(spacer_nm, barrier_doping_cm3):
    layers = [ln.Layer("GaAs", CAP_NM, Nd_cm3=3e18),
              ln.Layer("AlGaAs", BARRIER_NM, x=0.3, Nd_cm3=barrier_doping_cm3)]
    if spacer_nm > 0:
        layers.append(ln.Layer("AlGaAs", spacer_nm, x=0.3))
    layers.append(ln.Layer("GaAs", 400))
    return ln.Structure(layers, substrate=ln.Substrate("SIGaAs"),
                        boundary=ln.Schottky(barrier_eV=0.75), fully_ionized=True)


def sheet_density_cm2(spacer_nm, barrier_doping_cm3):
    """Electrons in the GaAs channel, cm^-2; NaN where the solve does not converge."""
    result = heterostructure(spacer_nm, barrier_doping_cm3).solve()
    if not result.converged:
        return float("nan")
    channel = result.x_nm >= CAP_NM + BARRIER_NM + spacer_nm
    return np.trapz(result.n_m3[channel], result.x_nm[channel] * 1e-9) * 1e-4


def main(figure="hemt_2deg_map.png"):
    points = [(s, n) for n in BARRIER_DOPINGS_CM3 for s in SPACERS_NM]
    start = time.perf_counter()
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        values = list(pool.map(lambda p: sheet_density_cm2(*p), points))
    seconds = time.perf_counter() - start
    ns = np.array(values).reshape(len(BARRIER_DOPINGS_CM3), len(SPACERS_NM))
    print(f"{len(points)} solves in {seconds:.2f} s")
    print(f"sheet density from {np.nanmin(ns):.2e} to {np.nanmax(ns):.2e} cm^-2")

    fig, ax = plt.subplots(figsize=(7, 5))
    mesh = ax.pcolormesh(SPACERS_NM, BARRIER_DOPINGS_CM3, ns, shading="nearest", cmap="viridis")
    contours = ax.contour(SPACERS_NM, BARRIER_DOPINGS_CM3, ns, colors="white", linewidths=0.8,
                          levels=[2e11, 5e11, 1e12, 1.5e12, 2e12])
    ax.clabel(contours, fmt=lambda v: f"{v:.1e}", fontsize=8)
    ax.set_yscale("log")
    ax.set_xlabel("Spacer thickness (nm)")
    ax.set_ylabel("Barrier doping Nd (cm⁻³)")
    ax.set_title("2DEG sheet density, Al0.3Ga0.7As/GaAs")
    fig.colorbar(mesh, ax=ax, label="Sheet density (cm⁻²)")
    fig.tight_layout()
    fig.savefig(figure, dpi=120)
    print("wrote", figure)


if __name__ == "__main__":
    main(*sys.argv[1:2])
