#!/usr/bin/python3
"""Differential test of the BM25 term score against numpy.float32, rounding
to a 32-bit float after every operation, with the C library's logf for the
logarithms. Every row must agree to the bit: a contraction into a fused
multiply-add or a reordered operation shows as a one-ulp difference.
Usage: bm25_oracle.py <bm25_driver>"""
import ctypes
import ctypes.util
import random
import struct
import subprocess
import sys
from fractions import Fraction

import numpy as np

F = np.float32
LIBM = ctypes.CDLL(ctypes.util.find_library("m"))
LIBM.logf.restype = ctypes.c_float
LIBM.logf.argtypes = [ctypes.c_float]


def bits(x):
    return struct.unpack("<I", struct.pack("<f", float(x)))[0]


def from_bits(u):
    return F(struct.unpack("<f", struct.pack("<I", u))[0])


def f32_of_int(v):
    """v rounded once to the nearest float32, ties to even (going through a
    double would round twice)."""
    c = F(float(v)) if v < 2**128 else F(np.inf)
    best = None
    for cand in (np.nextafter(c, F(-np.inf)), c, np.nextafter(c, F(np.inf))):
        if not np.isfinite(cand):
            continue
        d = abs(Fraction(float(cand)) - v)
        key = (d, bits(cand) & 1)
        if best is None or key < best[0]:
            best = (key, cand)
    return best[1]


def logf(x):
    return F(LIBM.logf(float(x)))


def oracle(k1, b, total, count, n, tf, dl):
    with np.errstate(all="ignore"):
        N = f32_of_int(count)
        avg = f32_of_int(total) / N
        nf = f32_of_int(n)
        idf = logf(((N - nf) + F(0.5)) / (nf + F(0.5)))
        if np.isnan(idf):
            return idf, avg
        tfp = logf(f32_of_int(tf)) + F(1)
        num = (idf * (k1 + F(1))) * tfp
        den = ((((f32_of_int(dl) / avg) * b) + (F(1) - b)) * k1) + F(1)
        return num / den, avg


def ordered(x):
    """The float's bits as an integer that orders like the float, so that
    ulps are differences."""
    u = bits(x)
    return -(u & 0x7FFFFFFF) if u & 0x80000000 else u


def rows():
    rng = random.Random(56)
    out = [
        # The worked case: dl equal to the average, idf = ln(9.5 / 1.5).
        (F(1.2), F(0.75), 100, 10, 1, 1, 10),
        # No stored length: the denominator is (1 - b) k1 + 1.
        (F(1.2), F(0.75), 100, 10, 1, 1, 0),
        # A term in every document: negative idf; more documents than N: NaN.
        (F(1.2), F(0.75), 50, 5, 5, 3, 9),
        (F(1.2), F(0.75), 50, 5, 7, 3, 9),
        # Totals past 64 bits.
        (F(1.2), F(0.75), 2**100 + 12345, 2**63 + 7, 3, 2, 2**40),
    ]
    for _ in range(3000):
        count = rng.choice([rng.randint(1, 20), rng.randint(1, 10**6), rng.randint(1, 2**64 - 1)])
        n = rng.choice([0, 1, rng.randint(0, count), count, count + rng.randint(1, 3)])
        n = min(n, 2**64 - 1)
        tf = rng.choice([1, rng.randint(1, 50), rng.randint(1, 2**64 - 1)])
        avg = rng.choice([rng.randint(1, 40), rng.randint(1, 10**5)])
        total = min(count * avg + rng.randint(0, count), 2**128 - 1)
        dl = rng.choice([0, avg, rng.randint(0, 10 * avg), rng.randint(0, 2**64 - 1)])
        k1 = F(rng.choice([1.2, rng.uniform(0, 3)]))
        b = F(rng.choice([0.75, rng.uniform(0, 1)]))
        out.append((k1, b, total, count, n, tf, dl))
    return out


def main():
    table = rows()
    text = "".join("%08x %08x %d %d %d %d %d\n" % (bits(k1), bits(b), total, count, n, tf, dl)
                   for k1, b, total, count, n, tf, dl in table)
    got = subprocess.run([sys.argv[1]], input=text.encode(), capture_output=True, check=True)
    got = got.stdout.decode().split("\n")
    failures = 0
    for i, row in enumerate(table):
        score_bits, avg_bits = (int(x, 16) for x in got[i].split())
        want, want_avg = oracle(*row)
        score, avg = from_bits(score_bits), from_bits(avg_bits)
        ok_avg = bits(avg) == bits(want_avg)
        if np.isnan(want) or np.isnan(score):
            ok = bool(np.isnan(want) and np.isnan(score))
        elif np.isinf(want) or np.isinf(score):
            ok = want == score
        else:
            ok = ordered(score) == ordered(want)
        if not (ok and ok_avg):
            failures += 1
            if failures <= 10:
                print("row %r: got %r (avg %r), want %r (avg %r)" % (row, score, avg, want, want_avg))
    # The worked figures, by hand.
    first = from_bits(int(got[0].split()[0], 16))
    if abs(float(first) - 1.8458) > 5e-5:
        print("worked case: %r, want about 1.8458" % first)
        failures += 1
    no_length = from_bits(int(got[1].split()[0], 16))
    k1, b = F(1.2), F(0.75)
    idf = logf((F(10) - F(1) + F(0.5)) / (F(1) + F(0.5)))
    if bits(no_length) != bits((idf * (k1 + F(1))) / (((F(1) - b) * k1) + F(1))):
        print("no stored length: %r" % no_length)
        failures += 1
    print("%d rows, %d failed" % (len(table), failures))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
