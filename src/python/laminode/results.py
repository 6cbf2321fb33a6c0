"""What a solve, a C-V sweep and a parameter sweep give back.

Arrays are NumPy arrays that view the core's own memory: nothing is copied on the way out,
and they are read-only (``array.copy()`` gives one to change).
"""

import numpy as _np

from . import _checks

__all__ = ["Result", "BoundStateRegion", "Channel", "CVResult", "SweepResult"]

# The output keys whose texts the window shows in its warning boxes after a solve.
_WARNING_KEYS = ("contact_warnings", "bgn_warnings", "polarization_warnings",
                 "gradient_warnings")


class Result:
    """One solve.

    Every quantity of the solver output is an attribute named with its unit, per node for
    arrays: ``x_nm`` (depth), ``Ec_eV``, ``Ev_eV``, ``Ei_eV`` (band edges and intrinsic
    level, relative to the Fermi level ``Ef_eV`` = 0), ``Fn_eV``, ``Fp_eV`` (quasi-Fermi
    levels, where the solve has them), ``phi_V`` (potential), ``Efield_Vpcm`` (field),
    ``n_m3``, ``p_m3`` (carrier densities), ``ND_m3``, ``NA_m3`` and, with partial
    ionisation, ``ND_ionized_m3``, ``NA_ionized_m3``, ``eps_r``, ``Eg_eV``, ...; scalars such
    as ``converged``, ``iterations``, ``residual_max``, ``temperature_K``. ``keys()`` lists
    them all, ``output`` holds them as a dict.

    ``warnings`` lists the texts the window shows in its boxes after the solve, and
    ``bound_states`` the bound states when they were asked for.
    """

    def __init__(self, output):
        bound = output.pop("schrodinger", None)
        self.output = output
        self.bound_states = None if bound is None else BoundStateRegion(bound)
        warnings = []
        for key in _WARNING_KEYS:
            warnings.extend(output.get(key) or [])
        if output.get("schrodinger_error"):
            warnings.append(output["schrodinger_error"])
        self.warnings = warnings

    def __getattr__(self, name):
        try:
            return self.__dict__["output"][name]
        except KeyError:
            raise AttributeError(
                f"'Result' has no quantity {name!r}; keys() lists those it has") from None

    def __dir__(self):
        return sorted(set(super().__dir__()) | set(self.output))

    def keys(self):
        """The names of the solver output's quantities, in the solver's order."""
        return list(self.output)

    @property
    def arrays(self):
        """The per-node quantities: every array with one value per mesh node."""
        n = len(self.output["x_nm"])
        return {k: v for k, v in self.output.items()
                if isinstance(v, _np.ndarray) and v.shape == (n,)}

    def __repr__(self):
        state = "converged" if self.output.get("converged") else "not converged"
        return f"<laminode.Result {state}, {len(self.output.get('x_nm', ()))} nodes>"


class Channel:
    """The bound states of one carrier channel ("electron", "heavy_hole", "light_hole").

    ``energies_eV`` are measured from the band extremum into the band, ``energies_abs_eV``
    on the band diagram's scale (Fermi level 0); ``psi`` holds the normalised wave functions
    (m^-1/2), one row per state over the region's ``x_nm``; ``sheet_density_m2`` and
    ``sheet_density_by_level_m2`` the occupied sheet densities (None where they were not
    computed, as in contact-bias mode), also in cm^-2.
    """

    def __init__(self, channel):
        self.key = channel["key"]
        self.label = channel["label"]
        self.band_kind = channel["band_kind"]
        self.band_label = channel["band_label"]
        self.reference_label = channel["reference_label"]
        self.reference_abs_eV = channel["reference_abs_eV"]
        self.barrier_eV = channel["barrier_eV"]
        self.energies_eV = channel["E_levels_eV"]
        self.energies_abs_eV = channel["E_levels_abs_eV"]
        self.psi = channel["psi"]
        self.band_profile_eV = channel["band_profile_eV"]
        self.density_m3 = channel["density_m3"]
        self.sheet_density_m2 = channel["sheet_density_m2"]
        self.sheet_density_by_level_m2 = channel["sheet_density_by_level_m2"]
        self.warnings = channel["warnings"]

    @property
    def sheet_density_cm2(self):
        return None if self.sheet_density_m2 is None else self.sheet_density_m2 * 1e-4

    @property
    def sheet_density_by_level_cm2(self):
        by_level = self.sheet_density_by_level_m2
        return None if by_level is None else by_level * 1e-4

    def __len__(self):
        return len(self.energies_eV)

    def __repr__(self):
        return f"<laminode.Channel {self.key}: {len(self)} bound states>"


class BoundStateRegion:
    """The bound states of the depth region: its mesh ``x_nm``, the Vurazez node range
    ``i0``..``i1``, the region's ``warnings`` and ``channels`` by key."""

    def __init__(self, region):
        self.x_nm = region["x_nm"]
        self.i0 = region["i0"]
        self.i1 = region["i1"]
        self.warnings = region["warnings"]
        self.channels = {key: Channel(c) for key, c in region["channels"].items()}

    def __getitem__(self, key):
        return self.channels[key]

    def __contains__(self, key):
        return key in self.channels

    def __iter__(self):
        return iter(self.channels.values())

    def __repr__(self):
        listed = ", ".join(f"{k} {len(c)}" for k, c in self.channels.items())
        return f"<laminode.BoundStateRegion {listed or 'no channels'}>"


