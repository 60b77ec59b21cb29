#!/usr/bin/python3
"""Writes engine/fnc/array/testdata/oracle_cases.txt: calls of the array
functions that index, fill, cut, generate, sort and combine by truth, with
the answers of a plain Python model of their rules, over random small
arrays of integers and texts.

Run with /usr/bin/python3 from the repository root; with --check it writes
nothing and fails when the checked-in table differs from a fresh one.

One case per line: CALL ==> WANT, where WANT is the MarqueeQL text of the
result or "error: " and the message.
"""
import os
import random
import sys

OUT = os.path.join("engine", "fnc", "array", "testdata", "oracle_cases.txt")
NULL = object()


class Err(Exception):
    pass


def text(v):
    if v is NULL:
        return "NULL"
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, str):
        return "'" + v + "'"
    return "[" + ", ".join(text(e) for e in v) + "]"


def truthy(v):
    if v is NULL:
        return False
    if isinstance(v, (bool, int, str, list)):
        return bool(v)
    raise AssertionError(v)


def bad(name, msg):
    return Err("Incorrect arguments for function " + name + "(). " + msg)


def at(a, i):
    if i < 0:
        i += len(a)
    return a[i] if 0 <= i < len(a) else None


def insert(a, v, i):
    if i < 0:
        i += len(a)
    if not 0 <= i <= len(a):
        return a
    return a[:i] + [v] + a[i:]


def remove(a, i):
    if i < 0:
        i += len(a)
    return a[:i] + a[i + 1:] if 0 <= i < len(a) else a


def swap(a, i, j):
    n = len(a)
    for k, x in ((1, i), (2, j)):
        if x < -n or x >= n:
            raise bad("array::swap", "Argument %d is out of range. Expected a number between %d and %d" % (k, -n, n))
    a = list(a)
    a[i], a[j] = a[j], a[i]
    return a


def fill(a, v, start=None, end=None):
    n = len(a)

    def clamp(x, absent):
        if x is None:
            return absent
        if x < -n:
            return 0
        return x + n if x < 0 else x

    s, e = clamp(start, 0), clamp(end, n)
    a = list(a)
    for p in range(n):
        if (s == 0 and e >= n) or s <= p < e:
            a[p] = v
    return a


def chunks(name, a, size, windows):
    if size <= 0:
        raise bad(name, "The second argument must be an integer greater than 0")
    if windows:
        return [a[k:k + size] for k in range(len(a) - size + 1)]
    return [a[k:k + size] for k in range(0, len(a), size)]


def array_range(start, count):
    if count < 0:
        raise bad("array::range", "Argument 1 was the wrong type. Expected a positive number but found %d" % count)
    if count and start + count - 1 > 2**63 - 1:
        raise bad("array::range", "The range overflowed the maximum value for an integer")
    return list(range(start, start + count))


def pad(l, r, filler):
    n = max(len(l), len(r))
    return [(l[i] if i < len(l) else filler, r[i] if i < len(r) else filler) for i in range(n)]


def boolean(op, l, r):
    return [op(truthy(x), truthy(y)) for x, y in pad(l, r, NULL)]


def logical(op, l, r):
    out = []
    for x, y in pad(l, r, NULL):
        t = op(truthy(x), truthy(y))
        out.append(x if truthy(x) == t else y if truthy(y) == t else t)
    return out


OPS = {"and": lambda a, b: a and b, "or": lambda a, b: a or b, "xor": lambda a, b: a != b}


def add(a, v):
    a = list(a)
    for e in (v if isinstance(v, list) else [v]):
        if not any(type(x) is type(e) and x == e for x in a):
            a.append(e)
    return a


def sort_key(v):
    # ints before texts, as the value ordering puts numbers before strings
    return (0, v) if isinstance(v, int) else (1, v)


def random_array(rng, n=None, texts=True):
    n = rng.randint(0, 6) if n is None else n
    pool = [0, 1, 2, 3, -1] + (["", "a", "b"] if texts else [])
    return [rng.choice(pool) for _ in range(n)]


def case(call, fn):
    try:
        v = fn()
        return call + " ==> " + ("NONE" if v is None else text(v))
    except Err as e:
        return call + " ==> error: " + str(e)


def cases(rng):
    rows = []
    for _ in range(40):
        a = random_array(rng)
        i, j = rng.randint(-8, 8), rng.randint(-8, 8)
        v = rng.choice([9, "z", [7]])
        rows.append(case("array::at(%s, %d)" % (text(a), i), lambda: at(a, i)))
        rows.append(case("array::insert(%s, %s, %d)" % (text(a), text(v), i), lambda: insert(a, v, i)))
        rows.append(case("array::remove(%s, %d)" % (text(a), i), lambda: remove(a, i)))
        rows.append(case("array::swap(%s, %d, %d)" % (text(a), i, j), lambda: swap(a, i, j)))
        rows.append(case("array::fill(%s, %s, %d)" % (text(a), text(v), i), lambda: fill(a, v, i)))
        rows.append(case("array::fill(%s, %s, %d, %d)" % (text(a), text(v), i, j), lambda: fill(a, v, i, j)))
        size = rng.randint(-1, 7)
        rows.append(case("array::clump(%s, %d)" % (text(a), size), lambda: chunks("array::clump", a, size, False)))
        rows.append(case("array::windows(%s, %d)" % (text(a), size), lambda: chunks("array::windows", a, size, True)))
        b = random_array(rng)
        for name, op in OPS.items():
            rows.append(case("array::boolean_%s(%s, %s)" % (name, text(a), text(b)), lambda: boolean(op, a, b)))
            rows.append(case("array::logical_%s(%s, %s)" % (name, text(a), text(b)), lambda: logical(op, a, b)))
        rows.append(case("array::boolean_not(%s)" % text(a), lambda: [not truthy(x) for x in a]))
        rows.append(case("array::add(%s, %s)" % (text(a), text(b)), lambda: add(a, b)))
        rows.append(case("array::sort(%s)" % text(a), lambda: sorted(a, key=sort_key)))
        rows.append(case("array::sort(%s, 'desc')" % text(a), lambda: sorted(a, key=sort_key, reverse=True)))
    for start, count in [(0, 0), (5, 3), (-3, 4), (2**63 - 3, 3), (2**63 - 3, 4), (-(2**63), 2), (7, -1)]:
        rows.append(case("array::range(%d, %d)" % (start, count), lambda: array_range(start, count)))
    return rows


def main():
    body = "\n".join(cases(random.Random(25))) + "\n"
    if "--check" in sys.argv:
        with open(OUT, encoding="utf-8") as f:
            if f.read() != body:
                sys.exit(OUT + " differs from what Python gives: run tools/arrays/oracle.py")
        return
    with open(OUT, "w", encoding="utf-8") as f:
        f.write(body)


if __name__ == "__main__":
    main()
