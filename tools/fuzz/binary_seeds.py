#!/usr/bin/env python3
"""Writes the binary fuzz seeds that must read: M-tree nodes (fuzz_mtree_node),
keys (fuzz_key_decode) and stored forms (fuzz_rev_read). Each is spelled in
the primitive forms its reader takes, so that the seeds reach past the
reader's first refusal into the round trip the target checks.

    tools/fuzz/binary_seeds.py [SEEDS_DIR]   (default fuzz/seeds)
"""
import os
import struct
import sys


def le(fmt, *v):
    return list(struct.pack("<" + fmt, *v))


def be(fmt, *v):
    return list(struct.pack(">" + fmt, *v))


# ---------------------------------------------------------------- M-tree nodes
# Type byte (1 leaf, 2 internal), u64 count, then per entry the key vector
# (u32 element type, u64 length, the elements) and the entry, little-endian.
F64, F32, I64, I32, I16 = range(5)
ELEMENT = {F64: "d", F32: "f", I64: "q", I32: "i", I16: "h"}


def vector(kind, *xs):
    return le("I", kind) + le("Q", len(xs)) + [b for x in xs for b in le(ELEMENT[kind], x)]


def docs(*ids):
    # A 64-bit set in the portable form: u64 bucket count, then per bucket its
    # u32 high half and a 32-bit portable set of one array container.
    by_high = {}
    for i in sorted(ids):
        by_high.setdefault(i >> 32, []).append(i & 0xFFFFFFFF)
    out = le("Q", len(by_high))
    for high, lows in by_high.items():
        assert all(l >> 16 == lows[0] >> 16 for l in lows)
        # The cookie of a set with no run containers, one container, its key
        # and cardinality less one, its offset, then its 16-bit values.
        body = le("I", 12346) + le("I", 1) + le("H", lows[0] >> 16) + le("H", len(lows) - 1)
        body += le("I", len(body) + 4) + [b for l in lows for b in le("H", l & 0xFFFF)]
        out += le("I", high) + body
    return out


def leaf(*entries):
    out = [1] + le("Q", len(entries))
    for key, parent_distance, ids in entries:
        d = docs(*ids)
        out += key + le("d", parent_distance) + le("Q", len(d)) + d
    return out


def internal(*entries):
    out = [2] + le("Q", len(entries))
    for key, child, parent_distance, radius in entries:
        out += key + le("Q", child) + le("d", parent_distance) + le("d", radius)
    return out


MTREE = {
    "leaf_vectors": leaf((vector(F64, 1.0, 2.0), 0.0, [1, 2]), (vector(F32, 0.5, -1.5), 1.25, [7, 1 << 33])),
    # The same vector twice: the later entry is kept.
    "leaf_vector_again": leaf((vector(I64, 3, 4), 0.5, [1]), (vector(I64, 3, 4), 2.0, [9])),
    "leaf_no_docs": leaf((vector(I16, 1, -1), 0.0, [])),
    "internal_children": internal((vector(I32, 1, 2), 3, 0.0, 1.5), (vector(I32, 1, 2), 4, 0.5, 0.25),
                                  (vector(F64, 0.0), 5, 1.0, 2.0)),
    "internal_empty": internal(),
}


# ---------------------------------------------------------------- keys
# The first byte picks the reader (as fuzz/key_decode.cpp takes it); the
# rest is the order-preserving key form: a variant index as a u32, numbers
# big-endian with the sign bit inverted, texts ended by 0x00, sequences ended
# by 0x01, an optional its presence byte.
VALUE, ID, KIND, IDIOM, STATEMENT, SUBQUERY, BLOCK, THING_KEY, GRAPH_KEY, CHANGE_KEYS = range(10)


def index(i):
    return be("I", i)


def s64(n):
    return be("Q", (n + (1 << 63)) % (1 << 64))


def text(s):
    return list(s.encode()) + [0]


END = [1]
ABSENT = [0]


