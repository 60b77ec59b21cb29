#!/usr/bin/env python3
"""The loopback host of `pinebox --serve` under hostile and slow requests:
bodies refused from their headers alone, slow and idle connections beside
real requests, kept-alive commands, mapper files outside their folder, a
command that never ends, and a stop while it runs.

host_test.py PINEBOX"""
import http.client
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

PINEBOX = sys.argv.pop(1)
PREFIX = "pinebox-host-"


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


def clear_stale():
    """Removes the folders of earlier runs that were killed before they could."""
    for name in os.listdir(tempfile.gettempdir()):
        pid = name[len(PREFIX):].split("-")[0]
        if name.startswith(PREFIX) and pid.isdigit() and not alive(int(pid)):
            shutil.rmtree(os.path.join(tempfile.gettempdir(), name), ignore_errors=True)


def scratch():
    """A folder of this run, named by its process so a later run can clear it."""
    return tempfile.mkdtemp(prefix=f"{PREFIX}{os.getpid()}-")


class Host:
    """One `pinebox --serve` on a home of its own."""

    def __init__(self, home, env=None):
        self.home = home
        self.proc = subprocess.Popen([PINEBOX, "--serve"], env=dict(os.environ, HOME=home, **(env or {})),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        for line in self.proc.stdout:
            if line.startswith("http://"):
                break
        else:
            raise AssertionError("pinebox --serve gave no address: " + self.proc.stderr.read())
        url = line.strip()
        self.port = int(url.split(":")[2].split("/")[0])
        self.token = url.split("#token=")[1]
        self.host = f"127.0.0.1:{self.port}"
        # Drained, so a full pipe never stalls the program.
        self.lines = []
        threading.Thread(target=lambda: self.lines.extend(self.proc.stdout), daemon=True).start()

    def memory_kib(self, field):
        """VmRSS (now) or VmHWM (the peak) of the program."""
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        raise AssertionError("no " + field)

    def reset_peak(self):
        """Makes the peak the present size; the current size in KiB."""
        with open(f"/proc/{self.proc.pid}/clear_refs", "w") as f:
            f.write("5")
        return self.memory_kib("VmRSS")

    def call(self, command, args=None, timeout=60, conn=None):
        """(status, reply) of a command with the token."""
        own = conn is None
        conn = conn or http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            conn.request("POST", "/ipc/" + command, json.dumps(args or {}),
                         {"X-Pinebox-Token": self.token, "Content-Type": "application/json"})
            r = conn.getresponse()
            return r.status, json.loads(r.read())
        finally:
            if own:
                conn.close()

    def stop(self, timeout=60):
        """Sends SIGTERM; the exit status and how long the program took."""
        t0 = time.monotonic()
        self.proc.send_signal(signal.SIGTERM)
        code = self.proc.wait(timeout=timeout)
        took = time.monotonic() - t0
        self.stderr = self.proc.stderr.read()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return code, took

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for f in (self.proc.stdout, self.proc.stderr):
            if not f.closed:
                f.close()


def raw(host, head, timeout=10):
    """A socket that has sent the request line and headers `head`."""
    s = socket.create_connection(("127.0.0.1", host.port), timeout=timeout)
    s.sendall(head.encode())
    return s


def status_of(s):
    """The status code of the response arriving on s; 0 when none comes."""
    data = b""
    try:
        while b"\r\n" not in data:
            got = s.recv(4096)
            if not got:
                break
            data += got
    except OSError:
        pass
    parts = data.split(b" ", 2)
    return int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else 0


def send_until_refused(s, chunks):
    """Sends the body's chunks until the host stops taking them."""
    try:
        for c in chunks:
            s.sendall(c)
    except OSError:
        pass


def chunked(total, size=1 << 20):
    chunk = b"%x\r\n" % size + b"a" * size + b"\r\n"
    for _ in range(total // size):
        yield chunk
    yield b"0\r\n\r\n"


def gzip_bomb(expanded):
    c = zlib.compressobj(9, zlib.DEFLATED, 31)
    zeros = bytes(1 << 20)
    return b"".join(c.compress(zeros) for _ in range(expanded >> 20)) + c.flush()


class Admission(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        clear_stale()
        cls.home = scratch()
        cls.h = Host(cls.home, {"PINEBOX_HOST_TEST_SECRET": "sentinel-5b1e"})

    @classmethod
    def tearDownClass(cls):
        code, _ = cls.h.stop()
        shutil.rmtree(cls.home, ignore_errors=True)
        assert code == 0, cls.h.stderr

    def test_bodies_are_refused_from_their_headers_without_being_read(self):
        h = self.h
        self.assertEqual(h.call("get_os"), (200, "linux"))
        idle = h.reset_peak()
        head = f"POST /ipc/create_tag HTTP/1.1\r\nHost: {h.host}\r\nContent-Type: text/plain\r\n"
        bomb = gzip_bomb(1 << 30)
        big = b"a" * (63 << 20)
        with_token = f"X-Pinebox-Token: {h.token}\r\n"
        cases = [
            # (name, extra headers, body chunks, status)
            ("chunked 1 GiB", "Transfer-Encoding: chunked\r\n", chunked(1 << 30), 403),
            ("gzip of 1 GiB", f"Content-Encoding: gzip\r\nContent-Length: {len(bomb)}\r\n", [bomb], 403),
            ("no length, until the end", "Connection: close\r\n", (b"a" * (1 << 20) for _ in range(256)), 403),
            ("chunked with the token", with_token + "Transfer-Encoding: chunked\r\n", chunked(1 << 30), 411),
            ("gzip with the token", with_token + f"Content-Encoding: gzip\r\nContent-Length: {len(bomb)}\r\n",
             [bomb], 415),
            ("no length with the token", with_token + "Connection: close\r\n", [b"a" * (1 << 20)], 411),
            ("over the cap with the token", with_token + f"Content-Length: {65 << 20}\r\n", [big, big], 413),
            ("a body to a page path", "Content-Length: 5\r\n", [b"hello"], 400),
        ]
        for name, extra, body, status in cases:
            with self.subTest(name):
                path_head = head if "page path" not in name else head.replace("POST /ipc/create_tag", "POST /")
                s = raw(h, path_head + extra + "\r\n")
                sender = threading.Thread(target=send_until_refused, args=(s, body))
                sender.start()
                self.assertEqual(status_of(s), status)
                s.close()
                sender.join(30)
                self.assertFalse(sender.is_alive(), "the host kept taking the body")

        # A page of another site posting 32 bodies at once, as a browser may.
        def foreign(results, i):
            s = raw(h, head + f"Origin: http://evil.example\r\nContent-Length: {len(big)}\r\n\r\n")
            sender = threading.Thread(target=send_until_refused, args=(s, [big]))
            sender.start()
            results[i] = status_of(s)
            s.close()
            sender.join(30)

        results = [None] * 32
        threads = [threading.Thread(target=foreign, args=(results, i)) for i in range(32)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
        self.assertEqual(results, [403] * 32)

        grown = (h.memory_kib("VmHWM") - idle) // 1024
        print(f"peak memory above idle after the refused bodies: {grown} MiB")
        self.assertLess(grown, 200)
        self.assertEqual(h.call("get_all_tags"), (200, []), "a refused body reached a command")

    def test_slow_and_silent_connections_hold_up_no_real_request(self):
        h = self.h
        dripping = [raw(h, "GET / HTTP/1.1\r\n", timeout=30) for _ in range(32)]
        silent = [socket.create_connection(("127.0.0.1", h.port), timeout=30) for _ in range(32)]
        stop = threading.Event()

        def drip():
            while not stop.wait(1):
                for s in dripping:
                    try:
                        s.sendall(b"X-Drip: a\r\n")
                    except OSError:
                        pass

        t = threading.Thread(target=drip)
        t.start()
        try:
            time.sleep(1.5)
            for _ in range(3):
                t0 = time.monotonic()
                conn = http.client.HTTPConnection("127.0.0.1", h.port, timeout=10)
                conn.request("GET", "/")
                page = conn.getresponse()
                self.assertEqual(page.status, 200)
                page.read()
                conn.close()
                self.assertEqual(h.call("get_os", timeout=10), (200, "linux"))
                took = time.monotonic() - t0
                print(f"page and command beside 64 slow connections: {took * 1000:.0f} ms")
                self.assertLess(took, 1.0)
            # Each slow connection is closed once its headers' time is up,
            # dripping or not.
            deadline = time.monotonic() + 15
            for s in dripping + silent:
                s.settimeout(max(0.1, deadline - time.monotonic()))
                try:
                    while s.recv(4096):
                        pass
                    closed = True
                except socket.timeout:
                    closed = False
                except OSError:
                    closed = True
                self.assertTrue(closed, "a slow connection was still open after 15 s")
        finally:
            stop.set()
            t.join()
            for s in dripping + silent:
                s.close()

    def test_kept_alive_commands_are_not_held_back(self):
        h = self.h
        conn = http.client.HTTPConnection("127.0.0.1", h.port, timeout=10)
        kept = []
        for _ in range(100):
            t0 = time.perf_counter()
            self.assertEqual(h.call("get_os", conn=conn), (200, "linux"))
            kept.append(time.perf_counter() - t0)
        conn.close()
        fresh = []
        for _ in range(30):
            t0 = time.perf_counter()
            self.assertEqual(h.call("get_os"), (200, "linux"))
            fresh.append(time.perf_counter() - t0)
        k, f = statistics.median(kept) * 1000, statistics.median(fresh) * 1000
        print(f"get_os median: {k:.2f} ms kept alive, {f:.2f} ms on fresh connections")
        self.assertLess(k, 5.0)

    def test_mapper_files_come_from_their_folder_only(self):
        h = self.h
        mappers = os.path.join(self.home, ".pinebox", "super", "mappers")
        with open(os.path.join(mappers, "forms.txt"), "w") as f:
            f.write("go\twent\n")
        os.symlink("/etc/passwd", os.path.join(mappers, "link.txt"))
        secret_dir = scratch()
        try:
            secret = os.path.join(secret_dir, "secret.txt")
            with open(secret, "w") as f:
                f.write("sentinel-9c2d has no tab\n")
            outside = ["/etc/passwd", "/proc/self/environ", secret, "../../../../../etc/passwd", "link.txt",
                       os.path.join(mappers, "..", "..", "..", ".bashrc")]
            for path in outside:
                with self.subTest(path):
                    status, text = h.call("run_query", {
                        "query": f"DEFINE ANALYZER leak TOKENIZERS blank FILTERS mapper('{path}'); "
                                 "search::analyze('leak', 'root went')"})
                    self.assertEqual(status, 200)
                    self.assertIn("Invalid mapper path", text)
                    for leaked in ("root:", "sentinel-5b1e", "sentinel-9c2d", "HOME="):
                        self.assertNotIn(leaked, text)
        finally:
            shutil.rmtree(secret_dir)
        for path in ("forms.txt", os.path.join(mappers, "forms.txt")):
            with self.subTest(path):
                status, text = h.call("run_query", {
                    "query": f"DEFINE ANALYZER forms TOKENIZERS blank FILTERS mapper('{path}'); "
                             "search::analyze('forms', 'went home')"})
                self.assertEqual(status, 200)
                self.assertIn('Ok(Array(Array([Strand(Strand("go")), Strand(Strand("home"))])))', text)


class LongCommand(unittest.TestCase):
    def test_a_command_that_never_ends_holds_up_nothing_and_a_stop_ends_it(self):
        home = scratch()
        h = Host(home)
        try:
            self.assertEqual(h.call("init_db")[0], 200)
            sleeper = {}
            t = threading.Thread(target=lambda: sleeper.update(r=h.call("run_query", {"query": "SLEEP 100y"},
                                                                        timeout=120)))
            t.start()
            time.sleep(0.5)
            commands = [("get_all_snippets", {}), ("search", {"query": "fib"}), ("get_all_tags", {}),
                        ("get_all_languages", {}), ("get_settings", {}), ("get_os", {}), ("get_all_projects", {}),
                        ("create_tag", {"tag": "t"}), ("run_query", {"query": "RETURN 1"}),
                        ("get_snippet", {"id": {"tb": "snippets", "id": {"String": "none"}}})]
            replies = [None] * len(commands)

            def run(i, name, args):
                replies[i] = h.call(name, args, timeout=30)

            t0 = time.monotonic()
            ts = [threading.Thread(target=run, args=(i, *c)) for i, c in enumerate(commands)]
            for x in ts:
                x.start()
            for x in ts:
                x.join(40)
            print(f"ten commands beside a sleeping one: {(time.monotonic() - t0) * 1000:.0f} ms")
            for (name, _), reply in zip(commands, replies):
                self.assertIsNotNone(reply, name)
                # Answered by its body: a fresh store has no settings yet.
                self.assertNotIn("was not run", json.dumps(reply[1]), name)
                self.assertEqual(reply[0], 400 if name == "get_settings" else 200, f"{name}: {reply}")
            conn = http.client.HTTPConnection("127.0.0.1", h.port, timeout=10)
            conn.request("GET", "/")
            self.assertEqual(conn.getresponse().status, 200)
            conn.close()
            self.assertTrue(t.is_alive(), "the sleep ended by itself")
            code, took = h.stop()
            print(f"stop with a sleeping command: {took * 1000:.0f} ms")
            self.assertEqual(code, 0, h.stderr)
            self.assertLess(took, 5.0)
            t.join(10)
            self.assertEqual(sleeper["r"][0], 200)
            self.assertIn("Err(Db(QueryCancelled))", sleeper["r"][1])
            # The store was closed: RocksDB's own tool opens it.
            store = os.path.join(home, ".pinebox", "super", "main.db")
            ldb = shutil.which("ldb")
            self.assertTrue(ldb, "RocksDB's ldb is missing (Debian package rocksdb-tools)")
            r = subprocess.run([ldb, f"--db={store}", "list_column_families"], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        finally:
            h.kill()
            shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
