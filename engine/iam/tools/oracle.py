#!/usr/bin/python3
"""PyJWT and argon2-cffi against the engine's token keys and password check.

Usage: oracle.py <iam_driver>

Keys are made afresh on every run. For every access-method algorithm, tokens
signed by the engine verify with PyJWT and the reverse; an Argon2i hash made
by argon2-cffi verifies with the engine.
"""
import base64
import hashlib
import json
import os
import subprocess
import sys
import time

import argon2
import jwt
from argon2.low_level import Type, hash_secret
from cryptography.hazmat.primitives import serialization as ser
from cryptography.hazmat.primitives.asymmetric import ec, ed25519, rsa

failures = []
AUTH = "There was a problem with authentication"
PASS = "The password did not verify"


def check(ok, what):
    if not ok:
        failures.append(what)


class Driver:
    def __init__(self, path):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def __call__(self, **req):
        self.p.stdin.write(json.dumps(req) + "\n")
        self.p.stdin.flush()
        return json.loads(self.p.stdout.readline())

    def close(self):
        self.p.stdin.close()
        self.p.wait()


def private_pem(key):
    return key.private_bytes(ser.Encoding.PEM, ser.PrivateFormat.PKCS8, ser.NoEncryption()).decode()


def public_pem(key):
    return key.public_key().public_bytes(ser.Encoding.PEM, ser.PublicFormat.SubjectPublicKeyInfo).decode()


drv = Driver(sys.argv[1])
rsa_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
p256, p384, p521 = (ec.generate_private_key(c) for c in (ec.SECP256R1(), ec.SECP384R1(), ec.SECP521R1()))
ed_key = ed25519.Ed25519PrivateKey.generate()
SECRET = "the method's secret"

# (method algorithm, key, token algorithm)
ROWS = [("EdDSA", ed_key, "EdDSA"), ("Es256", p256, "ES256"), ("Es384", p384, "ES384"),
        ("Es512", p384, "ES384"), ("Es512", p521, "ES512"),
        ("Hs256", SECRET, "HS256"), ("Hs384", SECRET, "HS384"), ("Hs512", SECRET, "HS512")]
for bits in ("256", "384", "512"):
    ROWS += [("Ps" + bits, rsa_key, "PS" + bits), ("Rs" + bits, rsa_key, "RS" + bits)]

exp = int(time.time()) + 600
claims = {"exp": exp, "NS": "test", "ID": "bob"}
for method, key, alg in ROWS:
    hmac = isinstance(key, str)
    sign_key, check_key = (key, key) if hmac else (private_pem(key), public_pem(key))
    py_sign, py_check = (key.encode(), key.encode()) if hmac else (key, key.public_key())
    what = f"{method} ({alg})"
    out = drv(op="sign", alg=method, key=sign_key, claims=json.dumps(claims))
    check("token" in out, f"{what}: engine could not sign: {out}")
    if "token" in out:
        check(jwt.get_unverified_header(out["token"]) == {"typ": "JWT", "alg": alg}, f"{what}: header")
        try:
            check(jwt.decode(out["token"], py_check, algorithms=[alg]) == claims, f"{what}: claims")
        except jwt.PyJWTError as e:
            check(False, f"{what}: PyJWT refused the engine's token: {e}")
    theirs = jwt.encode(claims, py_sign, algorithm=alg)
    out = drv(op="verify", alg=method, key=check_key, token=theirs)
    check(out == {"ok": True}, f"{what}: engine refused PyJWT's token: {out}")
    # The same token with a changed payload never verifies.
    head, _, sig = theirs.split(".")
    forged = head + "." + base64.urlsafe_b64encode(b'{"exp":%d,"ID":"root"}' % exp).rstrip(b"=").decode() + "." + sig
    check(drv(op="verify", alg=method, key=check_key, token=forged) == {"error": AUTH}, f"{what}: forged token")
    # Past the 60 s leeway by two seconds: the engine reads the coarse clock,
    # which may still show the second before this one.
    expired = jwt.encode({"exp": int(time.time()) - 62}, py_sign, algorithm=alg)
    check(drv(op="verify", alg=method, key=check_key, token=expired) == {"error": "The token has expired"},
          f"{what}: expired token")

# A P-384 key in an Es512 method refuses a token that says ES512.
es512_on_p384 = jwt.encode(claims, p384, algorithm="ES512")
check(drv(op="verify", alg="Es512", key=public_pem(p384), token=es512_on_p384) == {"error": AUTH}, "ES512 on P-384")
# HS256 token to an Hs512 method; an RSA key as an EdDSA key.
check(drv(op="verify", alg="Hs512", key=SECRET, token=jwt.encode(claims, SECRET, algorithm="HS256")) ==
      {"error": AUTH}, "HS256 to Hs512")
check(drv(op="verify", alg="EdDSA", key=public_pem(rsa_key), token=jwt.encode(claims, ed_key, algorithm="EdDSA")) ==
      {"error": AUTH}, "RSA key as EdDSA")
check(drv(op="sign", alg="EdDSA", key=private_pem(rsa_key), claims="{}") == {"error": AUTH}, "RSA key signs EdDSA")
# The Hs512 key text "abc" is the three-byte secret.
check(drv(op="verify", alg="Hs512", key="abc", token=jwt.encode(claims, b"abc", algorithm="HS512")) == {"ok": True},
      "Hs512 abc")

# Passwords.
salt = os.urandom(16)
argon2i = hash_secret(b"hunter2", salt, time_cost=3, memory_cost=4096, parallelism=1, hash_len=32,
                      type=Type.I).decode()
check(argon2i.startswith("$argon2i$v=19$m=4096,t=3,p=1$"), argon2i)
check(drv(op="password", password="hunter2", hash=argon2i) == {"ok": True}, "argon2i verifies")
check(drv(op="password", password="hunter3", hash=argon2i) == {"error": PASS}, "wrong password")
ph = argon2.PasswordHasher(time_cost=2, memory_cost=19456, parallelism=1)
for pw in ["", "pässwörd ✓"]:
    check(drv(op="password", password=pw, hash=ph.hash(pw)) == {"ok": True}, f"argon2id {pw!r}")
scrypt = "$scrypt$ln=4,r=8,p=1$" + base64.b64encode(salt).rstrip(b"=").decode() + "$" + \
    base64.b64encode(hashlib.scrypt(b"hunter2", salt=salt, n=16, r=8, p=1, dklen=32)).rstrip(b"=").decode()
bcrypt = "$2b$04$abcdefghijklmnopqrstuuQ5bQEVc7d0qY7zz2ODOAbNXTqYVVEOa"
for stored in [scrypt, bcrypt, "hunter2"]:
    check(drv(op="password", password="hunter2", hash=stored) == {"error": PASS}, f"not argon2: {stored}")

drv.close()
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
