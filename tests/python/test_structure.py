"""Structures built in code: the records the core reads from them, and what it refuses."""

import math

import numpy as np
import pytest

import laminode as ln


def schottky(layers, **options):
    return ln.Structure(layers, boundary=ln.Schottky(0.8), **options)


def test_values_reach_the_records_exactly():
    s = schottky([
        ln.Layer("AlGaAs", 25.5, x=0.3, Nd_cm3=2.5e18, dopant_depth_eV=0.0061,
                 mobility_cm2Vs=3000),
        ln.Layer("GaAs", 1000 / 3, Na_cm3=1e16),
    ], substrate=ln.Substrate("GaAs", Na_cm3=3e17))
    top, bottom = s.layers
    assert (top["material"], top["thickness_nm"], top["alloy_fraction"]) == ("AlGaAs", 25.5, 0.3)
    assert (top["Nd_cm3"], top["Na_cm3"], top["dopant_depth_eV"]) == (2.5e18, 0.0, 0.0061)
    assert (top["mu_n_cm2Vs"], top["mu_p_cm2Vs"]) == (3000.0, None)
    assert bottom["thickness_nm"] == 1000 / 3
    assert bottom["Na_cm3"] == 1e16
    assert s.substrate["material"] == "GaAs" and s.substrate["Na_cm3"] == 3e17
    assert s.boundary == {"kind": "schottky", "barrier_height_eV": 0.8,
                          "contact_voltage_V": 0.0, "surface_pinning_eV": None,
                          "surface_ns_cm2": None, "freeze_minority": False}


def test_graded_values_run_from_the_surface_side_to_the_substrate_side():
    s = schottky([ln.Layer("AlGaAs", 50, x=ln.Graded(0.0, 0.3),
                           Nd_cm3=ln.Graded(1e16, 1e18, "ln")),
                  ln.Layer("GaAs", 50, Nd_cm3=ln.Graded(2e17, 1e17, "lin"))])
    graded, plain = s.layers
    assert (graded["alloy_fraction"], graded["alloy_fraction_end"]) == (0.0, 0.3)
    assert graded["alloy_grad_mode"] == "lin"
    assert (graded["Nd_cm3"], graded["Nd_cm3_end"], graded["Nd_grad_mode"]) == (1e16, 1e18, "ln")
    assert (plain["Nd_cm3"], plain["Nd_cm3_end"], plain["Nd_grad_mode"]) == (2e17, 1e17, "lin")
    # The solve sees the same direction: the conduction-band offset grows with the
    # aluminium fraction towards the substrate side of the graded layer.
    r = s.solve()
    in_layer = r.x_nm < 50
    expected = [ln.material("AlGaAs", x=0.3 * depth / 50)["dec_eV"] for depth in r.x_nm[in_layer]]
    assert r.dec_eV[in_layer] == pytest.approx(expected, abs=1e-12)


def test_repeats_expand_in_place():
    well = [ln.Layer("GaAs", 5), ln.Layer("AlGaAs", 10, x=0.3)]
    s = schottky([ln.Layer("GaAs", 20, Nd_cm3=1e17), ln.Repeat(3, well),
                  ln.Layer("GaAs", 100, Nd_cm3=1e17)])
    assert [l["material"] for l in s.layers] == ["GaAs"] + ["GaAs", "AlGaAs"] * 3 + ["GaAs"]


@pytest.mark.parametrize("default_doping, expected", [(True, 1e19), (False, 0.0)])
def test_an_undoped_layer_takes_its_materials_doping_when_asked(default_doping, expected):
    s = schottky([ln.Layer("PGaN", 100)], material_default_doping=default_doping)
    assert s.layers[0]["Na_cm3"] == expected


def test_contact_bias_takes_the_terminal_voltages_from_the_rows():
    s = ln.Structure([ln.Layer("GaAs", 100, Na_cm3=1e17, contact_V=0.3),
                      ln.Layer("GaAs", 100, Nd_cm3=1e17)],
                     substrate=ln.Substrate("GaAs", Nd_cm3=1e17, contact_V=-0.1),
                     boundary=ln.ContactBias())
    assert s.input.terminal_voltages_V == (0.3, -0.1)


@pytest.mark.parametrize("boundary, expected", [
    (ln.Ohmic(), {"kind": "ohmic", "contact_voltage_V": 0.0}),
    (ln.Pinned(0.25), {"kind": "pinned", "surface_pinning_eV": 0.25}),
    (ln.SurfaceCharge(3e12), {"kind": "surface charge", "surface_ns_cm2": 3e12}),
    (ln.Schottky(0.7, bias_V=-0.5),
     {"kind": "schottky", "barrier_height_eV": 0.7, "contact_voltage_V": -0.5}),
])
def test_each_boundary_kind_gives_its_record(boundary, expected):
    s = ln.Structure([ln.Layer("GaAs", 100, Nd_cm3=1e17)], boundary=boundary)
    for key, value in expected.items():
        assert s.boundary[key] == value


