#!/usr/bin/python3
"""Differential test of the diagnostic text's leaves: floats against Python's
repr, the quoted text's escapes against Debian's unicode-data (UnicodeData.txt
categories, DerivedCoreProperties.txt Grapheme_Extend; Unicode 15.0, the
version of ICU 72 that the engine links), UUIDs against uuid, decimals against
format(Decimal(s), 'f'), date-times against datetime.isoformat.
Usage: oracle.py <debug_text_driver>"""
import datetime
import decimal
import math
import random
import struct
import subprocess
import sys
import uuid

UCD = "/usr/share/unicode"


def float_cases(rng):
    xs = [0.0, -0.0, 1.0, 0.1, 1e15, 1e16, 9999999999999998.0, 0.0001, 9.9999e-5, 0.00001234,
          123456789.5, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 1e-4 * (1 - 2**-52),
          1e16 * (1 - 2**-53), 2.0**53, 2.0**54, 1 / 3, -2.5e-7, math.inf, -math.inf, math.nan]
    for e in range(-30, 30):
        xs += [10.0**e, -(10.0**e) * 1.5]
    xs += [struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0] for _ in range(3000)]
    xs += [rng.uniform(-1e20, 1e20) for _ in range(500)] + [rng.uniform(-1e-3, 1e-3) for _ in range(500)]
    return xs


def float_expected(x):
    if math.isnan(x):
        return "NaN"
    if math.isinf(x):
        return "inf" if x > 0 else "-inf"
    r = repr(x)
    if "e" in r:
        mant, exp = r.split("e")
        sign = "-" if exp.startswith("-") else ""
        r = mant + "e" + sign + exp.lstrip("+-").lstrip("0")
    return r


def ucd_escaped():
    """Code points the quoted text escapes, as a set of ranges' members."""
    esc = bytearray(0x110000)
    for c in range(0x110000):
        esc[c] = 1  # unlisted code points are Cn
    first = None
    with open(UCD + "/UnicodeData.txt") as f:
        for line in f:
            fields = line.split(";")
            cp, name, cat = int(fields[0], 16), fields[1], fields[2]
            bad = cat in ("Cc", "Cf", "Cs", "Co", "Cn", "Zl", "Zp") or (cat == "Zs" and cp != 0x20)
            if name.endswith("First>"):
                first = cp
                continue
            lo = first if name.endswith("Last>") else cp
            first = None
            for c in range(lo, cp + 1):
                esc[c] = 1 if bad else 0
    with open(UCD + "/DerivedCoreProperties.txt") as f:
        for line in f:
            line = line.split("#")[0].strip()
            if not line:
                continue
            rng_, prop = [p.strip() for p in line.split(";")]
            if prop != "Grapheme_Extend":
                continue
            lo, _, hi = rng_.partition("..")
            for c in range(int(lo, 16), int(hi or lo, 16) + 1):
                if c > 0x2FF:
                    esc[c] = 1
    for c in (ord('"'), ord("\\")):
        esc[c] = 1
    return esc


def main():
    driver = sys.argv[1]
    rng = random.Random(50101)
    requests, expected, what = [], [], []

    for x in float_cases(rng):
        requests.append("f64 %016x" % struct.unpack("<Q", struct.pack("<d", x))[0])
        expected.append(float_expected(x))
        what.append("float %r" % x)

    for _ in range(200):
        b = rng.randbytes(16)
        requests.append("uuid " + b.hex())
        expected.append(str(uuid.UUID(bytes=b)))
        what.append("uuid " + b.hex())

    decs = ["1.50", "5", "0.05", "0", "0.000", "-1.5", "-0.05", "123456789012345678901234567.8",
            "79228162514264337593543950335", "-79228162514264337593543950335", "0.0000000000000000000000000001",
            "1000", "10.10"]
    for _ in range(300):
        digits = str(rng.randrange(1, 10**rng.randrange(1, 28)))
        scale = rng.randrange(0, min(len(digits) + 3, 28))
        text = digits if scale == 0 else (digits.rjust(scale + 1, "0")[:-scale] + "." + digits.rjust(scale + 1, "0")[-scale:])
        decs.append(("-" if rng.random() < 0.3 else "") + text)
    for d in decs:
        requests.append("dec " + d)
        expected.append(format(decimal.Decimal(d), "f"))
        what.append("decimal " + d)

    dts = [datetime.datetime(1, 1, 1), datetime.datetime(9999, 12, 31, 23, 59, 59, 999999),
           datetime.datetime(999, 12, 31, 23, 59, 59), datetime.datetime(2024, 1, 2, 3, 4, 5, 500000),
           datetime.datetime(2024, 1, 2, 3, 4, 5, 1), datetime.datetime(2024, 1, 2, 3, 4, 5, 1000)]
    for _ in range(300):
        dts.append(datetime.datetime(1, 1, 1) + datetime.timedelta(
            seconds=rng.randrange(0, 315537897599), microseconds=rng.choice([0, 0, rng.randrange(1, 1000) * 1000, rng.randrange(0, 10**6)])))
    for t in dts:
        requests.append("dt %d %d %d %d %d %d %d" % (t.year, t.month, t.day, t.hour, t.minute, t.second, t.microsecond * 1000))
        spec = "seconds" if t.microsecond == 0 else "milliseconds" if t.microsecond % 1000 == 0 else "microseconds"
        expected.append(t.isoformat(timespec=spec) + "Z")
        what.append("datetime %s" % t)

    requests.append("escapes")
    out = subprocess.run([driver], input="\n".join(requests) + "\n", capture_output=True, text=True,
                         check=True).stdout.split("\n")

    failures = 0
    for i, (e, w) in enumerate(zip(expected, what)):
        got = out[i] if i < len(out) else "(nothing)"
        if got != e:
            failures += 1
            if failures <= 30:
                print("FAIL %s: expected %s, got %s" % (w, e, got))

    esc = ucd_escaped()
    ours = bytearray(0x110000)
    for line in out[len(expected):]:
        if line == "end":
            break
        lo, hi = (int(p, 16) for p in line.split())
        for c in range(lo, hi + 1):
            ours[c] = 1
    else:
        print("FAIL: the escapes did not end")
        failures += 1
    wrong = [c for c in range(0x110000) if esc[c] != ours[c]]
    for c in wrong[:30]:
        print("FAIL U+%04X: unicode-data says %s, the quoted text %s" % (
            c, "escaped" if esc[c] else "as itself", "escapes it" if ours[c] else "writes it as itself"))
    failures += len(wrong)
    print("%d leaves and %d code points, %d failures" % (len(expected), 0x110000, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
