#!/usr/bin/env python3
"""SELECTs drawn from fixed seeds over tables that mix every value kind,
each answered twice and compared inside one block: a statement with START
and LIMIT against the same statement without them, sliced; a condition an
index answers against the same condition WITH NOINDEX; FETCH under a LIMIT
against FETCH of every row, sliced; and ranked statements over a table long
enough for the worker pool to rank its scan in shares. The blocks go to a query file in a
folder of the run's own, which the runner reads (with --fast-paths-off as
given) and which is removed at the end. With --share K/N, only the seeds
whose number leaves K over N: the suite runs the shares side by side.
Usage: select_twins.py QUERY_RUNNER [--fast-paths-off] [--share K/N]"""
import os
import random
import subprocess
import sys
import tempfile

SEEDS = range(8)
BLOCKS = 120


def kinds(rng, table, n):
    """One value of a kind drawn at random, or None for a field left out."""
    pick = rng.randrange(22)
    return [
        None, "NONE", "NULL", "true", "false",
        str(rng.randrange(-5, 6)), f"{rng.randrange(-30, 30) / 4}f", f"{rng.randrange(-9, 9)}dec",
        rng.choice(["'a'", "'B'", "'10'", "'9'", "''", "'é'"]),
        f"[{rng.randrange(3)}, {rng.randrange(3)}]", "['a']", "[]",
        f"{{ k: {rng.randrange(3)} }}", "{}",
        f"{table}:{rng.randrange(1, n + 1)}", "c:[1, 'a']", "c:{ k: 1 }",
        f"{rng.randrange(3)}..{rng.randrange(3, 6)}",
        rng.choice(["d'2024-01-01T00:00:00Z'", "d'1999-12-31T23:59:59.5Z'"]),
        rng.choice(["1h", "90s", "0ns"]),
        "u'018cc251-f400-7000-8000-000000000000'",
        "<future> { 1 + 1 }",
    ][pick]


def record(rng, table, i, n):
    fields = [f"id: {table}:{i}"]
    for name in ("a", "b", "c"):
        v = kinds(rng, table, n)
        if v is not None:
            fields.append(f"{name}: {v}")
    # A link to another record of the table, for FETCH.
    if rng.random() < 0.7:
        fields.append(f"r: {table}:{rng.randrange(1, n + 1)}")
    if rng.random() < 0.1:
        fields.append(f"s: '{'x' * rng.randrange(100, 2000)}'")
    return "{ " + ", ".join(fields) + " }"


def order_by(rng, names):
    items = []
    for name in rng.sample(names, rng.randrange(1, min(3, len(names)) + 1)):
        mod = rng.choice(["", "", " COLLATE", " NUMERIC"])
        items.append(f"{name}{mod} {rng.choice(['ASC', 'DESC'])}")
    return ", ".join(items)


def condition(rng, table, n):
    return rng.choice([
        "", "", f"WHERE a != NONE", f"WHERE b > 0", f"WHERE c = 1 OR a = 'a'", f"WHERE id != {table}:3",
        f"WHERE r = {table}:{rng.randrange(1, n + 1)} OR b < 2", "WHERE a",
    ])


def ranked(rng, table, n):
    projection, names = rng.choice([
        ("*", ["a", "b", "c", "id", "r"]), ("id, a, b", ["a", "b", "id"]), ("id, a", ["a", "id"]),
        ("*, 1 AS one", ["a", "b", "one", "id"]), ("a, c, id", ["c", "a", "id"]),
    ])
    base = f"SELECT {projection} FROM {table} {condition(rng, table, n)} ORDER BY {order_by(rng, names)}"
    start, limit = rng.choice([0, 0, 1, 3, 17]), rng.choice([1, 2, 5, 10, 40, n])
    clause = (f"START {start} " if start else "") + f"LIMIT {limit}"
    return f"(({base} {clause}) == array::slice(({base}), {start}, {limit}))"


def indexed(rng, table, n):
    value = kinds(rng, table, n) or "NONE"
    if value.startswith("<future>"):
        value = "2"
    op = rng.choice(["=", "=", ">", "<=", "IN"])
    rhs = f"[{value}, 1, 'a']" if op == "IN" else value
    cond = f"a {op} {rhs}"
    return (f"(array::sort((SELECT VALUE id FROM {table} WHERE {cond})) == "
            f"array::sort((SELECT VALUE id FROM {table} WITH NOINDEX WHERE {cond})))")


