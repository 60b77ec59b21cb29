#!/usr/bin/python3
"""Writes engine/sql/testdata/number_cmp.txt: pairs of numbers of any two
representations with their exact order, computed with fractions.Fraction.

Line format: <a> <b> <order>, order -1, 0 or 1; a number is i:<int>,
f:<16 hex digits of the binary64 bits> or d:<decimal text>. A float and a
decimal are equal when the decimal's nearest float is that float (so 0.1
equals 0.1dec); otherwise every pair is ordered by its exact values."""
import random
import struct
import sys
from decimal import Decimal, getcontext
from fractions import Fraction

getcontext().prec = 60
rng = random.Random(20261215)
I64 = (-(2**63), 2**63 - 1)


def fbits(x):
    return "f:%016x" % struct.unpack("<Q", struct.pack("<d", x))[0]


def exact(tok):
    kind, text = tok.split(":", 1)
    if kind == "i":
        return Fraction(int(text))
    if kind == "d":
        return Fraction(Decimal(text))
    return Fraction(struct.unpack("<d", struct.pack("<Q", int(text, 16)))[0])


def dec_text(fr):
    # Fraction with a terminating expansion of at most 28 fractional digits.
    d = Decimal(fr.numerator) / Decimal(fr.denominator)
    return format(d, "f")


def ints():
    base = [0, 1, -1, 2**53, 2**53 + 1, -(2**53) - 1, 2**62, I64[0], I64[1], 10**18, -(10**18)]
    for _ in range(60):
        base.append(rng.randint(*I64))
        base.append(rng.randint(-10**6, 10**6))
    return base


def floats():
    base = [0.0, -0.0, 0.5, -0.5, 1.0, 1.5, -1.5, 2.0**53, 2.0**63, -(2.0**63), 2.0**64, 1e20, 1e300, -1e300,
            9007199254740992.0, 0.1, 123.456, -7.25, 5e-324]
    for _ in range(60):
        base.append(rng.uniform(-1e6, 1e6))
        base.append(float(rng.randint(-2**62, 2**62)))
        base.append(rng.randint(-1000, 1000) + rng.randint(0, 1023) / 1024.0)
    return base


def decimals():
    base = ["0", "-0", "1", "1.0", "1.00", "-1.25", "0.1", "79228162514264337593543950335",
            "-79228162514264337593543950335", "0.0000000000000000000000000001", "9223372036854775807",
            "9223372036854775808", "-9223372036854775809", "100000000000000000000", "1.5", "2.99"]
    for _ in range(60):
        scale = rng.randint(0, 12)
        m = rng.randint(-10**15, 10**15)
        base.append(dec_text(Fraction(m, 10**scale)))
    return base


def main():
    toks = ["i:%d" % i for i in ints()] + [fbits(f) for f in floats()] + ["d:" + d for d in decimals()]
    lines = []
    for _ in range(4000):
        a, b = rng.choice(toks), rng.choice(toks)
        fa, fb = exact(a), exact(b)
        order = (fa > fb) - (fa < fb)
        if {a[0], b[0]} == {"f", "d"}:
            d = a if a[0] == "d" else b
            f = b if d is a else a
            if float(Decimal(d[2:])) == float(exact(f)):
                order = 0
        lines.append("%s %s %d" % (a, b, order))
    # Decimals just beside a float, and exact dyadic equalities.
    for _ in range(200):
        f = rng.uniform(-1e6, 1e6)
        fr = Fraction(f) + Fraction(rng.choice([-1, 1]), 10 ** rng.randint(8, 27))
        d = format(Decimal(fr.numerator) / Decimal(fr.denominator), "f")
        if len(d.replace("-", "").replace(".", "")) > 28 or "." in d and len(d.split(".")[1]) > 28:
            d = str(round(Decimal(d), 28 - len(str(int(abs(f))))))
        order = 0 if float(Decimal(d)) == f else (Fraction(f) > Fraction(Decimal(d))) - (Fraction(f) < Fraction(Decimal(d)))
        lines.append("%s d:%s %d" % (fbits(f), d, order))
    for _ in range(200):
        fr = Fraction(rng.randint(-10**6, 10**6), 2 ** rng.randint(0, 10))
        f = float(fr)
        lines.append("%s d:%s 0" % (fbits(f), dec_text(fr)))
        lines.append("d:%s %s 0" % (dec_text(fr), fbits(f)))
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
