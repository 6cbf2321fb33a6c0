"""Layer stacks built in code or opened from structure documents, read by the same rules as
the window's structure table and form."""

import warnings

from . import _checks, _core
from . import maps as _maps
from .materials import materials_path as _default_materials_path
from .results import CVResult, Result, SweepResult

__all__ = [
    "Graded", "Layer", "Substrate", "Repeat",
    "Schottky", "Ohmic", "Pinned", "SurfaceCharge", "ContactBias",
    "BoundStates", "Structure", "open",
]

_ITEMS = _core.form_items()
# The mesh spacings the window offers, by their value in nm.
_MESH_ITEMS = {_core.mesh_dx_from_text(item): item for item in _ITEMS["meshDxCombo"]}


class Graded:
    """A quantity that changes across a layer.

    ``surface`` is its value on the surface side of the layer, ``substrate`` on the side
    towards the substrate, and ``mode`` how it runs between them: ``"lin"`` (linear) or
    ``"ln"`` (logarithmic, for positive ends). ``None`` takes the table's default: linear for
    a composition, logarithmic for a doping.
    """

    __slots__ = ("surface", "substrate", "mode")

    def __init__(self, surface, substrate, mode=None):
        self.surface = _checks.number(surface, "surface")
        self.substrate = _checks.number(substrate, "substrate")
        self.mode = None if mode is None else _checks.text(mode, "mode")

    def __repr__(self):
        mode = "" if self.mode is None else f", {self.mode!r}"
        return f"Graded({self.surface!r}, {self.substrate!r}{mode})"

    def __eq__(self, other):
        return isinstance(other, Graded) and (self.surface, self.substrate, self.mode) == (
            other.surface, other.substrate, other.mode)

    def _cell(self, to_text):
        # The table writes a graded cell in growth order: the substrate side first.
        mode = "" if self.mode is None else " " + self.mode
        return f"{to_text(self.substrate)}/{to_text(self.surface)}{mode}"


def _graded_or_number(value, name):
    if value is None or isinstance(value, Graded):
        return value
    return _checks.number(value, name)


def _graded_cell(value, to_text):
    if isinstance(value, Graded):
        return value._cell(to_text)
    return to_text(value)


class Layer:
    """One layer of the stack, a row of the structure table.

    Arguments:
        material: a name of the materials file, spelled as the table accepts it ("GaAs",
            "algaas"); an unknown name raises KeyError when the structure is built.
        thickness_nm: thickness in nm.
        x: mole fraction (0.3 for Al0.3Ga0.7As) of an alloy, a number or ``Graded``.
        Na_cm3, Nd_cm3: acceptor and donor densities in cm^-3, a number or ``Graded``.
            Both left out, the layer takes its material's default doping (see
            ``Structure(material_default_doping=...)``).
        dopant_depth_eV: dopant binding energy in eV, replacing the material's.
        mobility_cm2Vs: majority-carrier mobility in cm^2/Vs.
        contact_V: contact voltage in V of the first or last layer (contact-bias mode).
    """

    def __init__(self, material, thickness_nm, *, x=None, Na_cm3=None, Nd_cm3=None,
                 dopant_depth_eV=None, mobility_cm2Vs=None, contact_V=None):
        self.material = _checks.text(material, "material")
        marker = _core.marker_kind(material)
        if marker is not None:
            raise ValueError(f"material {material!r} is read by the table as a {marker} row, "
                             f"not a layer; use {'Substrate' if marker == 'substrate' else 'Repeat'}")
        self.thickness_nm = _checks.number(thickness_nm, "thickness_nm")
        self.x = _graded_or_number(x, "x")
        self.Na_cm3 = _graded_or_number(Na_cm3, "Na_cm3")
        self.Nd_cm3 = _graded_or_number(Nd_cm3, "Nd_cm3")
        self.dopant_depth_eV = _checks.optional_number(dopant_depth_eV, "dopant_depth_eV")
        self.mobility_cm2Vs = _checks.optional_number(mobility_cm2Vs, "mobility_cm2Vs")
        self.contact_V = _checks.optional_number(contact_V, "contact_V")

    def __repr__(self):
        extras = "".join(
            f", {name}={getattr(self, name)!r}"
            for name in ("x", "Na_cm3", "Nd_cm3", "dopant_depth_eV", "mobility_cm2Vs",
                         "contact_V")
            if getattr(self, name) is not None)
        return f"Layer({self.material!r}, {self.thickness_nm!r}{extras})"

    def _rows(self):
        return [[
            self.material,
            _checks.cell(self.thickness_nm),
            _graded_cell(self.x, _checks.percent_cell),
            _graded_cell(self.Na_cm3, _checks.cell),
            _graded_cell(self.Nd_cm3, _checks.cell),
            _checks.cell(self.dopant_depth_eV),
            _checks.cell(self.mobility_cm2Vs),
            _checks.cell(self.contact_V),
        ]]