def test_options_reach_the_records():
    s = schottky([ln.Layer("GaAs", 100, Nd_cm3=1e17)], temperature_K=77, carriers="no holes",
                 fully_ionized=True, mesh_nm=0.25,
                 bound_states=ln.BoundStates(2, 40, mesh_nm=0.05, feedback=True))
    o = s.options
    assert (o["temperature_K"], o["include_holes"], o["include_electrons"]) == (77.0, False, True)
    assert o["fully_ionized"] and o["enable_schrodinger"] and o["quantum_self_consistent"]
    assert (o["schrodinger_start_nm"], o["schrodinger_stop_nm"]) == (2.0, 40.0)
    assert o["schrodinger_mesh_nm"] == 0.05
    assert o["mesh_dx_nm"] == 0.25
    assert o["polarization"]
    assert not schottky([ln.Layer("GaAs", 100)], polarization=False).options["polarization"]


# What the window refuses, with the text of its box.
@pytest.mark.parametrize("build, kind, message", [
    (lambda: schottky([ln.Layer("Unobtainium", 10)]), KeyError,
     "Material 'Unobtainium' not recognised.\nTip: check spelling/case. Known examples "
     "include: Al2O3, AlAs, AlGaAs"),
    (lambda: schottky([ln.Layer("GaAs", 10)], substrate=ln.Substrate("Unobtainium")), KeyError,
     "Substrate material 'Unobtainium' not recognised."),
    (lambda: schottky([ln.Layer("AlGaAs", 10)]), ValueError,
     "Row 1: Mole fraction x (%) missing for AlGaAs."),
    (lambda: schottky([ln.Layer("GaAs", 10), ln.Layer("GaAs", 10, Na_cm3=1e17, Nd_cm3=1e17)]),
     ValueError, "Simultaneous n and p doping not possible"),
    (lambda: schottky([ln.Layer("GaAs", math.nan)]), ValueError,
     "Row 1: Thickness (nm) must be a number (got 'nan')."),
    (lambda: schottky([ln.Layer("GaAs", 10, Nd_cm3=math.inf)]), ValueError,
     "Row 1: invalid n-doping 'inf'."),
    (lambda: schottky([ln.Layer("AlGaAs", 10, x=ln.Graded(0.3, 0.0, "ln"))]), ValueError,
     "Row 1: invalid alloy fraction '0/30 ln'. Log gradient requires positive start and end "
     "values Use a linear alloy gradient to reach 0%, e.g. '30/0 lin'."),
    (lambda: schottky([ln.Layer("GaAs", 10, Nd_cm3=ln.Graded(1e17, 1e16, "log"))]), ValueError,
     "Row 1: invalid n-doping '1e+16/1e+17 log'."),
    (lambda: schottky([]), ValueError, "No physical layers were entered."),
    (lambda: schottky([ln.Layer("GaAs", 10)], temperature_K=0), ValueError,
     "Temperature must be greater than zero."),
    (lambda: schottky([ln.Layer("GaAs", 10)], bound_states=ln.BoundStates(0, 5, mesh_nm=0)),
     ValueError, "Schrodinger mesh must be greater than zero."),
    (lambda: ln.Structure([ln.Layer("GaAs", 10)], boundary=ln.Schottky(math.nan)), ValueError,
     "Schottky barrier Phi_Bn (eV) must be a number (got 'nan')."),
    (lambda: schottky([ln.Layer("GaAs", 10), ln.Layer("GaAs", 10, contact_V=0.1),
                       ln.Layer("GaAs", 10)]), ValueError,
     "Contact voltages are only allowed on the first and last physical layers."),
    (lambda: ln.Structure([ln.Layer("GaAs", 10, contact_V=0.1), ln.Layer("GaAs", 10)],
                          boundary=ln.ContactBias()),
     ValueError, "Contact bias mode requires a top contact on the first physical layer"),
    (lambda: schottky([ln.Repeat(20000, [ln.Layer("GaAs", 1)])]), ValueError,
     "The structure has more than 10000 layers once its repeat blocks are expanded."),
    (lambda: ln.Layer("substrate: GaAs", 10), ValueError,
     "material 'substrate: GaAs' is read by the table as a substrate row, not a layer; "
     "use Substrate"),
    (lambda: ln.Layer(" 3*{", 10), ValueError,
     "material ' 3*{' is read by the table as a repeat row, not a layer; use Repeat"),
    (lambda: schottky([ln.Layer("GaAs", 10)], mesh_nm=0), ValueError,
     "mesh_nm must be a positive number of nanometres (got 0.0)"),
    (lambda: schottky([ln.Layer("GaAs", 10)], carriers="all"), ValueError,
     "carriers must be one of 'default', 'no holes', 'no electrons', 'freeze minority' "
     "(got 'all')"),
])
def test_refused_structures_raise_the_windows_message(build, kind, message):
    with pytest.raises(kind) as raised:
        build()
    text = raised.value.args[0]
    assert text.startswith(message), text


