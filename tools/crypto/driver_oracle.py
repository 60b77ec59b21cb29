#!/usr/bin/python3
"""Differential checks of the password hashes and version-7 UUIDs against
Python, through engine_fnc_crypto_driver (given as the only argument):

- each generator's hash verifies in Python (argon2-cffi, hashlib.pbkdf2_hmac,
  hashlib.scrypt, crypt for bcrypt) and a wrong password does not;
- hashes that Python makes compare true here, with a wrong password false,
  over the variants, versions and defaults the comparers accept;
- rand::uuid() values drawn in a loop are strictly increasing and read back
  in Python's uuid as version 7 of the RFC variant, stamped with the time.

Exits non-zero on the first disagreement; needs python3-argon2.
"""
import base64
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import crypt
import hashlib
import os
import subprocess
import sys
import time
import uuid

import argon2
import argon2.low_level as al

PASSWORDS = ["correct horse", "pässwörd 🔑", "", "x" * 72]


class Driver:
    def __init__(self, path):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def call(self, fn, *args):
        fields = ["call", fn.encode().hex()] + [a.encode().hex() for a in args]
        self.p.stdin.write("\t".join(fields) + "\n")
        self.p.stdin.flush()
        return self.p.stdout.readline().rstrip("\n")

    def uuids(self, n):
        self.p.stdin.write("uuids\t%d\n" % n)
        self.p.stdin.flush()
        return [self.p.stdout.readline().rstrip("\n") for _ in range(n)]


failures = []


def expect(what, got, want):
    if got != want:
        failures.append("%s: got %r, want %r" % (what, got, want))


def b64(data):
    return base64.b64encode(data).decode().rstrip("=")


def unb64(text):
    return base64.b64decode(text + "=" * (-len(text) % 4))


def generated(d, family, pw):
    r = d.call("crypto::%s::generate" % family, pw)
    if not r.startswith("s:"):
        failures.append("%s generate %r: %s" % (family, pw, r))
        return None
    return r[2:]


def compare(d, family, h, pw):
    return d.call("crypto::%s::compare" % family, h, pw)


def check_argon2(d):
    ph = argon2.PasswordHasher()
    for pw in PASSWORDS:
        h = generated(d, "argon2", pw)
        if h is None:
            continue
        # 31 + 22 + 1 + 43 characters
        expect("argon2 form", (h.startswith("$argon2id$v=19$m=19456,t=2,p=1$"), len(h)), (True, 97))
        expect("argon2 verify in python", ph.verify(h, pw), True)
        try:
            ph.verify(h, pw + " ")
            failures.append("argon2: python accepted a wrong password")
        except argon2.exceptions.VerifyMismatchError:
            pass
        expect("argon2 compare own", compare(d, "argon2", h, pw), "b:true")
        expect("argon2 compare own, wrong case", compare(d, "argon2", h, pw.upper() + "X"), "b:false")
    salt = os.urandom(16)
    for typ, name in [(al.Type.ID, "argon2id"), (al.Type.I, "argon2i"), (al.Type.D, "argon2d")]:
        for version in [19, 16]:
            for (t, m, p, n) in [(1, 64, 1, 32), (3, 256, 2, 16), (8, 77824, 4, 64)]:
                if m == 77824 and (typ != al.Type.ID or version != 19):
                    continue
                h = al.hash_secret(b"s3cret", salt, t, m, p, n, typ, version=version).decode()
                expect("python %s" % h, compare(d, "argon2", h, "s3cret"), "b:true")
                expect("python %s, wrong" % h, compare(d, "argon2", h, "s3creT"), "b:false")
                bare = h.replace("$v=%d" % version, "")
                # no version reads as 19
                expect("no version %s" % bare, compare(d, "argon2", bare, "s3cret"), "b:true" if version == 19 else "b:false")
    # absent parameters take the generator's defaults
    h = al.hash_secret(b"pw", salt, 2, 19456, 1, 32, al.Type.ID, version=19).decode()
    expect("defaults", compare(d, "argon2", h.replace("m=19456,t=2,p=1$", ""), "pw"), "b:true")


def check_bcrypt(d):
    for pw in PASSWORDS:
        h = generated(d, "bcrypt", pw)
        if h is None:
            continue
        expect("bcrypt form", (h[:7], len(h)), ("$2b$12$", 60))
        expect("bcrypt verify in python", crypt.crypt(pw, h), h)
        expect("bcrypt python wrong", crypt.crypt("!" + pw, h) == h, False)
        expect("bcrypt compare own", compare(d, "bcrypt", h, pw), "b:true")
    for pw in ["hunter2", "ünïcode", "y" * 72]:
        h = crypt.crypt(pw, crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=2**5))
        for prefix in ["$2a$", "$2b$", "$2x$", "$2y$"]:
            v = prefix + h[4:]
            expect("python %s" % v, compare(d, "bcrypt", v, pw), "b:true")
            expect("python %s wrong" % v, compare(d, "bcrypt", v, pw[:-1]), "b:false")
    # past 72 bytes bcrypt would look at a prefix only: refused
    long_pw = "y" * 72
    h = crypt.crypt(long_pw, crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=2**4))
    expect("73 bytes on a 72-byte hash", compare(d, "bcrypt", h, long_pw + "z"), "b:false")
    expect("73 bytes generate", d.call("crypto::bcrypt::generate", long_pw + "z"),
           "error:Incorrect arguments for function crypto::bcrypt::generate(). "
           "The password must be at most 72 bytes long and hold no zero byte")