class Substrate:
    """The semi-infinite reservoir behind the last layer (not meshed).

    ``material`` names it; ``"open"`` leaves the rear open instead (no reservoir). The
    composition ``x``, the dopings (cm^-3), the dopant depth (eV) and the rear terminal's
    ``contact_V`` (V) are single values.
    """

    def __init__(self, material, *, x=None, Na_cm3=None, Nd_cm3=None, dopant_depth_eV=None,
                 contact_V=None):
        self.material = _checks.text(material, "material")
        self.x = _checks.optional_number(x, "x")
        self.Na_cm3 = _checks.optional_number(Na_cm3, "Na_cm3")
        self.Nd_cm3 = _checks.optional_number(Nd_cm3, "Nd_cm3")
        self.dopant_depth_eV = _checks.optional_number(dopant_depth_eV, "dopant_depth_eV")
        self.contact_V = _checks.optional_number(contact_V, "contact_V")

    def __repr__(self):
        extras = "".join(
            f", {name}={getattr(self, name)!r}"
            for name in ("x", "Na_cm3", "Nd_cm3", "dopant_depth_eV", "contact_V")
            if getattr(self, name) is not None)
        return f"Substrate({self.material!r}{extras})"

    def _rows(self):
        return [[
            "substrate: " + self.material,
            "",
            _checks.percent_cell(self.x),
            _checks.cell(self.Na_cm3),
            _checks.cell(self.Nd_cm3),
            _checks.cell(self.dopant_depth_eV),
            "",
            _checks.cell(self.contact_V),
        ]]


class Repeat:
    """``count`` copies of a group of layers in place (a superlattice, for example)."""

    def __init__(self, count, layers):
        self.count = _checks.count(count, "count")
        self.layers = _layer_list(layers, "layers")

    def __repr__(self):
        return f"Repeat({self.count!r}, {self.layers!r})"

    def _rows(self):
        rows = [[f"{self.count}*{{"]]
        for layer in self.layers:
            rows.extend(layer._rows())
        rows.append(["}"])
        return rows


def _layer_list(layers, name):
    if isinstance(layers, (Layer, Repeat)) or not hasattr(layers, "__iter__"):
        raise TypeError(f"{name} must be a list of Layer or Repeat, not {type(layers).__name__}")
    layers = list(layers)
    for i, layer in enumerate(layers):
        if not isinstance(layer, (Layer, Repeat)):
            raise TypeError(
                f"{name}[{i}] must be a Layer or Repeat, not {type(layer).__name__}")
    return layers


class _Boundary:
    __slots__ = ()
    _kind = ""

    def _form(self):
        """The form's settings of the kind: the boundary combo and the fields it reads."""
        return {"barrierBox": self._kind}

    def __eq__(self, other):
        return type(self) is type(other) and self._form() == other._form()

    def __repr__(self):
        values = ", ".join(f"{name}={getattr(self, name)!r}" for name in self.__slots__)
        return f"{type(self).__name__}({values})"


