#!/usr/bin/python3
"""Writes number_bytes.txt beside this script: the key bytes of floats and
signed integers, computed with struct, and each number's rank in numeric
order (the IEEE 754 totalOrder for floats: negative NaNs, -inf, negatives,
-0.0, +0.0, positives, +inf, positive NaNs).

Line format: <form> <input> <rank> <key bytes in hex>; form is f64, f32,
s64, s32 or s16; a float input is the hex of its big-endian bits, an
integer input its decimal text. Ranks count within one form; equal ranks
only for equal inputs.

Run: python3 gen_number_bytes.py > number_bytes.txt"""
import math
import random
import struct

rng = random.Random(20261215)


def float_key(bits, width):
    sign = 1 << (width - 1)
    mask = (1 << width) - 1
    return (~bits & mask) if bits & sign else bits ^ sign


def float_rank_key(bits, width, fmt):
    (x,) = struct.unpack(fmt, bits.to_bytes(width // 8, "big"))
    neg = bits >> (width - 1)
    if math.isnan(x):
        payload = bits & ((1 << (width - 1)) - 1)
        return (-3, -payload) if neg else (3, payload)
    if x == 0:
        return (0, -1 if neg else 1)
    return (-1, x) if x < 0 else (1, x)


def floats(fmt, width):
    pack = lambda x: int.from_bytes(struct.pack(fmt, x), "big")
    specials = [0.0, -0.0, 1.0, -1.0, 2.0, 0.5, -0.5, math.inf, -math.inf, 1e-300, -1e-300, 5e-324, -5e-324,
                1.7976931348623157e308, -1.7976931348623157e308, 3.4028234663852886e38, 1.401298464324817e-45,
                1.5, 123456.789, -98765.4321]
    bits = set()
    for x in specials:
        try:
            bits.add(pack(x))
        except OverflowError:
            pass
    top = 1 << width
    bits.add(0x7FF8000000000000 if width == 64 else 0x7FC00000)  # quiet NaN
    bits.add(0xFFF8000000000000 if width == 64 else 0xFFC00000)  # negative quiet NaN
    bits.add(0x7FF0000000000001 if width == 64 else 0x7F800001)  # signalling NaN
    while len(bits) < 300:
        bits.add(rng.randrange(top))
    for _ in range(100):
        bits.add(pack(rng.uniform(-1e6, 1e6)))
    return sorted(bits)


def main():
    rows = []
    for form, fmt, width in (("f64", ">d", 64), ("f32", ">f", 32)):
        values = floats(fmt, width)
        order = sorted(values, key=lambda b: float_rank_key(b, width, fmt))
        rank = {b: i for i, b in enumerate(order)}
        for b in values:
            # The bits come from struct; only the order-preserving flip is ours.
            raw = struct.pack(fmt, struct.unpack(fmt, b.to_bytes(width // 8, "big"))[0]) if not math.isnan(
                struct.unpack(fmt, b.to_bytes(width // 8, "big"))[0]) else b.to_bytes(width // 8, "big")
            k = float_key(int.from_bytes(raw, "big"), width)
            rows.append(f"{form} {b:0{width // 4}x} {rank[b]} {k:0{width // 4}x}")
    for form, fmt, width in (("s64", ">q", 64), ("s32", ">i", 32), ("s16", ">h", 16)):
        lo, hi = -(1 << (width - 1)), (1 << (width - 1)) - 1
        values = {lo, hi, 0, -1, 1, 42, -42, -2, lo + 1, hi - 1}
        while len(values) < 200:
            values.add(rng.randint(lo, hi))
        for i, v in enumerate(sorted(values)):
            raw = int.from_bytes(struct.pack(fmt, v), "big")
            k = raw ^ (1 << (width - 1))
            rows.append(f"{form} {v} {i} {k:0{width // 4}x}")
    print("\n".join(rows))


main()
