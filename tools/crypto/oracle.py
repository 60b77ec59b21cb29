#!/usr/bin/python3
"""Writes the tables the crypto unit tests replay:

- engine/fnc/crypto/testdata/digest_cases.txt: crypto::md5, sha1, sha256,
  sha512 (Python hashlib) and crypto::blake3 (the b3sum tool) of texts of
  many lengths and scripts; encoding::base64::encode of random bytes and
  encoding::base64::decode of good and bad texts (Python base64; a text is
  good when it is unpadded standard Base64 that encodes back to itself);
- engine/fnc/crypto/testdata/chacha_cases.txt: ChaCha20 key-stream blocks
  (python3-cryptography), which check the block function our ChaCha12 uses.

Run with /usr/bin/python3 from the repository root; with --check it writes
nothing and fails when a checked-in table differs from a fresh one.

digest_cases.txt: FUNCTION, the argument's bytes in hex, WANT, tab-separated;
WANT is "s:" and a text, "b:" and bytes in hex, or "error:" and a message.
chacha_cases.txt: KEY hex, COUNTER, STREAM, the 64-byte block in hex.
"""
import base64
import hashlib
import os
import random
import shutil
import subprocess
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms

DIR = os.path.join("engine", "fnc", "crypto", "testdata")
ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
BAD = "invalid base64"


def b3sum(data):
    tool = shutil.which("b3sum")
    if tool is None:
        sys.exit("b3sum is missing (Debian package b3sum)")
    out = subprocess.run([tool, "--no-names"], input=data, capture_output=True, check=True)
    return out.stdout.decode().strip()


def texts(rng):
    pieces = ["a", "é", "€", "𝄞", " ", "\n", "\t", "z", "0", "ß", "日"]
    out = ["", "abc", "message digest", "é", "The quick brown fox jumps over the lazy dog"]
    for n in [1, 3, 55, 56, 57, 63, 64, 65, 111, 112, 119, 127, 128, 129, 1023, 1024, 1025, 2048, 3073, 5000]:
        out.append("".join(rng.choice("abcdefghijklmnopqrstuvwxyz0123456789") for _ in range(n)))
    for _ in range(20):
        out.append("".join(rng.choice(pieces) for _ in range(rng.randrange(1, 200))))
    return out


def good_base64(text):
    if any(c not in ALPHABET for c in text) or len(text) % 4 == 1:
        return None
    data = base64.b64decode(text + "=" * (-len(text) % 4), validate=True)
    return data if base64.b64encode(data).decode().rstrip("=") == text else None


def decode_texts(rng):
    out = ["", "YQ", "YWI", "YWJj", "YQ==", "YR", "Y", "YW Jj", "-_", "YWJj\n", " YWJj", "YW=j", "YWJ=", "+/+/", "////", "AA", "AB", "AAA", "AAB", "AAE"]
    for n in range(0, 40):
        enc = base64.b64encode(rng.randbytes(n)).decode().rstrip("=")
        out.append(enc)
        if enc:
            # the last character moved by one: often a set unused bit
            i = ALPHABET.index(enc[-1])
            out.append(enc[:-1] + ALPHABET[(i + 1) % 64])
            out.append(enc + "A")
            out.append(enc[:-1])
            out.append(enc.replace(enc[0], rng.choice("-_.=*é"), 1))
    return out


def digest_lines(rng):
    lines = []
    for t in texts(rng):
        data = t.encode()
        for name in ["md5", "sha1", "sha256", "sha512"]:
            lines.append(("crypto::" + name, data.hex(), "s:" + hashlib.new(name, data).hexdigest()))
        lines.append(("crypto::blake3", data.hex(), "s:" + b3sum(data)))
    for n in list(range(0, 20)) + [47, 48, 49, 100, 1000]:
        data = rng.randbytes(n)
        lines.append(("encoding::base64::encode", data.hex(), "s:" + base64.b64encode(data).decode().rstrip("=")))
    for t in decode_texts(rng):
        data = good_base64(t)
        want = "b:" + data.hex() if data is not None else "error:Incorrect arguments for function encoding::base64::decode(). " + BAD
        lines.append(("encoding::base64::decode", t.encode().hex(), want))
    return ["\t".join(l) for l in lines]


def chacha_lines(rng):
    lines = []
    for counter, stream in [(0, 0), (1, 0), (0, 1), (2**32 - 1, 7), (2**32, 0), (2**64 - 1, 2**64 - 1)]:
        for _ in range(2):
            key = rng.randbytes(32)
            nonce = counter.to_bytes(8, "little") + stream.to_bytes(8, "little")
            enc = Cipher(algorithms.ChaCha20(key, nonce), mode=None).encryptor()
            block = enc.update(bytes(64))
            lines.append("\t".join([key.hex(), str(counter), str(stream), block.hex()]))
    return lines


def main():
    check = "--check" in sys.argv[1:]
    tables = {
        "digest_cases.txt": digest_lines(random.Random(31)),
        "chacha_cases.txt": chacha_lines(random.Random(12)),
    }
    bad = False
    for name, lines in tables.items():
        path = os.path.join(DIR, name)
        text = "\n".join(lines) + "\n"
        if check:
            with open(path, encoding="utf-8") as f:
                if f.read() != text:
                    print(path + " differs from a fresh table; run tools/crypto/oracle.py", file=sys.stderr)
                    bad = True
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
