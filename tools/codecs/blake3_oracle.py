#!/usr/bin/python3
"""Differential test of BLAKE3 against the b3sum command.
Usage: blake3_oracle.py <blake3_driver>"""
import os
import random
import struct
import subprocess
import sys
import tempfile


def main():
    driver = sys.argv[1]
    rng = random.Random(3)
    lengths = [0, 1, 2, 31, 32, 63, 64, 65, 127, 128, 129, 1023, 1024, 1025, 2047, 2048, 2049,
               3071, 3072, 3073, 4095, 4096, 4097, 5120, 8191, 8192, 8193, 16384, 31744,
               65536, 102400, 1048576, 1048577 + 1024 * 7]
    lengths += [rng.randrange(0, 200000) for _ in range(40)]
    inputs = [rng.randbytes(n) for n in lengths]
    inputs.append(b"\0" * 5000)

    request = b"".join(struct.pack("<I", len(d)) + d for d in inputs)
    ours = subprocess.run([driver], input=request, capture_output=True, check=True).stdout.split()

    with tempfile.TemporaryDirectory() as tmp:
        paths = []
        for i, d in enumerate(inputs):
            paths.append(os.path.join(tmp, "in%d" % i))
            with open(paths[-1], "wb") as f:
                f.write(d)
        lines = subprocess.run(["b3sum", "--no-names"] + paths, capture_output=True,
                               check=True).stdout.split()

    failures = [len(d) for d, a, b in zip(inputs, ours, lines) if a != b]
    if len(ours) != len(inputs) or len(lines) != len(inputs):
        failures.append("count")
    for f in failures:
        print("FAIL: digest of %s bytes" % f)
    print("%d inputs, %d failures" % (len(inputs), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
