#!/usr/bin/python3
"""Differential check of INCLUDE ORIGINAL change feeds against Python, through
engine_ds_changefeed_driver (given as the only argument).

Random JSON documents are created and then replaced by random variations of
themselves in a table with CHANGEFEED ... INCLUDE ORIGINAL. For each update,
SHOW CHANGES gives { current, update: [...] }: "current" must be the new
record, and the operations, applied to it in order, must give back the old
record. Standard operations are applied with jsonpatch; the engine's own
"change" (a text patch of a string) with diff_match_patch. Creates must read
as { update } and deletes as { delete: { id } }.

Exits non-zero on the first disagreement; needs python3-jsonpatch and
python3-diff-match-patch.
"""
import copy
import json
import random
import subprocess
import sys

import diff_match_patch
import jsonpatch
import jsonpointer

ROUNDS = 300
WORDS = ["alpha", "beta", "gamma", "delta", "a b c", "x", "", "longer words here", "über", "🦀 crab"]


class Driver:
    def __init__(self, path):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def run(self, query):
        self.p.stdin.write(query + "\n")
        self.p.stdin.flush()
        line = self.p.stdout.readline().rstrip("\n")
        if line.startswith("error: ") or line == "":
            sys.exit("query failed: %s\n%s" % (query, line))
        return json.loads(line)


def leaf(rng):
    kind = rng.randrange(5)
    if kind == 0:
        return rng.randrange(-50, 50)
    if kind == 1:
        return rng.randrange(-400, 400) / 8 + 0.125
    if kind == 2:
        return rng.choice([True, False, None])
    return rng.choice(WORDS)


def document(rng, depth=0):
    if depth > 2 or rng.random() < 0.3:
        return leaf(rng)
    if rng.random() < 0.5:
        return [document(rng, depth + 1) for _ in range(rng.randrange(4))]
    return {"k%d" % i: document(rng, depth + 1) for i in rng.sample(range(6), rng.randrange(4))}


def vary(rng, v, depth=0):
    """A variation of v: some parts kept, some changed, added or removed."""
    r = rng.random()
    if r < 0.15:
        return document(rng, depth)
    if isinstance(v, str) and r < 0.5:
        words = v.split(" ")
        words.insert(rng.randrange(len(words) + 1), rng.choice(WORDS))
        return " ".join(words)
    if isinstance(v, list):
        out = [vary(rng, e, depth + 1) if rng.random() < 0.5 else e for e in v if rng.random() < 0.8]
        for _ in range(rng.randrange(3)):
            out.insert(rng.randrange(len(out) + 1), document(rng, depth + 1))
        return out
    if isinstance(v, dict):
        out = {k: (vary(rng, e, depth + 1) if rng.random() < 0.5 else e) for k, e in v.items() if rng.random() < 0.8}
        for _ in range(rng.randrange(3)):
            out["n%d" % rng.randrange(4)] = document(rng, depth + 1)
        return out
    return v


def same(a, b):
    # 1 and true, or 1 and 1.0, are different values here.
    return json.dumps(a, sort_keys=True) == json.dumps(b, sort_keys=True)


def replay(current, ops):
    dmp = diff_match_patch.diff_match_patch()
    doc = copy.deepcopy(current)
    for op in ops:
        if op["op"] == "change":
            ptr = jsonpointer.JsonPointer(op["path"])
            text = ptr.resolve(doc)
            patched, applied = dmp.patch_apply(dmp.patch_fromText(op["value"]), text)
            if not all(applied):
                raise ValueError("text patch does not apply to %r" % text)
            doc = ptr.set(doc, patched, inplace=False) if op["path"] else patched
        else:
            doc = jsonpatch.apply_patch(doc, [op])
    return doc


def main():
    driver = Driver(sys.argv[1])
    rng = random.Random(20261216)
    driver.run("DEFINE TABLE t CHANGEFEED 1h INCLUDE ORIGINAL")
    stamp = 1
    failures = []
    for i in range(ROUNDS):
        before = {"v": document(rng)}
        after = {"v": vary(rng, before["v"])}
        rid = "t:%d" % i
        driver.run("CREATE %s CONTENT %s" % (rid, json.dumps(before)))
        driver.run("UPDATE %s CONTENT %s" % (rid, json.dumps(after)))
        driver.run("DELETE %s" % rid)
        sets = driver.run("SHOW CHANGES FOR TABLE t SINCE %d" % (stamp + 1))
        if sets:
            stamp = sets[-1]["versionstamp"] // 65536
        old = dict(before, id=rid)
        new = dict(after, id=rid)
        changes = [c for s in sets for c in s["changes"]]
        # An update that changes nothing records nothing.
        if same(before, after):
            changes.insert(1, {"update": new})
        if len(changes) != 3:
            failures.append("%s: %d changes: %r" % (rid, len(changes), sets))
            continue
        created, updated, deleted = changes
        if not same(created, {"update": old}):
            failures.append("%s: create reads %r" % (rid, created))
        if not same(deleted, {"delete": {"id": rid}}):
            failures.append("%s: delete reads %r" % (rid, deleted))
        if same(before, after):
            if not same(updated, {"update": new}):
                failures.append("%s: an unchanged update reads %r" % (rid, updated))
            continue
        if not same(updated.get("current"), new):
            failures.append("%s: current %r, want %r" % (rid, updated.get("current"), new))
            continue
        try:
            back = replay(updated["current"], updated["update"])
        except Exception as e:  # any failure to apply is a disagreement
            failures.append("%s: %s: %s\n  ops %r\n  from %r" % (rid, type(e).__name__, e, updated["update"], new))
            continue
        if not same(back, old):
            failures.append("%s: replayed %r\n  want %r\n  ops %r" % (rid, back, old, updated["update"]))
    for f in failures[:20]:
        print(f)
    if failures:
        sys.exit("%d of %d updates disagree" % (len(failures), ROUNDS))
    print("%d updates replayed" % ROUNDS)


main()
