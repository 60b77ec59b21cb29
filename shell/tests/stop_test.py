#!/usr/bin/env python3
"""A stop of `pinebox --serve` while a whole-table UPDATE, run again after a
writer of one of its records beat its first try, holds its keys, and a crowd
of statements beside it wait for it or run again among themselves: the
program ends within a second, or a quarter of the UPDATE's time alone where
that is longer (a loaded or instrumented build), wherever in the held try
the stop lands; every statement answered after it answers the stop; and the
store opens again holding the UPDATE whole or not at all.

stop_test.py PINEBOX (PINEBOX_SANITIZED set for a sanitizer's build)"""
import os
import re
import shutil
import sys
import threading
import time
import unittest

import host_test

Host = host_test.Host

# A sanitizer's build takes many times as long for each record.
RECORDS = 100_000 if os.environ.get("PINEBOX_SANITIZED") else 500_000


def run(h, text, timeout=600):
    status, reply = h.call("run_query", {"query": text}, timeout=timeout)
    return status, reply


class StopBesideAHeldRerun(unittest.TestCase):
    def setUp(self):
        host_test.clear_stale()
        self.home = host_test.scratch()
        self.h = None

    def tearDown(self):
        if self.h:
            self.h.kill()
        shutil.rmtree(self.home, ignore_errors=True)

    def whole(self, h):
        """The whole-table UPDATE's answer and how long it took."""
        t0 = time.monotonic()
        status, reply = run(h, "UPDATE bk SET n += 1 RETURN NONE;")
        return status, reply, time.monotonic() - t0

    def trial(self, after):
        """A stop `after` seconds into the UPDATE's held try: how long the
        program took, the answers that came after the stop, whether the held
        try ended before the stop, and if so how long it took."""
        h = self.h = Host(self.home)
        stop = threading.Event()
        # (start, end, reply) of each statement of the crowd and the writer.
        answered = []
        lock = threading.Lock()

        def loop(text):
            while not stop.is_set():
                began = time.monotonic()
                try:
                    _, reply = run(h, text, timeout=120)
                except OSError:
                    return
                with lock:
                    answered.append((began, time.monotonic(), reply))

        writer_since = [None]

        def writer():
            while not stop.is_set():
                writer_since[0] = time.monotonic()
                try:
                    run(h, "UPDATE bk:1 SET n += 1 RETURN NONE;", timeout=120)
                except OSError:
                    return
                writer_since[0] = None

        threads = [threading.Thread(target=writer, daemon=True)]
        threads += [threading.Thread(target=loop, args=(f"UPDATE bk:{k} SET n += 1 RETURN NONE;",), daemon=True)
                    for k in range(2, 6)]
        threads += [threading.Thread(target=loop, args=("UPDATE cnt:1 SET n += 1 RETURN NONE;",), daemon=True)
                    for _ in range(4)]
        threads[0].start()
        big = {}
        bt = threading.Thread(target=lambda: big.update(r=self.whole(h), at=time.monotonic()), daemon=True)
        bt.start()
        # Held: the writer of bk:1 waits for the UPDATE's second try.
        deadline = time.monotonic() + 600
        while time.monotonic() < deadline and "r" not in big:
            since = writer_since[0]
            if since is not None and time.monotonic() - since > 0.2:
                break
            time.sleep(0.005)
        self.assertNotIn("r", big, "the UPDATE's first try was never beaten")
        held = time.monotonic()
        for t in threads[1:]:
            t.start()
        while time.monotonic() < held + after and "r" not in big:
            time.sleep(0.005)
        ended_before = "r" in big
        signalled = time.monotonic()
        code, took = h.stop(timeout=60)
        stop.set()
        self.assertEqual(code, 0, h.stderr)
        bt.join(10)
        for t in threads:
            t.join(10)
        later = [reply for _, end, reply in answered if end >= signalled]
        if "r" in big and big["at"] >= signalled:
            later.append(big["r"][1])
        self.h = None
        return took, later, ended_before, big["at"] - held if ended_before else None

    def test_a_stop_ends_every_wait_and_try_within_a_second(self):
        h = self.h = Host(self.home)
        self.assertEqual(h.call("init_db")[0], 200)
        status, reply = run(h, f"FOR $i IN 1..={RECORDS} {{ CREATE type::thing('bk', $i) SET n = 0 RETURN NONE }};"
                               "CREATE cnt:1 SET n = 0 RETURN NONE;")
        self.assertEqual(status, 200, reply)
        self.assertNotIn("Err(", reply)
        status, reply, alone = self.whole(h)
        self.assertNotIn("Err(", reply)
        code, _ = h.stop()
        self.assertEqual(code, 0, h.stderr)
        limit = max(1.0, alone / 4)
        print(f"{RECORDS} records, the UPDATE alone {alone:.2f} s: each stop within {limit:.2f} s")
        # The held try's length, from a trial that lets it end: then stops
        # early in it, in its middle and near its end, where its commit runs.
        _, _, ended, length = self.trial(600)
        self.assertTrue(ended, "the held try never ended")
        print(f"its held try: {length:.2f} s")
        for part in (0.2, 0.5, 0.8, 0.95):
            took, later, ended, _ = self.trial(part * length)
            print(f"a stop {part:.2f} into the held try: {took * 1000:.0f} ms"
                  f"{' (it had ended)' if ended else ''}, {len(later)} answers after it")
            self.assertLess(took, limit)
            for reply in later:
                self.assertNotIn("Resource busy", reply)
                self.assertNotIn("Try again", reply)
        # The store opens again, the UPDATE's records all alike but those the
        # crowd wrote: it committed whole or not at all.
        h = self.h = Host(self.home)
        status, reply = run(h, "RETURN array::distinct(SELECT VALUE n FROM bk WHERE id > bk:5);")
        self.assertEqual(status, 200, reply)
        self.assertEqual(len(re.findall(r"Number\(Int\(\d+\)\)", reply)), 1, reply)


if __name__ == "__main__":
    unittest.main()
