#!/usr/bin/python3
"""Writes value_text.txt beside this script: values and their MarqueeQL text,
the text computed with Python's repr, decimal, datetime, uuid and base64.

Line format: <kind> <input> <text>, separated by tabs:
  f  <16 hex digits of the binary64 bits>  shortest round-trip digits, positional
  d  <decimal text>                        the decimal with its scale kept, then "dec"
  t  <unix seconds>:<nanoseconds>          d'<RFC 3339 UTC>'
  u  <32 hex digits>                       u'<hyphenated lower case>'
  b  <hex of the bytes, or ->              encoding::base64::decode("<unpadded>")

Run: python3 gen_value_text.py > value_text.txt"""
import base64
import datetime
import math
import random
import struct
import uuid
from decimal import Decimal

rng = random.Random(20261215)


def bits(x):
    return "%016x" % struct.unpack("<Q", struct.pack("<d", x))[0]


def float_text(x):
    if math.isnan(x):
        return "NaN"
    if math.isinf(x):
        # A literal beyond the float range, so that the text reads back.
        return "1e999f" if x > 0 else "-1e999f"
    t = format(Decimal(repr(x)), "f")
    if "." in t:
        t = t.rstrip("0").rstrip(".")
    if t in ("0", "-0") and math.copysign(1, x) < 0:
        t = "-0"
    return t + "f"


def floats():
    fixed = [0.0, -0.0, 1.0, -1.0, 0.1, 1e-7, 1e21, 1e22, 123.456, 2.0**53, 2.0**63, 5e-324,
             1.7976931348623157e308, 2.2250738585072014e-308, 1 / 3, math.pi, float("inf"),
             float("-inf"), float("nan"), 100.0, 0.5, 1e15 + 0.3, 9007199254740993.0]
    for x in fixed:
        yield x
    for _ in range(150):
        yield struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]
    for _ in range(150):
        yield rng.uniform(-1e6, 1e6)
    for _ in range(50):
        yield float(rng.randint(-10**18, 10**18)) * 10.0 ** rng.randint(-30, 30)


def decimals():
    fixed = ["0", "1.50", "-1.50", "0.000", "123456789012345678901234567.8", "-0.1", "7", "1.0000000001"]
    for t in fixed:
        yield t
    for _ in range(100):
        digits = str(rng.randint(0, 10**rng.randint(1, 27)))
        scale = rng.randint(0, min(len(digits), 20))
        t = digits if scale == 0 else digits[: len(digits) - scale].rjust(1, "0") + "." + digits[len(digits) - scale:]
        if rng.random() < 0.3:
            t = "-" + t
        yield t


def datetimes():
    fixed = [(0, 0), (0, 1_000_000), (0, 1000), (0, 1), (1_700_000_000, 123_456_789), (-1, 999_999_999),
             (253402300799, 0), (-62135596800, 0), (951782400, 500_000_000)]
    for p in fixed:
        yield p
    for _ in range(100):
        secs = rng.randint(-62135596800, 253402300799)
        nanos = rng.choice([0, rng.randint(0, 999) * 1_000_000, rng.randint(0, 999_999) * 1000,
                            rng.randint(0, 999_999_999)])
        yield secs, nanos


def datetime_text(secs, nanos):
    d = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc) + datetime.timedelta(seconds=secs)
    t = d.strftime("%Y-%m-%dT%H:%M:%S")
    t = "%04d" % d.year + t[t.index("-"):]
    if nanos:
        if nanos % 1_000_000 == 0:
            t += ".%03d" % (nanos // 1_000_000)
        elif nanos % 1000 == 0:
            t += ".%06d" % (nanos // 1000)
        else:
            t += ".%09d" % nanos
    return "d'" + t + "Z'"


def main():
    for x in floats():
        print("f\t%s\t%s" % (bits(x), float_text(x)))
    for t in decimals():
        print("d\t%s\t%sdec" % (t, format(Decimal(t), "f")))
    for secs, nanos in datetimes():
        print("t\t%d:%d\t%s" % (secs, nanos, datetime_text(secs, nanos)))
    for _ in range(40):
        u = uuid.UUID(int=rng.getrandbits(128))
        print("u\t%s\tu'%s'" % (u.hex, str(u)))
    print("u\t%s\tu'%s'" % ("0" * 32, str(uuid.UUID(int=0))))
    for n in [0, 1, 2, 3, 4, 5, 31, 64]:
        b = bytes(rng.getrandbits(8) for _ in range(n))
        if n == 1:
            b = b"\0"
        enc = base64.b64encode(b).decode().rstrip("=")
        print('b\t%s\tencoding::base64::decode("%s")' % (b.hex() or "-", enc))


main()
