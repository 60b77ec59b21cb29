"""Fails when CREATE, point SELECT or parsing costs more instructions per
operation than its ceiling, counted by callgrind in the cost driver.

Instruction counts do not depend on the machine's load, so the ceilings hold
on a shared machine; each is kept about 15 % above what the engine reaches,
and is to be lowered when the engine gets cheaper.

  python3 cost_check.py DRIVER
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile

# Instructions per CREATE t:i (parse included), per SELECT * FROM t:i, and
# per byte of the parsed corpus.
CEILINGS = {
    "creates": 88_400,
    "selects": 47_000,
    "parse": 195,
}

def totals(path):
    """The trigger and the instruction total of one callgrind dump."""
    trigger, total = "", None
    with open(path) as f:
        for line in f:
            if line.startswith("desc: Trigger:"):
                trigger = line.split(":", 2)[2].strip()
            elif line.startswith("totals:") or (total is None and line.startswith("summary:")):
                total = int(line.split()[1])
    return trigger, total


def main():
    driver = sys.argv[1]
    valgrind = shutil.which("valgrind")
    if valgrind is None:
        sys.exit("valgrind is missing (Debian's valgrind package)")
    with tempfile.TemporaryDirectory(prefix="pinebox-cost-") as scratch:
        out = os.path.join(scratch, "callgrind.out")
        # One toggle pattern counts the three functions alone (callgrind
        # keeps only the last --toggle-collect); a dump before the second and
        # third closes the count of the one before, the final dump holds the
        # third's.
        cmd = [valgrind, "--tool=callgrind", "--collect-atstart=no", f"--callgrind-out-file={out}",
               "--toggle-collect=pinebox_cost_*", "--dump-before=pinebox_cost_selects",
               "--dump-before=pinebox_cost_parse"]
        env = dict(os.environ, TMPDIR=scratch)
        run = subprocess.run(cmd + [driver], capture_output=True, text=True, env=env)
        if run.returncode != 0:
            sys.exit(f"the driver failed ({run.returncode}):\n{run.stdout}\n{run.stderr}")
        ops = {}
        for line in run.stdout.splitlines():
            name, n = line.split()
            ops[name] = int(n)
        ops["parse"] = ops.pop("parse_bytes")
        dumps = {"--dump-before=pinebox_cost_selects": "creates", "--dump-before=pinebox_cost_parse": "selects",
                 "Program termination": "parse"}
        measured = {}
        for path in glob.glob(out + "*"):
            trigger, total = totals(path)
            if trigger in dumps and total is not None:
                measured[dumps[trigger]] = total
    failed = False
    for name, ceiling in CEILINGS.items():
        if name not in measured:
            print(f"{name}: callgrind made no count of it")
            failed = True
            continue
        per = measured[name] / ops[name]
        over = per > ceiling
        unit = "byte" if name == "parse" else "operation"
        print(f"{name}: {per:,.0f} instructions per {unit} (ceiling {ceiling:,}) {'OVER' if over else 'ok'}")
        failed = failed or over
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
