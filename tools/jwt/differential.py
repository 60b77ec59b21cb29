#!/usr/bin/python3
"""Differential test of base_jwt against PyJWT with python3-cryptography.

Usage: differential.py <jwt_driver>

Keys are generated afresh on every run. For every algorithm and every key
form, tokens signed by one side must verify on the other; tampered tokens,
foreign algorithms and claim checks must be refused by both sides alike.
"""
import base64
import hashlib
import hmac
import json
import subprocess
import sys
import time

import jwt
from jwt.algorithms import get_default_algorithms
from cryptography.hazmat.primitives import serialization as ser
from cryptography.hazmat.primitives.asymmetric import ec, ed25519, rsa

ALGS = get_default_algorithms()
failures = []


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


def b64(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def unb64(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def pem(key, private, fmt):
    if private:
        return key.private_bytes(ser.Encoding.PEM, fmt, ser.NoEncryption()).decode()
    return key.public_bytes(ser.Encoding.PEM, fmt).decode()


# ---- keys: one per family member, each in every form the component reads ----

rsa_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
ec_keys = {"ES256": ec.generate_private_key(ec.SECP256R1()),
           "ES384": ec.generate_private_key(ec.SECP384R1()),
           "ES512": ec.generate_private_key(ec.SECP521R1())}
ed_key = ed25519.Ed25519PrivateKey.generate()
SECRET = "a secret of the test, not too short"

P8, TRAD, RAW = ser.PrivateFormat.PKCS8, ser.PrivateFormat.TraditionalOpenSSL, ser.PrivateFormat.Raw
SPKI, PKCS1 = ser.PublicFormat.SubjectPublicKeyInfo, ser.PublicFormat.PKCS1


def key_object(alg):
    if alg.startswith(("RS", "PS")):
        return rsa_key
    if alg.startswith("ES"):
        return ec_keys[alg]
    if alg == "EdDSA":
        return ed_key
    return SECRET.encode()


def forms(alg, private):
    """(form name, form, key text) for every way the component takes this key."""
    k = key_object(alg)
    if alg.startswith("HS"):
        jwk = json.loads(ALGS[alg].to_jwk(k))
        return [("secret", "secret", SECRET), ("jwk", "jwk", json.dumps(jwk))]
    out = []
    if private:
        out.append(("pkcs8", "pem", pem(k, True, P8)))
        if not alg == "EdDSA":
            out.append(("traditional", "pem", pem(k, True, TRAD)))
        out.append(("jwk", "jwk", ALGS[alg].to_jwk(k)))
    else:
        pub = k.public_key()
        out.append(("spki", "pem", pem(pub, False, SPKI)))
        if alg.startswith(("RS", "PS")):
            out.append(("pkcs1", "pem", pem(pub, False, PKCS1)))
        out.append(("jwk", "jwk", ALGS[alg].to_jwk(pub)))
        # A private JWK also verifies: its private members are ignored.
        out.append(("jwk-with-private", "jwk", ALGS[alg].to_jwk(k)))
    return out


def py_verify_key(alg):
    k = key_object(alg)
    return k if alg.startswith("HS") else k.public_key()


def py_error(fn):
    """PyJWT's outcome in our failure vocabulary."""
    try:
        fn()
        return None
    except jwt.ExpiredSignatureError:
        return "Expired"
    except jwt.ImmatureSignatureError:
        return "NotYetValid"
    except jwt.MissingRequiredClaimError:
        return "MissingClaim"
    except jwt.InvalidAudienceError:
        return "InvalidAudience"
    except jwt.InvalidIssuerError:
        return "InvalidIssuer"
    except jwt.InvalidSignatureError:
        return "InvalidSignature"
    except jwt.InvalidAlgorithmError:
        return "AlgorithmMismatch"
    except jwt.DecodeError:
        return "Malformed"


def main(driver_path):
    d = Driver(driver_path)
    now = int(time.time())
    claims = {"iss": "ZodadazOR", "exp": now + 3600, "NS": "ns", "DB": "db", "ID": "user", "nested": {"a": [1, "é"]}}
    claims_text = json.dumps(claims, ensure_ascii=False)

    for alg in ALGS:
        if alg in ("none", "ES256K", "ES521"):
            continue
        # Ours signs, PyJWT verifies.
        for name, form, text in forms(alg, True):
            r = d(op="encode", alg=alg, form=form, key=text, claims=claims_text, kid="k1")
            if "token" not in r:
                check(False, f"{alg} {name}: encode failed: {r}")
                continue
            try:
                got = jwt.decode(r["token"], py_verify_key(alg), algorithms=[alg])
                hdr = jwt.get_unverified_header(r["token"])
                check(got == claims, f"{alg} {name}: claims differ: {got}")
                check(hdr == {"typ": "JWT", "alg": alg, "kid": "k1"}, f"{alg} {name}: header {hdr}")
                check(list(json.loads(unb64(r["token"].split(".")[0])))[:2] == ["typ", "alg"],
                      f"{alg} {name}: header member order")
            except jwt.PyJWTError as e:
                check(False, f"{alg} {name}: PyJWT refused our token: {e}")

        # PyJWT signs, ours verifies.
        token = jwt.encode(claims, key_object(alg), algorithm=alg, headers={"kid": "k2"})
        for name, form, text in forms(alg, False):
            r = d(op="decode", alg=alg, form=form, key=text, token=token)
            check(r.get("header") == {"alg": alg, "typ": "JWT", "kid": "k2"}, f"{alg} {name}: header {r}")
            check("claims" in r and json.loads(r["claims"]) == claims, f"{alg} {name}: decode {r}")

        pub_form, pub_text = forms(alg, False)[0][1:]
        h, p, s = token.split(".")

        def ours(tok, **kw):
            return d(op="decode", alg=alg, form=pub_form, key=pub_text, token=tok, **kw).get("failure")

        # Tampering: each must fail on both sides.
        sig = bytearray(unb64(s))
        sig[len(sig) // 2] ^= 1
        other_payload = b64(json.dumps(dict(claims, ID="root")).encode())
        other_header = b64(json.dumps({"typ": "JWS", "alg": alg, "kid": "k2"}).encode())
        for what, tok, want in [
            ("signature", f"{h}.{p}.{b64(bytes(sig))}", "InvalidSignature"),
            ("payload", f"{h}.{other_payload}.{s}", "InvalidSignature"),
            ("header", f"{other_header}.{p}.{s}", "InvalidSignature"),
            ("truncated signature", f"{h}.{p}.{s[:-4]}", None),
            ("empty signature", f"{h}.{p}.", None),
        ]:
            mine = ours(tok)
            theirs = py_error(lambda: jwt.decode(tok, py_verify_key(alg), algorithms=[alg]))
            check(mine is not None and theirs is not None, f"{alg} tampered {what}: ours {mine}, PyJWT {theirs}")
            check(want is None or mine == want, f"{alg} tampered {what}: ours {mine}, wanted {want}")

        # Padding is refused in every part (PyJWT tolerates it, so no comparison).
        pad = lambda x: x + "=" * (-len(x) % 4) if len(x) % 4 else x + "=="
        for i in range(3):
            parts = [h, p, s]
            parts[i] = pad(parts[i])
            check(ours(".".join(parts)) == "Malformed", f"{alg}: padded part {i} accepted")

    # ---- algorithm confusion and one algorithm per key ----
    rsa_pub_pem = pem(rsa_key.public_key(), False, SPKI)
    forged_head = b64(b'{"typ":"JWT","alg":"HS256"}') + "." + b64(claims_text.encode())
    forged = forged_head + "." + b64(hmac.new(rsa_pub_pem.encode(), forged_head.encode(), hashlib.sha256).digest())
    r = d(op="decode", alg="RS256", form="pem", key=rsa_pub_pem, token=forged,
          validation={"algorithms": ["RS256", "HS256"]})
    check(r.get("failure") == "AlgorithmMismatch", f"HS256 forged with an RSA public key: {r}")
    rs = jwt.encode(claims, rsa_key, algorithm="RS256")
    r = d(op="decode", alg="PS256", form="pem", key=rsa_pub_pem, token=rs)
    check(r.get("failure") == "AlgorithmMismatch", f"RS256 token under a PS256 key: {r}")
    # Relabelled as PS256, the PKCS#1 v1.5 signature must not pass as PSS.
    rh, rp, rsig = rs.split(".")
    relabelled = b64(b'{"typ":"JWT","alg":"PS256"}') + "." + rp + "." + rsig
    r = d(op="decode", alg="PS256", form="pem", key=rsa_pub_pem, token=relabelled)
    check(r.get("failure") == "InvalidSignature", f"RS256 signature relabelled PS256: {r}")
    es384 = jwt.encode(claims, ec_keys["ES384"], algorithm="ES384")
    p521_pub = pem(ec_keys["ES512"].public_key(), False, SPKI)
    r = d(op="decode", alg="ES512", form="pem", key=p521_pub, token=es384)
    check(r.get("failure") == "AlgorithmMismatch", f"ES384 token under an ES512 key: {r}")
    es512 = jwt.encode(claims, ec_keys["ES512"], algorithm="ES512")
    check(json.loads(unb64(es512.split(".")[0]))["alg"] == "ES512", "PyJWT labels P-521 tokens ES512")
    check(len(unb64(es512.split(".")[2])) == 132, "ES512 signatures are 132 bytes")
    for alg, form, text in [
        ("ES384", "pem", p521_pub),                  # P-521 is ES512's curve only
        ("ES256", "pem", pem(ec_keys["ES384"].public_key(), False, SPKI)),
        ("EdDSA", "pem", rsa_pub_pem),
        ("RS256", "pem", pem(ed_key.public_key(), False, SPKI)),
        ("ES256", "pem", rsa_pub_pem),
        ("HS256", "pem", rsa_pub_pem),
        ("RS256", "secret", SECRET),
        ("RS256", "pem", pem(rsa_key, True, P8)),    # verification takes public keys
        ("ES384", "jwk", ALGS["ES512"].to_jwk(ec_keys["ES512"].public_key())),
        ("RS256", "jwk", ALGS["HS256"].to_jwk(SECRET.encode())),
    ]:
        r = d(op="decode", alg=alg, form=form, key=text, token=es512)
        check(r.get("failure") == "Key", f"{alg} accepted a foreign {form} key: {r}")

    # ---- claim checks, compared with PyJWT's decisions ----
    key = SECRET.encode()
    cases = [
        # (claims, our validation, PyJWT keyword arguments)
        ({"exp": now - 30}, {}, {"leeway": 60}),
        ({"exp": now - 90}, {}, {"leeway": 60}),
        ({"exp": now - 5}, {"leeway": 0}, {"leeway": 0}),
        ({"exp": now + 30, "nbf": now + 30}, {"nbf": True}, {"leeway": 60}),
        ({"exp": now + 300, "nbf": now + 90}, {"nbf": True}, {"leeway": 60}),
        ({"exp": now + 300, "nbf": now + 90}, {"nbf": True, "leeway": 100}, {"leeway": 100}),
        ({"sub": "x"}, {}, {"options": {"require": ["exp"]}}),
        ({"exp": now + 60}, {"required": ["exp", "jti"]}, {"options": {"require": ["exp", "jti"]}}),
        ({"exp": now + 60, "aud": "me"}, {"audience": ["me"]}, {"audience": "me"}),
        ({"exp": now + 60, "aud": ["a", "me"]}, {"audience": ["me"]}, {"audience": ["me"]}),
        ({"exp": now + 60, "aud": ["a", "b"]}, {"audience": ["me"]}, {"audience": ["me"]}),
        ({"exp": now + 60, "aud": "me"}, {}, {}),
        ({"exp": now + 60}, {"audience": ["me"]}, {"audience": "me"}),
        ({"exp": now + 60, "aud": "me"}, {"aud": False}, {"options": {"verify_aud": False}}),
        ({"exp": now + 60, "iss": "ZodadazOR"}, {"issuer": ["ZodadazOR"]}, {"issuer": "ZodadazOR"}),
        ({"exp": now + 60, "iss": "other"}, {"issuer": ["ZodadazOR"]}, {"issuer": "ZodadazOR"}),
        ({"exp": now + 60}, {"issuer": ["ZodadazOR"]}, {"issuer": "ZodadazOR"}),
    ]
    for c, ours_v, theirs_kw in cases:
        tok = jwt.encode(c, key, algorithm="HS256")
        mine = d(op="decode", alg="HS256", form="secret", key=SECRET, token=tok, validation=ours_v).get("failure")
        kw = {"options": {}, **theirs_kw}
        kw["options"].setdefault("require", ours_v.get("required", ["exp"]))
        kw["options"].setdefault("verify_nbf", ours_v.get("nbf", False))
        theirs = py_error(lambda: jwt.decode(tok, key, algorithms=["HS256"], **kw))
        check(mine == theirs, f"claims {c} with {ours_v}: ours {mine}, PyJWT {theirs}")

    # ---- the unverified read: any signature, exp required, no time checks ----
    unverified = {"required": ["exp"], "exp": False, "nbf": False, "aud": False}
    for c, want in [({"exp": now - 9999, "NS": "n"}, None), ({"NS": "n"}, "MissingClaim"),
                    ({"exp": None}, "MissingClaim"), ({"exp": -1}, "InvalidClaim"),
                    ({"exp": now, "nbf": now + 9999, "aud": "x"}, None)]:
        tok = jwt.encode(c, "some other key", algorithm="HS512")
        r = d(op="read_unverified", alg="HS256", token=tok, validation=unverified)
        check(r.get("failure") == want, f"unverified read of {c}: {r}")
        if want is None:
            check(json.loads(r["claims"]) == c and r["header"]["alg"] == "HS512", f"unverified read of {c}: {r}")

    d.close()
    for f in failures:
        print("FAIL:", f)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
