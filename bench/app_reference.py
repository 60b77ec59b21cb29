#!/usr/bin/env python3
"""SQLite + FTS5 doing the snippet manager's work, the reference of pinebox_app_bench.

app_reference.py FILE N: the first N snippets of the corpus FILE are loaded in one
transaction; the rest are inserted one per transaction (WAL, synchronous=normal, as a
desktop app's commands do) on the store that holds the N; then the ranked, highlighted
searches of the seven query texts, five rounds, best 50 first and, in the same rounds, every
match (no LIMIT: the work our search does); then every snippet read with its language and tags.
Prints one JSON object."""
import json, os, shutil, sqlite3, statistics, sys, tempfile, time

path, n = sys.argv[1], int(sys.argv[2])
rows = [json.loads(l) for l in open(path)]
d = tempfile.mkdtemp(prefix="pinebox-app-reference-")
try:
    db = sqlite3.connect(os.path.join(d, "s.db"), isolation_level=None)
    db.execute("pragma journal_mode=wal")
    db.execute("pragma synchronous=normal")
    db.execute("create table snippets(id integer primary key, title, content, language, tags, created_at, updated_at)")
    db.execute("create virtual table fts using fts5(title, content, content='snippets', content_rowid='id', "
               "tokenize='porter unicode61')")

    def insert(r):
        cur = db.execute("insert into snippets(title, content, language, tags, created_at, updated_at) "
                         "values (?,?,?,?,datetime('now'),datetime('now'))",
                         (r["title"], r["content"], r["language"], json.dumps(r["tags"])))
        db.execute("insert into fts(rowid, title, content) values (?,?,?)", (cur.lastrowid, r["title"], r["content"]))

    t0 = time.perf_counter()
    db.execute("begin")
    for r in rows[:n]:
        insert(r)
    db.execute("commit")
    load = time.perf_counter() - t0

    extra = rows[n:]
    t0 = time.perf_counter()
    for r in extra:
        db.execute("begin")
        insert(r)
        db.execute("commit")
    ins = time.perf_counter() - t0

    queries = ["parse", "json reader", "async worker", "cache", "token session", "stream writer timeout", "x"]
    search = ("select highlight(fts, 0, '<mark>', '</mark>'), bm25(fts) as s from fts where fts match ? "
              "order by s")
    lat, lat_all, rows_all = [], [], []
    for _ in range(5):
        for q in queries:
            words = (" OR ".join(q.split()),)
            t = time.perf_counter()
            db.execute(search + " limit 50", words).fetchall()
            lat.append(time.perf_counter() - t)
            t = time.perf_counter()
            got = db.execute(search, words).fetchall()
            lat_all.append(time.perf_counter() - t)
            rows_all.append(len(got))
    every = []
    for _ in range(5):
        t = time.perf_counter()
        db.execute("select id, title, content, language, tags, created_at, updated_at from snippets").fetchall()
        every.append(time.perf_counter() - t)
    db.close()
finally:
    shutil.rmtree(d, ignore_errors=True)

print(json.dumps({"n": n, "load_s": round(load, 3),
                  "insert_per_s": round(len(extra) / ins) if extra else 0,
                  "search_median_ms": round(statistics.median(lat) * 1000, 3),
                  "search_p95_ms": round(sorted(lat)[int(len(lat) * .95)] * 1000, 3),
                  "search_all_median_ms": round(statistics.median(lat_all) * 1000, 3),
                  "search_all_p95_ms": round(sorted(lat_all)[int(len(lat_all) * .95)] * 1000, 3),
                  "search_all_rows": rows_all[:len(queries)],
                  "all_median_ms": round(statistics.median(every) * 1000, 3)}))
