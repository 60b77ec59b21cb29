#!/usr/bin/python3
"""Writes the decimal test table base/decimal/testdata/oracle_cases.txt.

Run with /usr/bin/python3 from the repository root. Expected results come from
Python's decimal module in a 500-digit context (exact for every operation
here, division flagged when inexact), then rounded half to even into a 96-bit
mantissa with at most 28 fractional digits, giving up fractional digits only
as far as needed.

One case per line, fields separated by one space:
  add|sub|mul|div|rem A B R     R: decimal text or "none" (overflow, zero divisor)
  cmp A B -1|0|1
  round A PLACES R               ties to even, a zero result positive
  trunc|fract|floor|ceil|norm A R
  isint A 0|1
  toi64|trunci64 A R|none
  tof64 A HEX                    the nearest double, as its 64 bits in hex
  fromf64 HEX R|none
  parse|sci TEXT R|error
  powi A N R|none
  powd A B R|none                an integral B as powi, else the correctly
                                 rounded power with trailing zeros dropped
"""
import decimal
import math
import random
import struct
import sys
from decimal import Decimal as D
from fractions import Fraction

MAX = 2**96 - 1
CTX = decimal.Context(prec=500, rounding=decimal.ROUND_HALF_EVEN, Emax=10**7, Emin=-10**7,
                      traps=[decimal.InvalidOperation, decimal.Overflow])


class Dec:
    """sign (True for the minus sign), mantissa, scale."""

    def __init__(self, sign, m, s):
        assert 0 <= m <= MAX and 0 <= s <= 28
        self.sign, self.m, self.s = sign, m, s

    def text(self):
        digits = str(self.m).rjust(self.s + 1, "0")
        body = digits if self.s == 0 else digits[:-self.s] + "." + digits[-self.s:]
        return ("-" if self.sign else "") + body

    def py(self):
        return CTX.create_decimal((1 if self.sign else 0, tuple(int(c) for c in str(self.m)), -self.s))

    def frac(self):
        f = Fraction(self.m, 10**self.s)
        return -f if self.sign else f


def text_or_none(d):
    return "none" if d is None else d.text()


def fit(v, pref):
    """v: an exact Python Decimal; pref: the scale it would ideally keep."""
    sign = v.is_signed()
    if v and v.adjusted() > 40:
        return None
    s = max(0, min(pref, 28))
    while s >= 0:
        q = v.quantize(D(1).scaleb(-s), rounding=decimal.ROUND_HALF_EVEN, context=CTX)
        m = int(q.copy_abs().scaleb(s, context=CTX))
        if m <= MAX:
            return Dec(sign, m, s)
        s -= 1
    return None


def exact(op, a, b):
    CTX.clear_flags()
    r = op(a, b)
    assert not CTX.flags[decimal.Inexact] and not CTX.flags[decimal.Rounded]
    return r


def d_add(a, b):
    return fit(exact(CTX.add, a.py(), b.py()), max(a.s, b.s))


def d_sub(a, b):
    return fit(exact(CTX.subtract, a.py(), b.py()), max(a.s, b.s))


def d_mul(a, b):
    return fit(exact(CTX.multiply, a.py(), b.py()), a.s + b.s)


def d_div(a, b):
    if b.m == 0:
        return None
    CTX.clear_flags()
    q = CTX.divide(a.py(), b.py())
    if CTX.flags[decimal.Inexact]:
        return fit(q, 28)
    # Exact: the module already picks the exponent nearest the ideal a.s − b.s.
    return fit(q, -q.as_tuple().exponent)


def d_rem(a, b):
    if b.m == 0:
        return None
    return fit(exact(CTX.remainder, a.py(), b.py()), max(a.s, b.s))


def d_cmp(a, b):
    x, y = a.frac(), b.frac()
    return (x > y) - (x < y)


def d_round(a, p):
    if a.s <= p:
        return a
    q = a.py().quantize(D(1).scaleb(-p), rounding=decimal.ROUND_HALF_EVEN, context=CTX)
    m = int(q.copy_abs().scaleb(p, context=CTX))
    return Dec(a.sign and m != 0, m, p)


