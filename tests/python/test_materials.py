"""The materials file through the module, against an independent reading of the JSON file."""

import json

import pytest

import laminode as ln

# The file's short curve keys and the parameter each stands for.
CURVE_KEYS = {
    "eg": "Eg_eV", "dec": "dec_eV", "er": "eps_r", "me": "me", "val": "val", "mh": "mh",
    "mlh": "mlh", "ed": "Ed_eV", "ea": "Ea_eV", "edd": "Edd_eV", "eda": "Eda_eV",
    "emo": "mu_e", "hmo": "mu_h", "tn": "tau_e", "tp": "tau_h", "pol": "pol", "al": "abs_",
}


@pytest.fixture(scope="module")
def delivered():
    with open(ln.materials_path(), encoding="utf-8") as f:
        return json.load(f)["materials"]


def curve_at(segments, x):
    """The first segment that holds x, else the nearer end segment."""
    for s in segments:
        if s["x"][0] - 1e-12 <= x <= s["x"][1] + 1e-12:
            break
    else:
        s = segments[0] if x < segments[0]["x"][0] else segments[-1]
    a0, a1, a2 = s["coeffs"]
    return (a0 + a1 * x) + (a2 * x) * x


def test_names_are_the_files_in_file_order(delivered):
    assert ln.materials() == [m["name"] for m in delivered]
    assert ln.materials(ln.materials_path()) == ln.materials()


def test_binary_records_carry_the_files_parameters(delivered):
    binaries = [m for m in delivered if m["type"] == "binary"]
    assert binaries
    for entry in binaries:
        record = ln.material(entry["name"])
        assert record.name == entry["name"]
        assert not record.is_alloy
        assert record.is_insulator == bool(entry.get("is_insulator", False))
        # GaAs and SIGaAs take their gap from the AlGaAs curve at x = 0, which the file
        # states to the same value.
        assert record.parameters == pytest.approx(entry["params"], rel=1e-12), entry["name"]
        assert ln.material(entry["name"], x=0.7).parameters == record.parameters


@pytest.mark.parametrize("x", [0.0, 0.1, 0.3, 0.45, 0.8, 1.0])
def test_alloy_records_follow_the_files_curves(delivered, x):
    alloys = [m for m in delivered if m["type"] == "ternary"]
    assert alloys
    for entry in alloys:
        record = ln.material(entry["name"], x=x)
        assert record.is_alloy and not record.is_insulator
        # Curves under a key of their own (the piezoelectric constants) keep it.
        expected = {CURVE_KEYS.get(k, k): curve_at(v, x) for k, v in entry["curves"].items()}
        for key, value in expected.items():
            assert record[key] == pytest.approx(value, rel=1e-12, abs=1e-15), (entry["name"], key)
        for key, value in entry["doping"].items():
            assert record[key] == value


def test_names_are_read_as_the_table_reads_them():
    assert ln.material("algaas", x=0.3).name == "AlGaAs"
    assert ln.material(" GaAs ").name == "GaAs"


@pytest.mark.parametrize("call, kind, message", [
    (lambda: ln.material("Unobtainium"), KeyError,
     "Material 'Unobtainium' not recognised.\nTip: check spelling/case."),
    (lambda: ln.material("AlGaAs"), ValueError,
     "Ternary material 'AlGaAs' requires a composition x in [0,1]."),
    (lambda: ln.material("AlGaAs", x=1.5), ValueError,
     "x must be a mole fraction in [0, 1] (got 1.5)"),
    (lambda: ln.material("AlGaAs", x=float("nan")), ValueError,
     "x must be a mole fraction in [0, 1] (got nan)"),
    (lambda: ln.material("AlGaAs", x="0.3"), TypeError, "x must be a number, not str"),
    (lambda: ln.material(3), TypeError, "name must be a str, not int"),
    (lambda: ln.materials(3), TypeError, "materials must be a path"),
    (lambda: ln.material("GaAs", materials=[]), TypeError, "materials must be a path"),
])
def test_bad_arguments_name_themselves(call, kind, message):
    with pytest.raises(kind) as raised:
        call()
    text = raised.value.args[0]
    assert text.startswith(message), text


def test_file_problems_name_the_file(scratch):
    missing = scratch / "none.json"
    with pytest.raises(FileNotFoundError, match="none.json"):
        ln.materials(missing)
    broken = scratch / "broken.json"
    broken.write_text("{ not json", encoding="utf-8")
    with pytest.raises(ValueError, match="broken.json"):
        ln.materials(broken)
    with pytest.raises(OSError):
        ln.materials(scratch)


def test_a_file_of_ones_own_is_read(scratch, delivered):
    own = scratch / "mine.json"
    gaas = next(m for m in delivered if m["name"] == "GaAs")
    mine = dict(gaas, name="MyGaAs", params=dict(gaas["params"], eps_r=13.5))
    own.write_text(json.dumps({"format": "laminode-materials", "materials": [mine]}),
                   encoding="utf-8")
    assert ln.materials(own) == ["MyGaAs"]
    assert ln.material("mygaas", materials=own)["eps_r"] == 13.5
    with pytest.raises(KeyError):
        ln.material("GaAs", materials=own)
