#!/usr/bin/python3
"""Writes the operator test tables engine/fnc/testdata/decimal_cases.txt and
integer_cases.txt, float_cases.txt and time_cases.txt.

Run with /usr/bin/python3 from the repository root; with --check it writes
nothing and fails when a checked-in table differs from a fresh one.
Decimal results come from Python's decimal module through the model of the
96-bit decimal in tools/decimal/oracle.py: both operands become decimals (an
integer exactly, a float through its decimal value), then the operation's
result is rounded into the decimal's range. Integer results come from
Python's unbounded integers: a result outside 64 bits is the operator's
error, division and remainder truncate toward zero. Float results come
from Python's floats (the same IEEE arithmetic and C library). Datetime and duration
results come from Python's datetime and timedelta, at microsecond precision
and within the years 1 to 9999.

One case per line, fields separated by a tab:
  OP LEFT RIGHT WANT
OP is the operator text (+ - * / % **), LEFT and RIGHT MarqueeQL literals,
WANT the MarqueeQL text of the result or "error: " and the message.
"""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "decimal"))
import oracle as dm  # noqa: E402

ERRORS = {
    "+": "Cannot perform addition with '{}' and '{}'",
    "-": "Cannot perform subtraction with '{}' and '{}'",
    "*": "Cannot perform multiplication with '{}' and '{}'",
    "%": "Cannot perform remainder with '{}' and '{}'",
    "**": "Cannot raise the value '{}' with '{}'",
}
OPS = {"+": dm.d_add, "-": dm.d_sub, "*": dm.d_mul, "/": dm.d_div, "%": dm.d_rem}

# Floats whose MarqueeQL text is their Python text.
SIMPLE_FLOATS = [0.5, -0.5, 1.5, 2.25, -3.75, 0.1, 0.3, 10.01, 123.456, 0.00025, 1024.0, 7.0, -2.0]


class Operand:
    """A literal: its text, its decimal value, and its text in messages."""

    def __init__(self, literal, dec, named):
        self.literal, self.dec, self.named = literal, dec, named


def dec_operand(d):
    return Operand(d.text() + "dec", d, d.text() + "dec")


def int_operand(i):
    return Operand(str(i), dm.Dec(i < 0, abs(i), 0), str(i))


def float_operand(x):
    d = dm.d_fromf64(x)
    assert d is not None
    text = repr(x)
    if text.endswith(".0"):
        text = text[:-2]
    return Operand(repr(x), d, text + "f")


def want(op, a, b, both_decimal):
    r = OPS[op](a.dec, b.dec)
    if r is not None:
        return r.text() + "dec"
    if op == "/":
        return "NaN"
    if both_decimal:
        return "error: " + ERRORS[op].format(a.dec.text(), b.dec.text())
    return "error: " + ERRORS[op].format(a.named, b.named)


def rand_int(rng):
    k = rng.random()
    if k < 0.2:
        return rng.choice([0, 1, -1, 2, 7, 10, -10, 2**63 - 1, -2**63 + 1, 2**62, 10**18, -10**18])
    if k < 0.6:
        return rng.randint(-1000, 1000)
    return rng.randint(-2**63 + 1, 2**63 - 1)


def plain_float(x):
    t = repr(x)
    return t[:-2] if t.endswith(".0") else t


def main():
    rng = random.Random(20261215)
    rows = []

    def row(op, a, b, w):
        rows.append("\t".join((op, a, b, w)))

    decs = dm.EDGES + [dm.rand_dec(rng) for _ in range(120)]
    smalls = [dm.rand_small_dec(rng) for _ in range(80)]
    for _ in range(500):
        a, b = rng.choice(decs), rng.choice(decs + smalls)
        for op in OPS:
            x, y = dec_operand(a), dec_operand(b)
            row(op, x.literal, y.literal, want(op, x, y, True))
    for _ in range(250):
        d = dec_operand(rng.choice(decs + smalls))
        o = int_operand(rand_int(rng)) if rng.random() < 0.7 else float_operand(rng.choice(SIMPLE_FLOATS))
        op = rng.choice(list(OPS))
        if rng.random() < 0.5:
            row(op, d.literal, o.literal, want(op, d, o, False))
        else:
            row(op, o.literal, d.literal, want(op, o, d, False))
    # Integer powers, then decimal and float exponents.
    for _ in range(150):
        a = rng.choice(smalls + dm.EDGES[:25])
        n = rng.choice([rng.randint(-12, 40), rng.randint(0, 4), -1, 96, 2**62, -(2**63) + 1])
        r = dm.d_powi(a, n)
        row("**", a.text() + "dec", str(n), r.text() + "dec" if r else "error: " + ERRORS["**"].format(a.text(), n))
    exps = [dm.dec_from_text(t) for t in ("0.5", "-0.5", "1.5", "0.1", "2.25", "-3.7", "10.01", "2", "-2", "0")]
    bases = smalls[:40] + [dm.dec_from_text(t) for t in ("4", "2", "1.44", "0.25", "-8", "0", "1.1", "-2")]
    for a in bases:
        for b in rng.sample(exps, 3):
            r = dm.d_powd(a, b)
            row("**", a.text() + "dec", b.text() + "dec",
                r.text() + "dec" if r else "error: " + ERRORS["**"].format(a.text(), b.text()))
        x = rng.choice(SIMPLE_FLOATS)
        r = dm.d_powd(a, dm.d_fromf64(x))
        row("**", a.text() + "dec", repr(x),
            r.text() + "dec" if r else "error: " + ERRORS["**"].format(a.text(), plain_float(x)))

    write("engine/fnc/testdata/decimal_cases.txt", rows)
    write("engine/fnc/testdata/integer_cases.txt", integer_rows(rng))
    write("engine/fnc/testdata/time_cases.txt", time_rows(rng))
    write("engine/fnc/testdata/float_cases.txt", float_rows(rng))


