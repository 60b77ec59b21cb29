"""Hashes from the driver verify with argon2-cffi; wrong passwords do not."""
import subprocess
import sys

import argon2
from argon2.low_level import Type

driver = sys.argv[1]
ph = argon2.PasswordHasher()
seen = set()
for password in ["secret", "", "pässwörd ✓", "x" * 1000, "a\nb"]:
    out = subprocess.run([driver], input=password.encode(), capture_output=True, check=True).stdout.decode().strip()
    assert out.startswith("$argon2id$v=19$m=19456,t=2,p=1$"), out
    params = argon2.extract_parameters(out)
    assert (params.type, params.memory_cost, params.time_cost, params.parallelism, params.hash_len,
            params.salt_len) == (Type.ID, 19456, 2, 1, 32, 16), params
    assert ph.verify(out, password)
    try:
        ph.verify(out, password + "!")
        raise SystemExit("a wrong password verified: " + out)
    except argon2.exceptions.VerifyMismatchError:
        pass
    assert out not in seen, "salt repeated"
    seen.add(out)

# Shapes: argon2-cffi's own hashes are PHC strings, and so are these.
cases = {
    ph.hash("x"): "yes",
    "$argon2id$v=19$m=19456,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNo": "yes",
    "$scrypt$ln=16,r=8,p=1$aM15713r3Xsvxbi31lqr1Q$nFNh2CVHVjNldFVKDHDlm4CbdRSCdEBsjjJxD+iCs5E": "yes",
    "plain": "no",
    "": "no",
    "$": "no",
    "$Argon2id$v=19": "no",
    "$argon2id$v=x$m=1": "no",
    "$argon2id$v=19$m=19456,t=2,p=1$c2Fsd!$aGFz": "no",
    "$argon2id$v=19$m=,t=2$c2FsdA": "no",
    "$argon2id$v=19$m=1$a$b$c": "no",
}
for text, want in cases.items():
    got = subprocess.run([driver, "phc", text], capture_output=True, check=True).stdout.decode().strip()
    assert got == want, (text, got, want)
print("ok")
