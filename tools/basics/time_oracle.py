#!/usr/bin/python3
"""Differential test of base::time against Python's datetime.
Usage: time_oracle.py <time_driver>

Python's calendar covers years 1..9999; far years are checked through the
400-year cycle of the Gregorian calendar (146097 days), which the leap rule
repeats exactly."""
import random
import subprocess
import sys
from datetime import date, datetime, timedelta, timezone

EPOCH = datetime(1970, 1, 1)
EPOCH_ORD = date(1970, 1, 1).toordinal()
MIN_SECS, MAX_SECS = -8334601228800, 8210266876799
PY_MIN_SECS = int((datetime(1, 1, 1) - EPOCH).total_seconds())
PY_MAX_SECS = int((datetime(9999, 12, 31, 23, 59, 59) - EPOCH).total_seconds())


def frac(n):
    if n == 0:
        return ""
    if n % 10**6 == 0:
        return ".%03d" % (n // 10**6)
    if n % 1000 == 0:
        return ".%06d" % (n // 1000)
    return ".%09d" % n


def text_of(secs, nanos):
    dt = EPOCH + timedelta(seconds=secs)
    return "%04d-%02d-%02dT%02d:%02d:%02d%sZ" % (
        dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second, frac(nanos))


def far_days(y, m, d):
    y0 = (y - 1) % 400 + 1
    return date(y0, m, d).toordinal() - EPOCH_ORD + (y - y0) // 400 * 146097


def days_in(y, m):
    y0 = (y - 1) % 400 + 1
    nxt = date(y0 + 1, 1, 1) if m == 12 else date(y0, m + 1, 1)
    return (nxt - date(y0, m, 1)).days


D2000 = date(2000, 1, 1).toordinal() - EPOCH_ORD


def far_info(secs, nanos):
    """The driver's "unix" answer for any instant, shifting it by whole
    400-year cycles into years 2000..2399 for Python and back."""
    days, sod = divmod(secs, 86400)
    k = (days - D2000) // 146097
    dt = EPOCH + timedelta(days=days - k * 146097, seconds=sod)
    year = dt.year + 400 * k
    iso = dt.isocalendar()
    sign = "-" if year < 0 else "+" if year > 9999 else ""
    text = "%s%04d-%02d-%02dT%02d:%02d:%02d%sZ" % (
        sign, abs(year), dt.month, dt.day, dt.hour, dt.minute, dt.second, frac(nanos))
    return "%s %d %d %d %d %d %d" % (text, dt.isoweekday(), dt.timetuple().tm_yday,
                                     iso[0] + 400 * k, iso[1], secs, secs * 1000 + nanos // 10**6)


def rand_nanos(rng):
    kind = rng.randrange(4)
    if kind == 0:
        return 0
    if kind == 1:
        return rng.randrange(1, 1000) * 10**6
    if kind == 2:
        return rng.randrange(1, 10**6) * 1000
    return rng.randrange(1, 10**9)


def main():
    rng = random.Random(17)
    cases = []  # (command, expected)

    for _ in range(3000):
        d = date.fromordinal(rng.randrange(1, date(9999, 12, 31).toordinal() + 1))
        n = d.toordinal() - EPOCH_ORD
        cases.append(("civil %d %d %d" % (d.year, d.month, d.day), str(n)))
        cases.append(("days %d" % n, "%d %d %d" % (d.year, d.month, d.day)))
    for y in [-262143, -262142, -100000, -401, -400, -1, 0, 10000, 99999, 262142, 262143]:
        for m, d in [(1, 1), (2, 28), (3, 1), (12, 31)]:
            n = far_days(y, m, d)
            cases.append(("civil %d %d %d" % (y, m, d), str(n)))
            cases.append(("days %d" % n, "%d %d %d" % (y, m, d)))
        if days_in(y, 2) == 29:
            cases.append(("civil %d 2 29" % y, str(far_days(y, 2, 29))))
    for _ in range(2000):
        y = rng.randrange(-262143, 262143)
        m = rng.randrange(1, 13)
        d = rng.randrange(1, days_in(y, m) + 1)
        n = far_days(y, m, d)
        cases.append(("civil %d %d %d" % (y, m, d), str(n)))
        cases.append(("days %d" % n, "%d %d %d" % (y, m, d)))

    # Instants: text, weekday, ordinal, ISO week, unix seconds and millis.
    secs_list = [0, -1, 86399, 86400, -86400, 951782400, 1709251200, PY_MIN_SECS, PY_MAX_SECS]
    secs_list += [rng.randrange(PY_MIN_SECS, PY_MAX_SECS + 1) for _ in range(3000)]
    for s in secs_list:
        n = rand_nanos(rng)
        dt = EPOCH + timedelta(seconds=s)
        iso = dt.isocalendar()
        cases.append(("unix %d %d" % (s, n), "%s %d %d %d %d %d %d" % (
            text_of(s, n), dt.isoweekday(), dt.timetuple().tm_yday, iso[0], iso[1],
            s, s * 1000 + n // 10**6)))
        # What we write we read back.
        cases.append(("parse " + text_of(s, n), "%d %d" % (s, n)))
    # Far instants through the 400-year cycle, the ends of the range included.
    far = [MIN_SECS, MAX_SECS, MIN_SECS + 86399, MAX_SECS - 86399]
    far += [rng.randrange(MIN_SECS, MAX_SECS + 1) for _ in range(2000)]
    for s in far:
        n = 999999999 if s == MAX_SECS else rand_nanos(rng)
        cases.append(("unix %d %d" % (s, n), far_info(s, n)))
        cases.append(("parse " + far_info(s, n).split()[0], "%d %d" % (s, n)))
    cases.append(("unix %d 0" % (MIN_SECS - 1), "none"))
    cases.append(("unix %d 0" % (MAX_SECS + 1), "none"))
    cases.append(("parse +262142-12-31T23:59:59.999999999-00:01", "none"))
    cases.append(("parse -262143-01-01T00:00:00+00:01", "none"))
    cases.append(("parse -0044-03-15T00:00:00Z", "%d 0" % (far_days(-44, 3, 15) * 86400)))

    # Offsets: the local reading minus the offset, as an aware datetime says.
    for _ in range(2000):
        local = datetime(2, 1, 1) + timedelta(seconds=rng.randrange(0, 9996 * 365 * 86400))
        off = rng.randrange(-(23 * 60 + 59), 23 * 60 + 60)
        n = rand_nanos(rng)
        digits = rng.randrange(1, 10)
        ftext = "." + ("%09d" % n)[:digits] if n or rng.randrange(2) else ""
        n_read = int((("%09d" % n)[:digits]).ljust(9, "0")) if ftext else 0
        zone = "Z" if off == 0 and rng.randrange(2) else "%s%02d:%02d" % (
            "-" if off < 0 else "+", abs(off) // 60, abs(off) % 60)
        sep = rng.choice("TTTt ")
        text = local.strftime("%Y-%m-%d").rjust(10, "0") + sep + local.strftime("%H:%M:%S") + ftext + zone
        aware = local.replace(tzinfo=timezone(timedelta(minutes=off)))
        utc = (aware - datetime(1970, 1, 1, tzinfo=timezone.utc)) // timedelta(seconds=1)
        cases.append(("parse " + text, "%d %d" % (utc, n_read)))
    # Blanks around the offset, and UTC in any letter case.
    for _ in range(500):
        local = datetime(2, 1, 1) + timedelta(seconds=rng.randrange(0, 9996 * 365 * 86400))
        off = rng.randrange(-(23 * 60 + 59), 23 * 60 + 60)
        zone = rng.choice(["UTC", "utc", "Utc", "z", "%s%02d:%02d" % ("-" if off < 0 else "+", abs(off) // 60, abs(off) % 60)])
        if zone.lower() in ("utc", "z"):
            off = 0
        blanks = lambda: "".join(rng.choice(" \t") for _ in range(rng.randrange(0, 3)))
        text = local.strftime("%Y-%m-%d").rjust(10, "0") + rng.choice("Tt ") + local.strftime("%H:%M:%S") + \
            blanks() + zone + blanks()
        aware = local.replace(tzinfo=timezone(timedelta(minutes=off)))
        utc = (aware - datetime(1970, 1, 1, tzinfo=timezone.utc)) // timedelta(seconds=1)
        cases.append(("parse " + text, "%d 0" % utc))
    for bad in ["2024-05-01T10:00:00", "2024-05-01T10:00:00 ", "2024-05-01T10:00:00Z!", "2024-05-01T10:00:00 UT",
                "2024-05-01T10:00:00UTCZ"]:
        cases.append(("parse " + bad, "none"))
    for bad in ["2023-02-29T00:00:00Z", "2024-04-31T00:00:00Z", "2024-13-01T00:00:00Z",
                "2024-00-10T00:00:00Z", "2024-01-00T00:00:00Z", "2024-01-01T24:00:00Z",
                "2024-01-01T23:60:00Z", "2024-01-01T23:59:61Z", "2024-01-01T00:00:00",
                "2024-01-01", "2024-1-01T00:00:00Z", "202-01-01T00:00:00Z",
                "12024-01-01T00:00:00Z", "2024-01-01T00:00:00.Z", "2024-01-01T00:00:00Zx",
                "2024-01-01T00:00:00+24:00", "2024-01-01T00:00:00+01:60", "2024-01-01T00:00:00+0100",
                "+2024-01-01X00:00:00Z", "-1234567-01-01T00:00:00Z", ""]:
        cases.append(("parse " + bad, "none"))
    # A leap second reads as 60 and sits after second 59.
    cases.append(("parse 2016-12-31T23:59:60.5Z", "%d 1500000000" % (1483228799)))

    # Arithmetic: integers for the nanoseconds, Python for the calendar.
    for _ in range(2000):
        s = rng.randrange(PY_MIN_SECS + 10**10, PY_MAX_SECS - 10**10)
        n = rand_nanos(rng)
        ds = rng.choice([0, 1, 59, 86400, rng.randrange(0, 10**10)])
        dn = rand_nanos(rng)
        for op, sign in (("add", 1), ("sub", -1)):
            total = s * 10**9 + n + sign * (ds * 10**9 + dn)
            cases.append(("%s %d %d %d %d" % (op, s, n, ds, dn), text_of(total // 10**9, total % 10**9)))
        s2 = rng.randrange(PY_MIN_SECS, PY_MAX_SECS)
        n2 = rand_nanos(rng)
        diff = (s * 10**9 + n) - (s2 * 10**9 + n2)
        cases.append(("since %d %d %d %d" % (s, n, s2, n2),
                      "none" if diff < 0 else "%d %d" % (diff // 10**9, diff % 10**9)))
    cases.append(("add %d 999999999 0 1" % MAX_SECS, "none"))
    cases.append(("sub %d 0 0 1" % MIN_SECS, "none"))
    cases.append(("add 0 0 18446744073709551615 999999999", "none"))
    cases.append(("sub %d 999999999 %d 999999999" % (MAX_SECS, MAX_SECS - MIN_SECS),
                  "-262143-01-01T00:00:00Z"))

    request = "".join(c + "\n" for c, _ in cases)
    got = subprocess.run([sys.argv[1]], input=request, capture_output=True, text=True,
                         check=True).stdout.split("\n")
    bad = 0
    for (cmd, want), have in zip(cases, got):
        if want != have:
            bad += 1
            if bad <= 20:
                print("MISMATCH %r: want %r, got %r" % (cmd, want, have))
    if len(got) < len(cases):
        print("driver answered %d of %d" % (len(got), len(cases)))
        bad += 1
    print("%d cases, %d mismatches" % (len(cases), bad))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
