#!/usr/bin/env python3
"""Every query file run under low memory ceilings: the answers differ (many
statements fail with the ceiling's error), but each file runs to its end.
An allocation refused inside a step must be answered as an error wherever
it is made, never end the process. Usage: low_ceiling.py QUERY_RUNNER DIR
[CEILING]: with CEILING (bytes), that ceiling alone, so that the suite runs
the ceilings side by side."""
import concurrent.futures
import os
import pathlib
import subprocess
import sys

CEILINGS = [256 << 10, 1 << 20, 4 << 20]


def run(runner, ceiling, path):
    env = dict(os.environ, MARQUEE_QUERY_MEMORY_LIMIT=str(ceiling))
    p = subprocess.run([runner, str(path)], env=env, capture_output=True, text=True, errors="replace", timeout=300)
    # 0: every answer as written; 1: some differ. Anything else (a signal, a
    # terminate) is the fault this looks for.
    if p.returncode in (0, 1) and "terminate called" not in p.stderr:
        return None
    return f"{path} at {ceiling} bytes: exit {p.returncode}\n{p.stderr[-2000:]}"


def main():
    runner, folder = sys.argv[1], pathlib.Path(sys.argv[2])
    ceilings = [int(sys.argv[3])] if len(sys.argv) > 3 else CEILINGS
    files = sorted(folder.rglob("*.test"))
    if not files:
        sys.exit(f"no query files under {folder}")
    jobs = [(c, f) for c in ceilings for f in files]
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        faults = [r for r in pool.map(lambda j: run(runner, *j), jobs) if r]
    for f in faults:
        print(f)
    print(f"{len(jobs) - len(faults)} passed, {len(faults)} failed")
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