def number(n):
    # Number::Int.
    return index(0) + s64(n)


def value_number(n):
    return index(3) + number(n)


def value_strand(s):
    return index(4) + text(s)


def id_number(n):
    return index(0) + s64(n)


def record_head(ns, db, tb, family):
    return list(b"/*") + text(ns) + list(b"*") + text(db) + list(b"*") + text(tb) + list(family)


KEYS = {
    "value_none": [VALUE] + index(0),
    "value_bool": [VALUE] + index(2) + [1],
    "value_number": [VALUE] + value_number(42),
    "value_float": [VALUE] + index(3) + index(1) + list(bytes.fromhex("bff8000000000000")),
    "value_array": [VALUE] + index(8) + value_number(1) + value_strand("a") + END,
    "value_object": [VALUE] + index(9) + text("a") + value_number(1) + END,
    "value_thing": [VALUE] + index(12) + text("a") + id_number(1),
    "id_number": [ID] + id_number(7),
    "id_text": [ID] + index(1) + text("x"),
    "kind_int": [KIND] + index(8),
    "kind_option_string": [KIND] + index(16) + index(12),
    "kind_array_of_three": [KIND] + index(19) + index(8) + [1] + be("Q", 3),
    "kind_record_tables": [KIND] + index(14) + text("a") + text("b") + END,
    # a.b[0], a[*].b
    "idiom_fields_index": [IDIOM] + index(4) + text("a") + index(4) + text("b") + index(5) + number(0) + END,
    "idiom_all": [IDIOM] + index(4) + text("a") + index(0) + index(4) + text("b") + END,
    # RETURN 1; LET $a = 1
    "statement_return": [STATEMENT] + index(17) + value_number(1) + ABSENT,
    "statement_let": [STATEMENT] + index(21) + text("a") + value_number(1) + ABSENT,
    # (RETURN 1)
    "subquery_return": [SUBQUERY] + index(2) + value_number(1) + ABSENT,
    # { LET $a = 1; RETURN $a }
    "block_let_return": [BLOCK] + index(1) + text("a") + value_number(1) + ABSENT + index(9) + index(13) + text("a")
    + ABSENT + END,
    "block_empty": [BLOCK] + END,
    "thing_key": [THING_KEY] + record_head("ns", "db", "tb", b"*") + id_number(7),
    "thing_key_text": [THING_KEY] + record_head("ns", "db", "tb", b"*") + index(1) + text("x"),
    # An edge out of a:1 to b:2.
    "graph_key": [GRAPH_KEY] + record_head("ns", "db", "a", b"~") + id_number(1) + index(1) + text("b") + id_number(2),
    # A change-feed key (versionstamp 5, table tb) and a timestamp key.
    "change_feed_key": [CHANGE_KEYS] + list(b"/*") + text("ns") + list(b"*") + text("db") + list(b"#")
    + be("Q", 5) + [0, 0] + list(b"*") + text("tb"),
    "timestamp_key": [CHANGE_KEYS] + list(b"/*") + text("ns") + list(b"*") + text("db") + list(b"!ts")
    + be("Q", 1700000000),
}

# ---------------------------------------------------------------- stored forms
# The first byte picks the type (as fuzz/rev_read.cpp takes it); the rest is
# its stored form: every stored type's revision first, then its fields, with
# lengths, counts and variant indexes as varints (one byte below 251),
# signed integers zig-zagged, floats little-endian, an optional its presence
# byte.
(R_VALUE, R_THING, R_ID, R_IDIOM, R_KIND, R_LIVE, R_BSTATE, R_MSTATE, R_IDS, R_FULLTEXT, R_HNSW_DOCS, R_HNSW,
 R_ELEMENT_DOCS, R_VECTOR, R_APPENDING, R_PRIMARY_APPENDING, R_GRANT, R_STATEMENT) = range(18)


def varint(n):
    assert 0 <= n < 251
    return [n]


def zigzag(n):
    return varint(2 * n if n >= 0 else -2 * n - 1)


