#!/usr/bin/env python3
"""Writes the seeds of fuzz_content_read that grow a content tree from their
bytes (the inputs that do not start with "!"): one tree each that reads as
an engine value of several kinds, a query, a duration and a described
record, and plain application data. Each tree is spelled in the bytes that
`grow` in fuzz/content_read.cpp takes, so the seeds reach past the first
key of every reader. It writes the inputs the suite replays and the fuzzer
does not start from too.

    tools/fuzz/content_seeds.py [FUZZ_DIR]   (default fuzz: FUZZ_DIR/seeds/fuzz_content_read
                                              and FUZZ_DIR/regressions/fuzz_content_read)
"""
import os
import re
import sys


# The names `grow` picks by a byte's remainder: read from its own table,
# kNames in fuzz/content_read.cpp, so that the seeds name what it names.
def read_names():
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fuzz", "content_read.cpp")
    with open(source, encoding="utf-8") as f:
        text = f.read()
    table = re.search(r"constexpr std::string_view kNames\[\] = \{(.*?)\};", text, re.S)
    if table is None:
        sys.exit("content_seeds.py: kNames was not found in " + source)
    return re.findall(r'"((?:[^"\\]|\\.)*)"', table.group(1))


NAMES = read_names()


def name(n):
    return [NAMES.index(n)]


def head(kind, x=0):
    # The kind byte, then the three bytes of x: its top byte and its low two.
    assert 0 <= x < 1 << 16
    return [kind, 0, x >> 8, x & 0xFF]


def unit():
    return head(0)


def boolean(v):
    return head(1, int(v))


def i64(n):
    return head(2, n)


def u64(n):
    return head(3, n)


def u32(n):
    return head(4, n)


def text(s):
    b = s.encode()
    assert len(b) < 40
    return head(9) + [len(b)] + list(b)


def known_text(n):
    return head(8) + name(n)


def many(items):
    assert len(items) < 4
    return [len(items)] + [b for i in items for b in i]


def seq(*items):
    return head(11) + many(items)


def tuple_(*items):
    return head(13) + many(items)


def mapping(*entries):
    # Keys among the names, each value grown.
    assert len(entries) < 4
    out = head(14) + [len(entries)]
    for k, v in entries:
        out += [1] + name(k) + v
    return out


def some(v):
    return head(15, 0) + v


def none():
    return head(15, 1)


def fields(entries):
    assert len(entries) < 4
    out = [len(entries)]
    for k, v in entries:
        out += name(k) + v
    return out


# The data of a struct or a variant.
def plain():
    return [0]


def newtype(v):
    return [1] + v


def tuple_data(*items):
    return [2] + many(items)


def field_data(*entries):
    return [3] + fields(list(entries))


def struct(n, data):
    return head(16) + name(n) + data


def variant(vn, index, data):
    # The enum's name is not read: both names are the variant's, whichever
    # the generator takes first.
    return head(18, index) + name(vn) + name(vn) + data


def value_of(vn, index, inner):
    return variant(vn, index, newtype(inner))


def int_value(n):
    return value_of("Number", 3, variant("Int", 0, newtype(i64(n))))


def strand_value(s):
    return value_of("Strand", 4, struct("$zodadazor::private::sql::Strand", newtype(text(s))))


SEEDS = {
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
    "grown_data_refused": head(14) + [1] + [0] + seq(i64(1)) + i64(2),
    "grown_data": mapping(("title", text("x")), ("tags", seq(i64(1), boolean(False), none())), ("secs", tuple_(u64(2), unit()))),
}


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