class Schottky(_Boundary):
    """A Schottky contact on the surface: barrier ``barrier_eV`` (Phi_Bn, eV) and the bias
    ``bias_V`` of the top contact against the rear (V)."""

    __slots__ = ("barrier_eV", "bias_V")
    _kind = "schottky"

    def __init__(self, barrier_eV, bias_V=0.0):
        self.barrier_eV = _checks.number(barrier_eV, "barrier_eV")
        self.bias_V = _checks.number(bias_V, "bias_V")

    def _form(self):
        return {"barrierBox": self._kind, "heightEdit": _checks.cell(self.barrier_eV),
                "contactEdit": _checks.cell(self.bias_V)}


class Ohmic(_Boundary):
    """An ohmic surface: charge neutrality at the surface."""

    __slots__ = ()
    _kind = "ohmic"


class Pinned(_Boundary):
    """A pinned surface: the Fermi level at ``Ef_minus_Ei_eV`` (eV) above the intrinsic level."""

    __slots__ = ("Ef_minus_Ei_eV",)
    _kind = "pinned"

    def __init__(self, Ef_minus_Ei_eV):
        self.Ef_minus_Ei_eV = _checks.number(Ef_minus_Ei_eV, "Ef_minus_Ei_eV")

    def _form(self):
        return {"barrierBox": self._kind, "contactEdit": _checks.cell(self.Ef_minus_Ei_eV)}


class SurfaceCharge(_Boundary):
    """A fixed surface sheet charge given as an electron sheet density ``ns_cm2`` (cm^-2)."""

    __slots__ = ("ns_cm2",)
    _kind = "surface charge"

    def __init__(self, ns_cm2):
        self.ns_cm2 = _checks.number(ns_cm2, "ns_cm2")

    def _form(self):
        return {"barrierBox": self._kind, "contactEdit": _checks.cell(self.ns_cm2)}


class ContactBias(_Boundary):
    """Contact-bias mode: the terminal voltages are the ``contact_V`` of the first layer and
    of the last layer or the substrate."""

    __slots__ = ()
    _kind = "contact bias"


class BoundStates:
    """Asks for the bound states of the depth region ``start_nm`` to ``stop_nm``.

    ``mesh_nm`` is the spacing of the region's mesh (nm), ``feedback`` iterates the bound-state
    charge back into the solve until both agree, and ``gamma_valley`` puts the electrons in
    the Γ valley.
    """

    __slots__ = ("start_nm", "stop_nm", "mesh_nm", "feedback", "gamma_valley")

    def __init__(self, start_nm, stop_nm, *, mesh_nm=0.1, feedback=False, gamma_valley=False):
        self.start_nm = _checks.number(start_nm, "start_nm")
        self.stop_nm = _checks.number(stop_nm, "stop_nm")
        self.mesh_nm = _checks.number(mesh_nm, "mesh_nm")
        self.feedback = _checks.flag(feedback, "feedback")
        self.gamma_valley = _checks.flag(gamma_valley, "gamma_valley")

    def __repr__(self):
        return (f"BoundStates({self.start_nm!r}, {self.stop_nm!r}, mesh_nm={self.mesh_nm!r}, "
                f"feedback={self.feedback!r}, gamma_valley={self.gamma_valley!r})")


