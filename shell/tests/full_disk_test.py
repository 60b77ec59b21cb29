#!/usr/bin/env python3
"""`pinebox --serve` on a small tmpfs that fills up: writes fail with an
error while the program stays up, succeed again once there is room, and
nothing acknowledged is lost; a start on a full disk stops with a message.
Mounting needs root, as on CI; without it the test fails.

full_disk_test.py PINEBOX"""
import errno
import http.client
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import scratch as scratch_folders

PINEBOX = sys.argv.pop(1)
PREFIX = "pinebox-fulldisk-"


def stale(path):
    """A mount of an earlier run that was killed before it could unmount."""
    return scratch_folders.stale(PREFIX, path)


def unmount(path):
    subprocess.run(["umount", "-l", path], check=False)
    shutil.rmtree(path, ignore_errors=True)


# RocksDB takes writes again once the disk has room for one write buffer;
# a small one fits the small disk.
ENV = dict(os.environ, MARQUEE_ROCKSDB_WRITE_BUFFER_SIZE=str(4 << 20))


class Serve:
    def __init__(self, home):
        self.proc = subprocess.Popen([PINEBOX, "--serve"], env=dict(ENV, HOME=home),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        for line in self.proc.stdout:
            if line.startswith("http://"):
                break
        else:
            raise AssertionError("no address: " + self.proc.stderr.read())
        url = line.strip()
        self.port = int(url.split(":")[2].split("/")[0])
        self.token = url.split("#token=")[1]
        threading.Thread(target=lambda: self.proc.stdout.read(), daemon=True).start()
        self.err = []
        threading.Thread(target=lambda: self.err.extend(self.proc.stderr), daemon=True).start()

    def call(self, command, args=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        try:
            conn.request("POST", "/ipc/" + command, json.dumps(args or {}), {"X-Pinebox-Token": self.token})
            r = conn.getresponse()
            return r.status, json.loads(r.read())
        finally:
            conn.close()

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        return self.proc.wait(timeout=60)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        for f in (self.proc.stdout, self.proc.stderr):
            try:
                f.close()
            except OSError:
                pass


def snippet(i):
    return {"snippet": {"title": f"snippet {i}", "content": f"print({i})\n" + "x" * 2000,
                        "language": {"name": "Python", "lang_id": "python"}, "tags": []}}


def fill(path):
    """Writes a file until the disk is full."""
    with open(path, "wb") as f:
        block = b"\0" * (1 << 16)
        try:
            while True:
                f.write(block)
                f.flush()
        except OSError as e:
            if e.errno != errno.ENOSPC:
                raise
    try:
        # What the buffered writer kept may not fit either.
        os.truncate(path, os.path.getsize(path))
    except OSError:
        pass


class FullDisk(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open("/proc/mounts") as f:
            mounts = [line.split()[1] for line in f]
        for m in mounts:
            if stale(m):
                unmount(m)
        for name in os.listdir(tempfile.gettempdir()):
            if stale(name) and os.path.join(tempfile.gettempdir(), name) not in mounts:
                shutil.rmtree(os.path.join(tempfile.gettempdir(), name), ignore_errors=True)
        cls.mount = scratch_folders.scratch(PREFIX)
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=48m,mode=0700", "tmpfs", cls.mount],
                           capture_output=True, text=True)
        if r.returncode != 0:
            os.rmdir(cls.mount)
            raise AssertionError("cannot mount a tmpfs (the test needs root): " + r.stderr)

    @classmethod
    def tearDownClass(cls):
        unmount(cls.mount)

    def test_writes_fail_while_full_and_resume_with_nothing_lost(self):
        home = os.path.join(self.mount, "home")
        os.mkdir(home)
        filler = os.path.join(self.mount, "filler")
        acknowledged = []

        def create_until_refused(s, first):
            """Creates snippets on a full disk until five are refused."""
            failures = []
            for i in range(first, first + 400):
                status, reply = s.call("create_snippet", snippet(i))
                if status == 200:
                    acknowledged.append(reply["id"]["id"]["String"])
                else:
                    failures.append(reply)
                if len(failures) >= 5:
                    break
            self.assertEqual(len(failures), 5, "writes kept succeeding on a full disk")
            for f in failures:
                self.assertIn("No space left on device", f.get("Db", ""), f)
            self.assertIsNone(s.proc.poll(), "the program ended on a full disk")
            self.assertEqual(s.call("get_os"), (200, "linux"))

        s = Serve(home)
        try:
            self.assertEqual(s.call("init_db")[0], 200)
            self.assertEqual(s.call("initialize_languages")[0], 200)
            for i in range(5):
                status, reply = s.call("create_snippet", snippet(i))
                self.assertEqual(status, 200, reply)
                acknowledged.append(reply["id"]["id"]["String"])
            fill(filler)
            create_until_refused(s, 5)
            os.remove(filler)
            # Room again: RocksDB looks for it every few seconds.
            deadline = time.monotonic() + 30
            while True:
                status, reply = s.call("create_snippet", snippet(1000))
                if status == 200:
                    acknowledged.append(reply["id"]["id"]["String"])
                    break
                self.assertLess(time.monotonic(), deadline, f"no write succeeded after freeing room: {reply}")
                time.sleep(0.5)
            # Writes go on, also across the log's periodic sync.
            for i in range(1001, 1004):
                time.sleep(1.2)
                status, reply = s.call("create_snippet", snippet(i))
                self.assertEqual(status, 200, f"a write after freeing room: {reply}")
                acknowledged.append(reply["id"]["id"]["String"])
            # Full again, and stopped while full.
            fill(filler)
            create_until_refused(s, 2000)
            self.assertEqual(s.stop(), 0, "".join(s.err))
        finally:
            s.kill()
            if os.path.exists(filler):
                os.remove(filler)
        s = Serve(home)
        try:
            status, snippets = s.call("get_all_snippets")
            self.assertEqual(status, 200)
            kept = {x["id"]["id"]["String"] for x in snippets}
            self.assertEqual(set(acknowledged) - kept, set(), "acknowledged snippets are missing")
            self.assertEqual(s.stop(), 0)
        finally:
            s.kill()
            shutil.rmtree(home, ignore_errors=True)

    def test_a_start_on_a_full_disk_stops_with_a_message(self):
        home = os.path.join(self.mount, "full-home")
        os.mkdir(home)
        filler = os.path.join(self.mount, "filler-start")
        try:
            fill(filler)
            p = subprocess.run([PINEBOX, "--serve"], env=dict(ENV, HOME=home), capture_output=True,
                               text=True, timeout=120)
            self.assertGreater(p.returncode, 0, f"ended by signal {-p.returncode}: {p.stderr}")
            self.assertTrue(p.stderr.startswith("Failed to connect to ZodadazOR: ") or
                            p.stderr.startswith("Create folder for app: "), p.stderr)
            self.assertIn("No space left on device", p.stderr)
        finally:
            os.remove(filler)
            shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
