#!/usr/bin/python3
"""Differential test of base_dmp against Debian's python3-diff-match-patch.
Usage: oracle.py <dmp_driver> [seed...]   (default seeds 1 2 3)

Random text pairs (ASCII, accented and CJK letters, emoji, Unicode spaces and
digits, many lines, long texts) go through both sides: diff_main, the
semantic clean-up, match_main, the "change" patch text, patch text round
trips, and patch_apply on the original and on a drifted copy of the text;
besides, the lossless and efficiency clean-ups (edit cost 4) and the diff
with a generous timeout, under which the half-match shortcut runs.

Two deliberate differences from the Python package are bridged here:
- coordinates of length 1 are written "start,1" (the package writes "start");
- the package's patch_splitMax leaves later long patches unsplit after it has
  split one (its loop index does not follow the insertions); it is run to a
  fixpoint, which splits every long patch as the algorithm means to.
"""
import random
import re
import subprocess
import sys

import diff_match_patch as dmp_module


def oracle():
    d = dmp_module.diff_match_patch()
    d.Diff_Timeout = 0
    d.Diff_EditCost = 0
    d.Match_Threshold = 0.5
    d.Match_Distance = 1000
    d.Patch_DeleteThreshold = 0.5
    d.Patch_Margin = 4
    d.Match_MaxBits = 32
    split_once = d.patch_splitMax

    def split_to_fixpoint(patches):
        while True:
            before = len(patches)
            split_once(patches)
            if len(patches) == before:
                return

    d.patch_splitMax = split_to_fixpoint
    return d


HEADER = re.compile(r"^@@ -(\d+(?:,\d+)?) \+(\d+(?:,\d+)?) @@$", re.M)


def normalise(patch_text):
    def coord(c):
        return c if "," in c else c + ",1"
    return HEADER.sub(lambda m: "@@ -%s +%s @@" % (coord(m.group(1)), coord(m.group(2))), patch_text)


ALPHABETS = [
    "ab",
    "abc \n",
    "the quick brown fox, jumps; over (lazy) dogs.\n",
    "éèàçßøåæœ ÉÀ\n",
    "中文字符测试，。\n",
    "абвгдеёжз \n",
    "😀😃🎉🚀👍🏽\u200d🌍 a\n",
    "a\u00a0\u2003\u3000\u0660\u0661\u00b2x \t\r\n",
    "%+#&=?@!~*'()-_.,;:/$ az",
    "\n\n\r\nab ",
]


def rand_text(rng, n, alphabet=None):
    alphabet = alphabet or rng.choice(ALPHABETS)
    return "".join(rng.choice(alphabet) for _ in range(n))


def rand_lines(rng, n_lines):
    words = ["alpha", "beta", "gamma", "delta", "é", "中", "😀", "", "  ", "x = 1;", "return"]
    return "".join(" ".join(rng.choice(words) for _ in range(rng.randrange(0, 5))) + "\n"
                   for _ in range(n_lines))


def mutate(rng, text, edits):
    chars = list(text)
    for _ in range(edits):
        kind = rng.randrange(3)
        pos = rng.randrange(len(chars) + 1)
        span = rng.randrange(1, 8)
        if kind == 0 or not chars:
            chars[pos:pos] = rand_text(rng, span)
        elif kind == 1:
            del chars[pos:pos + span]
        else:
            chars[pos:pos + span] = rand_text(rng, span)
    return "".join(chars)


def pairs(rng):
    out = [("", ""), ("", "abc"), ("abc", ""), ("abc", "abd"), ("a", "b"), ("é", "e"),
           ("😀", "😃"), ("a\nb\nc\n", "a\nc\n"), ("The cat", "The big cat"),
           ("x" * 200 + "\n", "y" * 200 + "\n"), ("1ayb2", "abxab")]
    for _ in range(250):
        a = rand_text(rng, rng.randrange(0, 40))
        out.append((a, mutate(rng, a, rng.randrange(0, 4)) if rng.random() < 0.7
                    else rand_text(rng, rng.randrange(0, 40))))
    for _ in range(60):
        a = rand_lines(rng, rng.randrange(5, 60))
        out.append((a, mutate(rng, a, rng.randrange(1, 10))))
    for _ in range(30):
        a = rand_text(rng, rng.randrange(300, 3000), rng.choice(ALPHABETS[2:]))
        out.append((a, mutate(rng, a, rng.randrange(1, 40))))
    for _ in range(6):
        a = rand_lines(rng, 400) + rand_text(rng, 2000)
        out.append((a, mutate(rng, a, 60)))
    return out


