"""The materials file: which one is read, its names, and one record's parameters."""

from . import _checks, _core

__all__ = ["Material", "materials", "material", "materials_path", "example_structures"]


def materials_path():
    """The materials file a run reads when none is named: in an installed program the
    per-user copy when there is one, else the factory copy beside the application; in a
    build tree the delivered file."""
    return _core.default_materials_path()


def _file(materials):
    return materials_path() if materials is None else _checks.path(materials, "materials")


def materials(materials=None):
    """The names of the materials file, in file order."""
    return _core.material_names(_file(materials))


class Material:
    """One material record: ``name``, ``family``, ``comment``, whether it ``is_alloy`` or
    ``is_insulator``, and its ``parameters`` at the composition asked for, by canonical key
    (``Eg_eV``, ``dec_eV``, ``eps_r``, ``me``, ``mh``, ``mu_e``, ``ND_cm3``, ...)."""

    def __init__(self, record, x):
        self.name = record["name"]
        self.family = record["family"]
        self.comment = record["comment"]
        self.is_alloy = record["is_alloy"]
        self.is_insulator = record["is_insulator"]
        self.x = x
        self.parameters = record["parameters"]

    def __getitem__(self, key):
        return self.parameters[key]

    def __repr__(self):
        at = "" if self.x is None or not self.is_alloy else f" at x={self.x!r}"
        return f"<laminode.Material {self.name}{at}>"


def material(name, x=None, *, materials=None):
    """The record of ``name`` (spelled as the structure table accepts it) with its
    parameters at mole fraction ``x``, which an alloy needs and a binary ignores.

    KeyError for a name the file does not hold, ValueError for an alloy without ``x`` or an
    ``x`` outside [0, 1].
    """
    _checks.text(name, "name")
    if x is not None:
        x = _checks.number(x, "x")
        if not 0.0 <= x <= 1.0:
            raise ValueError(f"x must be a mole fraction in [0, 1] (got {x!r})")
    return Material(_core.material_record(_file(materials), name, x), x)


def example_structures():
    """The delivered example structure documents, as paths by file name without extension."""
    import pathlib

    folder = pathlib.Path(_core.examples_folder())
    return {p.stem: str(p) for p in sorted(folder.glob("*/*.pjson"))}