def d_trunc(a):
    return Dec(a.sign, a.m // 10**a.s, 0)


def d_fract(a):
    return Dec(a.sign, a.m % 10**a.s, a.s)


def d_floor(a):
    v = math.floor(a.frac())
    return Dec(a.sign, abs(v), 0)


def d_ceil(a):
    v = math.ceil(a.frac())
    return Dec(a.sign, abs(v), 0)


def d_norm(a):
    if a.m == 0:
        return Dec(False, 0, 0)
    m, s = a.m, a.s
    while s > 0 and m % 10 == 0:
        m, s = m // 10, s - 1
    return Dec(a.sign, m, s)


def d_toi64(a):
    f = a.frac()
    if f.denominator != 1 or not -2**63 <= f < 2**63:
        return "none"
    return str(int(f))


def d_trunci64(a):
    v = int(a.frac())  # toward zero
    return str(v) if -2**63 <= v < 2**63 else "none"


def f64_hex(x):
    return struct.pack(">d", x).hex()


def d_tof64(a):
    x = float(Fraction(a.m, 10**a.s))  # correctly rounded
    return f64_hex(-x if a.sign else x)


def d_fromf64(x):
    if not math.isfinite(x):
        return None
    sign = math.copysign(1.0, x) < 0
    f = Fraction(abs(x))
    if f.denominator == 1:
        return Dec(sign, int(f), 0) if f <= MAX else None
    # Cut after 29 fractional digits, then shorten digit by digit, carrying one
    # for a removed digit of 5 or more, while over 28 digits or 52 bits.
    n, s = math.floor(f * 10**29), 29
    while s > 28 or (s > 0 and n >= 2**52):
        d = n % 10
        n //= 10
        if d >= 5:
            n += 1
        s -= 1
    while s > 0 and n % 10 == 0 and n:
        n, s = n // 10, s - 1
    if n == 0:
        s = 0
    return Dec(sign, n, s)


def parse_plain(t, sci=False):
    import re
    if sci:
        mt = re.fullmatch(r"([+-]?(?:[0-9][0-9_]*\.?[0-9]*|\.[0-9]+))[eE]([+-]?[0-9]+)", t)
        if not mt:
            return "error"
        mant, e = mt.group(1), int(mt.group(2))
    else:
        if not re.fullmatch(r"[+-]?(?:[0-9][0-9_]*\.?[0-9]*|\.[0-9]+)", t):
            return "error"
        mant, e = t, 0
    mant = mant.replace("_", "")  # separators after integer digits
    frac_digits = len(mant.split(".")[1]) if "." in mant else 0
    v = CTX.create_decimal(mant).scaleb(e, context=CTX)
    if mant.startswith("-"):
        v = v.copy_negate() if not v.is_signed() else v
    r = fit(v, frac_digits - e)
    return text_or_none(r).replace("none", "error")


def pow_u64(base, n):
    acc = Dec(False, 1, 0)
    while n:
        if n & 1:
            acc = d_mul(acc, base)
            if acc is None:
                return None
        n >>= 1
        if n:
            base = d_mul(base, base)
            if base is None:
                return None
    return acc


def d_powi(a, n):
    if n >= 0:
        return pow_u64(a, n)
    p = pow_u64(a, -n)
    return None if p is None else d_div(Dec(False, 1, 0), p)


def d_powd(a, b):
    if b.m % 10**b.s == 0 and -2**63 <= int(b.frac()) < 2**63:
        return d_powi(a, int(b.frac()))
    CTX.clear_flags()
    try:
        v = CTX.power(a.py(), b.py())
    except (decimal.InvalidOperation, decimal.Overflow):
        return None
    if not v.is_finite():
        return None
    r = fit(v, 28)
    return None if r is None else d_norm(r)


EDGE_TEXTS = [
    "0", "-0", "0.00", "-0.0000000000000000000000000000", "1", "-1", "1.0", "1.00", "2", "3", "7", "10", "0.1",
    "0.3", "0.5", "-0.5", "1.5", "2.5", "-2.5", "0.125", "0.0000000000000000000000000001",
    "0.0000000000000000000000000005", "-0.0000000000000000000000000015", "1.0000000000000000000000000001",
    "0.9999999999999999999999999999", "79228162514264337593543950335", "-79228162514264337593543950335",
    "7922816251426433759354395033.5", "7.9228162514264337593543950335", "39614081257132168796771975167.5",
    "9223372036854775807", "-9223372036854775808", "9223372036854775808", "-9223372036854775809",
    "18446744073709551616", "4294967296", "123456789.123456789", "3.1415926535897932384626433833",
]


def dec_from_text(t):
    r = parse_plain(t)
    sign = r.startswith("-")
    body = r.lstrip("-")
    s = len(body.split(".")[1]) if "." in body else 0
    return Dec(sign, int(body.replace(".", "")), s)


EDGES = [dec_from_text(t) for t in EDGE_TEXTS]


def rand_dec(rng):
    if rng.random() < 0.2:
        return rng.choice(EDGES)
    s = rng.choice([0, 28, rng.randint(0, 28), rng.randint(0, 6)])
    bits = rng.choice([96, rng.randint(0, 96), rng.randint(0, 40)])
    m = rng.getrandbits(bits) if bits else 0
    return Dec(rng.random() < 0.5, min(m, MAX), s)


def rand_small_dec(rng):
    """Divisors and bases of moderate size, where quotients and powers stay interesting."""
    if rng.random() < 0.3:
        return rng.choice(EDGES[:25])
    s = rng.randint(0, 6)
    return Dec(rng.random() < 0.3, rng.randint(0, 10**rng.randint(1, 8)), s)


def rand_float(rng):
    k = rng.random()
    if k < 0.3:
        return struct.unpack(">d", rng.getrandbits(64).to_bytes(8, "big"))[0]
    if k < 0.6:
        digits = rng.randint(1, 17)
        return float(f"{rng.randint(0, 10**digits)}e{rng.randint(-35, 30)}") * rng.choice([1, -1])
    if k < 0.8:
        return rng.uniform(-1e6, 1e6)
    return math.ldexp(rng.getrandbits(53), rng.randint(-120, 50)) * rng.choice([1, -1])


def rand_text(rng):
    k = rng.random()
    if k < 0.6:
        ip = str(rng.randint(0, 10**rng.randint(0, 32)))
        fp = "".join(rng.choice("0123456789") for _ in range(rng.randint(0, 40)))
        t = rng.choice(["", "-", "+"]) + ip + ("." + fp if fp or rng.random() < 0.1 else "")
        if rng.random() < 0.1:
            t = t.replace(ip, "0" * rng.randint(1, 40) + ip, 1)
        return t
    if k < 0.75:
        return rng.choice(["", "-", "+", ".", "1.2.3", "1a", "abc", "1e5", "--1", "+-1", "1,5", "0x10", "1_000", "1_000.50", "_1", "-_1", "1._5",
                           "1.5_0", "1__0_.5", "1_",
                           ".5", "5.", "-.5", "+0.", "1E2", "١"])
    return "".join(rng.choice("0123456789.-+e_") for _ in range(rng.randint(1, 12)))


def rand_sci(rng):
    k = rng.random()
    if k < 0.7:
        mant = rand_text(rng) if rng.random() < 0.2 else f"{rng.choice(['', '-'])}{rng.randint(0, 10**rng.randint(0, 30))}" + (
            f".{rng.randint(0, 10**rng.randint(0, 20))}" if rng.random() < 0.5 else "")
        return f"{mant}{rng.choice('eE')}{rng.choice(['', '+', '-'])}{rng.randint(0, 32)}"
    return rng.choice(["1e", "1e+", "e5", "1ee5", "1e5.5", "1.5e3", "1.50e1", "0e5", "0.00e1", "1e29", "1e28",
                       "7.9228162514264337593543950335e28", "7.9228162514264337593543950336e28", "1e-28", "1e-29",
                       "5e-29", "1.5e-28", "2.5e-28", "-0e-50", "1e-400", "1e400", "0e400"])


def main():
    rng = random.Random(20261215)
    out = []

    def row(*fields):
        out.append(" ".join(str(f) for f in fields))

    pairs = [(a, b) for a in EDGES for b in EDGES[::3]]
    # Sums and products whose first rounding carries past 2^96 − 1.
    pairs += [(dec_from_text(x), dec_from_text(y)) for x, y in [
        ("792281625142643375935439503.35", "0.01"), ("79228162514264337593543950335", "0.5"),
        ("79228162514264337593543950335", "-0.5"), ("79228162514264337593543950335", "0.4"),
        ("7922816251426433759354395033.5", "0.04"), ("3961408125713216879677197516.8", "2"),
        ("396140812571321687967719751.68", "20"), ("0.0000000000000000000000000005", "0.5"),
        ("0.0000000000000000000000000015", "0.1"), ("-0.0000000000000000000000000025", "0.1")]]
    pairs += [(rand_dec(rng), rand_dec(rng)) for _ in range(300)]
    for a, b in pairs:
        row("add", a.text(), b.text(), text_or_none(d_add(a, b)))
        row("sub", a.text(), b.text(), text_or_none(d_sub(a, b)))
        row("mul", a.text(), b.text(), text_or_none(d_mul(a, b)))
        row("cmp", a.text(), b.text(), d_cmp(a, b))
    same_value = [("1", "1.000"), ("-0", "0.00"), ("2.50", "2.5"), ("-1.0", "-1")]
    for x, y in same_value:
        row("cmp", x, y, 0)
    div_pairs = pairs[::2] + [(rand_dec(rng), rand_small_dec(rng)) for _ in range(300)]
    for a, b in div_pairs:
        row("div", a.text(), b.text(), text_or_none(d_div(a, b)))
        row("rem", a.text(), b.text(), text_or_none(d_rem(a, b)))
    for a in EDGES + [rand_dec(rng) for _ in range(250)]:
        for p in sorted({0, 1, 2, rng.randint(0, 28), 28}):
            row("round", a.text(), p, d_round(a, p).text())
        row("trunc", a.text(), d_trunc(a).text())
        row("fract", a.text(), d_fract(a).text())
        row("floor", a.text(), d_floor(a).text())
        row("ceil", a.text(), d_ceil(a).text())
        row("norm", a.text(), d_norm(a).text())
        row("isint", a.text(), int(a.m % 10**a.s == 0))
        row("toi64", a.text(), d_toi64(a))
        row("trunci64", a.text(), d_trunci64(a))
        row("tof64", a.text(), d_tof64(a))
    floats = [0.0, -0.0, 0.1, 0.2, 0.3, 1 / 3, 3.0, 1.005, 0.125, 1e20, -1e20, 1e-20, 1e-28, 5e-29, 1e-30, 5e-324,
              2.0**96, 2.0**96 - 2.0**43, -(2.0**96 - 2.0**43), 2.0**52 + 0.5 - 0.5, 2.0**51 + 0.5, 9007199254740993.0,
              123.456, 1e308, float("inf"), float("-inf"), float("nan"), 0.1 + 0.2, 2.0**-1074, 79228162514264337593543950335.0]
    floats += [rand_float(rng) for _ in range(500)]
    for x in floats:
        row("fromf64", f64_hex(x), text_or_none(d_fromf64(x)))
    for t in [rand_text(rng) for _ in range(600)]:
        if t and " " not in t:
            row("parse", t, parse_plain(t))
    for t in [rand_sci(rng) for _ in range(300)]:
        row("sci", t, parse_plain(t, sci=True))
    bases = [rand_small_dec(rng) for _ in range(100)] + [dec_from_text(t) for t in ("1.1", "0.5", "2", "-2", "10",
                                                                                     "1.0000000000001", "0", "-1")]
    for a in bases:
        for n in sorted({rng.randint(-12, 40), rng.randint(0, 4), -1, 96, 2**62, -(2**63)}):
            row("powi", a.text(), n, text_or_none(d_powi(a, n)))

    exps = [dec_from_text(t) for t in ("0.5", "-0.5", "1.5", "0.1", "2.25", "-3.7", "10.01", "0.0000000000000000000000000001",
                                        "100000000000000000000", "-100000000000000000000", "100000000000000000001")]
    for a in bases[:60] + [dec_from_text(t) for t in ("4", "2", "1.44", "0.25", "79228162514264337593543950335",
                                                      "0.0000000000000000000000000001", "-8", "1.0000000000000000000000000001")]:
        for b in rng.sample(exps, 4) + [rand_small_dec(rng)]:
            row("powd", a.text(), b.text(), text_or_none(d_powd(a, b)))

    path = sys.argv[1] if len(sys.argv) > 1 else "base/decimal/testdata/oracle_cases.txt"
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")
    print(f"{len(out)} cases written to {path}")


if __name__ == "__main__":
    main()