class Cases:
    def __init__(self):
        self.request = []
        self.expected = []
        self.labels = []

    def add(self, label, fields, expected):
        self.request.append(b"".join(b"%d\n%s" % (len(f), f) for f in
                                     [x.encode("utf-8") for x in fields]))
        self.expected.append(expected)
        self.labels.append(label)


def show(diffs):
    return "".join({-1: "-", 0: "=", 1: "+"}[op] + text + "\x1f" for op, text in diffs)


def run(driver, seed):
    rng = random.Random(seed)
    d = oracle()
    cases = Cases()
    for a, b in pairs(rng):
        cases.add(("diff", a, b), ["diff", a, b], show(d.diff_main(a, b)))
        diffs = d.diff_main(a, b)
        d.diff_cleanupSemantic(diffs)
        cases.add(("semantic", a, b), ["semantic", a, b], show(diffs))

        diffs = d.diff_main(a, b, False)
        d.diff_cleanupSemanticLossless(diffs)
        cases.add(("lossless", a, b), ["lossless", a, b], show(diffs))
        d.Diff_EditCost = 4
        diffs = d.diff_main(a, b)
        d.diff_cleanupEfficiency(diffs)
        cases.add(("efficiency", a, b), ["efficiency", a, b], show(diffs))
        d.Diff_EditCost = 0
        d.Diff_Timeout = 100
        cases.add(("timed", a, b), ["timed", a, b], show(d.diff_main(a, b)))
        d.Diff_Timeout = 0

        text = normalise(d.patch_toText(d.patch_make(a, b)))
        cases.add(("make", a, b), ["make", a, b], text)
        cases.add(("roundtrip", text), ["roundtrip", text],
                  normalise(d.patch_toText(d.patch_fromText(text))))
        for target in (a, mutate(rng, a, rng.randrange(0, 3))):
            patched, flags = d.patch_apply(d.patch_fromText(text), target)
            cases.add(("apply", text, target), ["apply", text, target],
                      "".join("1" if f else "0" for f in flags) + "|" + patched)

        if a:
            start = rng.randrange(len(a))
            pattern = mutate(rng, a[start:start + rng.randrange(1, 33)], rng.randrange(0, 3))[:32]
            loc = rng.randrange(-5, len(a) + 5)
            cases.add(("match", a, pattern, loc), ["match", a, pattern, str(loc)],
                      str(d.match_main(a, pattern, loc)))

    out = subprocess.run([driver], input=b"".join(cases.request), capture_output=True,
                         check=True).stdout
    answers = []
    pos = 0
    while pos < len(out):
        nl = out.index(b"\n", pos)
        n = int(out[pos:nl])
        answers.append(out[nl + 1:nl + 1 + n].decode("utf-8"))
        pos = nl + 1 + n

    failures = 0
    if len(answers) != len(cases.expected):
        print("FAIL: %d answers for %d cases" % (len(answers), len(cases.expected)))
        failures += 1
    for label, want, got in zip(cases.labels, cases.expected, answers):
        if want != got:
            failures += 1
            if failures <= 10:
                print("FAIL %s\n  input:    %r\n  expected: %r\n  got:      %r"
                      % (label[0], label[1:], want, got))
    print("seed %d: %d cases, %d failures" % (seed, len(cases.expected), failures))
    return failures


def main():
    seeds = [int(s) for s in sys.argv[2:]] or [1, 2, 3]
    return 1 if sum(run(sys.argv[1], seed) for seed in seeds) else 0


if __name__ == "__main__":
    sys.exit(main())