def fetched(rng, table, n):
    base = f"SELECT id, r FROM {table} {condition(rng, table, n)} ORDER BY id"
    limit = rng.choice([1, 3, 10, n])
    return f"(({base} LIMIT {limit} FETCH r) == array::slice(({base} FETCH r), 0, {limit}))"


def pooled(rng, n):
    """A ranked statement over the long table, whose scan the pool shares
    out: ties across the shares, paths through links and lists, `*`, START
    past the end and LIMIT past the table."""
    projection, names = rng.choice([
        ("*", ["g", "h", "id", "lang.name"]),
        ("*, lang.name, tags.*.name AS tn", ["g", "h", "lang.name", "tn"]),
        ("id, g, h, lang.name", ["g", "h", "lang.name", "id"]),
        ("*, string::len(body ?? '') AS n", ["n", "g", "h"]),
    ])
    cond = rng.choice(["", "", "WHERE h != 3", "WHERE g = 1 OR h < 4", "WHERE body != NONE"])
    base = f"SELECT {projection} FROM big {cond} ORDER BY {order_by(rng, names)}"
    start = rng.choice([0, 0, 7, 333, n - 5, n + 10])
    limit = rng.choice([1, 10, 50, 300, n + 100])
    clause = (f"START {start} " if start else "") + f"LIMIT {limit}"
    return f"(({base} {clause}) == array::slice(({base}), {start}, {limit}))"


def big_table(rng):
    n = 2000
    rows = ", ".join(
        f"{{ id: big:{i}, g: {i % 3}, h: {rng.randrange(7)}, lang: lang:{rng.randrange(1, 5)}, "
        f"tags: [tag:{rng.randrange(1, 4)}, tag:{rng.randrange(1, 4)}]"
        + (f", body: '{'y' * rng.randrange(0, 40)}'" if rng.random() < 0.9 else "") + " }"
        for i in range(1, n + 1))
    setup = ("statement ok\n"
             "INSERT INTO lang [{ id: lang:1, name: 'rust' }, { id: lang:2, name: 'c' }, { id: lang:3, name: 'go' }];\n"
             "INSERT INTO tag [{ id: tag:1, name: 'x' }, { id: tag:2, name: 'a' }];\n"
             f"INSERT INTO big [{rows}];")
    out = [setup]
    for _ in range(BLOCKS // 4):
        checks = [pooled(rng, n) for _ in range(4)]
        out.append("query\nRETURN [\n  " + ",\n  ".join(checks) + "\n]\n----\n[" +
                   ", ".join(["true"] * len(checks)) + "]")
    return out


def blocks(seeds):
    out = big_table(random.Random(99))
    for seed in seeds:
        rng = random.Random(seed)
        table = f"g{seed}"
        n = rng.choice([50, 120, 300])
        rows = ", ".join(record(rng, table, i, n) for i in range(1, n + 1))
        out.append(f"statement ok\nDEFINE INDEX {table}_a ON {table} FIELDS a;\nINSERT INTO {table} [{rows}];")
        for _ in range(BLOCKS):
            checks = [ranked(rng, table, n), ranked(rng, table, n), indexed(rng, table, n), fetched(rng, table, n)]
            out.append("query\nRETURN [\n  " + ",\n  ".join(checks) + "\n]\n----\n[" +
                       ", ".join(["true"] * len(checks)) + "]")
    return "\n\n".join(out) + "\n"


def main():
    runner, flags = sys.argv[1], sys.argv[2:]
    seeds = list(SEEDS)
    if "--share" in flags:
        at = flags.index("--share")
        k, n = (int(x) for x in flags[at + 1].split("/"))
        del flags[at:at + 2]
        seeds = [s for s in seeds if s % n == k]
    with tempfile.TemporaryDirectory(prefix="select_twins.") as d:
        path = os.path.join(d, "select_twins.test")
        with open(path, "w") as f:
            f.write(blocks(seeds))
        p = subprocess.run([runner, *flags, path], capture_output=True, text=True, errors="replace")
    sys.stdout.write(p.stdout[-20000:])
    sys.stderr.write(p.stderr[-4000:])
    sys.exit(p.returncode)


if __name__ == "__main__":
    main()
