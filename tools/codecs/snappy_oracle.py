#!/usr/bin/python3
"""Differential test of the framing codec and CRC-32C against python3-snappy
and python3-crc32c. Usage: snappy_oracle.py <snappy_driver>"""
import random
import struct
import subprocess
import sys

import crc32c
import snappy

# python3-snappy's bundled CRC routine fails on current Python versions; the
# python3-crc32c module computes the same checksum.
sys.modules["snappy.snappy"]._crc32c = crc32c.crc32c

IDENT = b"\xff\x06\x00\x00sNaPpY"


def run(driver, requests):
    """Sends (op, payload) requests; returns (ok, bytes) answers in order."""
    data = b"".join(op + struct.pack("<I", len(p)) + p for op, p in requests)
    out = subprocess.run([driver], input=data, capture_output=True, check=True).stdout
    answers, pos = [], 0
    while pos < len(out):
        status, n = out[pos:pos + 1], struct.unpack_from("<I", out, pos + 1)[0]
        answers.append((status == b"+", out[pos + 5:pos + 5 + n]))
        pos += 5 + n
    assert len(answers) == len(requests), "driver answered %d of %d" % (len(answers), len(requests))
    return answers


def py_decode(stream):
    d = snappy.StreamDecompressor()
    try:
        out = d.decompress(stream)
        d.flush()
        return True, out
    except snappy.UncompressError:
        return False, None


def py_encode(data):
    c = snappy.StreamCompressor()
    out = b""
    for i in range(0, len(data), 65536):
        out += c.add_chunk(data[i:i + 65536])
    return out or IDENT


def sample_inputs(rng):
    lengths = [0, 1, 2, 7, 8, 9, 63, 64, 100, 1000, 65535, 65536, 65537, 131072, 200001]
    lengths += [rng.randrange(0, 300000) for _ in range(10)]
    inputs = []
    for n in lengths:
        inputs.append(rng.randbytes(n))                                   # incompressible
        inputs.append(bytes(rng.choice(b"abcde") for _ in range(n)))      # compressible
    inputs.append(b"\0" * 1000000)
    # mixed: compressible and random blocks, so both chunk types appear in one stream
    inputs.append(b"x" * 70000 + rng.randbytes(70000) + b"y" * 70000)
    return inputs


def main():
    driver = sys.argv[1]
    rng = random.Random(20261215)
    failures = []

    def check(cond, what):
        if not cond:
            failures.append(what)

    inputs = sample_inputs(rng)

    # CRC-32C
    crc_inputs = [rng.randbytes(n) for n in list(range(0, 40)) + [255, 256, 4097, 100003]]
    for data, (ok, got) in zip(crc_inputs, run(driver, [(b"c", d) for d in crc_inputs])):
        check(ok and struct.unpack("<I", got)[0] == crc32c.crc32c(data), "crc32c of %d bytes" % len(data))

    # our frames, read by the oracle
    encoded = run(driver, [(b"e", d) for d in inputs])
    for data, (ok, frame) in zip(inputs, encoded):
        check(ok and frame.startswith(IDENT), "encode of %d bytes: no stream identifier" % len(data))
        check(py_decode(frame) == (True, data), "oracle could not read our frame of %d bytes" % len(data))

    # the oracle's frames (also two streams back to back), read by us whole and in pieces
    streams = [(py_encode(d), d) for d in inputs]
    streams.append((py_encode(inputs[5]) + py_encode(inputs[8]), inputs[5] + inputs[8]))
    requests = []
    for stream, _ in streams:
        requests.append((b"d", stream))
        requests.append((b"p", struct.pack("<I", rng.choice([1, 3, 4, 5, 11, 4096, 70000])) + stream))
    answers = run(driver, requests)
    for i, (stream, data) in enumerate(streams):
        for ok, got in answers[2 * i:2 * i + 2]:
            check(ok and got == data, "decoding the oracle's frame of %d bytes" % len(data))

    # damaged streams: we must refuse exactly what the oracle refuses
    bases = [py_encode(d) for d in inputs[:12]]
    damaged = []
    for _ in range(1500):
        s = bytearray(rng.choice(bases))
        kind = rng.randrange(4)
        if kind == 0:
            s[rng.randrange(len(s))] ^= 1 << rng.randrange(8)
        elif kind == 1:
            s = s[:rng.randrange(len(s))]
        elif kind == 2:
            s[rng.randrange(len(s))] = rng.randrange(256)
        else:
            at = rng.randrange(len(s) + 1)
            s[at:at] = rng.randbytes(rng.randrange(1, 5))
        damaged.append(bytes(s))
    for stream, (ok, got) in zip(damaged, run(driver, [(b"d", s) for s in damaged])):
        py_ok, py_out = py_decode(stream)
        check(ok == py_ok and (not ok or got == py_out),
              "damaged stream %r...: ours %s (%r), oracle %s" % (stream[:24], ok, got[:60], py_ok))

    for f in failures[:20]:
        print("FAIL:", f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
