#!/usr/bin/python3
"""Differential test of the vector index distances: every distance kind and
element type on generated vectors (random values, integers near each type's
limits, lengths 1 to 64) against scipy.spatial.distance for the floats and
exact Python integers (with decimal square roots) for the integer types; the
integer and f32 Pearson means and the set Jaccard against a Python reference
of their own rules. F64 and integer rows agree within 1e-12 relative, F32
rows within 1e-5; no row may give a negative distance. Also checks that the
vector hash key differs between two processes while equality holds.
Usage: distance_oracle.py <vector_driver>"""
import math
import random
import struct
import subprocess
import sys
from decimal import Decimal, getcontext

import numpy as np
from scipy.spatial import distance as sd

getcontext().prec = 60
rng = random.Random(0x7EC1)

LIMITS = {"i64": (-2**63, 2**63 - 1), "i32": (-2**31, 2**31 - 1), "i16": (-2**15, 2**15 - 1)}
KINDS = ["chebyshev", "cosine", "euclidean", "hamming", "jaccard", "manhattan", "minkowski", "pearson"]
TYPES = ["f64", "f32", "i64", "i32", "i16"]


def f32(x):
    with np.errstate(over="ignore"):
        return float(np.float32(x))


def f64_bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def f32_bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def element(t, pool):
    """One element; a small pool makes repeats and shared members likely."""
    if t in LIMITS:
        lo, hi = LIMITS[t]
        r = rng.random()
        if pool:
            return rng.choice([lo, hi, lo + 1, hi - 1, -1, 0, 1, 2, 7])
        if r < 0.25:
            return hi - rng.randrange(4)
        if r < 0.5:
            return lo + rng.randrange(4)
        if r < 0.65:
            return rng.randrange(-9, 10)
        return rng.randint(lo, hi)
    if pool:
        x = rng.choice([0.0, -0.0, 1.0, -1.5, 2.0, 3.25, math.nan, 1e300, -1e-300])
    else:
        x = rng.choice([rng.uniform(-1, 1), rng.gauss(0, 1e3), rng.uniform(-1e6, 1e6), float(rng.randrange(-5, 6))])
    return f32(x) if t == "f32" else x


def vec(t, n, pool=False):
    return [element(t, pool) for _ in range(n)]


def encode(t, v):
    if t == "f64":
        body = " ".join("%x" % f64_bits(x) for x in v)
    elif t == "f32":
        body = " ".join("%x" % f32_bits(x) for x in v)
    else:
        body = " ".join(str(x) for x in v)
    return ("%d %s" % (len(v), body)).strip()


# ---- references


def exact_sqrt(n):
    return float(Decimal(n).sqrt())


def ref_int(kind, a, b, p):
    if kind == "euclidean":
        return exact_sqrt(sum((x - y) ** 2 for x, y in zip(a, b)))
    if kind == "manhattan":
        return float(sum(abs(x - y) for x, y in zip(a, b)))
    if kind == "chebyshev":
        return float(max(abs(x - y) for x, y in zip(a, b)))
    if kind == "hamming":
        return float(sum(x != y for x, y in zip(a, b)))
    if kind == "cosine":
        dot = sum(x * y for x, y in zip(a, b))
        aa, bb = sum(x * x for x in a), sum(y * y for y in b)
        if aa == 0 or bb == 0:
            return math.nan
        return float(1 - Decimal(dot) / (Decimal(aa).sqrt() * Decimal(bb).sqrt()))
    raise AssertionError(kind)


def trunc_div(s, n):
    q = abs(s) // n
    return q if s >= 0 else -q