def write(path, rows):
    text = "\n".join(rows) + "\n"
    if "--check" in sys.argv:
        with open(path) as f:
            if f.read() != text:
                sys.exit(path + " differs from a fresh table: regenerate it")
        print(f"{path}: {len(rows)} cases agree")
        return
    with open(path, "w") as f:
        f.write(text)
    print(f"{len(rows)} cases written to {path}")


I64 = range(-2**63, 2**63)


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def int_want(op, a, b):
    named = ERRORS.get(op, "").format(a, b)
    if op in ("+", "-", "*"):
        r = a + b if op == "+" else a - b if op == "-" else a * b
        return str(r) if r in I64 else "error: " + named
    if op in ("/", "%"):
        if b == 0 or trunc_div(a, b) not in I64:
            return "NaN" if op == "/" else "error: " + named
        q = trunc_div(a, b)
        return str(q) if op == "/" else str(a - b * q)
    # "**"
    if a == -1:
        return "1" if b % 2 == 0 else "-1"
    if a == 0:
        return "0" if b > 0 else "1" if b == 0 else "error: " + named
    if a == 1 or b == 0:
        return "1"
    if b < 0 or b > 4294967295:
        return "error: " + named
    if b > 64:
        return "error: " + named  # |a| >= 2 overflows long before
    r = a ** b
    return str(r) if r in I64 else "error: " + named


def float_text(x):
    """The MarqueeQL text of a float: shortest digits placed around the point."""
    import math
    if math.isnan(x):
        return "NaN"
    if math.isinf(x):
        return "-1e999f" if x < 0 else "1e999f"
    t = dm.D(repr(x)).normalize()
    sign, digits, exp = t.as_tuple()
    ds = "".join(map(str, digits))
    point = exp + len(ds)
    if point <= 0:
        body = "0." + "0" * -point + ds
    elif point >= len(ds):
        body = ds + "0" * (point - len(ds))
    else:
        body = ds[:point] + "." + ds[point:]
    return ("-" if sign else "") + body + "f"


def float_rows(rng):
    import math

    def operand():
        k = rng.random()
        if k < 0.2:
            return rng.choice([0.0, -0.0, 1.0, -1.0, 0.5, 0.1, 3.0, 1e300, -1e300, 5e-324, 2.0**53, 1e-7, 123.456])
        if k < 0.5:
            return rng.uniform(-1000, 1000)
        if k < 0.7:
            return float(rng.randint(-100, 100))
        return math.ldexp(rng.getrandbits(53), rng.randint(-110, 30)) * rng.choice([1, -1])

    def ieee(op, a, b):
        if op == "+":
            return a + b
        if op == "-":
            return a - b
        if op == "*":
            return a * b
        if op == "/":
            if b == 0:
                return math.nan if a == 0 or math.isnan(a) else math.copysign(math.inf, a) * math.copysign(1, b)
            return a / b
        if op == "%":
            return math.nan if b == 0 else math.fmod(a, b)
        return math.pow(a, b)

    rows = []
    for _ in range(400):
        a, b = operand(), operand()
        # One operand an integer now and then: it becomes a float first.
        la = float_text(a)
        if rng.random() < 0.25 and a == int(a) and abs(a) < 2**53:
            la, a = str(int(a)), float(int(a))
        for op in ("+", "-", "*", "/", "%", "**"):
            try:
                r = ieee(op, a, b)
            except (ValueError, OverflowError):
                continue  # the C library's special values, which Python turns into errors
            rows.append("\t".join((op, la, float_text(b), float_text(r))))
    return rows


