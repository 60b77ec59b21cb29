#!/usr/bin/python3
"""Reads JSON texts, one a line, with Python's json module and writes each
back by the engine's rules: compact, keys in the order read (duplicates
refused), strings escaped as json.dumps does without ensure_ascii, and every
float as repr's shortest digits laid out plainly for 1e-5 <= |x| < 1e16,
else as mantissa "e" exponent. The two BM25 constants ("k1" and "b" under
"Bm") are singles: their digits are the fewest that read back as the same
single. A line that does not parse, or has a duplicate key, is written as
"! " and the reason.
Usage: json_oracle.py <file>"""
import json
import struct
import sys
import threading


def shortest_single(x):
    single = struct.unpack("<f", struct.pack("<f", x))[0]
    for p in range(1, 10):
        s = "%.*e" % (p - 1, single)
        if struct.unpack("<f", struct.pack("<f", float(s)))[0] == single:
            return s
    raise ValueError("no shortest digits for %r" % x)


def lay_out(x, digits_text):
    """digits_text: a decimal text of |x| or x (repr or %e form)."""
    t = digits_text.lstrip("-")
    mant, _, ex = t.partition("e")
    ex = int(ex) if ex else 0
    whole, _, frac = mant.partition(".")
    all_digits = (whole + frac).lstrip("0")
    if not all_digits:
        d, e = "0", 0
    else:
        stripped = all_digits.rstrip("0")
        k = ex - len(frac) + (len(all_digits) - len(stripped))
        d = stripped
        e = len(d) - 1 + k
    sign = "-" if str(x).startswith("-") else ""
    mag = abs(x)
    if mag == 0 or 1e-5 <= mag < 1e16:
        if e >= 0:
            n_whole = e + 1
            if len(d) <= n_whole:
                body = d + "0" * (n_whole - len(d)) + ".0"
            else:
                body = d[:n_whole] + "." + d[n_whole:]
        else:
            body = "0." + "0" * (-e - 1) + d
    else:
        body = d[0] + ("." + d[1:] if len(d) > 1 else "") + "e" + str(e)
    return sign + body


def pairs(ps):
    keys = [k for k, _ in ps]
    if len(set(keys)) != len(keys):
        raise ValueError("duplicate key")
    return ps


def emit(v, out, single=False):
    if isinstance(v, Obj):
        out.append("{")
        for i, (k, e) in enumerate(v.pairs):
            if i:
                out.append(",")
            out.append(json.dumps(k, ensure_ascii=False))
            out.append(":")
            emit(e, out, v.bm and k in ("k1", "b"))
        out.append("}")
    elif isinstance(v, list):
        out.append("[")
        for i, e in enumerate(v):
            if i:
                out.append(",")
            emit(e, out)
        out.append("]")
    elif v is True:
        out.append("true")
    elif v is False:
        out.append("false")
    elif v is None:
        out.append("null")
    elif isinstance(v, int):
        out.append(str(v))
    elif isinstance(v, float):
        out.append(lay_out(v, shortest_single(v) if single else repr(v)))
    else:
        out.append(json.dumps(v, ensure_ascii=False))


class Obj:
    def __init__(self, ps):
        self.pairs = pairs(ps)
        self.bm = False


def mark_bm(v):
    stack = [v]
    while stack:
        x = stack.pop()
        if isinstance(x, Obj):
            for k, e in x.pairs:
                if k == "Bm" and isinstance(e, Obj):
                    e.bm = True
                stack.append(e)
        elif isinstance(x, list):
            stack.extend(x)


def main():
    lines = open(sys.argv[1], encoding="utf-8", errors="surrogateescape").read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    res = []
    for line in lines:
        try:
            v = json.loads(line, object_pairs_hook=Obj)
            mark_bm(v)
            out = []
            emit(v, out)
            res.append("".join(out))
        except (ValueError, RecursionError) as e:
            res.append("! %s" % e)
    sys.stdout.buffer.write(("\n".join(res) + "\n").encode("utf-8", errors="surrogateescape"))


sys.setrecursionlimit(200000)
threading.stack_size(512 << 20)
t = threading.Thread(target=main)
t.start()
t.join()