def ref_pearson(t, a, b):
    """Means over each vector's own length by its type's rule, deviations and
    sums in f64 over the pairs up to the shorter length; 1 - r."""
    if t in LIMITS:
        ma, mb = float(trunc_div(sum(a), len(a))), float(trunc_div(sum(b), len(b)))
    elif t == "f32":
        def mean32(v):
            s = np.float32(0)
            for x in v:
                s = np.float32(s + np.float32(x))
            return float(np.float32(s / np.float32(len(v))))
        ma, mb = mean32(a), mean32(b)
    else:
        ma, mb = sum(a) / len(a), sum(b) / len(b)
    sxy = sxx = syy = 0.0
    for x, y in zip(a, b):
        dx, dy = float(x) - ma, float(y) - mb
        sxy += dx * dy
        sxx += dx * dx
        syy += dy * dy
    r = 0.0 if sxx * syy == 0 else sxy / math.sqrt(sxx * syy)
    return 1.0 - r


def ref_jaccard(t, a, b):
    def key(x):
        if t == "f64":
            return f64_bits(x)
        if t == "f32":
            return f32_bits(x)
        return x
    sa, sb = {key(x) for x in a}, {key(x) for x in b}
    union = len(sa | sb)
    return math.nan if union == 0 else 1.0 - len(sa & sb) / union


def ref_scipy(kind, a, b, p):
    u, v = np.array(a, dtype=np.float64), np.array(b, dtype=np.float64)
    if kind == "euclidean":
        return sd.euclidean(u, v)
    if kind == "manhattan":
        return sd.cityblock(u, v)
    if kind == "chebyshev":
        return sd.chebyshev(u, v)
    if kind == "minkowski":
        return sd.minkowski(u, v, p)
    if kind == "cosine":
        return sd.cosine(u, v)
    if kind == "hamming":
        return sd.hamming(u, v) * len(u)
    if kind == "pearson":
        return sd.correlation(u, v)
    raise AssertionError(kind)


def reference(kind, t, a, b, p):
    if kind == "jaccard":
        return ref_jaccard(t, a, b)
    if kind == "pearson" and (t != "f64" or len(a) != len(b) or len(set(a)) < 2 or len(set(b)) < 2):
        return ref_pearson(t, a, b)
    if kind == "minkowski":
        n = min(len(a), len(b))
        return ref_scipy(kind, [float(x) for x in a[:n]], [float(x) for x in b[:n]], p)
    if t in LIMITS:
        if t == "i16" and kind in ("chebyshev", "manhattan"):
            n = min(len(a), len(b))
            a, b = a[:n], b[:n]
        return ref_int(kind, a, b, p)
    return ref_scipy(kind, a, b, p)


# ---- rows


def rows():
    out = []
    for kind in KINDS:
        for t in TYPES:
            for i in range(48):
                n = rng.randint(1, 64)
                pool = kind in ("hamming", "jaccard") and i % 2 == 0
                a = vec(t, n, pool)
                if kind == "pearson" and t == "f64" and i % 2:
                    n = max(n, 2)
                    a = vec(t, n)
                b = vec(t, n, pool)
                if i % 8 == 7:
                    b = list(a)
                # The kinds that pair up to the shorter length, by their own
                # rules, also meet unequal lengths.
                if i % 6 == 5 and (kind in ("jaccard", "minkowski", "pearson") or
                                   (t == "i16" and kind in ("chebyshev", "manhattan"))):
                    b = vec(t, rng.randint(1, 64), pool)
                if any(isinstance(x, float) and (math.isnan(x) or math.isinf(x)) for x in a + b) and \
                        kind not in ("hamming", "jaccard"):
                    continue
                p = rng.choice([1.0, 1.5, 2.0, 3.0, 0.5, 4.25]) if kind == "minkowski" else 0.0
                out.append((kind, t, a, b, p))
    return out