class Structure:
    """A layer stack with its surface boundary, temperature and options, ready to solve.

    A structure is a structure document of the window: built here in code, or opened from a
    file with ``laminode.open``. Either way it is read at once by the rules of the window's
    structure table and form, so a value the window would refuse raises here with the
    window's message: ValueError for a bad value, KeyError for an unknown material.
    Settings the window would not show give a UserWarning with the text of its box.

    Arguments:
        layers: ``Layer`` and ``Repeat`` items, surface first.
        substrate: an optional ``Substrate`` behind the last layer.
        boundary: ``Schottky``, ``Ohmic``, ``Pinned``, ``SurfaceCharge`` or ``ContactBias``.
        temperature_K: temperature in K.
        carriers: "default", "no holes", "no electrons" or "freeze minority".
        fully_ionized: dopants held fully ionised (no freeze-out).
        material_default_doping: layers without a doping take their material's default.
        polarization: the bound polarisation charge of wurtzite (nitride) layers at their
            interfaces; off only to compare with the stack without it.
        bound_states: a ``BoundStates`` request, or None.
        mesh_nm: mesh spacing of the solve in nm (the window offers 0.05 to 4 nm; other
            values solve, but a saved document opens in the window at its default).
        materials: the materials file; None reads the one the program uses
            (``laminode.materials_path()``).
    """

    def __init__(self, layers, *, boundary, substrate=None, temperature_K=300.0,
                 carriers="default", fully_ionized=False, material_default_doping=True,
                 polarization=True, bound_states=None, mesh_nm=0.5, materials=None):
        layers = _layer_list(layers, "layers")
        if substrate is not None and not isinstance(substrate, Substrate):
            raise TypeError(
                f"substrate must be a Substrate or None, not {type(substrate).__name__}")
        if not isinstance(boundary, _Boundary):
            raise TypeError(
                "boundary must be Schottky, Ohmic, Pinned, SurfaceCharge or ContactBias, "
                f"not {type(boundary).__name__}")
        if bound_states is not None and not isinstance(bound_states, BoundStates):
            raise TypeError(
                f"bound_states must be a BoundStates or None, not {type(bound_states).__name__}")
        rows = []
        for layer in layers:
            rows.extend(layer._rows())
        if substrate is not None:
            rows.extend(substrate._rows())
        mesh_nm = _checks.positive(mesh_nm, "mesh_nm", "nanometres")
        temperature = _checks.number(temperature_K, "temperature_K")
        form = dict(
            boundary._form(),
            temperatureEdit=_checks.cell(temperature),
            carrierBox=_checks.one_of(carriers, "carriers", _ITEMS["carrierBox"]),
            ionisedButton=_checks.flag(fully_ionized, "fully_ionized"),
            materialDopingCheckbox=_checks.flag(material_default_doping,
                                                "material_default_doping"),
            cvButton=False,
            schQuantBox=bound_states is not None,
            polarizationCheckbox=_checks.flag(polarization, "polarization"),
        )
        if bound_states is not None:
            form.update(schFeedbackBox=bound_states.feedback,
                        directBox=bound_states.gamma_valley,
                        schStartEdit=_checks.cell(bound_states.start_nm),
                        schEndEdit=_checks.cell(bound_states.stop_nm),
                        schMeshEdit=_checks.cell(bound_states.mesh_nm),
                        schScaleBox="Nanometers")
        if mesh_nm in _MESH_ITEMS:
            form["meshDxCombo"] = _MESH_ITEMS[mesh_nm]
        path = (_default_materials_path() if materials is None
                else _checks.path(materials, "materials"))
        self._setup(_core.Document(rows, form, materials_path=path), mesh_nm, stacklevel=3)

    @classmethod
    def _opened(cls, document, mesh_nm):
        structure = cls.__new__(cls)
        structure._setup(document, mesh_nm, stacklevel=4)
        return structure

    def _setup(self, document, mesh_nm, stacklevel):
        # The warnings name the line of the caller that built or opened the structure.
        self._document = document
        for title, text in document.notices:
            warnings.warn(f"{title}: {text}", UserWarning, stacklevel=stacklevel)
        self.input = document.input(enable_cv=False)
        self.mesh_nm = document.choices["dx_nm"] if mesh_nm is None else mesh_nm
        self.materials = document.materials_path

    @property
    def rows(self):
        """The structure table's cell texts, row by row, as the window shows them."""
        return self._document.rows

    @property
    def form(self):
        """The form's settings by their document keys, as the window shows them."""
        return self._document.form

    @property
    def layers(self):
        """The meshed layers as the core reads them (surface first, repeats expanded): one
        dict per layer with its material, thickness_nm, alloy_fraction, dopings and their
        gradings."""
        return self.input.layers

    @property
    def substrate(self):
        """The rear reservoir as the core reads it, or None."""
        return self.input.substrate

    @property
    def boundary(self):
        """The surface boundary as the core reads it."""
        return self.input.boundary

    @property
    def options(self):
        """Temperature, carriers, ionisation and bound-state options as the core reads them."""
        return self.input.options

    @property
    def cv_enabled(self):
        """Whether the document's C-V switch is on, so that ``run()`` sweeps."""
        return self._document.choices["cv_sweep"]

    @property
    def cv_settings(self):
        """The C-V settings the document brings, or None."""
        document = self._document
        return document.cv_settings if document.cv_settings_from_document else None

    def __eq__(self, other):
        return (isinstance(other, Structure) and self.input == other.input
                and self.mesh_nm == other.mesh_nm and self.materials == other.materials)

    def __repr__(self):
        names = ", ".join(layer["material"] for layer in self.layers)
        return f"<laminode.Structure of {len(self.layers)} layers: {names}>"

    def save(self, path):
        """Writes the structure as a document the window opens ("*.pjson"), replacing the
        file whole."""
        path = _checks.path(path, "path")
        if self.mesh_nm not in _MESH_ITEMS:
            warnings.warn(f"mesh_nm {self.mesh_nm!r} is not a mesh spacing the window offers; "
                          "it opens the document at its default", UserWarning, stacklevel=2)
        self._document.save(path)

    def run(self, *, progress=None):
        """What Run does in the window: the C-V sweep when the document's C-V switch is on,
        with the C-V settings dialog as Run opens it (the document's settings fitted to the
        structure), accepted at once, and a ``CVResult``; otherwise one solve and a
        ``Result``. ``progress`` and Ctrl-C as for ``cv_sweep`` and ``solve``."""
        _checks.callable_or_none(progress, "progress")
        kind, result = self._document.run(dx_nm=self.mesh_nm, progress=progress)
        return CVResult(result) if kind == "cv" else Result(result)

    def solve(self, *, progress=None):
        """Solves the structure once, as Run does with C-V off, and returns a ``Result``.

        The solve runs without the GIL, so threads solve side by side. A structure the
        solver refuses raises ValueError with its message; a solve that does not converge
        returns a result with ``converged`` false. With the bound states' feedback,
        ``progress(iteration, max_iterations)`` is called after each iteration, and Ctrl-C
        stops the loop with KeyboardInterrupt.
        """
        _checks.callable_or_none(progress, "progress")
        return Result(_core.solve(self.input, materials_path=self.materials,
                                  dx_nm=self.mesh_nm, progress=progress))

    def cv_sweep(self, *, v_start=None, v_stop=None, v_step=None, contact_type=None,
                 mos_curve_kind=None, schottky_barrier_eV=None, flatband_auto_barrier=None,
                 max_consecutive_failures=None, max_sweep_seconds=None, progress=None):
        """Sweeps the bias V = V_top - V_rear and returns a ``CVResult``.

        The settings are those of the window's C-V settings dialog, read by its rules: it
        opens on the document's C-V settings (or its own values without them), and each
        argument given changes one field: the bias range ``v_start`` to ``v_stop`` (V) in
        steps of ``v_step`` (V, a magnitude), the terminal model ``contact_type``
        ("schottky_ohmic", "ideal_ohmic_ohmic" or "hf_mos_mis"), for a MOS/MIS sweep
        its ``mos_curve_kind`` ("high_frequency", "quasi_static" or "deep_depletion"), the
        Schottky barrier (eV; a MOS/MIS gate's below the insulator's conduction band) or
        ``flatband_auto_barrier``, and the stops after ``max_consecutive_failures`` failed
        points or ``max_sweep_seconds`` (s).

        ``progress(done, total)`` is called after each point. Ctrl-C stops the sweep between
        points with KeyboardInterrupt.
        """
        changes = {}
        for name, key, value in (
                ("v_start", "v_start", v_start), ("v_stop", "v_stop", v_stop),
                ("v_step", "v_step", v_step),
                ("schottky_barrier_eV", "schottky_barrier_height_eV", schottky_barrier_eV),
                ("max_consecutive_failures", "max_consecutive_failures",
                 max_consecutive_failures),
                ("max_sweep_seconds", "max_sweep_seconds", max_sweep_seconds)):
            if value is not None:
                changes[key] = _checks.cell(_checks.number(value, name))
        if contact_type is not None:
            changes["contact_type"] = _checks.text(contact_type, "contact_type")
        if mos_curve_kind is not None:
            changes["mos_curve_kind"] = _checks.text(mos_curve_kind, "mos_curve_kind")
        if flatband_auto_barrier is not None:
            changes["flatband_auto_barrier"] = _checks.flag(flatband_auto_barrier,
                                                            "flatband_auto_barrier")
        _checks.callable_or_none(progress, "progress")
        return CVResult(_core.cv_sweep(self._document.input(enable_cv=True),
                                       self.cv_settings or {}, changes,
                                       materials_path=self.materials, dx_nm=self.mesh_nm,
                                       progress=progress))

    def sweep(self, command, *, progress=None, threads=None):
        """Runs the parameter sweep of the sweep window's command line and returns a
        ``SweepResult``, for example::

            structure.sweep("--layer 0 --param temperature --start 77 --stop 400 --num 12")

        Flags: ``--layer`` (index, surface first), ``--param`` (thickness, doping, x or
        temperature), ``--start``, ``--stop``, ``--num``, ``--log`` (logarithmic spacing),
        ``--dx`` (mesh spacing in nm, default 1). A bad command raises ValueError with the
        window's message. The points are solved on ``threads`` worker threads (None: one per
        processor; 1 solves them one after the other, with the same numbers); ``progress(done,
        total)`` is called as they finish (about ten times a second, and at the end). Ctrl-C
        stops the sweep with KeyboardInterrupt once the points being solved are done.
        """
        _checks.text(command, "command")
        _checks.callable_or_none(progress, "progress")
        threads = _checks.threads(threads, _core.MAX_WORKER_THREADS)
        return SweepResult(_core.sweep(self.input, command, materials_path=self.materials,
                                       progress=progress, threads=threads))

    def map(self, grid=None, *, knobs=None, points=None, dx_nm=None, threads=None,
            progress=None):
        """Solves the structure at every point of a design map and returns a ``MapResult``,
        one row per point in point order. A knob is ``(layer, parameter)`` as the sweep
        command names it: the layer index (surface first) and ``"thickness"`` (nm),
        ``"doping"`` (cm^-3), ``"x"`` (alloy fraction in percent) or ``"temperature"`` (K, the
        layer index choosing the layer of the layer figures). Either a grid of every
        combination, the first knob varying slowest::

            structure.map({(2, "thickness"): np.linspace(2, 20, 10),
                           (1, "doping"): np.logspace(17, 19, 20)})

        or a list of points, a row of values per point::

            structure.map(knobs=[(2, "thickness"), (1, "doping")],
                          points=[[5, 1e18], [10, 2e18]])

        ``dx_nm`` is the mesh spacing (default: the structure's). A point whose solve fails
        keeps its row with the failure text, and the map goes on. A knob the structure does not
        have, no points, a grid of more than ``MAX_MAP_POINTS`` points (the count named) or a
        bad thread count raise ValueError before anything is solved. The points are solved
        on ``threads`` worker threads (None: one per processor) without the GIL;
        ``progress(done, total)`` is called as they finish, and Ctrl-C stops the map with
        KeyboardInterrupt once the points being solved are done.
        """
        return _maps.run_map(self, grid, knobs, points, dx_nm, threads, progress)


def open(path, *, materials=None, mesh_nm=None):
    """Opens a structure document ("*.pjson") as the window opens it and returns a
    ``Structure``.

    FileNotFoundError or OSError when the file cannot be read, ValueError when it is not a
    structure document (the window's message) or holds a value the window refuses,
    KeyError for an unknown material. ``mesh_nm`` replaces the document's mesh spacing.
    """
    path = _checks.path(path, "path")
    materials = (_default_materials_path() if materials is None
                 else _checks.path(materials, "materials"))
    if mesh_nm is not None:
        mesh_nm = _checks.positive(mesh_nm, "mesh_nm", "nanometres")
    return Structure._opened(_core.open_document(path, materials_path=materials), mesh_nm)
