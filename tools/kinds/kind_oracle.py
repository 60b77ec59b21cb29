#!/usr/bin/python3
"""Writes engine/sql/kind_oracle.txt: texts cast to int, float, number,
decimal, uuid and datetime, with what Python's int, float, decimal, uuid and
datetime make of them ("!" where the cast must refuse). Rows are
kind<TAB>input<TAB>expected. Run with /usr/bin/python3; fixed seed."""
import datetime
import decimal
import os
import random
import re
import struct
import uuid

rnd = random.Random(20261215)
rows = []
INT = re.compile(r"[+-]?[0-9]+")


def float_out(f):
    return "nan" if f != f else struct.pack(">d", f).hex()


def int_out(text):
    if INT.fullmatch(text) and -2**63 <= int(text) < 2**63:
        return str(int(text))
    return None


def float_parse(text):
    # Python also takes white space, "_" and other scripts' digits; the cast
    # grammar does not.
    if text != text.strip() or "_" in text or not text.isascii():
        return None
    try:
        return float(text)
    except ValueError:
        return None


int_texts = []
for _ in range(80):
    v = rnd.choice([rnd.randrange(-2**63 - 3, -2**63 + 3), rnd.randrange(2**63 - 3, 2**63 + 3),
                    rnd.randrange(-1000, 1000), rnd.randrange(-2**70, 2**70)])
    t = str(v)
    if v >= 0 and rnd.random() < 0.3:
        t = "+" + t
    if rnd.random() < 0.1:
        t = "00" + t.lstrip("+")
    int_texts.append(t)
int_texts += ["", "+", "-", " 1", "1 ", "1.0", "--1", "1e3", "0x1f", "١"]

float_texts = []
for _ in range(150):
    f = struct.unpack("<d", struct.pack("<Q", rnd.getrandbits(64)))[0] if rnd.random() < 0.3 else \
        rnd.uniform(-1e6, 1e6) * 10 ** rnd.randrange(-30, 30)
    if f != f or f in (float("inf"), float("-inf")):
        continue
    form = rnd.choice(["%r", "%.17g", "%.3e", "%.6f", "%.1E"])
    float_texts.append(form % f if form != "%r" else repr(f))
float_texts += ["inf", "-inf", "+Infinity", "INF", "nan", "NaN", "-nan", "1.", ".5", "-.5e-3", "5e+2",
                "1e", "e5", ".", "1..2", "abc", "0x10", "1.5f", "infinit", " 1.5", "1.5 ", "1e400", "-1e-400",
                "12", "9223372036854775808", "-9223372036854775809", "-0", "+0", "-000", "0"]

for t in int_texts + float_texts:
    i = int_out(t)
    rows.append(("int", t, i if i is not None else "!"))
    f = float_parse(t)
    rows.append(("float", t, float_out(f) if f is not None else "!"))
    if i is not None:
        rows.append(("number", t, "int " + i))
    elif f is not None:
        rows.append(("number", t, "float " + float_out(f)))
    else:
        rows.append(("number", t, "!"))

# Plain decimal text that fits exactly: a 96-bit mantissa, scale up to 28.
DEC = re.compile(r"[+-]?([0-9]*)(?:\.([0-9]*))?")
dec_texts = []
for _ in range(120):
    digits = str(rnd.randrange(0, 10 ** rnd.randrange(1, 29)))
    scale = rnd.randrange(0, min(len(digits), 28) + 1)
    t = digits[:len(digits) - scale] + ("." + digits[len(digits) - scale:] if scale else "")
    if t.startswith("."):
        t = ("0" if rnd.random() < 0.5 else "") + t
    dec_texts.append(rnd.choice(["", "-", "+"]) + t)
dec_texts += [str(2**96 - 1), str(2**96), "-" + str(2**96 - 1) + ".5", "1.", ".5", "-0", "0.000", "",
              ".", "1.2.3", "abc", "1,5", "- 1", "1.5e3", "+-1"]
for t in dec_texts:
    m = DEC.fullmatch(t)
    ok = m is not None and (m.group(1) or m.group(2))
    if ok:
        ip, fp = m.group(1) or "", m.group(2) or ""
        ok = int(ip or "0") <= 2**96 - 1 and int((ip + fp) or "0") <= 2**96 - 1 and len(fp) <= 28
    rows.append(("decimal", t, format(decimal.Decimal(t), "f") if ok else "!"))

for _ in range(40):
    u = uuid.UUID(bytes=bytes(rnd.getrandbits(8) for _ in range(16)))
    h = str(u)
    form = rnd.choice([u.hex, h, "{" + h + "}", "urn:uuid:" + h])
    form = "".join(c.upper() if rnd.random() < 0.5 else c for c in form)
    if form.lower().startswith("urn:uuid:"):
        form = "urn:uuid:" + form[9:]
    rows.append(("uuid", form, h))
for bad in [u.hex[:-1], u.hex + "0", "g" + u.hex[1:], str(u)[:-1], ""]:
    try:
        uuid.UUID(bad)
        raise SystemExit("an oracle refusal that Python accepts: " + bad)
    except ValueError:
        rows.append(("uuid", bad, "!"))

for _ in range(80):
    y, mo, d = rnd.randrange(2, 9999), rnd.randrange(1, 13), rnd.randrange(1, 29)
    h, mi, s = rnd.randrange(24), rnd.randrange(60), rnd.randrange(60)
    nd = rnd.choice([0, 0, 1, 3, 6, 9, rnd.randrange(1, 10)])
    frac = "".join(str(rnd.randrange(10)) for _ in range(nd))
    off = rnd.choice([0, 0, rnd.randrange(-14 * 60, 14 * 60 + 1)])
    zone = "Z" if off == 0 and rnd.random() < 0.7 else \
        "%s%02d:%02d" % ("-" if off < 0 else "+", abs(off) // 60, abs(off) % 60)
    text = "%04d-%02d-%02dT%02d:%02d:%02d%s%s" % (y, mo, d, h, mi, s, "." + frac if frac else "", zone)
    local = datetime.datetime(y, mo, d, h, mi, s, tzinfo=datetime.timezone(datetime.timedelta(minutes=off)))
    utc = local.astimezone(datetime.timezone.utc)
    nanos = int((frac + "000000000")[:9])
    out = "%04d-%02d-%02dT%02d:%02d:%02d" % (utc.year, utc.month, utc.day, utc.hour, utc.minute, utc.second)
    if nanos:
        f9 = "%09d" % nanos
        out += "." + (f9[:3] if nanos % 10**6 == 0 else f9[:6] if nanos % 1000 == 0 else f9)
    rows.append(("datetime", text, out + "Z"))
for bad in ["2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-01-01T24:00:00Z", "2024-01-01T00:60:00Z",
            "2024-01-01T00:00:00Zx", "2024-1-01T00:00:00Z", ""]:
    rows.append(("datetime", bad, "!"))

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "engine", "sql", "kind_oracle.txt")
with open(out, "w", encoding="utf-8") as f:
    for k, t, want in rows:
        assert "\t" not in t and "\n" not in t
        f.write(f"{k}\t{t}\t{want}\n")
print(len(rows), "rows")
