#!/usr/bin/env python3
"""The committed fuzz seeds, and the inputs only the suite replays, that
tools/fuzz's generators spell are what the generators spell now: a
generator, or a table of a target's that it reads, changed without its
seeds written again fails here, not only as a fuzz target's lost reach.

    generated_check.py FUZZ_DIR   (its seeds/ and regressions/)
"""
import os
import sys

# Nothing is written beside the generators.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "fuzz"))

import binary_seeds  # noqa: E402
import content_seeds  # noqa: E402


def main():
    at = sys.argv[1]
    wanted = {("seeds", target): seeds for target, seeds in binary_seeds.SEEDS.items()}
    wanted[("seeds", "fuzz_content_read")] = content_seeds.SEEDS
    wanted[("regressions", "fuzz_content_read")] = content_seeds.REPLAYED
    stale = []
    for (folder, target), seeds in wanted.items():
        for name, spelled in seeds.items():
            path = os.path.join(at, folder, target, name)
            try:
                with open(path, "rb") as f:
                    committed = f.read()
            except FileNotFoundError:
                stale.append(path + ": missing")
                continue
            if committed != bytes(spelled):
                stale.append(path + ": differs from what its generator writes")
    for line in stale:
        print(line)
    if stale:
        print("write them again with tools/fuzz/binary_seeds.py and tools/fuzz/content_seeds.py")
        return 1
    print(sum(len(s) for s in wanted.values()), "generated inputs as their generators write them")
    return 0


if __name__ == "__main__":
    sys.exit(main())
