#!/usr/bin/python3
"""Differential test of base::uuid against Python's uuid module, and of ULID
texts against a direct Crockford base-32 reading.
Usage: uuid_oracle.py <uuid_driver>"""
import random
import subprocess
import sys
import time
import uuid

ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ"
VARIANTS = {uuid.RESERVED_NCS: 0, uuid.RFC_4122: 1, uuid.RESERVED_MICROSOFT: 2,
            uuid.RESERVED_FUTURE: 3}


def described(u):
    version = u.version if u.version is not None else (u.int >> 76) & 0xF
    return "%s %d %d" % (u, version, VARIANTS[u.variant])


def ulid_text(n):
    return "".join(ALPHABET[(n >> (5 * (25 - i))) & 31] for i in range(26))


def ulid_int(text):
    n = 0
    for c in text.upper():
        n = n * 32 + ALPHABET.index(c)
    return n


def run(driver, lines):
    out = subprocess.run([driver], input="".join(l + "\n" for l in lines), capture_output=True,
                         text=True, check=True).stdout.split("\n")
    return out[:len(lines)]


def main():
    driver = sys.argv[1]
    rng = random.Random(5)
    cases = []
    for _ in range(1500):
        u = uuid.UUID(bytes=rng.randbytes(16))
        want = described(u)
        for form in (str(u), u.hex, "{%s}" % u, "urn:uuid:%s" % u):
            if rng.randrange(3) == 0:
                form = form.upper().replace("URN:UUID:", "urn:uuid:")
            assert uuid.UUID(form) == u
            cases.append(("parse " + form, want))
    for ok in ["00000000-0000-0000-0000-000000000000", "ffffffff-ffff-ffff-ffff-ffffffffffff"]:
        cases.append(("parse " + ok, described(uuid.UUID(ok))))
    good = "67e55044-10b1-426f-9247-bb680e5fe0c8"
    for bad in ["", good[:-1], good + "0", good.replace("-", "", 1) + "0", "{" + good,
                good + "}", "(" + good + ")", "urn:uuid:" + good.replace("-", ""),
                "URN:UUID:" + good, good.replace("c8", "cg"), good.replace("-", "_"),
                "67e5504-410b1-426f-9247-bb680e5fe0c8", " " + good[1:], good.replace("-", "", 4) + "--"]:
        cases.append(("parse " + bad, "none"))

    # Mutated texts: a digit replaced by a character that is no digit, a digit
    # dropped or added, a prefix changed. Python is laxer than the four forms
    # (hyphens anywhere, braces or urn: around 32 digits, blanks, 0x and _ in
    # the digits), so no mutation moves a hyphen or touches the frame.
    for _ in range(1500):
        u = uuid.UUID(bytes=rng.randbytes(16))
        form = rng.choice([str(u), u.hex, "{%s}" % u, "urn:uuid:%s" % u])
        start = form.index(u.hex[:8])
        digits = [i for i in range(start, len(form)) if form[i] in "0123456789abcdef"]
        at = rng.choice(digits)
        kind = rng.randrange(4)
        if kind == 0:
            text = form[:at] + rng.choice("gGzZ!#.é") + form[at + 1:]
        elif kind == 1:
            text = form[:at] + form[at + 1:]
        elif kind == 2:
            text = form[:at] + rng.choice("0123456789abcdef") + form[at:]
        else:
            text = form.replace("urn:uuid:", rng.choice(["urn:uid:", "URN:UUID:", "urn:uuid"])) if \
                form.startswith("urn") else form
        try:
            want = str(uuid.UUID(text))
        except ValueError:
            want = None
        cases.append(("parse " + text, described(uuid.UUID(want)) if want else "none"))
        if want:
            cases.append(("why " + text, want))
    # The reasons, one of each kind.
    for text, why in [
            ("67e55044-10b1-426f-9247-bb680e5fe0cg", "invalid character: expected an optional prefix of "
             "`urn:uuid:` followed by [0-9a-fA-F-], found `g` at 36"),
            ("67e5504410b1426f9247bb680e5fé0c8", "invalid character: expected an optional prefix of "
             "`urn:uuid:` followed by [0-9a-fA-F-], found `é` at 29"),
            ("67e55044-10b1-426f-9247", "invalid group count: expected 5, found 4"),
            ("67e55044-10b1-426f-9247-bb680e-5fe0c8", "invalid group count: expected 5, found 6"),
            ("67e5504-410b1-426f-9247-bb680e5fe0c8", "invalid group length in group 0: expected 8, found 7"),
            ("67e55044-10b1-426f-9247-bb680e5fe0c", "invalid group length in group 4: expected 12, found 11"),
            ("67e5504410b1426f9247bb680e5fe0c", "invalid length: expected length 32 for simple format, found 31"),
            ("", "invalid length: expected length 32 for simple format, found 0"),
            ("urn:uuid:67e5504410b1426f9247bb680e5fe0c8", "invalid character: expected an optional prefix of "
             "`urn:uuid:` followed by [0-9a-fA-F-], found `u` at 1")]:
        cases.append(("why " + text, why))

    for _ in range(1500):
        n = rng.getrandbits(128)
        text = ulid_text(n)
        mixed = "".join(c.lower() if rng.randrange(2) else c for c in text)
        cases.append(("ulid " + mixed, "%s %s" % (uuid.UUID(int=n), text)))
    known = "01ARZ3NDEKTSV4RRFFQ69G5FAV"
    assert ulid_int(known) >> 80 == 1469922850259
    cases.append(("ulid " + known, "%s %s" % (uuid.UUID(int=ulid_int(known)), known)))
    cases.append(("ulid " + "7" + "Z" * 25, "%s %s" % (uuid.UUID(int=2**128 - 1), "7" + "Z" * 25)))
    for bad in [known[:-1], known + "0", known.replace("Z", "O"), known.replace("Z", "I"),
                known.replace("Z", "L"), known.replace("Z", "U"), "8" + known[1:], "Z" * 26,
                known[:-1] + "-", ""]:
        cases.append(("ulid " + bad, "none"))

    got = run(driver, [c for c, _ in cases])
    bad = [(c, w, g) for (c, w), g in zip(cases, got) if w != g]

    # Generated identifiers, checked by what Python reads from them.
    now_ms = int(time.time() * 1000)
    v4 = run(driver, ["v4"] * 500)
    for t in v4:
        u = uuid.UUID(t)
        if u.version != 4 or u.variant != uuid.RFC_4122 or str(u) != t:
            bad.append(("v4", "version 4", t))
    if len(set(v4)) != len(v4):
        bad.append(("v4", "distinct", "repeats"))
    v7 = run(driver, ["v7"] * 3000)
    ints = [uuid.UUID(t).int for t in v7]
    if any(b <= a for a, b in zip(ints, ints[1:])):
        bad.append(("v7", "strictly increasing", "not"))
    for t in v7[:50]:
        u = uuid.UUID(t)
        if u.version != 7 or u.variant != uuid.RFC_4122 or abs((u.int >> 80) - now_ms) > 60000:
            bad.append(("v7", "version 7 now", t))
    for ms in [0, 1, 1645557742000, -1, 2**48, 2**48 + 5]:
        u = uuid.UUID(run(driver, ["v7at %d" % ms])[0])
        if u.version != 7 or u.variant != uuid.RFC_4122 or u.int >> 80 != ms % 2**48:
            bad.append(("v7at %d" % ms, "time field", str(u)))
    ulids = run(driver, ["newulid"] * 200)
    for t in ulids:
        if len(t) != 26 or any(c not in ALPHABET for c in t) or abs((ulid_int(t) >> 80) - now_ms) > 60000:
            bad.append(("newulid", "26 characters, now", t))
    if len(set(ulids)) != len(ulids):
        bad.append(("newulid", "distinct", "repeats"))

    for c, w, g in bad[:20]:
        print("MISMATCH %r: want %r, got %r" % (c, w, g))
    print("%d cases, %d mismatches" % (len(cases), len(bad)))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
