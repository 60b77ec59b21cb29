#!/usr/bin/python3
"""Differential test of the nearest-neighbour conditions: random vectors
(with repeated ones, so that distances tie) in a table without a vector
index and in M-tree tables of capacity 4 (deep trees), queried with k from
1 to 20 by Euclidean, Manhattan and Cosine distance; each answer must hold
min(k, n) distinct records whose distances agree with a numpy brute force
within 1e-9 relative, and must be the k nearest: the sorted distances equal
numpy's k smallest (records tied at the boundary may stand for each other).
Usage: knn_oracle.py <query_lines_driver>"""
import json
import random
import re
import subprocess
import sys
import tempfile

import numpy as np

rng = random.Random(0x4B4E4E)
DIM = 5
N = 160
DISTANCES = ["EUCLIDEAN", "MANHATTAN", "COSINE"]


def numbers(v):
    return "[" + ", ".join(repr(x) for x in v) + "]"


def reference(dist, xs, q):
    if dist == "EUCLIDEAN":
        return np.sqrt(((xs - q) ** 2).sum(axis=1))
    if dist == "MANHATTAN":
        return np.abs(xs - q).sum(axis=1)
    return 1.0 - (xs @ q) / (np.linalg.norm(xs, axis=1) * np.linalg.norm(q))


def main():
    driver = sys.argv[1]
    vectors = []
    for i in range(N):
        if i >= 10 and rng.random() < 0.15:
            vectors.append(list(vectors[rng.randrange(len(vectors))]))
        else:
            vectors.append([round(rng.uniform(-1, 1), rng.choice([1, 2, 6])) or 0.5 for _ in range(DIM)])
    xs = np.array(vectors, dtype=np.float64)

    lines = []
    rows = ", ".join("{ id: %d, v: %s }" % (i, numbers(v)) for i, v in enumerate(vectors))
    lines.append("INSERT INTO bf [%s] RETURN NONE" % rows)
    for d in DISTANCES:
        tb = "mt_" + d.lower()
        lines.append("DEFINE INDEX ix ON %s FIELDS v MTREE DIMENSION %d DIST %s CAPACITY 4" % (tb, DIM, d))
        lines.append("INSERT INTO %s [%s] RETURN NONE" % (tb, rows))
    setup = len(lines)

    cases = []
    for k in range(1, 21):
        for d in DISTANCES:
            # Now and then a stored vector itself, found at distance 0.
            q = list(vectors[rng.randrange(N)]) if rng.random() < 0.3 else [rng.uniform(-1, 1) for _ in range(DIM)]
            select = "SELECT VALUE [record::id(id), vector::distance::knn()] FROM %s WHERE v <|%s|> %s"
            cases.append((k, d, q, "brute force"))
            lines.append(select % ("bf", "%d,%s" % (k, d), numbers(q)))
            cases.append((k, d, q, "M-tree"))
            lines.append(select % ("mt_" + d.lower(), str(k), numbers(q)))

    with tempfile.TemporaryDirectory() as tmp:
        out = subprocess.run([driver, tmp + "/db"], input="\n".join(lines) + "\n", capture_output=True, text=True,
                             timeout=600)
    answers = out.stdout.splitlines()
    if out.returncode != 0 or len(answers) != len(lines):
        sys.exit("driver failed (%d lines of %d): %s" % (len(answers), len(lines), out.stderr))
    for line, text in zip(lines[:setup], answers[:setup]):
        if not text.startswith("ok "):
            sys.exit("setup failed: %s\n  %s" % (line[:120], text))

    failures = 0
    for (k, d, q, how), text in zip(cases, answers[setup:]):
        ref = reference(d, xs, np.array(q, dtype=np.float64))
        where = "%s %s k=%d" % (how, d, k)
        if not text.startswith("ok "):
            print("FAIL %s: %s" % (where, text))
            failures += 1
            continue
        got = json.loads(re.sub(r"(?<=[0-9])f\b", "", text[3:]))
        ids = [i for i, _ in got]
        want = min(k, N)
        problems = []
        if len(got) != want or len(set(ids)) != len(ids):
            problems.append("%d records, %d distinct, want %d" % (len(got), len(set(ids)), want))
        for i, dist in got:
            if abs(dist - ref[i]) > 1e-9 * max(1.0, abs(ref[i])):
                problems.append("record %d at %r, numpy %r" % (i, dist, ref[i]))
        nearest = np.sort(ref)[:want]
        mine = np.sort(np.array([ref[i] for i in ids]))
        if len(mine) == len(nearest) and not np.allclose(mine, nearest, rtol=1e-9, atol=1e-12):
            problems.append("distances %s, numpy's nearest %s" % (mine.tolist(), nearest.tolist()))
        if problems:
            print("FAIL %s: %s" % (where, "; ".join(problems)))
            failures += 1
    print("%d cases, %d failed" % (len(cases), failures))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
