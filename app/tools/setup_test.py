#!/usr/bin/env python3
"""Start-up in its own process: where the store lands, folder modes, and
exactly what the start-up prints."""
import os
import pwd
import stat
import subprocess
import sys
import tempfile

driver = sys.argv[1]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def run(env_home, cwd, *args):
    env = {k: v for k, v in os.environ.items() if k != "HOME"}
    if env_home is not None:
        env["HOME"] = env_home
    return subprocess.run([driver, *args], env=env, cwd=cwd, capture_output=True, text=True, timeout=120)


os.umask(0o022)
with tempfile.TemporaryDirectory() as tmp:
    # HOME as given, with and without a trailing separator: one store.
    for home in (tmp, tmp + "/"):
        p = run(home, "/")
        check(p.returncode == 0, f"start with HOME={home!r}: status {p.returncode}, {p.stderr!r}")
        check(p.stdout == "Database initialized\n", f"stdout {p.stdout!r}")
        check(p.stderr == "", f"stderr {p.stderr!r}")
    store = os.path.join(tmp, ".pinebox", "super", "main.db")
    check(os.path.isdir(store), "store folder missing")
    own = [os.path.join(tmp, ".pinebox"), os.path.join(tmp, ".pinebox", "super"), store,
           os.path.join(tmp, ".pinebox", "super", "mappers")]
    for folder in own:
        check(stat.S_IMODE(os.stat(folder).st_mode) == 0o700, f"{folder} mode")
    check(sorted(os.listdir(os.path.join(tmp, ".pinebox"))) == ["super"], "extra folders")
    check(sorted(os.listdir(os.path.join(tmp, ".pinebox", "super"))) == ["main.db", "mappers"], "extra folders")
    # Folders an earlier run left open to others are closed again.
    for folder in own:
        os.chmod(folder, 0o755)
    p = run(tmp, "/")
    check(p.returncode == 0, f"restart: status {p.returncode}, {p.stderr!r}")
    for folder in own:
        check(stat.S_IMODE(os.stat(folder).st_mode) == 0o700, f"{folder} mode after a restart")

    # An empty HOME puts the store under the working directory.
    work = os.path.join(tmp, "work")
    os.mkdir(work)
    p = run("", work)
    check(p.returncode == 0 and p.stdout == "Database initialized\n", f"empty HOME: {p.stdout!r} {p.stderr!r}")
    check(os.path.isdir(os.path.join(work, ".pinebox", "super", "main.db")), "relative store missing")

    # A failed selection: its line on standard error, nothing on output.
    p = run(tmp, "/", "fail-selection")
    check(p.returncode == 3, f"failed selection status {p.returncode}")
    check(p.stdout == "", f"failed selection stdout {p.stdout!r}")
    check(p.stderr.startswith("Failed to use namespace and database: ") and p.stderr.endswith("\n")
          and p.stderr.count("\n") == 1, f"failed selection stderr {p.stderr!r}")

    # No folder can be made: a fatal stop with status 1.
    blocker = os.path.join(tmp, "file")
    open(blocker, "w").close()
    p = run(blocker, "/")
    check(p.returncode == 1, f"fatal status {p.returncode}")
    check(p.stderr.startswith("Create folder for app: "), f"fatal text {p.stderr!r}")

# Without HOME the user database answers.
p = run(None, "/", "print-home")
check(p.stdout == pwd.getpwuid(os.getuid()).pw_dir + "\n", f"home without HOME: {p.stdout!r}")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
