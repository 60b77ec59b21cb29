#!/usr/bin/env python3
"""Writes the seeds of fuzz_content_read that grow a content tree from their
bytes (the inputs that do not start with "!"): one tree each that reads as
an engine value of several kinds, a query, a duration and a described
record, and plain application data. Each tree is spelled in the bytes that
`grow` in fuzz/content_grow.h takes, so the seeds reach past the first key
of every reader, and in the found-text notation, which the suite holds the
tree each seed grows to (tests/seeds/grown_check.py). It writes the inputs
the suite replays and the fuzzer does not start from too.

    tools/fuzz/content_seeds.py [FUZZ_DIR]   (default fuzz: FUZZ_DIR/seeds/fuzz_content_read
                                              and FUZZ_DIR/regressions/fuzz_content_read)
"""
import os
import re
import sys


# The names `grow` picks by a byte's remainder: read from its own table,
# kNames in fuzz/content_grow.h, so that the seeds name what it names.
def read_names():
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fuzz", "content_grow.h")
    with open(source, encoding="utf-8") as f:
        text = f.read()
    table = re.search(r"constexpr std::string_view kNames\[\] = \{(.*?)\};", text, re.S)
    if table is None:
        sys.exit("content_seeds.py: kNames was not found in " + source)
    return re.findall(r'"((?:[^"\\]|\\.)*)"', table.group(1))


NAMES = read_names()


def name(n):
    return [NAMES.index(n)]


class Grown:
    """A tree as `grow` takes it: the bytes it grows from, and the tree in the
    found-text notation, which the suite holds the grown tree to."""

    def __init__(self, code, text):
        self.code = code
        self.text = text


def quoted(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def head(kind, x=0):
    # The kind byte, then the three bytes of x: its top byte and its low two.
    assert 0 <= x < 1 << 16
    return [kind, 0, x >> 8, x & 0xFF]


def unit():
    return Grown(head(0), "()")


def boolean(v):
    return Grown(head(1, int(v)), "true" if v else "false")


def i64(n):
    return Grown(head(2, n), f"{n}i64")


def u64(n):
    return Grown(head(3, n), f"{n}u64")


def u32(n):
    return Grown(head(4, n), f"{n}u32")


def text(s):
    b = s.encode()
    assert len(b) < 40
    return Grown(head(9) + [len(b)] + list(b), quoted(s))


def known_text(n):
    return Grown(head(8) + name(n), quoted(n))


def many(items):
    assert len(items) < 4
    return [len(items)] + [b for i in items for b in i.code]


def listed(items):
    return ", ".join(i.text for i in items)


def seq(*items):
    return Grown(head(11) + many(items), "[" + listed(items) + "]")


def tuple_(*items):
    # In the notation no items read as a unit.
    assert items
    return Grown(head(13) + many(items), "(" + listed(items) + ")")


def mapping(*entries):
    # Keys among the names (a key that is a grown node follows a 0), each
    # value grown.
    assert len(entries) < 4
    code = head(14) + [len(entries)]
    texts = []
    for k, v in entries:
        key = Grown([0] + k.code, k.text) if isinstance(k, Grown) else Grown([1] + name(k), quoted(k))
        code += key.code + v.code
        texts.append(key.text + ": " + v.text)
    return Grown(code, "{" + ", ".join(texts) + "}")


def some(v):
    return Grown(head(15, 0) + v.code, f"Some({v.text})")


def none():
    return Grown(head(15, 1), "None")


# The data of a struct or a variant: its bytes and its notation after the
# name.
def plain():
    return [0], ""


def newtype(v):
    return [1] + v.code, f"({v.text})"


def tuple_data(*items):
    # In the notation one item reads as a newtype's.
    assert len(items) != 1
    return [2] + many(items), "(" + listed(items) + ")"


def field_data(*entries):
    assert len(entries) < 4
    code = [3, len(entries)]
    for k, v in entries:
        code += name(k) + v.code
    return code, " { " + ", ".join(f"{k}: {v.text}" for k, v in entries) + " }"


def struct(n, data):
    code, after = data
    return Grown(head(16) + name(n) + code, n + after)


def variant(vn, index, data):
    # The enum's name, then the variant's: the readers take no enum name,
    # and the variant's stands for it.
    code, after = data
    return Grown(head(18, index) + name(vn) + name(vn) + code, f"{vn}::{vn}#{index}" + after)


def value_of(vn, index, inner):
    return variant(vn, index, newtype(inner))


def int_value(n):
    return value_of("Number", 3, variant("Int", 0, newtype(i64(n))))


def strand_value(s):
    return value_of("Strand", 4, struct("$zodadazor::private::sql::Strand", newtype(text(s))))


# Each a tree that one of the readers takes.
TREES = {
    "grown_value_number": int_value(42),
    "grown_value_array": value_of(
        "Array", 8,
        struct("$zodadazor::private::sql::Array",
               newtype(seq(strand_value("a"), variant("Bool", 2, newtype(boolean(True))), variant("Null", 1, plain()))))),
    "grown_value_object": value_of(
        "Object", 9,
        struct("$zodadazor::private::sql::Object",
               newtype(mapping(("title", strand_value("json")), ("views", int_value(3)), ("tags", variant("None", 0, plain())))))),
    "grown_query": struct(
        "$zodadazor::private::sql::Query",
        newtype(struct("Value", newtype(seq(variant("Value", 0, newtype(int_value(1))), variant("Value", 0, newtype(strand_value("x")))))))),
    "grown_duration": struct(
        "$zodadazor::private::sql::Duration",
        newtype(struct("Id", field_data(("secs", u64(90)), ("nanos", u32(500)))))),
    "grown_record": struct(
        "Value",
        field_data(("title", text("sorting")), ("tags", seq(text("go"), text("sort"))), ("views", some(u32(7))))),
    # A key that is no text, which application data refuses.
    "grown_data_refused": mapping((seq(i64(1)), i64(2))),
    "grown_data": mapping(("title", text("x")), ("tags", seq(i64(1), boolean(False), none())), ("secs", tuple_(u64(2), unit()))),
}

SEEDS = {n: t.code for n, t in TREES.items()}

# Replayed by the suite but no seed: libFuzzer lets its mutants grow as long
# as its longest seed, and this one is five times the longest of the others.
REPLAYED = {
    # Sequences nested past every reader's depth.
    "grown_deep": [11] * 20000,
}


def main():
    fuzz = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "fuzz")
    for folder, inputs in (("seeds", SEEDS), ("regressions", REPLAYED)):
        at = os.path.join(fuzz, folder, "fuzz_content_read")
        os.makedirs(at, exist_ok=True)
        for n, b in inputs.items():
            with open(os.path.join(at, n), "wb") as f:
                f.write(bytes(b))


if __name__ == "__main__":
    main()