def check_pbkdf2(d):
    for pw in PASSWORDS[:3]:
        h = generated(d, "pbkdf2", pw)
        if h is None:
            continue
        parts = h.split("$")
        expect("pbkdf2 form", (parts[1], parts[2], len(h)), ("pbkdf2-sha256", "i=600000,l=32", 95))
        want = hashlib.pbkdf2_hmac("sha256", pw.encode(), unb64(parts[3]), 600000, 32)
        expect("pbkdf2 recomputed in python", unb64(parts[4]), want)
        expect("pbkdf2 compare own", compare(d, "pbkdf2", h, pw), "b:true")
        expect("pbkdf2 compare own wrong", compare(d, "pbkdf2", h, pw + " "), "b:false")
    salt = os.urandom(12)
    for algo, i, n, params in [("sha512", 1000, 64, "i=1000,l=64"), ("sha256", 5000, 32, "i=5000"),
                               ("sha256", 1, 10, "i=1,l=10"), ("sha512", 600000, 32, "")]:
        dk = hashlib.pbkdf2_hmac(algo, "pw".encode(), salt, i, n)
        h = "$pbkdf2-%s$%s%s$%s" % (algo, params + "$" if params else "", b64(salt), b64(dk))
        expect("python %s" % h, compare(d, "pbkdf2", h, "pw"), "b:true")
        expect("python %s wrong" % h, compare(d, "pbkdf2", h, "pW"), "b:false")


def check_scrypt(d):
    for pw in PASSWORDS[:2]:
        h = generated(d, "scrypt", pw)
        if h is None:
            continue
        parts = h.split("$")
        expect("scrypt form", (parts[1], parts[2], len(h)), ("scrypt", "ln=17,r=8,p=1", 88))
        want = hashlib.scrypt(pw.encode(), salt=unb64(parts[3]), n=2**17, r=8, p=1, maxmem=2**28, dklen=32)
        expect("scrypt recomputed in python", unb64(parts[4]), want)
        expect("scrypt compare own", compare(d, "scrypt", h, pw), "b:true")
        expect("scrypt compare own wrong", compare(d, "scrypt", h, pw + "."), "b:false")
    salt = os.urandom(16)
    for ln, r, p, n, params in [(10, 8, 1, 32, "ln=10,r=8,p=1"), (4, 1, 4, 64, "ln=4,r=1,p=4"),
                                (12, 16, 2, 10, "ln=12,r=16,p=2"), (17, 8, 1, 32, "")]:
        dk = hashlib.scrypt(b"pw", salt=salt, n=2**ln, r=r, p=p, maxmem=2**28, dklen=n)
        h = "$scrypt$%s%s$%s" % (params + "$" if params else "", b64(salt), b64(dk))
        expect("python %s" % h, compare(d, "scrypt", h, "pw"), "b:true")
        expect("python %s wrong" % h, compare(d, "scrypt", h, "wp"), "b:false")


def check_limits(d):
    """Hashes Python makes correctly, with parameters past the comparers'
    limits: false, where the same password on the bound itself is true."""
    salt = os.urandom(16)
    for t, m, p, ok in [(8, 64, 4, True), (9, 64, 1, False), (1, 64, 5, False), (1, 77825, 1, False)]:
        h = al.hash_secret(b"pw", salt, t, m, p, 16, al.Type.ID, version=19).decode()
        expect("argon2 limit %s" % h, compare(d, "argon2", h, "pw"), "b:true" if ok else "b:false")
    for i, ok in [(2400000, True), (2400001, False)]:
        dk = hashlib.pbkdf2_hmac("sha256", b"pw", salt, i, 32)
        h = "$pbkdf2-sha256$i=%d,l=32$%s$%s" % (i, b64(salt), b64(dk))
        expect("pbkdf2 limit %s" % h, compare(d, "pbkdf2", h, "pw"), "b:true" if ok else "b:false")
    for ln, r, p, ok in [(4, 16, 4, True), (4, 17, 1, False), (4, 1, 5, False), (20, 2, 1, False)]:
        dk = hashlib.scrypt(b"pw", salt=salt, n=2**ln, r=r, p=p, maxmem=2**30, dklen=32)
        h = "$scrypt$ln=%d,r=%d,p=%d$%s$%s" % (ln, r, p, b64(salt), b64(dk))
        expect("scrypt limit %s" % h, compare(d, "scrypt", h, "pw"), "b:true" if ok else "b:false")


def check_uuids(d):
    before = int(time.time() * 1000)
    texts = d.uuids(5000)
    after = int(time.time() * 1000)
    values = []
    for t in texts:
        if not t.startswith("v:u'"):
            failures.append("rand::uuid gave %r" % t)
            return
        u = uuid.UUID(t[4:-1])
        expect("uuid version", u.version, 7)
        expect("uuid variant", u.variant, uuid.RFC_4122)
        ms = u.int >> 80
        if not before <= ms <= after + 1000:
            failures.append("uuid %s stamped %d, outside %d..%d" % (u, ms, before, after))
        values.append(u.int)
    for a, b in zip(values, values[1:]):
        if not a < b:
            failures.append("uuids out of order: %032x then %032x" % (a, b))
            break


def main():
    d = Driver(sys.argv[1])
    check_uuids(d)
    check_argon2(d)
    check_bcrypt(d)
    check_pbkdf2(d)
    check_scrypt(d)
    check_limits(d)
    for f in failures:
        print(f)
    print("%d failures" % len(failures))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
