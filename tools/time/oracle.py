#!/usr/bin/python3
"""Writes engine/fnc/time/testdata/oracle_cases.txt: calls of the time
functions with the answers that Python's datetime, time.strftime (glibc's
strftime in the C locale), calendar and uuid give, over years 1 to 9999:

- time::format: strftime over every conversion both define, plain and with
  each pad modifier. glibc writes %Y, %G and %C without padding, so they go
  to it with an explicit width (%4Y, %2C), and so do the composites holding
  a year (%F, %c, %v, %+). Python's %f is microseconds: %f and the fraction
  forms are its six digits, cut or extended with the three zeros below them;
- the readers (time::year ... time::nano, time::is::leap_year): the
  datetime's fields, timetuple, isocalendar, calendar.isleap and integer
  arithmetic on timedelta;
- time::floor, ceil and round: Python's integer floor division of the
  nanoseconds since 1970 by the span (ties of round go up);
- time::from::*: the epoch plus a timedelta; UUIDs made with uuid.UUID
  (the version 1 time read back by UUID.time, before 1970 too) and ULIDs
  encoded here in Crockford's base 32.

Run with /usr/bin/python3 from the repository root; with --check it writes
nothing and fails when the checked-in table differs from a fresh one.

One case per line, fields separated by a tab: FUNCTION ARG... WANT.
Arguments are typed: d:RFC 3339 datetime, s:text, i:integer, n:duration in
nanoseconds, u:UUID. WANT is s:text, d:datetime, an integer, true or false,
or "error: " and the message. In texts, backslash, tab and line feed are
written \\\\, \\t and \\n.
"""
import calendar
import os
import random
import sys
import time
import uuid
from datetime import datetime, timedelta, timezone

OUT = os.path.join("engine", "fnc", "time", "testdata", "oracle_cases.txt")
EPOCH = datetime(1970, 1, 1, tzinfo=timezone.utc)
CROCKFORD = "0123456789ABCDEFGHJKMNPQRSTVWXYZ"
# 48-bit milliseconds reach the year 10889; Python's datetime stops at 9999.
MAX_MS = (datetime(9999, 12, 31, tzinfo=timezone.utc) - EPOCH) // timedelta(milliseconds=1)
NANOS_MESSAGE = "The second argument must be a duration, and must be able to be represented as nanoseconds."