# Wrong types never reach the core: each names its argument.
@pytest.mark.parametrize("build, message", [
    (lambda: ln.Layer(3, 10), "material must be a str, not int"),
    (lambda: ln.Layer("GaAs", "10"), "thickness_nm must be a number, not str"),
    (lambda: ln.Layer("GaAs", True), "thickness_nm must be a number, not bool"),
    (lambda: ln.Layer("GaAs", 10, x="0.3"), "x must be a number, not str"),
    (lambda: ln.Layer("GaAs", 10, Nd_cm3=[1e17]), "Nd_cm3 must be a number, not list"),
    (lambda: ln.Layer("GaAs", 10, contact_V=object()), "contact_V must be a number, not object"),
    (lambda: ln.Graded("a", 1), "surface must be a number, not str"),
    (lambda: ln.Graded(1, 2, mode=3), "mode must be a str, not int"),
    (lambda: ln.Substrate(None), "material must be a str, not NoneType"),
    (lambda: ln.Repeat(2.5, []), "count must be an int, not float"),
    (lambda: ln.Repeat(2, ln.Layer("GaAs", 1)), "layers must be a list of Layer or Repeat"),
    (lambda: ln.Schottky("0.8"), "barrier_eV must be a number, not str"),
    (lambda: ln.BoundStates(0, 10, feedback=1), "feedback must be True or False, not int"),
    (lambda: ln.Structure(ln.Layer("GaAs", 1), boundary=ln.Ohmic()),
     "layers must be a list of Layer or Repeat, not Layer"),
    (lambda: ln.Structure([ln.Layer("GaAs", 1), "GaAs"], boundary=ln.Ohmic()),
     "layers[1] must be a Layer or Repeat, not str"),
    (lambda: ln.Structure([ln.Layer("GaAs", 1)], boundary="schottky"),
     "boundary must be Schottky, Ohmic, Pinned, SurfaceCharge or ContactBias, not str"),
    (lambda: ln.Structure([ln.Layer("GaAs", 1)], boundary=ln.Ohmic(), substrate="GaAs"),
     "substrate must be a Substrate or None, not str"),
    (lambda: ln.Structure([ln.Layer("GaAs", 1)], boundary=ln.Ohmic(), temperature_K=None),
     "temperature_K must be a number, not NoneType"),
    (lambda: ln.Structure([ln.Layer("GaAs", 1)], boundary=ln.Ohmic(), bound_states=(0, 10)),
     "bound_states must be a BoundStates or None, not tuple"),
    (lambda: ln.Structure([ln.Layer("GaAs", 1)], boundary=ln.Ohmic(), materials=1),
     "materials must be a path"),
])
def test_wrong_types_name_the_argument(build, message):
    with pytest.raises(TypeError) as raised:
        build()
    assert raised.value.args[0].startswith(message), raised.value.args[0]


def test_materials_file_problems_are_file_errors(scratch):
    with pytest.raises(FileNotFoundError, match="nothing.json"):
        schottky([ln.Layer("GaAs", 10)], materials=scratch / "nothing.json")
    broken = scratch / "broken.json"
    broken.write_text("[", encoding="utf-8")
    with pytest.raises(ValueError, match="^[^\n]*broken.json: "):
        schottky([ln.Layer("GaAs", 10)], materials=broken)


def test_numpy_numbers_are_numbers():
    s = schottky([ln.Layer("GaAs", np.float32(100), Nd_cm3=np.float64(1e17))],
                 temperature_K=np.int64(300))
    assert s.layers[0]["thickness_nm"] == 100.0 and s.options["temperature_K"] == 300.0


def test_the_compiled_half_refuses_wrong_arguments_without_crashing():
    s = schottky([ln.Layer("GaAs", 100, Nd_cm3=1e17)])
    core = ln._core
    cases = [
        (lambda: core.solve(None, materials_path=s.materials, dx_nm=1.0), TypeError, ""),
        (lambda: core.solve(s.input, materials_path=s.materials, dx_nm="1"), TypeError, ""),
        (lambda: core.Document([[1]], {}, materials_path=s.materials), TypeError, ""),
        (lambda: core.Document([["GaAs", "1"]], {"cvButton": [1]}, materials_path=s.materials),
         TypeError, "form setting 'cvButton' must be None, a bool, a number or a str, not list"),
        (lambda: core.cv_sweep(s.input, {"v_start": 2**70}, {}, materials_path=s.materials,
                               dx_nm=1.0, progress=None),
         ValueError, "C-V setting 'v_start' is out of range"),
        (lambda: core.sweep(s.input, "--layer 0", materials_path=s.materials, progress=None,
                            threads=None),
         ValueError, ""),
        (lambda: core.sweep(s.input, "--layer 0 --param thickness --start 1 --stop 2 --num 2",
                            materials_path=s.materials, progress=None, threads=0),
         ValueError, "thread count must be between 1 and 1024 (got 0)"),
        (lambda: core.sweep(s.input, "--layer 0 --param thickness --start 1 --stop 2 --num 2",
                            materials_path=s.materials, progress=None, threads=2**64),
         TypeError, ""),
        (lambda: core.material_record(s.materials, "GaAs", "x"), TypeError, ""),
    ]
    for call, kind, message in cases:
        with pytest.raises(kind) as raised:
            call()
        assert str(raised.value).startswith(message), str(raised.value)
