#!/usr/bin/env python3
"""Clean-build cost of the tree: builds everything `tools/dev test` builds in
a fresh folder with no compiler cache, through measure_cc.py, then prints the
wall time, the processor time, the costliest units and the headers that cost
the most across all units (their own compile time times the units that read
them)."""
import argparse, concurrent.futures, json, os, shlex, shutil, subprocess, sys, tempfile, time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))

def sh(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)

def standalone_cost(header, flags):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "h.cpp")
        with open(src, "w") as f:
            f.write('#include "%s"\n' % header)
        cmd = flags + ["-c", src, "-o", os.path.join(tmp, "h.o")]
        # wait4 counts this compile alone; the pool runs several at once.
        p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        if p.returncode != 0:
            return None
        return usage.ru_utime + usage.ru_stime

def unit_flags(build):
    """The flags of one engine unit, without its source and output."""
    with open(os.path.join(build, "compile_commands.json")) as f:
        cmds = json.load(f)
    for c in cmds:
        if "/engine/" in c["file"] and c["file"].endswith(".cpp"):
            args = shlex.split(c["command"])
            out, skip = [], False
            for a in args[1:]:
                if skip:
                    skip = False
                    continue
                # A header's own cost is timed without the precompiled one.
                if a in ("-o", "-c", "-MF", "-MT", "-MQ", "-include"):
                    skip = True
                    continue
                if a in ("-MD", "-Winvalid-pch") or a.endswith(".cpp"):
                    continue
                out.append(a)
            compiler = args[0]
            if compiler.endswith(".py"):
                compiler, out = out[0], out[1:]
            return [compiler] + out
    sys.exit("build-report: no engine unit in compile_commands.json")

def short(path):
    return os.path.relpath(path, TOP) if path.startswith(TOP) else path

def main():
    ap = argparse.ArgumentParser(prog="tools/dev build-report")
    ap.add_argument("-j", "--jobs", type=int, default=os.cpu_count())
    ap.add_argument("--cpus", help="processors to pin the build to, as taskset takes them (0,1)")
    ap.add_argument("--dir", default=os.path.join(TOP, "build-report"))
    ap.add_argument("--top", type=int, default=15)
    ap.add_argument("--json", help="also write the figures to this file")
    a = ap.parse_args()

    shutil.rmtree(a.dir, ignore_errors=True)
    os.makedirs(a.dir)
    log = os.path.join(a.dir, "units.jsonl")
    launcher = os.path.join(HERE, "measure_cc.py")
    sh(["cmake", "-S", TOP, "-B", a.dir, "-G", "Ninja", "-DPINEBOX_CCACHE=OFF",
        "-DCMAKE_CXX_COMPILER_LAUNCHER=" + launcher, "-DCMAKE_C_COMPILER_LAUNCHER=" + launcher,
        "-DCMAKE_CXX_LINKER_LAUNCHER=" + launcher, "-DCMAKE_C_LINKER_LAUNCHER=" + launcher],
       stdout=subprocess.DEVNULL)
    env = dict(os.environ, PINEBOX_BUILD_LOG=log)
    build = ["cmake", "--build", a.dir, "-j", str(a.jobs)]
    if a.cpus:
        build = ["taskset", "-c", a.cpus] + build
    start = time.monotonic()
    sh(build, env=env, stdout=subprocess.DEVNULL)
    wall = time.monotonic() - start

    entries = [json.loads(l) for l in open(log)]
    units = [e for e in entries if e["kind"] == "compile"]
    links = [e for e in entries if e["kind"] == "link"]
    cpu_compile = sum(e["cpu"] for e in units)
    cpu_link = sum(e["cpu"] for e in links)
    print("clean build: %d units, %d links, -j%d%s" % (len(units), len(links), a.jobs,
          " on processors " + a.cpus if a.cpus else ""))
    print("  wall %.1f s (%.1f min); processor %.1f s (compile %.1f, link %.1f)" % (
        wall, wall / 60, cpu_compile + cpu_link, cpu_compile, cpu_link))
    peak = max(entries, key=lambda e: e["rss_mb"])
    print("  peak memory of one step: %.0f MB (%s)" % (peak["rss_mb"], short(peak["output"])))

    print("\ncostliest units (processor s, peak MB):")
    for e in sorted(units, key=lambda e: -e["cpu"])[:a.top]:
        print("  %7.1f  %6.0f  %s" % (e["cpu"], e["rss_mb"], e["output"]))
    print("costliest links:")
    for e in sorted(links, key=lambda e: -e["cpu"])[:5]:
        print("  %7.1f  %6.0f  %s" % (e["cpu"], e["rss_mb"], e["output"]))

    readers = {}
    for e in units:
        for h in e["headers"]:
            if h.endswith(".gch"):
                continue
            readers.setdefault(h, []).append(e)
    # Time only headers read widely: a header few units read costs little.
    wide = [h for h, r in readers.items() if len(r) * 20 >= len(units)]
    flags = unit_flags(a.dir)
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        costs = dict(zip(wide, pool.map(lambda h: standalone_cost(h, flags), wide)))
    ranked = sorted(((c * len(readers[h]), h, c) for h, c in costs.items() if c is not None), reverse=True)
    print("\nheaders by cost across units (own compile s x units = total s):")
    for total, h, c in ranked[:10]:
        print("  %7.1f = %5.2f x %3d  %s" % (total, c, len(readers[h]), short(h)))

    if a.json:
        with open(a.json, "w") as f:
            json.dump({"wall": wall, "cpu": cpu_compile + cpu_link, "units": units, "links": links,
                       "headers": [(h, c, len(readers[h])) for _, h, c in ranked]}, f)

if __name__ == "__main__":
    main()