def esc(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


class Instant:
    """A Python datetime (UTC) and the nanoseconds below its microseconds."""

    def __init__(self, dt, extra_ns=0):
        self.dt, self.extra = dt, extra_ns

    @staticmethod
    def from_ns(ns):
        return Instant(EPOCH + timedelta(microseconds=ns // 1000), ns % 1000)

    def ns(self):
        return (self.dt - EPOCH) // timedelta(microseconds=1) * 1000 + self.extra

    def frac(self):
        return self.dt.microsecond * 1000 + self.extra

    def text(self):
        d = self.dt
        s = "%04d-%02d-%02dT%02d:%02d:%02d" % (d.year, d.month, d.day, d.hour, d.minute, d.second)
        f = self.frac()
        if f:
            s += "." + ("%03d" % (f // 10**6) if f % 10**6 == 0 else "%06d" % (f // 1000) if f % 1000 == 0 else "%09d" % f)
        return s + "Z"


def d(instant):
    return "d:" + instant.text()


# ---------------------------------------------------------------- time::format

# Numeric conversions: the glibc form for each pad modifier ("" is none).
def numeric(c, width=None):
    def py(flag):
        if width is None or flag == "-":
            return "%" + flag + c
        return "%" + flag + str(width) + c
    return py


NUMERIC = {c: numeric(c) for c in "mdewuUWgVjHkIlMSy"}
NUMERIC.update({"Y": numeric("Y", 4), "G": numeric("G", 4), "C": numeric("C", 2)})
# Names and composites: a pad modifier does not reach them.
WORDS = {c: (lambda c: lambda flag: "%" + c)(c) for c in "aAbBhpPDxRTXrtn%s"}
COMPOSITES = {
    "F": "%4Y-%m-%d",
    "v": "%e-%b-%4Y",
    "c": "%a %b %e %H:%M:%S %4Y",
}


def fraction_forms(instant):
    six = instant.dt.strftime("%f")
    nine = six + "000"
    short = "" if six == "000000" else "." + (six[:3] if six.endswith("000") else six)
    return {"%f": nine, "%.f": short, "%.3f": "." + six[:3], "%.6f": "." + six, "%.9f": "." + nine,
            "%3f": six[:3], "%6f": six, "%9f": nine}


def format_cases(instants):
    rows = []
    for i, inst in enumerate(instants):
        dt = inst.dt
        fractions = fraction_forms(inst)
        for flag in ["", "-", "_", "0"]:
            ours, want = [], []
            # Whether a modifier leaves names and composites alone needs few dates.
            words = not flag or i % 16 == 0
            for c, py in list(NUMERIC.items()) + (list(WORDS.items()) if words else []):
                ours.append("%" + flag + c)
                want.append(dt.strftime(py(flag)))
            for c, py in COMPOSITES.items() if words else []:
                ours.append("%" + flag + c)
                want.append(dt.strftime(py))
            if flag == "":
                ours += ["%Z", "%z", "%+"]
                want += [dt.strftime("%Z"), dt.strftime("%z"),
                         dt.strftime("%4Y-%m-%dT%H:%M:%S") + fractions["%.f"] + "+00:00"]
                for conv, text in fractions.items():
                    ours.append(conv)
                    want.append(text)
            rows.append(("time::format", d(inst), "s:" + esc("|".join(ours)), "s:" + esc("|".join(want))))
    # Literal text around conversions, and text that is all literal.
    inst = instants[0]
    for fmt in ["%Y-%m-%d %H:%M:%S", "%A %e %B", "at %I%p on %d.%m.", "no conversions", "", "100%% ok", "é%aé"]:
        rows.append(("time::format", d(inst), "s:" + esc(fmt), "s:" + esc(inst.dt.strftime(fmt.replace("%Y", "%4Y")))))
    return rows


# ---------------------------------------------------------------- readers


def reader_cases(instants):
    rows = []
    for inst in instants:
        dt = inst.dt
        iso = dt.isocalendar()
        ns = inst.ns()
        secs = ns // 10**9
        values = {
            "year": dt.year, "month": dt.month, "day": dt.day, "hour": dt.hour, "minute": dt.minute,
            "second": dt.second, "yday": dt.timetuple().tm_yday, "wday": dt.isoweekday(), "week": iso[1],
            "is::leap_year": "true" if calendar.isleap(dt.year) else "false",
            "unix": secs, "millis": secs * 1000 + inst.frac() // 10**6, "micros": secs * 10**6 + inst.frac() // 1000,
            "nano": ns if -2**63 <= ns < 2**63 else 0,
        }
        for name, want in values.items():
            rows.append(("time::" + name, d(inst), str(want)))
    return rows


# ---------------------------------------------------------------- floor, ceil, round


def bound_cases(rng):
    lo, hi = -2**63, 2**63 - 1
    spans = [1, 7, 1000, 10**9, 1500 * 10**6, 15 * 60 * 10**9, 7 * 3600 * 10**9, 86400 * 10**9,
             7 * 86400 * 10**9, 365 * 86400 * 10**9, 10**9 + 7, 2**62]
    rows = []
    stamps = [rng.randrange(lo, hi) for _ in range(20)] + [rng.randrange(-10**18, 10**18) for _ in range(20)]
    stamps += [0, -1, 1, -500 * 10**6, lo, hi]
    for i, stamp in enumerate(stamps):
        inst = Instant.from_ns(stamp)
        for span in rng.sample(spans, 3) + ([0] if i % 10 == 0 else []):
            if span == 0:
                outs = {"floor": stamp, "ceil": stamp, "round": stamp}
            else:
                down = stamp // span * span
                up = down if down == stamp else down + span
                outs = {"floor": down, "ceil": up, "round": down if stamp - down < up - stamp else up}
            for name, out in outs.items():
                # The boundary after the last nanosecond count lies beyond it.
                want = "d:" + Instant.from_ns(out).text()
                rows.append(("time::" + name, d(inst), "n:%d" % span, want))
    # Outside the nanosecond range, as datetime or as span.
    for name in ["floor", "ceil", "round"]:
        full = "Incorrect arguments for function time::%s(). %s" % (name, NANOS_MESSAGE)
        rows.append(("time::" + name, d(Instant(datetime(2300, 1, 1, tzinfo=timezone.utc))), "n:1000", "error: " + full))
        rows.append(("time::" + name, d(Instant(datetime(1600, 1, 1, tzinfo=timezone.utc))), "n:1000", "error: " + full))
        rows.append(("time::" + name, d(Instant(EPOCH)), "n:%d" % (hi + 1), "error: " + full))
    return rows


# ---------------------------------------------------------------- constructors


def from_cases(rng):
    rows = []
    lo = (datetime(1, 1, 1, tzinfo=timezone.utc) - EPOCH) // timedelta(microseconds=1) * 1000
    hi = (datetime(9999, 12, 31, 23, 59, 59, 999999, tzinfo=timezone.utc) - EPOCH) // timedelta(microseconds=1) * 1000
    units = {"secs": 10**9, "unix": 10**9, "millis": 10**6, "micros": 1000}
    for name, u in units.items():
        for n in [0, -1, 1] + [rng.randrange(lo // u, hi // u) for _ in range(25)]:
            rows.append(("time::from::" + name, "i:%d" % n, "d:" + Instant.from_ns(n * u).text()))
    for n in [0, -1, 1, -2**63, 2**63 - 1] + [rng.randrange(-2**63, 2**63) for _ in range(20)]:
        rows.append(("time::from::nanos", "i:%d" % n, "d:" + Instant.from_ns(n).text()))
    return rows


def gregorian_ticks_to_instant(ticks):
    """100 ns ticks since 1582-10-15T00:00:00Z."""
    start = datetime(1582, 10, 15, tzinfo=timezone.utc)
    return Instant(start + timedelta(microseconds=ticks // 10), ticks % 10 * 100)


def uuid_cases(rng):
    rows = []
    epoch_ticks = (EPOCH - datetime(1582, 10, 15, tzinfo=timezone.utc)) // timedelta(microseconds=1) * 10
    ticks_list = [0, epoch_ticks - 1, epoch_ticks, epoch_ticks + 1, 2**60 - 1]
    ticks_list += [rng.randrange(0, epoch_ticks) for _ in range(8)] + [rng.randrange(epoch_ticks, 2**60) for _ in range(8)]
    for ticks in ticks_list:
        clock, node = rng.randrange(2**14), rng.randrange(2**48)
        v1 = uuid.UUID(fields=(ticks & 0xFFFFFFFF, (ticks >> 32) & 0xFFFF, (ticks >> 48) & 0x0FFF,
                               0x80 | clock >> 8, clock & 0xFF, node), version=1)
        assert v1.time == ticks and v1.version == 1
        want = "d:" + gregorian_ticks_to_instant(ticks).text()
        rows.append(("time::from::uuid", "u:" + str(v1), want))
        # Version 6 orders the same 60 bits most significant first.
        v6 = uuid.UUID(int=(ticks >> 12) << 80 | 6 << 76 | (ticks & 0xFFF) << 64 | 0x8 << 60 | rng.randrange(2**60))
        assert v6.version == 6
        rows.append(("time::from::uuid", "u:" + str(v6), want))
    for ms in [0, 1, 999] + [rng.randrange(MAX_MS) for _ in range(10)]:
        v7 = uuid.UUID(int=ms << 80 | 7 << 76 | rng.randrange(2**12) << 64 | 0x8 << 60 | rng.randrange(2**60))
        assert v7.version == 7
        rows.append(("time::from::uuid", "u:" + str(v7), "d:" + Instant.from_ns(ms * 10**6).text()))
    message = "error: Incorrect arguments for function time::from::uuid(). The first argument must be a v1, v6 or v7 UUID."
    for version in [0, 2, 3, 4, 5, 8, 15]:
        u = uuid.UUID(int=rng.randrange(2**128) & ~(0xF << 76) | version << 76)
        rows.append(("time::from::uuid", "u:" + str(u), message))
    return rows


def ulid_text(value):
    return "".join(CROCKFORD[(value >> (5 * (25 - i))) & 31] for i in range(26))


def ulid_cases(rng):
    rows = []
    for ms in [0, 1, 1469922850259] + [rng.randrange(MAX_MS) for _ in range(12)]:
        text = ulid_text(ms << 80 | rng.randrange(2**80))
        if rng.random() < 0.5:
            text = "".join(ch.lower() if rng.random() < 0.5 else ch for ch in text)
        rows.append(("time::from::ulid", "s:" + text, "d:" + Instant.from_ns(ms * 10**6).text()))
    message = "error: Incorrect arguments for function time::from::ulid(). The first argument must be a string, containing a valid ULID."
    good = ulid_text(rng.randrange(2**128))
    bad = [good[:25], good + "0", "", "8" + good[1:], "Z" + good[1:], good[:5] + "O" + good[6:], good[:5] + "I" + good[6:],
           good[:5] + "L" + good[6:], good[:5] + "u" + good[6:], good[:5] + "-" + good[6:], " " + good[1:], good[:25] + "é"]
    for text in bad:
        rows.append(("time::from::ulid", "s:" + text, message))
    return rows


# ----------------------------------------------------------------


def instants(rng, count):
    years = [1, 99, 100, 999, 1582, 1900, 1969, 1970, 2000, 2004, 2020, 2021, 2024, 9999]
    out = []
    for y in years:
        for month, day in [(1, 1), (1, 3), (1, 7), (12, 28), (12, 31)]:
            out.append(datetime(y, month, day, rng.randrange(24), rng.randrange(60), rng.randrange(60), tzinfo=timezone.utc))
    for _ in range(count):
        y = rng.randrange(1, 10000)
        start = datetime(y, 1, 1, tzinfo=timezone.utc)
        days = 366 if calendar.isleap(y) else 365
        out.append(start + timedelta(days=rng.randrange(days), seconds=rng.randrange(86400)))
    micro = [0, 0, 500000, 123000, 123456, 1, 999999]
    result = []
    for i, dt in enumerate(out):
        result.append(Instant(dt.replace(microsecond=micro[i % len(micro)])))
    result.append(Instant(datetime(2024, 1, 3, 10, 0, tzinfo=timezone.utc)))
    result.append(Instant(datetime(2024, 2, 29, 0, 0, tzinfo=timezone.utc)))
    result.append(Instant(datetime(2024, 7, 7, 12, 0, tzinfo=timezone.utc)))
    return result


def build():
    rng = random.Random(30)
    all_instants = instants(rng, 60)
    rows = format_cases(all_instants)
    rows += reader_cases(all_instants[::2])
    rows += bound_cases(rng)
    rows += from_cases(rng)
    rows += uuid_cases(rng)
    rows += ulid_cases(rng)
    return "".join("\t".join(r) + "\n" for r in rows)


def main():
    # %s counts from the local zone's midnight.
    os.environ["TZ"] = "UTC"
    time.tzset()
    text = build()
    if "--check" in sys.argv[1:]:
        with open(OUT, encoding="utf-8") as f:
            if f.read() != text:
                sys.exit(OUT + " differs from what Python gives today; run tools/time/oracle.py")
        return
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
