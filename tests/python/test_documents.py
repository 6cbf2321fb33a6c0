"""Structure documents: the delivered examples built in code equal the documents opened, a
structure saved and opened again is the same, and files the window refuses are refused with
its messages."""

import json
import warnings

import numpy as np
import pytest

import laminode as ln

EXAMPLES = ln.example_structures()

# The delivered examples as a script would build them.
IN_CODE = {
    "gaas_schottky_diode": lambda: ln.Structure(
        [ln.Layer("GaAs", 400, Nd_cm3=2e16), ln.Layer("GaAs", 200, Nd_cm3=2e18)],
        substrate=ln.Substrate("GaAs", Nd_cm3=2e18), boundary=ln.Schottky(0.8), mesh_nm=1.0),
    "gaas_pn_junction": lambda: ln.Structure(
        [ln.Layer("GaAs", 200, Na_cm3=1e18), ln.Layer("GaAs", 600, Nd_cm3=1e17)],
        substrate=ln.Substrate("GaAs", Nd_cm3=1e17), boundary=ln.Ohmic(), mesh_nm=1.0),
    "mos_capacitor": lambda: ln.Structure(
        [ln.Layer("SiO2", 10), ln.Layer("Si", 600, Na_cm3=1e17)],
        substrate=ln.Substrate("Si", Na_cm3=1e17), boundary=ln.Schottky(3.2)),
    "algaas_gaas_2d_electron_gas": lambda: ln.Structure(
        [ln.Layer("GaAs", 10, Nd_cm3=3e18), ln.Layer("AlGaAs", 25, x=0.3, Nd_cm3=1e18),
         ln.Layer("AlGaAs", 15, x=0.3), ln.Layer("GaAs", 400)],
        substrate=ln.Substrate("SIGaAs"), boundary=ln.Schottky(0.75), fully_ionized=True,
        bound_states=ln.BoundStates(40, 95, mesh_nm=0.1, feedback=True)),
    "gaas_algaas_superlattice": lambda: ln.Structure(
        [ln.Layer("GaAs", 20, Nd_cm3=1e17), ln.Layer("AlGaAs", 20, x=0.3),
         ln.Repeat(10, [ln.Layer("GaAs", 5, Nd_cm3=1e18), ln.Layer("AlGaAs", 3, x=0.3)]),
         ln.Layer("AlGaAs", 17, x=0.3), ln.Layer("GaAs", 300, Nd_cm3=1e17)],
        substrate=ln.Substrate("GaAs", Nd_cm3=1e17), boundary=ln.Ohmic(),
        bound_states=ln.BoundStates(30, 127, mesh_nm=0.1)),
    "algan_gan_hemt": lambda: ln.Structure(
        [ln.Layer("AlGaN", 25, x=0.3), ln.Layer("GaN", 300, Nd_cm3=1e16)],
        substrate=ln.Substrate("GaN", Nd_cm3=1e16), boundary=ln.Schottky(1.0), fully_ionized=True,
        bound_states=ln.BoundStates(15, 60, mesh_nm=0.1, feedback=True)),
    "gaas_quantum_well": lambda: ln.Structure(
        [ln.Layer("GaAs", 10, Nd_cm3=2e18), ln.Layer("AlGaAs", 20, x=0.3),
         ln.Layer("AlGaAs", 10, x=0.3, Nd_cm3=2e18), ln.Layer("AlGaAs", 10, x=0.3), ln.Layer("GaAs", 10), ln.Layer("AlGaAs", 50, x=0.3),
         ln.Layer("GaAs", 300, Na_cm3=1e15)],
        substrate=ln.Substrate("GaAs", Na_cm3=1e15), boundary=ln.Schottky(0.75),
        bound_states=ln.BoundStates(40, 80, mesh_nm=0.1)),
}


def same_results(a, b):
    return a.keys() == b.keys() and all(
        np.array_equal(a.output[k], b.output[k], equal_nan=True)
        if isinstance(a.output[k], np.ndarray) else a.output[k] == b.output[k]
        for k in a.keys())


def test_every_delivered_example_is_built_in_code():
    assert sorted(EXAMPLES) == sorted(IN_CODE)


@pytest.mark.parametrize("name", sorted(IN_CODE))
def test_a_stack_built_in_code_is_the_document_opened(name):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        opened = ln.open(EXAMPLES[name])
    built = IN_CODE[name]()
    assert built == opened
    assert built.layers == opened.layers and built.options == opened.options
    assert built.boundary == opened.boundary and built.substrate == opened.substrate
    if not opened.cv_enabled:
        assert same_results(built.solve(), opened.run())


@pytest.mark.parametrize("name", sorted(IN_CODE))
def test_the_text_a_cluster_task_carries_opens_to_the_same_input(name):
    for structure in (ln.open(EXAMPLES[name]), IN_CODE[name]()):
        text = structure._document.text
        again = ln._core.document_from_text(text, materials_path=structure.materials)
        assert again.input(enable_cv=False) == structure.input
        assert again.text == text


