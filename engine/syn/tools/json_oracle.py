#!/usr/bin/env python3
"""Random strict JSON texts and what Python's json module reads from them.

Prints two lines per case: the text in hex, and the value in a tagged form the
JSON-reading test writes for its own result. Duplicate keys are written on
purpose: json.loads keeps the last one, as the reader must.
Usage: json_oracle.py SEED COUNT
"""
import json
import random
import sys


def canon(v):
    if v is None:
        return "null"
    if v is True:
        return "true"
    if v is False:
        return "false"
    if isinstance(v, int):
        return "i%d" % v
    if isinstance(v, float):
        return "f%.17g" % v
    if isinstance(v, str):
        return "s" + v.encode("utf-8").hex()
    if isinstance(v, list):
        return "[" + ",".join(canon(x) for x in v) + "]"
    keys = sorted(v, key=lambda k: k.encode("utf-8"))
    return "{" + ",".join("s" + k.encode("utf-8").hex() + ":" + canon(v[k]) for k in keys) + "}"


def ws(r):
    return r.choice(["", "", " ", "\n", "\t ", "  "])


def text_string(r):
    alphabet = "abcXYZ 09_-:'\"\\/\n\t\u00e9\u4e2d\u0001\U0001f600"
    s = "".join(r.choice(alphabet) for _ in range(r.randint(0, 8)))
    return json.dumps(s, ensure_ascii=r.random() < 0.5)


def number(r):
    kind = r.randint(0, 3)
    if kind == 0:
        return str(r.randint(-(2**63), 2**63 - 1))
    if kind == 1:
        return str(r.randint(-1000, 1000))
    if kind == 2:
        return "%s%d.%d" % (r.choice(["", "-"]), r.randint(0, 99999), r.randint(0, 99999))
    return "%s%d%s%s%d" % (r.choice(["", "-"]), r.randint(0, 999), r.choice(["", ".5"]), r.choice("eE"),
                           r.randint(-30, 30))


def value(r, depth):
    k = r.randint(0, 9 if depth < 4 else 5)
    if k == 0:
        return r.choice(["null", "true", "false"])
    if k in (1, 2):
        return number(r)
    if k in (3, 4, 5):
        return text_string(r)
    if k in (6, 7):
        items = [value(r, depth + 1) for _ in range(r.randint(0, 4))]
        return "[" + ws(r) + ("," + ws(r)).join(items) + ws(r) + "]"
    keys = ["a", "b", "B", "ab", "", "\u00e9", "a b"]
    parts = []
    for _ in range(r.randint(0, 5)):
        parts.append(json.dumps(r.choice(keys), ensure_ascii=r.random() < 0.5) + ws(r) + ":" + ws(r) +
                     value(r, depth + 1))
    return "{" + ws(r) + ("," + ws(r)).join(parts) + ws(r) + "}"


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    r = random.Random(seed)
    for _ in range(count):
        t = ws(r) + value(r, 0) + ws(r)
        print(t.encode("utf-8").hex())
        print(canon(json.loads(t)))


main()
