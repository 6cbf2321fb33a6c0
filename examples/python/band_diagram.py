"""Band diagram of a modulation-doped GaAs quantum well, with its bound states.

    python3 band_diagram.py [figure.png]

Solves the stack once with the bound states of the well region, then draws the band edges,
the Fermi level, and each bound level with its probability density |psi|^2 on top.
"""

import sys

import matplotlib.pyplot as plt
import numpy as np

import laminode as ln


def main(figure="band_diagram.png"):
    # A 12 nm GaAs well, modulation-doped from both AlGaAs barriers across 10 nm spacers.
    well = ln.Structure(
        [
            ln.Layer("GaAs", 10, Nd_cm3=2e18),
            ln.Layer("AlGaAs", 40, x=0.3, Nd_cm3=1.5e18),
            ln.Layer("AlGaAs", 10, x=0.3),
            ln.Layer("GaAs", 12),
            ln.Layer("AlGaAs", 10, x=0.3),
            ln.Layer("AlGaAs", 40, x=0.3, Nd_cm3=1.5e18),
            ln.Layer("GaAs", 200),
        ],
        substrate=ln.Substrate("SIGaAs"),
        boundary=ln.Schottky(barrier_eV=0.7),
        mesh_nm=0.1,
        bound_states=ln.BoundStates(52, 80, mesh_nm=0.05),
    )
    result = well.solve()
    if not result.converged:
        sys.exit("The solve did not converge.")
    for warning in result.warnings:
        print("warning:", warning)

    fig, ax = plt.subplots(figsize=(8, 5))
    ax.plot(result.x_nm, result.Ec_eV, color="#1f77b4", label="Conduction band")
    ax.plot(result.x_nm, result.Ev_eV, color="#8b1e3f", label="Valence band")
    ax.axhline(0.0, color="0.4", linestyle="--", linewidth=1, label="Fermi level")

    states = result.bound_states
    colours = {"electron": "#2ca02c", "heavy_hole": "#c97b00", "light_hole": "#9467bd"}
    for channel in states:
        print(f"{channel.label}: {len(channel)} bound states")
        rises = channel.band_kind == "conduction"
        # The two lowest states of each channel, each drawn as |psi|^2 on its level.
        for k, (energy, psi) in enumerate(zip(channel.energies_abs_eV[:2], channel.psi[:2])):
            envelope = 0.05 * psi**2 / np.max(psi**2)
            ax.plot(states.x_nm, energy + (envelope if rises else -envelope), linewidth=1.2,
                    color=colours.get(channel.key, "0.3"),
                    label=f"{channel.label} levels" if k == 0 else None)
            ax.hlines(energy, states.x_nm[0], states.x_nm[-1], linewidth=0.6, color="0.3")
            sheet = channel.sheet_density_by_level_cm2
            occupied = "" if sheet is None else f", {sheet[k]:.2e} cm^-2"
            print(f"  level {k + 1}: {energy:+.4f} eV{occupied}")

    ax.set_xlim(0, 160)
    ax.set_xlabel("Depth (nm)")
    ax.set_ylabel("Energy (eV)")
    ax.set_title("Modulation-doped GaAs quantum well: bands and bound states")
    ax.legend(loc="center right")
    fig.tight_layout()
    fig.savefig(figure, dpi=120)
    print("wrote", figure)


if __name__ == "__main__":
    main(*sys.argv[1:2])
