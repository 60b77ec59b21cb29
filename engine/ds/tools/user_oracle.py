"""Stored users checked with argon2-cffi: every PASSWORD hash verifies, with
the fixed costs and a fresh salt; every code is 128 random letters and
digits; the initial root user is made once only."""
import re
import subprocess
import sys

import argon2
from argon2.low_level import Type

driver = sys.argv[1]
ph = argon2.PasswordHasher()
CODE = re.compile(r"[A-Za-z0-9]{128}")


def users(*args):
    out = subprocess.run([driver, *args], capture_output=True, check=True, text=True).stdout
    return [line.split(" ") for line in out.splitlines()]


def check_hash(phc, password):
    assert phc.startswith("$argon2id$v=19$m=19456,t=2,p=1$"), phc
    p = argon2.extract_parameters(phc)
    assert (p.type, p.memory_cost, p.time_cost, p.parallelism, p.hash_len, p.salt_len) == (
        Type.ID, 19456, 2, 1, 32, 16), p
    assert ph.verify(phc, password)
    try:
        ph.verify(phc, password + "x")
        raise SystemExit("a wrong password verified: " + phc)
    except argon2.exceptions.VerifyMismatchError:
        pass


# (statement text, expected (level, name, password) per stored user; a
# password of None marks a PASSHASH user, stored with the given hash)
given = ph.hash("given")
cases = [
    ("DEFINE USER u ON ROOT PASSWORD 'p'", [("root", "u", "p")]),
    ("DEFINE USER u ON ROOT PASSWORD 'p'; DEFINE USER v ON ROOT PASSWORD 'p'; "
     "DEFINE USER w ON NAMESPACE PASSWORD 'pässwörd ✓'; DEFINE USER x ON DATABASE PASSWORD ''",
     [("root", "u", "p"), ("root", "v", "p"), ("ns", "w", "pässwörd ✓"), ("db", "x", "")]),
    ("DEFINE USER u ON ROOT PASSWORD 'old'; DEFINE USER OVERWRITE u ON ROOT PASSWORD 'new'", [("root", "u", "new")]),
    ("DEFINE USER u ON ROOT PASSWORD 'old'; DEFINE USER IF NOT EXISTS u ON ROOT PASSWORD 'new'",
     [("root", "u", "old")]),
    (f"DEFINE USER u ON DATABASE PASSHASH '{given}'", [("db", "u", None)]),
]
codes = set()
hashes = set()
for text, want in cases:
    got = users("query", text)
    assert [(g[0], g[1]) for g in got] == [(w[0], w[1]) for w in want], (text, got)
    for (level, name, phc, code), (_, _, password) in zip(got, want):
        if password is None:
            assert phc == given, phc
        else:
            check_hash(phc, password)
            assert phc not in hashes, "a salt repeated"
            hashes.add(phc)
        assert CODE.fullmatch(code), code
        assert code not in codes, "a code repeated"
        codes.add(code)

# The initial root user: made on an empty store, then left alone.
got = users("initial", "root", "secret", "other", "nope")
assert [(g[0], g[1]) for g in got] == [("root", "root")], got
check_hash(got[0][2], "secret")
assert CODE.fullmatch(got[0][3]) and got[0][3] not in codes, got[0][3]
again = users("initial", "root", "secret")
assert again[0][2] != got[0][2] and again[0][3] != got[0][3], "start-ups share a salt or a code"
# Any root user, whatever its name, means there is one already; users of a
# namespace or database do not count.
got = users("query", "DEFINE USER other ON ROOT PASSWORD 'p'", "root", "secret")
assert [(g[0], g[1]) for g in got] == [("root", "other")], got
got = users("query", "DEFINE USER other ON NAMESPACE PASSWORD 'p'", "root", "secret")
assert [(g[0], g[1]) for g in got] == [("root", "root"), ("ns", "other")], got
check_hash(got[0][2], "secret")
print("ok")