def stored_text(s):
    b = s.encode()
    return varint(len(b)) + list(b)


def s_number(n):
    # Number (revision 1), Int.
    return [1] + varint(0) + zigzag(n)


def s_value(variant, *fields):
    # Value (revision 2).
    return [2] + varint(variant) + [b for f in fields for b in f]


def s_id_number(n):
    # Id (revision 2), a number.
    return [2] + varint(0) + zigzag(n)


def s_field_part(name):
    # Part (revision 3), Field, its identifier (revision 1).
    return [3] + varint(4) + [1] + stored_text(name)


STORED = {
    "value_none": [R_VALUE] + s_value(0),
    "value_number": [R_VALUE] + s_value(3, s_number(42)),
    "value_strand": [R_VALUE] + s_value(4, [1] + stored_text("ab")),
    "value_array": [R_VALUE] + s_value(8, [1] + varint(2), s_value(3, s_number(1)), s_value(4, [1] + stored_text("a"))),
    "value_thing": [R_VALUE] + s_value(12, [1] + stored_text("a"), s_id_number(1)),
    "thing": [R_THING] + [1] + stored_text("a") + s_id_number(1),
    "id_number": [R_ID] + s_id_number(7),
    "id_text": [R_ID] + [2] + varint(1) + stored_text("x"),
    # a.b[0]
    "idiom": [R_IDIOM] + [1] + varint(3) + s_field_part("a") + s_field_part("b") + [3] + varint(5) + s_number(0),
    # option<int>: Kind (revision 1) Option of Kind Int.
    "kind_option_int": [R_KIND] + [1] + varint(16) + [1] + varint(8),
    # RETURN 1: Statement (revision 5), Output (revision 1), its value, no FETCH.
    "statement_return": [R_STATEMENT] + [5] + varint(17) + [1] + s_value(3, s_number(1)) + [0],
    # The index states as a new index holds them: revision, then zeros.
    "btree_state": [R_BSTATE] + [2, 0, 0, 0, 0],
    "mtree_state": [R_MSTATE] + [2, 0, 0, 0, 0],
    "id_allocator_state": [R_IDS] + [1, 2, 0, 0, 0, 0, 0, 0],
    "fulltext_state": [R_FULLTEXT] + [1, 0, 0],
    "hnsw_docs_state": [R_HNSW_DOCS] + [1] + [0] * 9,
    # No entry point, the next element id, layer 0 (revision 1) empty, no
    # further layers, no free ids.
    "hnsw_state": [R_HNSW] + [2, 0, 0, 1, 0, 0, 0, 0],
    # Element 3 with documents 5 and 6 held inline.
    "element_docs": [R_ELEMENT_DOCS] + [1] + varint(3) + [1] + varint(2) + varint(5) + varint(6),
    # F64 [1, 2].
    "vector_f64": [R_VECTOR] + [1] + varint(0) + varint(2) + le("d", 1.0) + le("d", 2.0),
    "appending": [R_APPENDING] + [1, 0, 0, 2, 0, 0],
    "primary_appending": [R_PRIMARY_APPENDING] + [1, 0],
    # A grant and a live query as the engine writes their default values.
    "access_grant": [R_GRANT] + list(bytes.fromhex(
        "0101000100010000000001000100020000010001010000000000000000000000000000000000")),
    "live_statement": [R_LIVE] + list(bytes.fromhex(
        "0101000000000000000000000000000000000100000000000000000000000000000000010000020000000000")),
}

SEEDS = {"fuzz_mtree_node": MTREE, "fuzz_key_decode": KEYS, "fuzz_rev_read": STORED}


def main():
    at = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "fuzz", "seeds")
    for target, seeds in SEEDS.items():
        os.makedirs(os.path.join(at, target), exist_ok=True)
        for n, b in seeds.items():
            with open(os.path.join(at, target, n), "wb") as f:
                f.write(bytes(b))


if __name__ == "__main__":
    main()
