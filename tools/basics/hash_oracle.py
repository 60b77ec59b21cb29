#!/usr/bin/python3
"""Differential test of SipHash-1-3 against CPython's own bytes hash.
Usage: hash_oracle.py <hash_driver>

CPython hashes bytes with SipHash-1-3. Under PYTHONHASHSEED=n (n > 0) it
derives its key from n with a linear congruential generator; k0 and k1 are
the first 16 key bytes, little-endian. Its hash is the result read as a
signed 64-bit number, with -1 turned into -2, and 0 for empty bytes."""
import os
import random
import subprocess
import sys

SEEDS = [1, 2, 3, 77, 12345, 4294967295]


def key_of(seed):
    x, out = seed, []
    for _ in range(16):
        x = (x * 214013 + 2531011) & 0xFFFFFFFF
        out.append((x >> 16) & 0xFF)
    return int.from_bytes(bytes(out[:8]), "little"), int.from_bytes(bytes(out[8:]), "little")


def main():
    driver = sys.argv[1]
    rng = random.Random(11)
    msgs = [rng.randbytes(n) for n in range(1, 80)] + [rng.randbytes(rng.randrange(80, 5000)) for _ in range(40)]
    msgs += [b"\xff" * 8, b"\0" * 16]
    lines, want = [], []
    for seed in SEEDS:
        env = dict(os.environ, PYTHONHASHSEED=str(seed))
        py = subprocess.run(["/usr/bin/python3", "-c",
                             "import sys\nfor l in sys.stdin: print(hash(bytes.fromhex(l.strip())))"],
                            input="".join(m.hex() + "\n" for m in msgs), capture_output=True,
                            text=True, env=env, check=True).stdout.split()
        k0, k1 = key_of(seed)
        for m, h in zip(msgs, py):
            lines.append("%d %d %s" % (k0, k1, m.hex()))
            want.append(int(h))
    got = subprocess.run([driver], input="".join(l + "\n" for l in lines), capture_output=True,
                         text=True, check=True).stdout.split()
    bad = 0
    for line, w, g in zip(lines, want, got):
        g = int(g)
        g = g - 2**64 if g >= 2**63 else g
        if g == -1:
            g = -2
        if g != w:
            bad += 1
            if bad <= 10:
                print("MISMATCH %s: want %d, got %d" % (line[:60], w, g))
    if len(got) != len(lines):
        bad += 1
    print("%d cases, %d mismatches" % (len(lines), bad))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
