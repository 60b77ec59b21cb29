#!/usr/bin/python3
"""Writes engine/fnc/math/testdata/oracle_cases.txt: calls of the math and
vector functions on decimals with the answers of Python's decimal module.

Each decimal operation is computed exactly in a 500-digit context and then
rounded into the engine's decimal (96-bit mantissa, at most 28 fractional
digits, half to even), as tools/decimal/oracle.py does; the functions are
those operations composed the way the engine composes them:

- math::sqrt: Newton's iteration r <- (r + x / r) / 2 from x / 2 until a
  step changes nothing; each answer is also checked against the correctly
  rounded square root (Decimal.sqrt), which it must match within four units
  of its last digit;
- math::lerp, math::lerpangle with a decimal factor;
- math::round, floor, ceil, sign, clamp, pow on decimals;
- math::sum, product, spread over decimal arrays (an integer start value,
  an overflow named by the accumulator and the element);
- vector::add, subtract, multiply, dot, cross, manhattan on decimal vectors.

Run with /usr/bin/python3 from the repository root; with --check it writes
nothing and fails when the checked-in table differs from a fresh one.

One case per line: CALL ==> WANT, WANT being the result's MarqueeQL text or
"error: " and the message.
"""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "decimal"))
import oracle as dec  # noqa: E402
from oracle import Dec, d_add, d_sub, d_mul, d_div, d_rem, d_cmp  # noqa: E402

OUT = os.path.join("engine", "fnc", "math", "testdata", "oracle_cases.txt")


class Fail(Exception):
    def __init__(self, message):
        self.message = message


def lit(d):
    return d.text() + "dec"


def of(n):
    return Dec(n < 0, abs(n), 0)


def checked(op, word, a, b):
    r = op(a, b)
    if r is None:
        raise Fail(f"Cannot perform {word} with '{a.text()}' and '{b.text()}'")
    return r


def add(a, b):
    return checked(d_add, "addition", a, b)


def sub(a, b):
    return checked(d_sub, "subtraction", a, b)


def mul(a, b):
    return checked(d_mul, "multiplication", a, b)


def answer(f):
    try:
        r = f()
    except Fail as e:
        return "error: " + e.message
    if r is None:
        return "NONE"
    if isinstance(r, list):
        return "[" + ", ".join(lit(x) for x in r) + "]"
    return lit(r)


def sqrt(x):
    if d_cmp(x, of(0)) < 0:
        return None
    if x.m == 0:
        return of(0)
    two = of(2)
    r = d_div(x, two)
    if r.m == 0:
        r = x
    prev = d_add(r, of(1))
    for _ in range(999):
        if prev is not None and d_cmp(prev, r) == 0:
            break
        prev = r
        q = d_div(x, r)
        s = d_add(q, r) if q is not None else None
        r = d_div(s, two) if s is not None else None
        if r is None or r.m == 0:
            raise Fail("The square root did not settle.")
    else:
        if d_cmp(prev, r) != 0:
            raise Fail("The square root did not settle.")
    true = dec.CTX.sqrt(x.py())
    ulp = dec.D(1).scaleb(-r.s)
    assert abs(r.py() - true) <= 4 * ulp, (x.text(), r.text())
    return r


def lerp(a, b, f):
    return add(a, mul(f, sub(b, a)))


def lerpangle(a, b, f):
    d = sub(b, a)
    w = d_rem(d, of(360))
    if d_cmp(w, of(0)) < 0:
        w = add(w, of(360))
    if d_cmp(w, of(180)) > 0:
        w = sub(w, of(360))
    return lerp(a, add(a, w), f)


def sign(a):
    if a.m == 0:
        return of(0)
    return of(-1 if a.sign else 1)


def clamp(v, lo, hi):
    if d_cmp(lo, hi) > 0:
        raise Fail("Incorrect arguments for function math::clamp(). The minimum must not be greater than the maximum.")
    if d_cmp(v, lo) < 0:
        return lo
    if d_cmp(v, hi) > 0:
        return hi
    return v


def power(a, b, b_text):
    r = dec.d_powi(a, b) if isinstance(b, int) else dec.d_powd(a, b)
    if r is None:
        raise Fail(f"Cannot raise the value '{a.text()}' with '{b_text}'")
    return r


def fold(op, start, xs):
    acc = start
    for x in xs:
        acc = op(acc, x)
    return acc


def spread(xs):
    lo = hi = None
    for x in xs:
        if lo is None or d_cmp(x, lo) < 0:
            lo = x
        if hi is None or d_cmp(x, hi) >= 0:
            hi = x
    return sub(hi, lo)


def cross(a, b):
    return [sub(mul(a[1], b[2]), mul(a[2], b[1])), sub(mul(a[2], b[0]), mul(a[0], b[2])),
            sub(mul(a[0], b[1]), mul(a[1], b[0]))]


