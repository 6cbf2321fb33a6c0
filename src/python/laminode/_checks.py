"""Argument checks that name the argument, and the texts the structure table reads."""

import decimal
import numbers
import os


def number(value, name):
    """`value` as a float; TypeError naming `name` for anything that is not a real number."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    return float(value)


def optional_number(value, name):
    return None if value is None else number(value, name)


def text(value, name):
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a str, not {type(value).__name__}")
    return value


def flag(value, name):
    if not isinstance(value, bool):
        raise TypeError(f"{name} must be True or False, not {type(value).__name__}")
    return value


def count(value, name):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    return int(value)


def threads(value, most):
    """A worker-thread count of at most `most`, or None for one per processor; checked here
    so that a bad count is refused before anything runs."""
    if value is None:
        return None
    value = count(value, "threads")
    if not 1 <= value <= most:
        raise ValueError(f"threads must be between 1 and {most}, or None for one per "
                         f"processor (got {value})")
    return value


def positive(value, name, unit):
    value = number(value, name)
    if not value > 0.0 or value == float("inf"):
        raise ValueError(f"{name} must be a positive number of {unit} (got {value!r})")
    return value


def one_of(value, name, choices):
    text(value, name)
    if value not in choices:
        listed = ", ".join(repr(c) for c in choices)
        raise ValueError(f"{name} must be one of {listed} (got {value!r})")
    return value


def callable_or_none(value, name):
    if value is not None and not callable(value):
        raise TypeError(f"{name} must be callable or None, not {type(value).__name__}")
    return value


def path(value, name):
    """An absolute path text: a relative one is taken from the working folder, as Python does."""
    if not isinstance(value, (str, os.PathLike)):
        raise TypeError(f"{name} must be a path (str or os.PathLike), not {type(value).__name__}")
    return os.path.abspath(os.fsdecode(os.fspath(value)))


def cell(value):
    """A number as the table cell a user would type for it, exact to the last bit: Python's
    shortest round-trip form, which the table reads back to the same float."""
    return "" if value is None else repr(float(value))


def percent_cell(fraction):
    """A mole fraction as the composition cell's percentage, shifted in decimal so that the
    table's division by 100 meets the fraction a user would type as a percentage."""
    if fraction is None:
        return ""
    shifted = decimal.Decimal(repr(float(fraction))).scaleb(2)
    if not shifted.is_finite():
        return repr(float(fraction))
    shifted = shifted.normalize()
    return format(shifted, "f") if -20 <= shifted.adjusted() <= 20 else str(shifted)
