"""Design maps: several knobs of a structure set together, on a grid of every combination or
over a list of points, one solve per point, one table of rows in point order."""

import numbers

import numpy as np

from . import _checks
from . import _core


class MapResult:
    """A design map: one row per point, in point order.

    ``columns`` holds its table as arrays by name: one per knob (``"L1_Nd_cm3"``,
    ``"L2_thickness_nm"``, ``"temperature_K"``; an alloy fraction in percent), one per figure
    of merit (``nsheet_cm2``, ``peak_field_Vpcm``, ...; NaN where a row has none),
    ``"converged"`` (bool) and ``"failure"`` (the failure text of a point whose solve failed,
    else ""). ``pandas.DataFrame(result.columns)`` makes it a data frame. ``knobs`` describes
    the knobs (layer, parameter, axis label), ``warnings`` holds what a user should know about
    them, and ``save_csv(path)`` writes the table as ``laminode-run map`` does.
    """

    def __init__(self, knobs, warnings, rows):
        self.knobs = knobs
        self.warnings = list(warnings)
        self._rows = rows
        figures = {}
        for _, foms, _, _ in rows:
            for key, value in foms.items():
                if isinstance(value, numbers.Real) and not isinstance(value, bool):
                    figures.setdefault(key, None)
        columns = {}
        for k, knob in enumerate(knobs):
            columns[knob["column"]] = np.array([row[0][k] for row in rows], dtype=float)
        for key in figures:
            columns[key] = np.array([_number(row[1].get(key)) for row in rows], dtype=float)
        columns["converged"] = np.array([row[2] for row in rows], dtype=bool)
        columns["failure"] = np.array([row[3] for row in rows], dtype=object)
        self.columns = columns

    @property
    def failed(self):
        """The positions of the points whose solve failed."""
        return [i for i, row in enumerate(self._rows) if row[3]]

    def save_csv(self, path):
        """Writes the table as CSV (a column per knob and figure, "converged", "failure"),
        replacing the file whole; OSError naming the path when it cannot be written."""
        _core.write_map_csv(_checks.path(path, "path"), self.knobs, self._rows)

    def __getitem__(self, column):
        return self.columns[column]

    def __len__(self):
        return len(self._rows)

    def __repr__(self):
        names = ", ".join(knob["column"] for knob in self.knobs)
        return f"<laminode.MapResult of {len(self)} points over {names}>"


def _number(value):
    if isinstance(value, numbers.Real) and not isinstance(value, bool):
        return float(value)
    return np.nan


def _knob(key, where):
    if (not isinstance(key, tuple) or len(key) != 2 or isinstance(key[0], bool)
            or not isinstance(key[0], numbers.Integral) or not isinstance(key[1], str)):
        raise TypeError(f"{where} must be a (layer, parameter) tuple such as (1, 'doping'), "
                        f"not {key!r}")
    return (int(key[0]), key[1])


def _values(values, where):
    try:
        array = np.asarray(values, dtype=float)
    except (TypeError, ValueError):
        raise TypeError(f"{where} must be a sequence of numbers") from None
    return array


def request(grid, knobs, points):
    """The map asked for: (knobs, axes, None) for a grid, (knobs, None, points) for a list of
    points; TypeError or ValueError naming the argument for a malformed one."""
    if (grid is None) == (knobs is None):
        raise TypeError("give either grid (a mapping of (layer, parameter) to values) or knobs "
                        "and points")
    if grid is not None:
        if points is not None:
            raise TypeError("points go with knobs, not with grid")
        if not hasattr(grid, "items"):
            raise TypeError(f"grid must be a mapping of (layer, parameter) to values, not "
                            f"{type(grid).__name__}")
        keys, axes = [], []
        for key, values in grid.items():
            keys.append(_knob(key, "a key of grid"))
            array = _values(values, f"grid[{key!r}]")
            if array.ndim != 1:
                raise ValueError(f"grid[{key!r}] must be one-dimensional (got shape "
                                 f"{array.shape})")
            axes.append(array.tolist())
        return keys, axes, None
    if isinstance(knobs, (str, bytes)) or not hasattr(knobs, "__iter__"):
        raise TypeError(f"knobs must be a list of (layer, parameter) tuples, not "
                        f"{type(knobs).__name__}")
    keys = [_knob(key, "each of knobs") for key in knobs]
    if points is None:
        raise TypeError("knobs need points: one row of values per point")
    array = _values(points, "points")
    if array.size == 0:
        array = array.reshape(0, len(keys))
    if array.ndim != 2 or array.shape[1] != len(keys):
        raise ValueError(f"points must hold one row of {len(keys)} values per point (got shape "
                         f"{array.shape})")
    return keys, None, array.tolist()


