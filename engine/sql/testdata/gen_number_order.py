#!/usr/bin/python3
"""Writes number_order.txt beside this script: pairs of numbers of any two
representations with their order, computed with fractions.Fraction.

Each finite number stands for one exact rational: an integer or a decimal for
its value, a whole float for its exact binary value (Fraction(f)), any other
float for its shortest text (Fraction(repr(f))). Infinities lie beyond every
finite number of their sign, NaNs beyond the infinity of their sign, NaNs of
one sign by their bits (the IEEE total-order key).

Line format: <a> <b> <order>, order -1, 0 or 1; a number is i:<int>,
f:<16 hex digits of the binary64 bits> or d:<decimal text>.

Run: python3 gen_number_order.py > number_order.txt"""
import math
import random
import struct
import sys
from decimal import Decimal
from fractions import Fraction

rng = random.Random(20261215)
I64 = (-(2**63), 2**63 - 1)
DEC_MAX = 2**96 - 1


def bits_of(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def float_of(b):
    return struct.unpack("<d", struct.pack("<Q", b))[0]


def ftok(x):
    return "f:%016x" % bits_of(x)


def itok(i):
    assert I64[0] <= i <= I64[1]
    return "i:%d" % i


def dtok(text):
    d = Decimal(text)
    sign, digits, exp = d.as_tuple()
    mant = int("".join(map(str, digits)) or "0")
    scale = -exp if exp < 0 else 0
    if exp > 0:
        mant *= 10**exp
    if mant > DEC_MAX or scale > 28:
        return None
    return "d:" + text


def dec_text(fr, scale):
    """Fraction fr rounded toward zero to `scale` fractional digits, as text."""
    q = abs(fr) * 10**scale
    m = q.numerator // q.denominator
    s = str(m).rjust(scale + 1, "0")
    body = s[: len(s) - scale] + ("." + s[len(s) - scale:] if scale else "")
    return ("-" if fr < 0 else "") + body


def place(tok):
    kind, text = tok.split(":", 1)
    if kind == "i":
        return (0, Fraction(int(text)))
    if kind == "d":
        return (0, Fraction(Decimal(text)))
    b = int(text, 16)
    f = float_of(b)
    neg = b >> 63
    if math.isnan(f):
        key = b - 2**64 if neg else b
        if neg:
            key ^= 2**63 - 1
        return (-2 if neg else 2, key)
    if math.isinf(f):
        return (-1 if neg else 1, 0)
    return (0, Fraction(f) if f.is_integer() else Fraction(repr(f)))


def order(a, b):
    pa, pb = place(a), place(b)
    return (pa > pb) - (pa < pb)


def nextafter(x, n):
    for _ in range(abs(n)):
        x = math.nextafter(x, math.inf if n > 0 else -math.inf)
    return x


def pool():
    toks = []
    # The 2^53 neighbourhood, where integers stop being floats.
    for s in (1, -1):
        for k in range(-3, 4):
            toks.append(itok(s * (2**53 + k)))
            toks.append(dtok(str(s * (2**53 + k))))
        for n in range(-3, 4):
            toks.append(ftok(nextafter(s * 2.0**53, n)))
        toks.append(dtok(str(s * (2**53 + 1)) + ".5"))
        toks.append(dtok(str(s * (2**53)) + ".0000000000001"))
    # The 1e28 neighbourhood and the ends of the decimal range.
    for s in ("", "-"):
        for t in ("10000000000000000000000000000", "9999999999999999999999999999", "10000000000000000000000000001",
                  "9999999999999999583119736832", "9999999999999999583119736833", "9999999999999999583119736831",
                  "79228162514264337593543950335", "79228162514264337593543950334",
                  "0.0000000000000000000000000001", "0.0000000000000000000000000002"):
            toks.append(dtok(s + t))
        sign = -1.0 if s else 1.0
        for x in (1e28, 2.0**96, 1e-28, 2e-28, 1e-29, 1e30):
            for n in (-1, 0, 1):
                toks.append(ftok(sign * nextafter(x, n)))
    # The 2^63 and 2^64 ends of the integers.
    for x in (2.0**63, -(2.0**63), 2.0**64):
        for n in (-1, 0, 1):
            toks.append(ftok(nextafter(x, n)))
    toks += [itok(I64[0]), itok(I64[1]), itok(I64[0] + 1), itok(I64[1] - 1)]
    toks += [dtok("9223372036854775807"), dtok("9223372036854775808"), dtok("-9223372036854775808"),
             dtok("-9223372036854775809"), dtok("9223372036854775807.5")]
    # Zeros, small values, shortest texts against near decimals.
    toks += [ftok(0.0), ftok(-0.0), itok(0), dtok("0"), dtok("-0"), dtok("0.000"), dtok("-0.00")]
    toks += [ftok(x) for x in (0.1, -0.1, 0.5, 1.0, 1.5, -1.5, 0.3, 1 / 3, 2 / 3, 5e-324, -5e-324, 2.2250738585072014e-308,
                               1e-7, 123.456, 1e20, 1e21, 1e22, 1e23, 1.7976931348623157e308)]
    toks += [dtok(t) for t in ("0.1", "-0.1", "0.10", "0.1000000000000000055511151231", "0.1000000000000000055511151232",
                               "0.0999999999999999999999999999", "0.3", "0.3333333333333333", "0.33333333333333331",
                               "0.3333333333333333148296162562", "1.5", "1.25", "-1.25", "123.456", "123.4560000000000030695",
                               "100000000000000000000", "1000000000000000000000", "10000000000000000000000",
                               "100000000000000000000000", "99999999999999991611392", "0.0000001")]
    # Non-finite floats, NaNs with payloads of both signs.
    for b in (0x7FF0000000000000, 0xFFF0000000000000, 0x7FF8000000000000, 0x7FF8000000000001, 0x7FF0000000000001,
              0xFFF8000000000000, 0xFFF8000000000001, 0xFFFFFFFFFFFFFFFF, 0x7FFFFFFFFFFFFFFF):
        toks.append("f:%016x" % b)
    # Random numbers of each representation.
    for _ in range(40):
        toks.append(itok(rng.randint(*I64)))
        toks.append(itok(rng.randint(-10**6, 10**6)))
        toks.append(ftok(rng.uniform(-1e6, 1e6)))
        toks.append(ftok(float(rng.randint(-2**62, 2**62))))
        toks.append(ftok(rng.randint(-1000, 1000) + rng.randint(0, 1023) / 1024.0))
        scale = rng.randint(0, 20)
        toks.append(dtok(dec_text(Fraction(rng.randint(-10**18, 10**18), 10**scale), scale)))
    return [t for t in toks if t is not None]


def neighbours():
    """A float, its shortest text, and decimals just beside that text that
    still read back as the float."""
    out = []
    for _ in range(150):
        choice = rng.random()
        if choice < 0.4:
            f = rng.uniform(-1e6, 1e6)
        elif choice < 0.7:
            f = rng.uniform(-1, 1) * 10.0 ** rng.randint(-20, 0)
        else:
            f = float(rng.randint(-2**60, 2**60)) + rng.choice([0.5, 0.25, 0.0])
        if f.is_integer():
            f += 0.5 if abs(f) < 2**51 else 0.0
        group = [ftok(f), dtok(repr(f) if "e" not in repr(f) else format(Decimal(repr(f)), "f"))]
        exact = Fraction(f)
        for scale in (27, 28):
            for delta in (-1, 0, 1):
                t = dec_text(exact + Fraction(delta, 10**scale), scale)
                group.append(dtok(t))
        group.append(itok(math.floor(f)) if I64[0] <= math.floor(f) <= I64[1] else None)
        out.append([t for t in group if t is not None])
    return out


def main():
    toks = pool()
    lines = []

    def emit(a, b):
        lines.append("%s %s %d" % (a, b, order(a, b)))

    # Random triples, each pair of the three.
    for _ in range(1500):
        a, b, c = rng.choice(toks), rng.choice(toks), rng.choice(toks)
        emit(a, b)
        emit(b, c)
        emit(a, c)
    # Each float against its decimal neighbours.
    for group in neighbours():
        for i in range(len(group)):
            for j in range(i + 1, len(group)):
                emit(group[i], group[j])
    # Exact dyadic equalities.
    for _ in range(100):
        fr = Fraction(rng.randint(-10**6, 10**6), 2 ** rng.randint(0, 10))
        emit(ftok(float(fr)), dtok(dec_text(fr, 10)))
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