def test_the_mos_document_sweeps_with_its_own_settings():
    mos = ln.open(EXAMPLES["mos_capacitor"])
    assert mos.cv_enabled
    settings = mos.cv_settings
    assert (settings["v_start"], settings["v_stop"], settings["contact_type"]) == (
        1.0, -2.0, "hf_mos_mis")
    cv = mos.run()
    assert cv.settings["contact_type"] == "hf_mos_mis" and cv.settings["v_step"] == -0.05
    assert cv.V[0] == -2.0 and cv.V[-1] == 1.0 and len(cv.V) == 61
    # Built in code, the same stack sweeps alike once given the same settings.
    in_code = IN_CODE["mos_capacitor"]().cv_sweep(
        v_start=1.0, v_stop=-2.0, v_step=0.05, contact_type="hf_mos_mis",
        schottky_barrier_eV=3.2)
    assert np.array_equal(in_code.V, cv.V)
    assert in_code.C_Fpcm2 == pytest.approx(cv.C_Fpcm2, rel=1e-6, nan_ok=True)


def test_saved_and_opened_again_it_is_the_same(scratch):
    for name, build in sorted(IN_CODE.items()):
        built = build()
        path = scratch / f"{name}.pjson"
        built.save(path)
        again = ln.open(path)
        assert again == built, name
        assert again.rows == built.rows and again.form == built.form
        stored = json.loads(path.read_text(encoding="utf-8"))
        assert stored["format"] == "laminode-ui-structure" and stored["version"] == 1
        assert stored["ui"]["table"]["rows"] == built.rows


def test_a_mesh_the_window_does_not_offer_warns_on_save(scratch):
    fine = ln.Structure([ln.Layer("GaAs", 100, Nd_cm3=1e17)], boundary=ln.Schottky(0.8),
                        mesh_nm=0.3)
    assert fine.mesh_nm == 0.3 and len(fine.solve().x_nm) == 334
    with pytest.warns(UserWarning, match="mesh_nm 0.3 is not a mesh spacing the window offers"):
        fine.save(scratch / "fine.pjson")
    assert ln.open(scratch / "fine.pjson").mesh_nm == 0.5
    assert ln.open(scratch / "fine.pjson", mesh_nm=0.3) == fine


def write_document(path, rows, form):
    path.write_text(json.dumps({"format": "laminode-ui-structure", "version": 1,
                                "ui": {"table": {"rows": rows}, "form": form}}),
                    encoding="utf-8")
    return path


def test_settings_the_window_would_not_show_warn_with_its_box(scratch):
    path = write_document(scratch / "odd.pjson", [["GaAs", "100", "", "", "1e17"]],
                          {"carrierBox": "no photons", "meshDxCombo": "0.3 nm"})
    with pytest.warns(UserWarning) as caught:
        s = ln.open(path)
    assert caught[0].filename == __file__
    assert [str(w.message) for w in caught] == [
        "Unrecognised settings in file: This structure was saved with settings this version "
        "does not recognise, so the defaults were used instead:\n\n"
        "  Carrier calculations: “no photons”\n  Mesh spacing: “0.3 nm”\n\n"
        "Check these before trusting the result."]
    assert s.form["carrierBox"] == "default" and s.mesh_nm == 0.5


@pytest.mark.parametrize("content, message", [
    ("{ not json", r"^\S*bad.pjson: parse error at line 1, column 4: "),
    ('{"format": "laminode-ui-structure", "ver', r"^\S*bad.pjson: parse error at line 1, "),
    ("", r"^\S*bad.pjson: parse error at line 1, column 1: "),
    ('{"format": "something-else", "version": 1}', "^Not a laminode-ui-structure file$"),
    ('{"format": "laminode-ui-structure", "version": 7, "ui": {}}',
     "^Unsupported structure version: 7$"),
    ("[1, 2]", "^Invalid structure file$"),
    ('{"format": "laminode-ui-structure", "version": 1, "ui": {"table": {"rows": 5}}}',
     "^ui.table.rows must be a list$"),
])
def test_files_that_are_no_structure_documents(scratch, content, message):
    path = scratch / "bad.pjson"
    path.write_text(content, encoding="utf-8")
    with pytest.raises(ValueError, match=message):
        ln.open(path)


def test_file_errors(scratch):
    with pytest.raises(FileNotFoundError, match="absent.pjson"):
        ln.open(scratch / "absent.pjson")
    with pytest.raises(OSError):
        ln.open(scratch)
    with pytest.raises(TypeError, match="path must be a path"):
        ln.open(42)


def test_a_table_the_window_refuses_is_refused_on_opening(scratch):
    path = write_document(scratch / "refused.pjson",
                          [["GaAs", "thick"], ["substrate: GaAs", "", "", "", "1e17"]], {})
    with pytest.raises(ValueError, match=r"^Row 1: Thickness \(nm\) must be a number \(got 'thick'\)\.$"):
        ln.open(path)
    unknown = write_document(scratch / "unknown.pjson", [["Kryptonite", "10"]], {})
    with pytest.raises(KeyError, match="Material 'Kryptonite' not recognised"):
        ln.open(unknown)
