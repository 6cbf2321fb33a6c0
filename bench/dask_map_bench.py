"""The cost per point of a design map spread over a local Dask cluster of worker processes,
against the same map on the module's thread pool with as many threads.

    PYTHONPATH=build/python /usr/bin/python3 bench/dask_map_bench.py [--workers 4] [--repeats 5]

The map is a grid over the Schottky diode of module_python_bench (n-GaAs under a 0.8 eV
barrier, dx 0.5 nm, 2 001 nodes at 1 um): its doping from 1e16 to 1e18 cm^-3 against its
thickness from 0.5 to 1 um, 20 x 20 = 400 points. Each configuration runs once to warm up (worker start-up,
the workers' first opening of the document), then `--repeats` times; the medians of the wall
times are printed, with the per-point overhead of each Dask configuration over the pool. The
cluster's ports are chosen by the system, its dashboard is off, and what its workers write
goes into a temporary folder removed at the end.
"""

import argparse
import logging
import os
import statistics
import tempfile
import time

import dask
import distributed
import numpy as np

import laminode as ln


def diode():
    return ln.Structure([ln.Layer("GaAs", 1000, Nd_cm3=1e17)],
                        substrate=ln.Substrate("GaAs", Nd_cm3=1e17),
                        boundary=ln.Schottky(0.8), mesh_nm=0.5)


GRID = {(0, "doping"): np.logspace(16, 18, 20), (0, "thickness"): np.linspace(500, 1000, 20)}


def median_seconds(run, repeats):
    run()
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    structure = diode()
    points = int(np.prod([len(v) for v in GRID.values()]))
    print(f"load average before: {' '.join(f'{v:.1f}' for v in os.getloadavg())} "
          f"on {os.cpu_count()} processors")
    rows = [("serial (threads=1)", median_seconds(lambda: structure.map(GRID, threads=1),
                                                    args.repeats))]
    pool = median_seconds(lambda: structure.map(GRID, threads=args.workers), args.repeats)
    rows.append((f"thread pool, {args.workers} threads", pool))
    with tempfile.TemporaryDirectory(prefix="laminode-dask-bench-") as folder, \
            dask.config.set({"temporary-directory": folder}), \
            distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1,
                                     processes=True, host="127.0.0.1", scheduler_port=0,
                                     dashboard_address=None, silence_logs=logging.ERROR,
                                     scheduler_kwargs={"dashboard": False,
                                                       "dashboard_address": "127.0.0.1:0"},
                                     local_directory=folder) as cluster, \
            distributed.Client(cluster) as client:
        for per_task in (None, 1):
            label = ("default batches" if per_task is None else f"{per_task} point per task")
            seconds = median_seconds(
                lambda: ln.dask_map(client, structure, GRID, points_per_task=per_task),
                args.repeats)
            rows.append((f"Dask, {args.workers} processes, {label}", seconds))
    print(f"load average after: {' '.join(f'{v:.1f}' for v in os.getloadavg())}")
    print(f"{points} points; medians of {args.repeats} runs")
    print("| case | wall time | per point | overhead per point over the pool |")
    print("|---|---|---|---|")
    for label, seconds in rows:
        overhead = (seconds - pool) / points * 1e3
        print(f"| {label} | {seconds:.3f} s | {seconds / points * 1e3:.2f} ms | "
              f"{overhead:+.2f} ms |")


if __name__ == "__main__":
    main()
