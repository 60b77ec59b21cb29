#!/usr/bin/env python3
"""A stop of `pinebox --serve` while a whole-table UPDATE, run again after a
writer of one of its records beat its first try, holds its keys, and a crowd
of statements beside it wait for it or run again among themselves: the
program ends within a second, or a quarter of the UPDATE's time alone where
that is longer (a slower or instrumented build), wherever in the held try
the stop lands; every statement answered after it answers the stop; and the
store opens again holding the UPDATE whole or not at all.

A second is the stop's own: its work (the commit under way, the held try's
writes let go, the write buffers flushed) is counted in the processor time
the program had, and its wall time without the time in which its threads
waited for a processor, so that other work on the machine does not count
and a stop that only waits does.

stop_test.py PINEBOX (PINEBOX_SANITIZED set for a sanitizer's build)"""
import os
import re
import shutil
import signal
import sys
import threading
import time
import unittest
from dataclasses import dataclass

import host_test

Host = host_test.Host

# A sanitizer's build takes many times as long for each record.
RECORDS = 100_000 if os.environ.get("PINEBOX_SANITIZED") else 500_000


def run(h, text, timeout=600):
    status, reply = h.call("run_query", {"query": text}, timeout=timeout)
    return status, reply


def processor_seconds(pid):
    """What the process has had of the processors, its ended threads' too."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def waits_for_processor(pid):
    """Each thread's nanoseconds spent runnable, waiting for a processor."""
    out = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                out[tid] = int(f.read().split()[1])
        except (OSError, IndexError, ValueError):
            pass
    return out


@dataclass
class Stop:
    code: int
    wall: float       # seconds from the signal to the exit
    processor: float  # processor seconds the program had meanwhile
    waited: float     # seconds of the wall's in which one of its threads waited for a processor


def timed_stop(h, timeout=60):
    """SIGTERM to the program, watched until it ends. Its threads' waits for
    a processor are read every few milliseconds. A thread's wait shows once
    it is given a processor again, so what it grew by since the last reading
    is taken to have ended at this one; the time in which any thread waited
    so, threads waiting side by side counted once, is what the machine kept
    from the stop. The exit is awaited without reaping, so that the threads
    can be read to the end; a thread's wait after its last reading is
    missed."""
    pid = h.proc.pid
    seen = waits_for_processor(pid)
    before = processor_seconds(pid)
    t0 = time.monotonic()
    spans = []
    h.proc.send_signal(signal.SIGTERM)
    while os.waitid(os.P_PID, pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is None:
        time.sleep(0.002)
        at, waits = time.monotonic() - t0, waits_for_processor(pid)
        if at > timeout:
            raise AssertionError(f"the program did not end within {timeout} s of the stop")
        # A thread born since the last reading waited all its life before it.
        for tid, ns in waits.items():
            if ns > seen.get(tid, 0):
                spans.append((max(0.0, at - (ns - seen.get(tid, 0)) / 1e9), at))
        seen.update(waits)
    wall = time.monotonic() - t0
    _, status, usage = os.wait4(pid, 0)
    h.proc.returncode = os.waitstatus_to_exitcode(status)
    h.stderr = h.proc.stderr.read()
    h.proc.stdout.close()
    h.proc.stderr.close()
    waited, reach = 0.0, 0.0
    for start, end in sorted(spans):
        waited += max(0.0, end - max(start, reach))
        reach = max(reach, end)
    return Stop(h.proc.returncode, wall, usage.ru_utime + usage.ru_stime - before, waited)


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
        """A stop `after` seconds into the UPDATE's held try: the stop as
        timed_stop measures it, the answers that came after the stop, whether
        the held try ended before the stop, and if so how long it took."""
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
        took = timed_stop(h)
        stop.set()
        self.assertEqual(took.code, 0, h.stderr)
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
            print(f"a stop {part:.2f} into the held try: {took.wall * 1000:.0f} ms, "
                  f"{took.processor * 1000:.0f} ms of processor time, {took.waited * 1000:.0f} ms waited for one"
                  f"{' (it had ended)' if ended else ''}, {len(later)} answers after it")
            self.assertLess(took.processor, limit, "its processor time")
            self.assertLess(took.wall - took.waited, limit, "its wall time past its waits for a processor")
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
