#!/usr/bin/python3
"""PyJWT against the tokens sign-in issues: a database user's HS512 token
with its claims in the issued order, and record-access tokens of ES512
methods (ES384 on a P-384 key, ES512 on a P-521 key) verified with the
public key; the engine accepts them back and refuses a tampered one.

Usage: signin_oracle.py <signin_driver>
"""
import base64
import json
import subprocess
import sys
import tempfile
import uuid

import jwt
from cryptography.hazmat.primitives import serialization as ser
from cryptography.hazmat.primitives.asymmetric import ec

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def part(token, i):
    p = token.split(".")[i]
    return json.loads(base64.urlsafe_b64decode(p + "=" * (-len(p) % 4)))


def pem_pair(curve):
    k = ec.generate_private_key(curve)
    priv = k.private_bytes(ser.Encoding.PEM, ser.PrivateFormat.PKCS8, ser.NoEncryption()).decode()
    pub = k.public_key().public_bytes(ser.Encoding.PEM, ser.PublicFormat.SubjectPublicKeyInfo).decode()
    return priv, pub


def one_line(pem):
    return pem.replace("\n", "\\n")


def main():
    driver = sys.argv[1]
    p384, p521 = pem_pair(ec.SECP384R1()), pem_pair(ec.SECP521R1())
    with tempfile.TemporaryDirectory() as d:
        lines = [
            "query DEFINE USER du ON DATABASE PASSWORD 'p' ROLES EDITOR DURATION FOR TOKEN 1h",
            "query CREATE person:1",
            "query DEFINE ACCESS e3 ON DATABASE TYPE RECORD SIGNIN person:1 WITH JWT ALGORITHM ES512 KEY '%s'"
            " WITH ISSUER KEY '%s'" % (one_line(p384[1]), one_line(p384[0])),
            "query DEFINE ACCESS e5 ON DATABASE TYPE RECORD SIGNIN person:1 WITH JWT ALGORITHM ES512 KEY '%s'"
            " WITH ISSUER KEY '%s'" % (one_line(p521[1]), one_line(p521[0])),
            "code du",
            "signin { ns: 'test', db: 'test', user: 'du', pass: 'p' }",
            "signin { ns: 'test', db: 'test', ac: 'e3' }",
            "signin { ns: 'test', db: 'test', ac: 'e5' }",
        ]
        out = subprocess.run([driver, d + "/db"], input="\n".join(lines) + "\n", capture_output=True, text=True,
                             timeout=120).stdout.splitlines()
        check(len(out) == 8 and all(l.startswith("ok") for l in out[:4]), f"setup: {out}")
        code = out[4].removeprefix("code ")
        user, e3, e5 = (l.removeprefix("token ") for l in out[5:8])

        claims = jwt.decode(user, code, algorithms=["HS512"])
        check(list(claims) == ["iat", "nbf", "exp", "iss", "jti", "NS", "DB", "ID"], f"claim order: {list(claims)}")
        check(part(user, 0) == {"typ": "JWT", "alg": "HS512"} and list(part(user, 0)) == ["typ", "alg"],
              f"header: {part(user, 0)}")
        check(claims["iss"] == "ZodadazOR" and claims["exp"] - claims["iat"] == 3600, f"claims: {claims}")
        check(str(uuid.UUID(claims["jti"])) == claims["jti"] and uuid.UUID(claims["jti"]).version == 4, "jti")
        check((claims["NS"], claims["DB"], claims["ID"]) == ("test", "test", "du"), f"names: {claims}")

        for token, pub, alg in [(e3, p384[1], "ES384"), (e5, p521[1], "ES512")]:
            check(part(token, 0) == {"typ": "JWT", "alg": alg}, f"header of {alg}: {part(token, 0)}")
            try:
                c = jwt.decode(token, pub, algorithms=[alg])
                check(c["ID"] == "person:1" and c["AC"] in ("e3", "e5"), f"claims of {alg}: {c}")
            except jwt.PyJWTError as e:
                check(False, f"{alg} does not verify: {e}")

        head, body, sig = user.split(".")
        forged = dict(part(user, 1), exp=part(user, 1)["exp"] + 100)
        forged_body = base64.urlsafe_b64encode(json.dumps(forged).encode()).decode().rstrip("=")
        back = subprocess.run([driver, d + "/db"], capture_output=True, text=True, timeout=120,
                              input="\n".join(["verify " + user, "verify " + e3, "verify " + e5,
                                               "verify " + ".".join([head, forged_body, sig])]) + "\n").stdout.splitlines()
        check(back[:3] == ["ok /ns:test/db:test/Actor::du(Editor)",
                           "ok /ns:test/db:test/id:person:1/Actor::person:1()",
                           "ok /ns:test/db:test/id:person:1/Actor::person:1()"], f"verified back: {back}")
        check(back[3] == "error There was a problem with authentication", f"tampered: {back[3:]}")
    for f in failures:
        print("FAIL", f)
    print(f"{0 if failures else 1} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