def manhattan(a, b):
    acc = of(0)
    for x, y in zip(a, b):
        d = sub(x, y)
        acc = add(acc, Dec(False, d.m, d.s))
    return acc


def vec(xs):
    return "[" + ", ".join(lit(x) for x in xs) + "]"


def main():
    rng = random.Random(20261216)
    rows = []

    seen = set()

    def row(call, f):
        if call not in seen:
            seen.add(call)
            rows.append(f"{call} ==> {answer(f)}")

    small = [dec.rand_small_dec(rng) for _ in range(120)]
    wide = [dec.rand_dec(rng) for _ in range(120)]
    edges = dec.EDGES

    for x in edges + small + wide:
        if x.sign:
            x = Dec(False, x.m, x.s)
        row(f"math::sqrt({lit(x)})", lambda x=x: sqrt(x))
    row("math::sqrt(-2.5dec)", lambda: None)

    for x in edges + wide[:60]:
        row(f"math::round({lit(x)})", lambda x=x: x if x.s == 0 else dec.d_round(x, 0))
        row(f"math::floor({lit(x)})", lambda x=x: x if x.s == 0 else dec.d_floor(x))
        row(f"math::ceil({lit(x)})", lambda x=x: x if x.s == 0 else dec.d_ceil(x))
        row(f"math::sign({lit(x)})", lambda x=x: sign(x))

    for _ in range(150):
        a, b, f = rng.choice(small + edges), rng.choice(small + edges), rng.choice(small + edges[:20])
        row(f"math::lerp({lit(a)}, {lit(b)}, {lit(f)})", lambda a=a, b=b, f=f: lerp(a, b, f))
    for _ in range(150):
        a = Dec(rng.random() < 0.3, rng.randint(0, 10**rng.randint(1, 9)), rng.randint(0, 5))
        b = Dec(rng.random() < 0.3, rng.randint(0, 10**rng.randint(1, 9)), rng.randint(0, 5))
        f = rng.choice(small[:40] + [of(0), of(1), dec.dec_from_text("0.5")])
        row(f"math::lerpangle({lit(a)}, {lit(b)}, {lit(f)})", lambda a=a, b=b, f=f: lerpangle(a, b, f))

    for _ in range(60):
        v, lo, hi = (rng.choice(small + edges) for _ in range(3))
        row(f"math::clamp({lit(v)}, {lit(lo)}, {lit(hi)})", lambda v=v, lo=lo, hi=hi: clamp(v, lo, hi))

    for a in small[:50]:
        n = rng.randint(-6, 12)
        row(f"math::pow({lit(a)}, {n})", lambda a=a, n=n: power(a, n, str(n)))
        e = rng.choice([dec.dec_from_text(t) for t in ("0.5", "1.5", "-0.5", "2", "0.25")])
        if not a.sign:
            row(f"math::pow({lit(a)}, {lit(e)})", lambda a=a, e=e: power(a, e, e.text()))

    for _ in range(80):
        xs = [rng.choice(small + wide + edges) for _ in range(rng.randint(1, 5))]
        row(f"math::sum({vec(xs)})", lambda xs=xs: fold(add, of(0), xs))
        row(f"math::product({vec(xs[:3])})", lambda xs=xs: fold(mul, of(1), xs[:3]))
        row(f"math::spread({vec(xs)})", lambda xs=xs: spread(xs))

    for _ in range(60):
        n = rng.choice([1, 2, 3, 3, 4])
        a = [rng.choice(small + edges) for _ in range(n)]
        b = [rng.choice(small + edges) for _ in range(n)]
        row(f"vector::add({vec(a)}, {vec(b)})", lambda a=a, b=b: [add(x, y) for x, y in zip(a, b)])
        row(f"vector::subtract({vec(a)}, {vec(b)})", lambda a=a, b=b: [sub(x, y) for x, y in zip(a, b)])
        row(f"vector::multiply({vec(a)}, {vec(b)})", lambda a=a, b=b: [mul(x, y) for x, y in zip(a, b)])
        row(f"vector::dot({vec(a)}, {vec(b)})", lambda a=a, b=b: fold(add, of(0), [mul(x, y) for x, y in zip(a, b)]))
        row(f"vector::distance::manhattan({vec(a)}, {vec(b)})", lambda a=a, b=b: manhattan(a, b))
        if n == 3:
            row(f"vector::cross({vec(a)}, {vec(b)})", lambda a=a, b=b: cross(a, b))

    text = "\n".join(rows) + "\n"
    if "--check" in sys.argv[1:]:
        with open(OUT) as f:
            if f.read() != text:
                sys.exit(f"{OUT} differs from what Python gives today; rerun tools/math/oracle.py")
        print(f"{len(rows)} cases agree")
        return
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "w") as f:
        f.write(text)
    print(f"{len(rows)} cases written to {OUT}")


if __name__ == "__main__":
    main()