def duration_text(us):
    """The MarqueeQL text of a duration of `us` microseconds."""
    if us == 0:
        return "0ns"
    s, sub = divmod(us, 10**6)
    r = s % 31536000
    r2 = r % 604800
    parts = [(s // 31536000, "y"), (r // 604800, "w"), (r2 // 86400, "d"), ((r2 % 86400) // 3600, "h"),
             ((r2 % 3600) // 60, "m"), (s % 60, "s"), (sub // 1000, "ms"), (sub % 1000, "\u00b5s")]
    return "".join(f"{n}{u}" for n, u in parts if n)


def rfc3339(t):
    text = t.strftime("%Y-%m-%dT%H:%M:%S").rjust(19, "0")
    if t.microsecond % 1000 == 0 and t.microsecond:
        text += f".{t.microsecond // 1000:03d}"
    elif t.microsecond:
        text += f".{t.microsecond:06d}"
    return text + "Z"


def datetime_text(t):
    return "d'" + rfc3339(t) + "'"


def time_rows(rng):
    import datetime as dt
    lo = dt.datetime(1, 1, 1)
    hi = dt.datetime(9999, 12, 31, 23, 59, 59, 999999)
    span_us = (hi - lo) // dt.timedelta(microseconds=1)

    def instant():
        k = rng.random()
        if k < 0.2:
            return rng.choice([dt.datetime(1970, 1, 1), dt.datetime(2000, 2, 29), dt.datetime(2024, 12, 31, 23, 59, 59),
                               dt.datetime(1, 1, 1), dt.datetime(9999, 12, 31), dt.datetime(1900, 3, 1, 0, 0, 0, 500)])
        if k < 0.6:
            return dt.datetime(2024, 1, 1) + dt.timedelta(microseconds=rng.randint(-10**15, 10**15))
        return lo + dt.timedelta(microseconds=rng.randint(0, span_us))

    def span():
        k = rng.random()
        if k < 0.2:
            return rng.choice([0, 1, 1000, 10**6, 86400 * 10**6, 7 * 86400 * 10**6, 365 * 86400 * 10**6 + 1])
        if k < 0.6:
            return rng.randint(0, 10**rng.randint(1, 12))
        return rng.randint(0, 10**17)

    rows = []

    def row(op, a, b, w):
        rows.append("\t".join((op, a, b, w)))

    def neg(text):
        return "error: Failed to compute: \"" + text + "\", as the operation results in a negative value."

    def us_of(t):
        return (t - lo) // dt.timedelta(microseconds=1)

    def at(us):
        return lo + dt.timedelta(microseconds=us)

    for _ in range(300):
        t, u = instant(), span()
        p = us_of(t)
        if p + u <= span_us:
            row("+", datetime_text(t), duration_text(u), datetime_text(at(p + u)))
            row("+", duration_text(u), datetime_text(t), datetime_text(at(p + u)))
        if p - u >= 0:
            row("-", datetime_text(t), duration_text(u), datetime_text(at(p - u)))
        # A duration less a datetime has no meaning.
        row("-", duration_text(u), datetime_text(t),
            "error: Cannot perform subtraction with '" + duration_text(u) + "' and '" + rfc3339(t) + "'")
        t2 = instant()
        diff = p - us_of(t2)
        row("-", datetime_text(t), datetime_text(t2),
            duration_text(diff) if diff >= 0 else neg(datetime_text(t) + " - " + datetime_text(t2)))
    for _ in range(200):
        a, b = span(), span()
        row("+", duration_text(a), duration_text(b), duration_text(a + b))
        row("-", duration_text(a), duration_text(b),
            duration_text(a - b) if a >= b else neg(duration_text(a) + " - " + duration_text(b)))
    return rows


def integer_rows(rng):
    def operand():
        k = rng.random()
        if k < 0.25:
            return rng.choice([0, 1, -1, 2, -2, 3, 7, -7, 10, 2**31, 2**32, 3037000499, 3037000500, -3037000500,
                               2**62, -2**62, 2**63 - 1, -2**63 + 1, 10**18, -10**18])
        if k < 0.6:
            return rng.randint(-100, 100)
        return rng.randint(-2**63 + 1, 2**63 - 1) >> rng.randint(0, 62)

    rows = []
    for _ in range(400):
        a, b = operand(), operand()
        for op in ("+", "-", "*", "/", "%"):
            rows.append("\t".join((op, str(a), str(b), int_want(op, a, b))))
    for _ in range(300):
        a = rng.choice([rng.randint(-12, 12), operand()])
        b = rng.choice([rng.randint(-3, 64), operand(), 4294967295, 4294967296])
        rows.append("\t".join(("**", str(a), str(b), int_want("**", a, b))))
    return rows


if __name__ == "__main__":
    main()