class CVResult:
    """A C-V sweep, points ascending in the bias ``V`` (V_top - V_rear, V).

    ``C_Fpcm2`` is the capacitance (F/cm^2, NaN where undefined), ``Qtop_Cpcm2`` the charge
    on the top terminal (C/cm^2); ``Ns_total_cmpcm2``, ``Np_total_cmpcm2`` and ``Emax_Vpcm``
    follow the points when the sweep records them. ``texts`` holds the results window's
    four texts by name ("summary", "analysis", "depletion", "raw"), and ``analysis`` the
    numbers they state: the 1/C² extraction's ``outcome`` ("extracted", or why not: "not
    applied" to a MOS/MIS stack, "wrong slope sign", ...), its ``model`` ("one_sided",
    "symmetric", "two_sided", "mos"), ``doping_cm3``, ``built_in_V`` and ``intercept_V``
    (None unless extracted), the ``fit_window_V`` with its ``slope_cm4pF2pV``,
    ``intercept_cm4pF2`` and ``r2``, the ``depletion_widths_nm`` as (bias V, width nm) at
    the largest and the smallest bias (NaN in accumulation), and the swept terminal's
    ``charge_range_Cpcm2``. ``doping_cm3``, ``built_in_V`` and ``depletion_width_nm`` read
    the first ones directly. ``aborted`` and
    ``abort_reason`` tell a sweep that stopped early; ``first_output`` is the ``Result`` of
    the first point; ``settings`` the C-V settings used.
    """

    def __init__(self, cv):
        self.V = cv["V"]
        self.C_Fpcm2 = cv["C_Fpcm2"]
        self.Qtop_Cpcm2 = cv["Qtop_Cpcm2"]
        self.Ns_total_cmpcm2 = cv["Ns_total_cmpcm2"]
        self.Np_total_cmpcm2 = cv["Np_total_cmpcm2"]
        self.Emax_Vpcm = cv["Emax_Vpcm"]
        self.flags = cv["flags"]
        self.valid = cv["valid"]
        self.aborted = cv["aborted"]
        self.abort_reason = cv["abort_reason"]
        self.attempted_points = cv["attempted_points"]
        self.total_points = cv["total_points"]
        self.texts = cv["texts"]
        self.analysis = cv["analysis"]
        self.settings = cv["settings"]
        first = cv["first_output"]
        self.first_output = None if first is None else Result(first)

    @property
    def doping_cm3(self):
        """The doping the 1/C² slope gives (cm^-3), or None when it gives none."""
        return self.analysis["doping_cm3"]

    @property
    def built_in_V(self):
        """The built-in potential from the 1/C² intercept (V), or None."""
        return self.analysis["built_in_V"]

    @property
    def depletion_width_nm(self):
        """The depletion width at the largest and at the smallest bias, (W_nm, W_nm), from the
        capacitance; None without a permittivity."""
        widths = self.analysis["depletion_widths_nm"]
        return tuple(w for _, w in widths) if widths else None

    @property
    def one_over_C2(self):
        """1/C² in cm^4/F^2 (NaN where C is zero or undefined)."""
        with _np.errstate(divide="ignore", invalid="ignore"):
            return _np.where(self.C_Fpcm2 != 0.0, 1.0 / self.C_Fpcm2**2, _np.nan)

    def __repr__(self):
        return f"<laminode.CVResult {len(self.V)} points>"


class SweepResult:
    """A parameter sweep: one row per swept value.

    ``columns`` holds its table as arrays by name, the swept ``"value"`` first, then the
    figures of merit (``Rsheet_ohm_sq``, ``nsheet_cm2``, ...; NaN where a row has none);
    ``result["nsheet_cm2"]`` reads one. ``table`` is the window's text table, ``label`` the
    swept quantity's axis label, ``warning`` the sweep's note (or None), ``settings`` the
    command's values. ``save_csv(path)`` writes the window's CSV file.
    """

    def __init__(self, sweep):
        self.columns = sweep["columns"]
        self.values = self.columns["value"]
        self.layer_index = sweep["layer_index"]
        self.layer_material = sweep["layer_material"]
        self.param = sweep["param"]
        self.attr = sweep["attr"]
        self.label = sweep["label"]
        self.warning = sweep["warning"]
        self.settings = sweep["settings"]
        self.table = sweep["table"]
        self.status = sweep["status"]
        self._csv = sweep["csv"]

    def save_csv(self, path):
        """Writes the table as the sweep window's "Save CSV" does, replacing the file whole;
        OSError naming the path when it cannot be written."""
        self._csv.write_csv(_checks.path(path, "path"))

    def __getitem__(self, column):
        return self.columns[column]

    def __len__(self):
        return len(self.values)

    def __repr__(self):
        return f"<laminode.SweepResult {self.param} of layer {self.layer_index}, {len(self)} points>"
