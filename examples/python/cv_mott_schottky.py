"""C-V sweep of a GaAs Schottky diode and the Mott-Schottky fit of 1/C^2 against bias.

    python3 cv_mott_schottky.py [figure.png]

In the depletion approximation 1/C^2 = 2 (V_bi - kT/q - V) / (q eps Nd): the slope of a
straight line through the reverse-bias points gives the doping, its zero the built-in
potential. The script prints both beside the analysis text of the program's C-V window.
"""

import sys

import matplotlib.pyplot as plt
import numpy as np

import laminode as ln

Q = 1.602176634e-19  # C
EPS0 = 8.8541878128e-12  # F/m
ND_CM3 = 5e16


def show_progress(done, total):
    print(f"\rC-V point {done} of {total}", end="\n" if done == total else "",
          file=sys.stderr, flush=True)


def main(figure="cv_mott_schottky.png"):
    diode = ln.Structure(
        [ln.Layer("GaAs", 800, Nd_cm3=ND_CM3), ln.Layer("GaAs", 200, Nd_cm3=2e18)],
        substrate=ln.Substrate("GaAs", Nd_cm3=2e18),
        boundary=ln.Schottky(barrier_eV=0.8),
    )
    cv = diode.cv_sweep(v_start=0.0, v_stop=-3.0, v_step=0.05,
                        progress=show_progress if sys.stderr.isatty() else None)
    if cv.aborted:
        sys.exit(cv.abort_reason)

    eps_F_cm = EPS0 * 1e-2 * ln.material("GaAs")["eps_r"]
    fit = cv.V <= -0.5
    slope, intercept = np.polyfit(cv.V[fit], cv.one_over_C2[fit], 1)
    doping_cm3 = -2.0 / (Q * eps_F_cm * slope)
    v_zero = -intercept / slope
    print(f"doping from the fit: {doping_cm3:.3e} cm^-3 (layer: {ND_CM3:.3e} cm^-3)")
    print(f"1/C^2 reaches zero at {v_zero:.3f} V")
    print()
    print(cv.texts["analysis"])

    fig, (ax_c, ax_fit) = plt.subplots(1, 2, figsize=(10, 4.2))
    ax_c.plot(cv.V, cv.C_Fpcm2 * 1e9, marker=".", color="#2f5fd0")
    ax_c.set_xlabel("Bias V (V)")
    ax_c.set_ylabel("C (nF/cm²)")
    ax_c.set_title("Capacitance")
    ax_fit.plot(cv.V, cv.one_over_C2, ".", color="#2f5fd0", label="1/C²")
    line_V = np.linspace(cv.V.min(), v_zero, 50)
    ax_fit.plot(line_V, slope * line_V + intercept, color="#8b1e3f",
                label=f"fit: Nd = {doping_cm3:.2e} cm⁻³")
    ax_fit.set_xlabel("Bias V (V)")
    ax_fit.set_ylabel("1/C² (cm⁴/F²)")
    ax_fit.set_title("Mott-Schottky plot")
    ax_fit.legend()
    fig.tight_layout()
    fig.savefig(figure, dpi=120)
    print("wrote", figure)


if __name__ == "__main__":
    main(*sys.argv[1:2])