def run_map(structure, grid, knobs, points, dx_nm, threads, progress):
    """The map of ``Structure.map`` (which documents it) on this machine's threads."""
    keys, axes, rows = request(grid, knobs, points)
    dx_nm = structure.mesh_nm if dx_nm is None else _checks.positive(dx_nm, "dx_nm", "nanometres")
    threads = _checks.threads(threads, _core.MAX_WORKER_THREADS)
    _checks.callable_or_none(progress, "progress")
    done = _core.design_map(structure.input, keys, axes=axes, points=rows,
                            materials_path=structure.materials, dx_nm=dx_nm, threads=threads,
                            progress=progress)
    return MapResult(done["knobs"], done["warnings"], done["rows"])


def dask_map(client, structure, grid=None, *, knobs=None, points=None, dx_nm=None,
             points_per_task=None, progress=None):
    """The design map of ``Structure.map`` (same knobs, grid or points, and ``MapResult``)
    with its points spread over a Dask cluster: ``client`` is a ``dask.distributed.Client``
    of the user's cluster (``Client("tcp://scheduler:8786")``, a ``LocalCluster``, an SSH or
    batch-scheduler cluster). The workers need the ``laminode`` package on their Python path;
    the structure (as its document's text) and the materials file's contents travel with the
    tasks, so the workers need neither file.

    The request is checked here before any task is sent (the errors of ``Structure.map``).
    Each task solves ``points_per_task`` points one after the other (default: about four
    tasks per worker thread); a point whose solve fails keeps its row with the failure text.
    A worker lost during the run has its tasks run again by Dask, and the rows come back once
    each, in point order. ``progress(done, total)`` is called as tasks finish; Ctrl-C cancels
    the tasks still to run and raises KeyboardInterrupt.
    """
    import distributed

    if not isinstance(client, distributed.Client):
        raise TypeError(f"client must be a dask.distributed.Client, not {type(client).__name__}")
    keys, axes, rows = request(grid, knobs, points)
    dx_nm = structure.mesh_nm if dx_nm is None else _checks.positive(dx_nm, "dx_nm", "nanometres")
    _checks.callable_or_none(progress, "progress")
    if points_per_task is not None:
        points_per_task = _checks.count(points_per_task, "points_per_task")
        if points_per_task < 1:
            raise ValueError(f"points_per_task must be at least 1 (got {points_per_task})")
    checked = _core.design_map(structure.input, keys, axes=axes, points=rows,
                               materials_path=structure.materials, dx_nm=dx_nm, threads=1,
                               progress=None, check_only=True)
    if axes is not None:
        rows = _core.grid_points(axes, max_points=_core.MAX_MAP_POINTS)
    if points_per_task is None:
        workers = sum(client.nthreads().values()) or 1
        points_per_task = max(1, -(-len(rows) // (4 * workers)))
    document = structure._document.text
    with open(structure.materials, "rb") as f:
        materials = f.read()
    futures = [client.submit(_solve_on_worker, document, materials, keys,
                             rows[start:start + points_per_task], dx_nm, pure=False)
               for start in range(0, len(rows), points_per_task)]
    position = {future.key: i for i, future in enumerate(futures)}
    parts = [None] * len(futures)
    try:
        done = 0
        # Each task's rows are fetched once, as it finishes; a task Dask ran again after
        # losing its worker is still one task here.
        for future, part in distributed.as_completed(futures, with_results=True):
            parts[position[future.key]] = part
            done += len(part)
            if progress is not None:
                progress(done, len(rows))
    finally:
        client.cancel(futures)
    return MapResult(checked["knobs"], checked["warnings"], [row for part in parts for row in part])


# What a worker process has opened: the document and materials of a map by their digest, the
# latest few kept, so that a long-lived worker serving many studies does not grow without end.
_opened_on_worker = {}
_OPENED_KEPT = 8


def _solve_on_worker(document, materials, knobs, points, dx_nm):
    """One task of a Dask map: its points solved one after the other, as rows."""
    import hashlib
    import os
    import tempfile
    import warnings

    digest = hashlib.sha256(document.encode("utf-8") + b"\0" + materials).hexdigest()
    opened = _opened_on_worker.get(digest)
    if opened is None:
        try:
            import distributed
            folder = distributed.get_worker().local_directory
        except (ImportError, ValueError):
            folder = tempfile.gettempdir()
        path = os.path.join(folder, f"laminode-materials-{digest[:20]}.json")
        if not os.path.exists(path):
            # Whole or not at all, for the tasks of other threads of this worker.
            handle, partial = tempfile.mkstemp(dir=folder, suffix=".partial")
            with os.fdopen(handle, "wb") as f:
                f.write(materials)
            os.replace(partial, path)
        with warnings.catch_warnings():
            # The notices were shown where the structure was built.
            warnings.simplefilter("ignore")
            handle = _core.document_from_text(document, materials_path=path)
        if len(_opened_on_worker) >= _OPENED_KEPT:
            del _opened_on_worker[next(iter(_opened_on_worker))]
        opened = _opened_on_worker[digest] = (handle.input(enable_cv=False), path)
    sim, path = opened
    return _core.design_map(sim, knobs, axes=None, points=points, materials_path=path,
                            dx_nm=dx_nm, threads=1, progress=None)["rows"]
