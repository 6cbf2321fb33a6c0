"""Design maps on a Dask cluster of worker processes on this machine: the cluster's table is
the local one, a failing point is a failed row, a worker killed during the run loses no point
and duplicates none, and a bad request sends no task."""

import logging
import os
import pathlib
import signal

import dask
import distributed
import numpy as np
import pytest

import laminode as ln
from conftest import same_table

# The Debian Dask runs on a Tornado that warns of its own deprecated calls, and its servers
# leave a socket to the garbage collector now and then (a ResourceWarning reported as
# unraisable wherever the collection happens to run).
pytestmark = pytest.mark.filterwarnings(
    "ignore:make_current is deprecated:DeprecationWarning",
    "ignore:There is no current event loop:DeprecationWarning",
    "ignore::ResourceWarning",
    "ignore::pytest.PytestUnraisableExceptionWarning")

PACKAGE_PARENT = str(pathlib.Path(ln.__file__).resolve().parents[1])


def hemt(spacer_nm=10.0, Nd_cm3=2e18):
    return ln.Structure(
        [ln.Layer("GaAs", 5, Nd_cm3=1e18), ln.Layer("AlGaAs", 30, x=0.3, Nd_cm3=Nd_cm3),
         ln.Layer("AlGaAs", spacer_nm, x=0.3), ln.Layer("GaAs", 400)],
        substrate=ln.Substrate("SIGaAs"), boundary=ln.Schottky(0.7), mesh_nm=0.5)


@pytest.fixture
def client(scratch, monkeypatch):
    """A client of two single-threaded worker processes whose ports the system chooses, with
    no dashboard, everything they write in this test's folder, closed afterwards."""
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join(
        p for p in (PACKAGE_PARENT, os.environ.get("PYTHONPATH")) if p))
    with dask.config.set({"temporary-directory": str(scratch)}):
        with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                      host="127.0.0.1", scheduler_port=0,
                                      dashboard_address=None, silence_logs=logging.CRITICAL,
                                      # The scheduler's remaining HTTP routes (health,
                                      # metrics) on a port the system chooses too.
                                      scheduler_kwargs={"dashboard": False,
                                                        "dashboard_address": "127.0.0.1:0"},
                                      local_directory=str(scratch / "workers")) as cluster:
            with distributed.Client(cluster) as c:
                yield c


def test_the_cluster_gives_the_local_table_failed_points_included(client):
    grid = {(0, "temperature"): [200.0, 5000.0, 300.0], (2, "thickness"): [2.0, 10.0, 20.0]}
    seen = []
    spread = ln.dask_map(client, hemt(), grid, points_per_task=2,
                         progress=lambda done, total: seen.append((done, total)))
    local = hemt().map(grid)
    same_table(spread, local)
    assert spread.failed == [3, 4, 5]
    assert spread["failure"][4].startswith("ValueError: temperature_K must be between 1 and 2000")
    assert spread.knobs == local.knobs and spread.warnings == local.warnings
    assert seen[-1] == (9, 9) and len(seen) == 5
    points = ln.dask_map(client, hemt(), knobs=[(2, "thickness"), (1, "doping")],
                         points=[[5.0, 1e18], [15.0, 3e18]])
    same_table(points, hemt().map(knobs=[(2, "thickness"), (1, "doping")],
                                  points=[[5.0, 1e18], [15.0, 3e18]]))


def test_ctrl_c_stops_the_cluster_map(client):
    def interrupt(done, total):
        os.kill(os.getpid(), signal.SIGINT)

    with pytest.raises(KeyboardInterrupt):
        ln.dask_map(client, hemt(), {(2, "thickness"): np.linspace(2, 20, 40)},
                    points_per_task=1, progress=interrupt)
    # The client goes on serving the next map.
    again = ln.dask_map(client, hemt(), {(2, "thickness"): [4.0, 8.0]})
    same_table(again, hemt().map({(2, "thickness"): [4.0, 8.0]}))


class KillAtSecondTask(distributed.WorkerPlugin):
    """Kills the first worker process that starts its second task (one kill in the whole
    cluster, claimed through a file), after noting every task start in a log."""

    def __init__(self, folder):
        self.folder = folder
        self.started = 0

    def transition(self, key, start, finish, **kwargs):
        if finish != "executing":
            return
        with open(os.path.join(self.folder, "started.log"), "a", encoding="utf-8") as log:
            log.write(f"{key}\n")
        self.started += 1
        if self.started < 2:
            return
        try:
            os.close(os.open(os.path.join(self.folder, "killed"), os.O_CREAT | os.O_EXCL))
        except FileExistsError:
            return
        os.kill(os.getpid(), signal.SIGKILL)


def test_a_worker_killed_during_the_run_loses_no_point_and_duplicates_none(client, scratch):
    client.register_worker_plugin(KillAtSecondTask(str(scratch)), name="kill-at-second-task")
    grid = {(2, "thickness"): np.linspace(2, 20, 6), (1, "doping"): [1e18, 2e18, 4e18, 8e18]}
    spread = ln.dask_map(client, hemt(), grid, points_per_task=2)
    assert (scratch / "killed").exists()
    started = (scratch / "started.log").read_text(encoding="utf-8").split()
    # Every task started, and the one the kill interrupted started again.
    assert len(set(started)) == 12 and len(started) > 12
    same_table(spread, hemt().map(grid))


def test_a_bad_request_sends_no_task(client):
    def tasks(dask_scheduler):
        return len(dask_scheduler.tasks)

    with pytest.raises(ValueError, match="layer 9 out of range"):
        ln.dask_map(client, hemt(), {(9, "doping"): [1e18]})
    with pytest.raises(ValueError, match="the map has 1000000 points, more than the limit"):
        ln.dask_map(client, hemt(), {(1, "doping"): np.ones(1000),
                                     (2, "thickness"): np.ones(1000)})
    with pytest.raises(ValueError, match=r"points_per_task must be at least 1 \(got 0\)"):
        ln.dask_map(client, hemt(), {(1, "doping"): [1e18]}, points_per_task=0)
    with pytest.raises(TypeError, match="client must be a dask.distributed.Client, not str"):
        ln.dask_map("tcp://127.0.0.1:8786", hemt(), {(1, "doping"): [1e18]})
    assert client.run_on_scheduler(tasks) == 0