# Exact results at the integer limits, to f64 rounding.
EXACT = [
    ("euclidean", "i64", [2**63 - 1], [-2**63], float(2**64 - 1)),
    ("manhattan", "i64", [2**63 - 1], [-2**63], float(2**64 - 1)),
    ("euclidean", "i64", [2**63 - 1, -2**63], [-2**63, 2**63 - 1], exact_sqrt(2 * (2**64 - 1) ** 2)),
    ("manhattan", "i64", [2**63 - 1, -2**63], [-2**63, 2**63 - 1], float(2 * (2**64 - 1))),
    ("chebyshev", "i64", [2**63 - 1], [-2**63], float(2**64 - 1)),
    ("euclidean", "i32", [2**31 - 1] * 64, [-2**31] * 64, exact_sqrt(64 * (2**32 - 1) ** 2)),
    ("manhattan", "i32", [2**31 - 1] * 64, [-2**31] * 64, float(64 * (2**32 - 1))),
    ("manhattan", "i16", [32767], [-32768], 65535.0),
    # Lengths outside the rules read nothing past either vector (the driver
    # also runs under the address sanitizer).
    ("cosine", "f32", [1.0] * 19, [1.0, 2.0], math.nan),
    ("cosine", "i64", [1, 2], [1] * 19, math.nan),
    ("hamming", "f64", [1.0] * 19, [1.0], math.nan),
    ("hamming", "i16", [1], [1] * 19, math.nan),
    ("euclidean", "i16", [1] * 19, [2], math.nan),
    ("euclidean", "i32", [1], [1] * 19, math.inf),
    ("pearson", "f64", [], [1.0] * 9, math.nan),
    ("pearson", "i32", [1] * 9, [], math.nan),
]


def run(driver, lines):
    r = subprocess.run([driver], input="".join(l + "\n" for l in lines), capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit("driver failed (%d): %s" % (r.returncode, r.stderr))
    return r.stdout.split("\n")


def from_hex(h):
    return struct.unpack("<d", struct.pack("<Q", int(h, 16)))[0]


def close(got, want, tol, bounded):
    if math.isnan(want) or math.isnan(got):
        return math.isnan(want) and math.isnan(got)
    if math.isinf(want) or math.isinf(got):
        return got == want
    # Cosine and Pearson lie in [0, 2]: their error is relative to that scale.
    scale = max(1.0, abs(want)) if bounded else abs(want)
    return abs(got - want) <= tol * scale


def main():
    driver = sys.argv[1]
    table = rows()
    lines = ["calc %s %x %s %s %s" % (k, f64_bits(p), t, encode(t, a), encode(t, b)) for k, t, a, b, p in table]
    lines += ["calc %s 0 %s %s %s" % (k, t, encode(t, a), encode(t, b)) for k, t, a, b, _ in EXACT]
    out = run(driver, lines)
    failures = 0
    for i, (k, t, a, b, p) in enumerate(table):
        got = from_hex(out[i])
        want = reference(k, t, a, b, p)
        tol = 1e-5 if t == "f32" else 1e-12
        ok = close(got, want, tol, k in ("cosine", "pearson"))
        if ok and got < 0:
            ok = False
        if not ok:
            failures += 1
            if failures <= 20:
                print("MISMATCH %s %s p=%r a=%r b=%r got %r want %r" % (k, t, p, a, b, got, want))
    for j, (k, t, a, b, want) in enumerate(EXACT):
        got = from_hex(out[len(table) + j])
        if not (got == want or math.isnan(got) and math.isnan(want)):
            failures += 1
            print("MISMATCH %s %s %r %r got %r want exactly %r" % (k, t, a, b, got, want))

    # The hash key is drawn per process: the same vector hashes differently
    # in a second process, while equal vectors stay equal in each.
    h1, h2 = run(driver, ["hash"])[0].split(), run(driver, ["hash"])[0].split()
    if h1[0] != h1[1] or h2[0] != h2[1] or h1[2] != "1" or h2[2] != "1":
        failures += 1
        print("HASH within a process: %r %r" % (h1, h2))
    if h1[0] == h2[0]:
        failures += 1
        print("HASH key repeated across processes: %r %r" % (h1, h2))

    kinds = {(k, t) for k, t, *_ in table}
    print("%d rows over %d kind and type pairs, %d failures" % (len(table) + len(EXACT), len(kinds), failures))
    sys.exit(1 if failures else 0)


main()
