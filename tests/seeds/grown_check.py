#!/usr/bin/env python3
"""Each seed of fuzz_content_read that grows a tree (one that does not start
with "!") grows, in this build, the tree tools/fuzz/content_seeds.py means
it to: the same bytes read in another order would be another input here
than in the fuzzer's build, and reach other readers. A growing seed that
the generator does not spell fails too.

    grown_check.py CONTENT_GROWN SEEDS_DIR
"""
import os
import subprocess
import sys

# Nothing is written beside the generator.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "fuzz"))

import content_seeds  # noqa: E402


def main():
    program, at = sys.argv[1], sys.argv[2]
    lines = []
    unspelled = []
    for name in sorted(os.listdir(at)):
        path = os.path.join(at, name)
        with open(path, "rb") as f:
            if f.read(1) == b"!":
                continue
        tree = content_seeds.TREES.get(name)
        if tree is None:
            unspelled.append(path)
            continue
        assert "\t" not in tree.text and "\n" not in tree.text
        lines.append(path + "\t" + tree.text + "\n")
    for path in unspelled:
        print(path + ": grows a tree that tools/fuzz/content_seeds.py does not spell")
    if not lines:
        print("no seed of " + at + " grows a tree")
        return 1
    run = subprocess.run([program], input="".join(lines), text=True)
    return 1 if unspelled or run.returncode != 0 else 0


if __name__ == "__main__":
    sys.exit(main())
