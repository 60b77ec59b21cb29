#!/usr/bin/python3
"""Bearer grants on a real store: the key GRANT shows once, its SHA-256
(hashlib) under the grant's key in RocksDB (ldb), never the key itself, and
what SHOW, REVOKE and PURGE make of the grant afterwards.

Usage: grant_oracle.py <query_lines_driver>
"""
import hashlib
import os
import re
import subprocess
import sys
import tempfile

driver = sys.argv[1]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def run(store, *queries):
    # Read once per process: ACCESS parses only with it on.
    env = dict(os.environ, MARQUEE_EXPERIMENTAL_BEARER_ACCESS="true")
    out = subprocess.run([driver, store], input="\n".join(queries) + "\n", capture_output=True, text=True,
                         check=True, env=env).stdout
    return out.splitlines()


def field(text, name):
    m = re.search(r"\b" + name + r": '([^']*)'", text)
    return m.group(1) if m else None


with tempfile.TemporaryDirectory() as tmp:
    store = tmp + "/db"
    setup = run(store, "DEFINE USER u ON DATABASE PASSWORD 'p'; DEFINE ACCESS a ON DATABASE TYPE BEARER FOR USER",
                "ACCESS a GRANT FOR USER u")
    check(setup[:2] == ["ok NONE", "ok NONE"], f"setup: {setup}")
    granted = setup[2]
    key, gid = field(granted, "key"), field(granted, "id")
    check(granted.startswith("ok {") and key is not None and gid is not None, f"grant: {granted}")
    check(len(key) == 52 and key.startswith("zodadaz-bearer-" + gid + "-"), f"key shape: {key}")
    check(re.fullmatch(r"[a-zA-Z][0-9a-zA-Z]{11}", gid) is not None, f"id shape: {gid}")
    for part in ["expiration: NONE", "revocation: NONE", "subject: { user: 'u' }", "type: 'bearer'", "ac: 'a'"]:
        check(part in granted, f"grant lacks {part}: {granted}")

    # The same grant, shown later: the key redacted, all else alike.
    shown = run(store, f"ACCESS a SHOW GRANT {gid}")[0]
    check(shown == granted.replace(key, "[REDACTED]"), f"show: {shown} vs {granted}")
    listed = run(store, "ACCESS a SHOW WHERE type = 'bearer'", "ACCESS a SHOW WHERE grant.key = '[REDACTED]'",
                 "ACCESS a SHOW WHERE grant.key CONTAINS 'zodadaz'")
    check(listed[0] == "ok [" + shown[3:] + "]" and listed[1] == listed[0], f"show where: {listed}")
    check(listed[2] == "ok []", f"the key is visible to WHERE: {listed[2]}")

    # Stored under /*test\0*test\0&a\0!gr<id>\0 as its digest, never as the key.
    scan = subprocess.run(["ldb", "--db=" + store, "--hex", "scan"], capture_output=True, text=True, check=True).stdout
    want_key = ("0x" + (b"/*test\0*test\0&a\0!gr" + gid.encode() + b"\0").hex()).upper()
    rows = {}
    for line in scan.splitlines():
        if " : " in line:
            k, v = line.split(" : ", 1)
            rows[k.upper()] = bytes.fromhex(v[2:])
    check(want_key in rows, f"no grant under {want_key}")
    if want_key in rows:
        value = rows[want_key]
        check(hashlib.sha256(key.encode()).hexdigest().encode() in value, "the digest is not stored")
    check(all(key.encode() not in v for v in rows.values()), "the key itself is stored")

    # Revoked once; after that, by id, an error; the key is still only a digest.
    revoked = run(store, "ACCESS a REVOKE ALL", "ACCESS a REVOKE ALL", f"ACCESS a REVOKE GRANT {gid}")
    check(revoked[0].startswith("ok [{") and "revocation: d'" in revoked[0], f"revoke all: {revoked[0]}")
    check(revoked[1:] == ["ok []", "error This access grant has been revoked"], f"revoke again: {revoked[1:]}")
    check(run(store, "ACCESS a PURGE REVOKED FOR 1h")[0] == "ok []", "purge within the grace")
    missing = run(store, "ACCESS a SHOW GRANT nope", "ACCESS b SHOW ALL")
    check(missing == ["error The access grant 'nope' does not exist for 'a' in the database 'test'",
                      "error The access method 'b' does not exist in the database 'test'"], f"missing: {missing}")

    # A grant of 1ns is expired once its second is over; REVOKE ALL takes
    # expired grants too; PURGE lists a grant that qualifies twice once.
    out = run(store, "DEFINE ACCESS b ON DATABASE TYPE BEARER FOR USER DURATION FOR GRANT 1ns",
              "ACCESS b GRANT FOR USER u", "ACCESS b GRANT FOR USER u", "SLEEP 1100ms",
              "ACCESS b REVOKE ALL", "ACCESS b PURGE EXPIRED, REVOKED", "ACCESS b SHOW ALL")
    check(out[0] == "ok NONE" and out[3] == "ok NONE", f"b: {out}")
    check(out[4].count("type: 'bearer'") == 2, f"revoke all with expired grants: {out[4]}")
    check(out[5].count("type: 'bearer'") == 2 and out[6] == "ok []", f"purge expired, revoked: {out[5:]}")
    out = run(store, "ACCESS b GRANT FOR USER u", "SLEEP 1100ms", "ACCESS b PURGE EXPIRED", "ACCESS b SHOW ALL")
    check(out[2].count("type: 'bearer'") == 1 and out[3] == "ok []", f"purge expired: {out[2:]}")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
