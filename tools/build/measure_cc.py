#!/usr/bin/env python3
"""Compiler launcher for build reports: runs the command it is given and
appends one JSON line to $PINEBOX_BUILD_LOG with the processor time, peak
memory and, for a compile, the headers the unit read (gcc's -H)."""
import json, os, re, resource, subprocess, sys, time

def main():
    cmd = sys.argv[1:]
    log = os.environ.get("PINEBOX_BUILD_LOG")
    compiling = "-c" in cmd
    if compiling:
        cmd = cmd + ["-H"]
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    proc = subprocess.run(cmd, stderr=subprocess.PIPE)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    headers, rest, guards = [], [], False
    for line in proc.stderr.decode(errors="replace").splitlines(keepends=True):
        m = re.match(r"(\.+|!|x) (\S+)$", line) if compiling else None
        if m:
            headers.append(os.path.normpath(m.group(2)))
        elif compiling and line.startswith("Multiple include guards may be useful for:"):
            guards = True
        elif guards and re.fullmatch(r"\S+\n?", line):
            continue
        else:
            guards = False
            rest.append(line)
    sys.stderr.write("".join(rest))
    if log:
        out = cmd[cmd.index("-o") + 1] if "-o" in cmd else "?"
        entry = {
            "kind": "compile" if compiling else "link",
            "output": out,
            "cpu": (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime),
            "wall": wall,
            "rss_mb": after.ru_maxrss / 1024.0,
            "headers": sorted(set(headers)),
        }
        with open(log, "a") as f:
            f.write(json.dumps(entry) + "\n")
    return proc.returncode

if __name__ == "__main__":
    sys.exit(main())
