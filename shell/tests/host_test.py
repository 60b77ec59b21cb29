#!/usr/bin/env python3
"""The loopback host of `pinebox --serve` under hostile and slow requests:
bodies refused from their headers alone, lengths that cannot be read and
targets past the limit, slow and idle connections beside real requests, more
silent sockets than the host has room for and more that ask and never read,
kept-alive commands, mapper files outside their folder, a command that never
ends, and a stop while it runs or while a commit waits at the write buffers'
bound.

host_test.py PINEBOX"""
import http.client
import json
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import threading
import time
import unittest
import zlib

import scratch as scratch_folders

PINEBOX = sys.argv.pop(1)
PREFIX = "pinebox-host-"


def clear_stale():
    scratch_folders.clear_stale(PREFIX)


def scratch():
    return scratch_folders.scratch(PREFIX)


class Host:
    """One `pinebox --serve` on a home of its own; with `cores`, on the first
    that many processors this test may use, as on a small machine."""

    def __init__(self, home, env=None, cores=None):
        self.home = home
        allowed = sorted(os.sched_getaffinity(0))[:cores] if cores else None
        self.proc = subprocess.Popen([PINEBOX, "--serve"], env=dict(os.environ, HOME=home, **(env or {})),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                     preexec_fn=(lambda: os.sched_setaffinity(0, allowed)) if allowed else None)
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


def responses(data):
    """(status, Content-Range, body) of each response in data, each body as
    long as its Content-Length."""
    out = []
    while data:
        head, _, data = data.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        headers = {k.strip().lower(): v.strip() for k, v in (line.split(":", 1) for line in lines[1:])}
        length = int(headers.get("content-length", 0))
        out.append((int(lines[0].split()[1]), headers.get("content-range"), data[:length]))
        data = data[length:]
    return out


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

    def test_unreadable_lengths_and_long_targets_get_their_answers(self):
        h = self.h
        command = f"POST /ipc/get_os HTTP/1.1\r\nHost: {h.host}\r\nX-Pinebox-Token: {h.token}\r\n"
        cases = [
            # (name, request head, status)
            ("two different lengths", command + "Content-Length: 2\r\nContent-Length: 20\r\n", 400),
            ("the same length twice", command + "Content-Length: 2\r\ncontent-length: 2\r\n", 200),
            ("negative", command + "Content-Length: -2\r\n", 400),
            ("signed", command + "Content-Length: +2\r\n", 400),
            ("hexadecimal", command + "Content-Length: 0x2\r\n", 400),
            ("not a number", command + "Content-Length: two\r\n", 400),
            ("a list", command + "Content-Length: 2, 2\r\n", 400),
            ("empty", command + "Content-Length:\r\n", 400),
            ("blank", command + "Content-Length: \t \r\n", 400),
            ("a number and an empty copy", command + "Content-Length: 2\r\nContent-Length:\r\n", 400),
            ("past 64 bits", command + "Content-Length: 184467440737095516160\r\n", 413),
            ("without the token", f"POST /ipc/get_os HTTP/1.1\r\nHost: {h.host}\r\nContent-Length: 2x\r\n", 400),
            ("to a page path", f"GET / HTTP/1.1\r\nHost: {h.host}\r\nContent-Length: 2x\r\n", 400),
            ("empty, to a page path", f"GET / HTTP/1.1\r\nHost: {h.host}\r\nContent-Length: \r\n", 400),
        ] + [
            (f"a target of {size} bytes", f"GET /{'a' * size} HTTP/1.1\r\nHost: {h.host}\r\n", status)
            for size, status in ((8000, 404), (9 << 10, 414), (100 << 10, 414), (1 << 20, 414))
        ]
        for name, head, status in cases:
            with self.subTest(name), socket.create_connection(("127.0.0.1", h.port), timeout=10) as s:
                sender = threading.Thread(target=send_until_refused, args=(s, [(head + "\r\n").encode(), b"{}"]))
                sender.start()
                got = status_of(s)
                s.shutdown(socket.SHUT_RDWR)
                sender.join(30)
                self.assertEqual(got, status)
                self.assertFalse(sender.is_alive(), "the host kept taking the request")

    def test_a_head_the_reader_refuses_is_the_last_its_connection_answers(self):
        h = self.h
        page = f"GET / HTTP/1.1\r\nHost: {h.host}\r\n\r\n"
        cases = [
            # (name, a head the reader cannot take, its answer)
            ("an unknown method", f"BREW / HTTP/1.1\r\nHost: {h.host}\r\n\r\n", 400),
            ("an unknown version", f"GET / HTTP/9.9\r\nHost: {h.host}\r\n\r\n", 400),
            ("a request line of one word", f"GET\r\nHost: {h.host}\r\n\r\n", 400),
            ("a header line past its room", f"GET / HTTP/1.1\r\nHost: {h.host}\r\nX-Long: {'a' * 9000}\r\n\r\n", 400),
        ]
        for name, head, status in cases:
            with self.subTest(name), socket.create_connection(("127.0.0.1", h.port), timeout=10) as s:
                # The page request after it, in the same write, is never read
                # as a request of its own; neither are the head's own lines.
                s.sendall((head + page).encode())
                s.shutdown(socket.SHUT_WR)
                data = b""
                try:
                    while got := s.recv(65536):
                        data += got
                except ConnectionResetError:
                    pass
                self.assertEqual(re.findall(rb"^HTTP/1\.1 (\d{3})", data, re.M), [str(status).encode()])

    def test_a_request_the_page_never_sends_is_the_last_its_connection_answers(self):
        h = self.h
        page = f"GET / HTTP/1.1\r\nHost: {h.host}\r\n\r\n"
        command = f"POST /ipc/search HTTP/1.1\r\nHost: {h.host}\r\nX-Pinebox-Token: {h.token}\r\n"
        part = '--b\r\nContent-Disposition: form-data; name="query"\r\n\r\nfib\r\n--b--\r\n'
        form = "query=fib"
        cases = [
            # (name, the request, its answer)
            ("a multipart page request with no boundary",
             f"POST / HTTP/1.1\r\nContent-Type:multipart/form-data\r\nHost: {h.host}\r\n\r\n\n", 415),
            ("a multipart command", command + "Content-Type: multipart/form-data; boundary=b\r\n"
             f"Content-Length: {len(part)}\r\n\r\n" + part, 415),
            ("a form command", command + "Content-Type: application/x-www-form-urlencoded\r\n"
             f"Content-Length: {len(form)}\r\n\r\n" + form, 415),
            ("a page request by POST", f"POST / HTTP/1.1\r\nHost: {h.host}\r\n\r\n", 405),
        ]
        # What the host's answers carry; none names the code behind them.
        known = {"content-type", "content-length", "connection", "keep-alive", "content-security-policy",
                 "x-content-type-options", "referrer-policy", "cache-control", "allow"}
        for name, request, status in cases:
            with self.subTest(name), socket.create_connection(("127.0.0.1", h.port), timeout=10) as s:
                # The page request after it on the same connection is never
                # read as a request of its own.
                s.sendall((request + page).encode())
                s.shutdown(socket.SHUT_WR)
                data = b""
                try:
                    while got := s.recv(65536):
                        data += got
                except ConnectionResetError:
                    pass
                self.assertEqual(re.findall(rb"^HTTP/1\.1 (\d{3})", data, re.M), [str(status).encode()])
                head = data.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")[1:]
                headers = {line.split(":", 1)[0].lower(): line.split(":", 1)[1].strip() for line in head}
                self.assertLessEqual(set(headers), known, headers)
                self.assertEqual(headers.get("connection"), "close")

    def test_a_range_the_host_cannot_read_is_ignored(self):
        h = self.h
        page = f"GET / HTTP/1.1\r\nHost: {h.host}\r\n\r\n"
        conn = http.client.HTTPConnection("127.0.0.1", h.port, timeout=10)
        conn.request("GET", "/")
        whole = conn.getresponse().read()
        conn.close()
        ranges = ["bytes=5-2", "bytes=a-b", "bytes=", "bytes= 0-9", "bytes=--5", "bytes=0x10-20",
                  "bytes=0-18446744073709551616", "bytes=18446744073709551616-", "bytes=-18446744073709551616",
                  "bytes=-9223372036854775808", "items=0-9", "bytes=x", "bytes 0-9", "bytes=-", "bytes=0-1,3-4"]
        for value in ranges:
            with self.subTest(value), socket.create_connection(("127.0.0.1", h.port), timeout=10) as s:
                # Each followed by a page request in the same write: both are answered.
                s.sendall((f"GET / HTTP/1.1\r\nHost: {h.host}\r\nRange: {value}\r\n\r\n" + page).encode())
                s.shutdown(socket.SHUT_WR)
                data = b""
                while got := s.recv(65536):
                    data += got
                self.assertEqual(responses(data), [(200, None, whole), (200, None, whole)])
        # One that reads as a range is answered with its span.
        conn = http.client.HTTPConnection("127.0.0.1", h.port, timeout=10)
        conn.request("GET", "/", headers={"Range": "bytes=-5"})
        r = conn.getresponse()
        self.assertEqual((r.status, r.getheader("Content-Range"), r.read()),
                         (206, f"bytes {len(whole) - 5}-{len(whole) - 1}/{len(whole)}", whole[-5:]))
        conn.close()

    def test_a_method_not_allowed_names_those_that_are(self):
        h = self.h
        cases = [
            # (the request line, the methods allowed)
            ("OPTIONS / HTTP/1.1", "GET, HEAD"),
            ("OPTIONS * HTTP/1.1", "GET, HEAD"),
            ("PUT / HTTP/1.1", "GET, HEAD"),
            ("DELETE /index.html HTTP/1.1", "GET, HEAD"),
            ("TRACE / HTTP/1.1", "GET, HEAD"),
            (f"CONNECT {h.host} HTTP/1.1", "GET, HEAD"),
            ("POST / HTTP/1.1", "GET, HEAD"),
            ("PATCH /ipc/get_os HTTP/1.1", "POST"),
            ("DELETE /ipc/delete_snippet HTTP/1.1", "POST"),
            ("OPTIONS /ipc/get_os HTTP/1.1", "POST"),
        ]
        for line, allowed in cases:
            with self.subTest(line), socket.create_connection(("127.0.0.1", h.port), timeout=10) as s:
                s.sendall(f"{line}\r\nHost: {h.host}\r\n\r\n".encode())
                r = http.client.HTTPResponse(s)
                r.begin()
                self.assertEqual((r.status, r.getheader("Allow")), (405, allowed))
                r.close()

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


# Holds COUNT sockets open to PORT, opening a new one for each the host
# closes, until its standard input closes. For each line it reads there, and
# at the end, it prints how many the host has closed and how many of those it
# refused with a reply. With ASK and TIMES,
# each socket sends ASK TIMES over at once and never reads a byte of the
# replies, with as little room to receive as the kernel allows; without, it
# sends nothing. With HOLD too, each socket sends ASK TIMES over at once,
# reads what comes, and is closed by the flood HOLD seconds after it opened,
# whatever the host did (a HOLD of "inf": as soon as the host closes it); it
# then prints how many it closed, how many got an answer, and each status
# seen with its count ("403:290,0:10").
FLOOD = r"""
import collections, select, socket, sys, time
port, count = int(sys.argv[1]), int(sys.argv[2])
ask = sys.argv[3].encode() * int(sys.argv[4]) if len(sys.argv) > 4 else b""
hold = float(sys.argv[5]) if len(sys.argv) > 5 else None
gone = select.POLLERR | select.POLLHUP | select.POLLRDHUP
poller = select.poll()
socks = {}
opened = {}
heard = {}
statuses = collections.Counter()
closed = refused = 0
def open_one():
    try:
        s = socket.socket()
        if ask and hold is None:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1)
        s.connect(("127.0.0.1", port))
        s.setblocking(False)
        if ask:
            s.send(ask)  # what room there is: the host stops reading once its replies wait
    except OSError:  # the host has stopped
        return
    socks[s.fileno()] = s
    if hold is not None:
        opened[s.fileno()] = time.monotonic()
        heard[s.fileno()] = b""
        poller.register(s, select.POLLIN)
    else:
        poller.register(s, gone if ask else select.POLLIN)
def close_held(fd):
    global closed, refused
    s = socks.pop(fd)
    del opened[fd]
    got = heard.pop(fd)
    parts = got.split(b" ", 2)
    status = int(parts[1]) if len(parts) > 2 and parts[1].isdigit() else 0
    statuses[status] += 1
    refused += status != 0
    closed += 1
    try:
        poller.unregister(s)
    except KeyError:  # already at its end
        pass
    s.close()
    open_one()
def report():
    tally = ",".join(f"{k}:{v}" for k, v in sorted(statuses.items()))
    print(closed, refused, tally or "-", flush=True)
for _ in range(count):
    open_one()
print("ready", flush=True)
poller.register(sys.stdin, select.POLLIN)
while True:
    timeout = None
    if hold is not None:
        now = time.monotonic()
        for fd in [fd for fd, at in opened.items() if now - at >= hold]:
            close_held(fd)
        if opened and hold != float("inf"):
            timeout = max(0, int((min(opened.values()) + hold - time.monotonic()) * 1000) + 1)
    for fd, _ in poller.poll(timeout):
        if fd == sys.stdin.fileno():
            asked = sys.stdin.readline()
            report()
            if not asked:
                sys.exit(0)
            continue
        if hold is not None:
            s = socks[fd]
            try:
                got = s.recv(4096)
            except BlockingIOError:
                continue
            except OSError:
                got = b""
            if len(heard[fd]) < 64:
                heard[fd] += got[:64]
            if not got:  # closed or reset: held until its time is up
                poller.unregister(s)
                if hold == float("inf"):
                    close_held(fd)
            continue
        s = socks.pop(fd)
        if not ask:
            try:
                got = s.recv(64)
            except OSError:
                got = b""
            if got:
                refused += 1
        closed += 1
        poller.unregister(s)
        s.close()
        open_one()
"""


class Flood:
    """FLOOD in a process of its own, so that its work takes nothing from the
    measured client's interpreter."""

    def __init__(self, host, count=300, ask=None, times=1, hold=None):
        self.proc = subprocess.Popen([sys.executable, "-c", FLOOD, str(host.port), str(count)] +
                                     ([ask, str(times)] if ask else []) + ([str(hold)] if hold else []),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            self.close()
            raise AssertionError("the flood did not start")

    def counts(self):
        """(closed, refused) so far"""
        self.proc.stdin.write("\n")
        self.proc.stdin.flush()
        return self.read_counts()[:2]

    def stop(self):
        """(closed, refused)"""
        return self.stop_held()[:2]

    def stop_held(self):
        """(closed, refused, {status: sockets}); the statuses only with HOLD"""
        self.proc.stdin.close()
        counts = self.read_counts()
        self.close()
        return counts

    def read_counts(self):
        closed, refused, *tally = self.proc.stdout.readline().split()
        statuses = {} if tally == ["-"] else {int(k): int(v) for k, v in (t.split(":") for t in tally[0].split(","))}
        return int(closed), int(refused), statuses

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        for f in (self.proc.stdin, self.proc.stdout):
            f.close()


def proc_count(pid, what):
    """The program's connection threads or open sockets; one that ends while it is counted is not."""
    def each(folder, read):
        for name in os.listdir(folder):
            try:
                yield read(os.path.join(folder, name))
            except (FileNotFoundError, ProcessLookupError):
                pass

    if what == "sockets":
        return sum(link.startswith("socket:") for link in each(f"/proc/{pid}/fd", os.readlink))

    def comm(task):
        with open(os.path.join(task, "comm")) as f:
            return f.read().strip()
    return sum(name == "connection" for name in each(f"/proc/{pid}/task", comm))


class ThreadPeak:
    """The most threads the host ran while it lived, sampled every 20 ms."""

    def __init__(self, pid):
        self.threads = 0
        self._pid = pid
        self._stop = threading.Event()
        self._sampler = threading.Thread(target=self._sample)
        self._sampler.start()

    def _sample(self):
        while not self._stop.wait(0.02):
            self.threads = max(self.threads, proc_count(self._pid, "threads"))

    def stop(self):
        self._stop.set()
        self._sampler.join()
        return self.threads


def page_loads(h, count=5, limit=1.0):
    """`count` page loads side by side: the page on a fresh connection, then
    four commands on one kept alive, as a browser sends them. The time each
    request took, and those that failed or took `limit` seconds or more."""
    took = []
    failures = []

    def timed(what, do):
        t0 = time.monotonic()
        try:
            status = do()
        except Exception as e:
            status = repr(e)
        took.append(time.monotonic() - t0)
        if status != 200 or took[-1] >= limit:
            failures.append(f"{what}: {status} after {took[-1]:.2f} s")

    def page_load():
        def get_page():
            conn = http.client.HTTPConnection("127.0.0.1", h.port, timeout=10)
            try:
                conn.request("GET", "/")
                r = conn.getresponse()
                r.read()
                return r.status
            finally:
                conn.close()
        timed("GET /", get_page)
        conn = http.client.HTTPConnection("127.0.0.1", h.port, timeout=10)
        for _ in range(4):
            timed("get_all_snippets", lambda: h.call("get_all_snippets", conn=conn, timeout=10)[0])
            time.sleep(0.1)
        conn.close()

    loads = [threading.Thread(target=page_load) for _ in range(count)]
    for x in loads:
        x.start()
    for x in loads:
        x.join(60)
    return took, failures


class Crowding(unittest.TestCase):
    """More sockets than the host has room for, silent or asking and never reading, beside the page's requests."""

    SLOTS, SPARE_THREADS = 256, 64

    @staticmethod
    def settled(h, want, timeout=10):
        """The connection threads and sockets once they are down to `want`, or after `timeout`."""
        deadline = time.monotonic() + timeout
        while True:
            now = {w: proc_count(h.proc.pid, w) for w in want}
            if all(now[w] <= want[w] for w in want) or time.monotonic() > deadline:
                return now
            time.sleep(0.05)

    def host(self, cores=None):
        """A host on a home of its own, killed and its home removed when the test ends."""
        home = scratch()
        self.addCleanup(shutil.rmtree, home, ignore_errors=True)
        h = Host(home, cores=cores)
        self.addCleanup(h.kill)
        return h

    def flood(self, h, **kw):
        """A Flood at `h`, ended when the test ends, whatever it did."""
        f = Flood(h, **kw)
        self.addCleanup(f.close)
        return f

    def test_silent_sockets_at_the_cap_hold_up_no_real_request(self):
        h = self.host()
        self.assertEqual(h.call("init_db")[0], 200)
        self.assertEqual(h.call("get_all_snippets")[0], 200)
        idle = self.settled(h, {"threads": 0, "sockets": 1})
        self.assertEqual(idle, {"threads": 0, "sockets": 1}, "connections were open before the flood")
        # Requests under way when the slots fill: a body half sent and a
        # command still running. Neither may lose its slot.
        half = raw(h, f"POST /ipc/create_tag HTTP/1.1\r\nHost: {h.host}\r\nX-Pinebox-Token: {h.token}\r\n"
                      "Content-Length: 11\r\n\r\n{\"tag\":", timeout=30)
        sleeper = {}
        t = threading.Thread(target=lambda: sleeper.update(
            r=h.call("run_query", {"query": "SLEEP 2500ms; RETURN 'woke'"}, timeout=30)))
        t.start()

        flood = self.flood(h)
        peak = dict(idle)
        sampling = threading.Event()

        def sample():
            while not sampling.wait(0.02):
                for w in peak:
                    peak[w] = max(peak[w], proc_count(h.proc.pid, w))

        sampler = threading.Thread(target=sample)
        sampler.start()
        time.sleep(0.5)

        took, failures = page_loads(h)
        half.sendall(b'"t"}')
        half_status = status_of(half)
        half.close()
        t.join(30)
        sampling.set()
        sampler.join()
        closed, refused = flood.stop()
        print(f"25 requests beside 300 silent sockets: slowest {max(took) * 1000:.0f} ms, "
              f"median {statistics.median(took) * 1000:.0f} ms; the host closed {closed} silent sockets; "
              f"peak {peak['threads']} threads, {peak['sockets']} sockets (idle {idle['threads']}, {idle['sockets']})")
        self.assertFalse(failures, "requests beside the silent sockets:\n" + "\n".join(failures))
        self.assertEqual(len(took), 25)
        self.assertEqual(half_status, 200, "a half-sent body lost its slot")
        self.assertEqual(sleeper["r"][0], 200)
        self.assertIn("woke", sleeper["r"][1], "a running command lost its slot")
        self.assertGreater(closed, 300 - self.SLOTS, "the slots were never full")
        self.assertEqual(refused, 0, "a new connection was refused while silent ones held slots")
        # Each connection's socket is closed before its thread is counted
        # out (one more is the accepted one waiting for a thread); a thread
        # counted out may still be ending.
        self.assertLessEqual(peak["sockets"], idle["sockets"] + self.SLOTS + self.SPARE_THREADS + 1)
        self.assertLessEqual(peak["threads"], self.SLOTS + 2 * self.SPARE_THREADS)
        # Every closed socket's thread and file go away.
        self.assertEqual(self.settled(h, idle), idle, "threads or sockets were left behind")

        # A stop in a flood still lets the reply of a running command out.
        flood = self.flood(h)
        t = threading.Thread(target=lambda: sleeper.update(
            r=h.call("run_query", {"query": "SLEEP 100y"}, timeout=30)))
        t.start()
        time.sleep(0.5)
        code, took = h.stop()
        t.join(10)
        flood.stop()
        print(f"stop in a flood with a sleeping command: {took * 1000:.0f} ms")
        self.assertEqual(code, 0, h.stderr)
        self.assertLess(took, 5.0)
        self.assertEqual(sleeper["r"][0], 200)
        self.assertIn("Err(Db(QueryCancelled))", sleeper["r"][1])

    def test_askers_that_never_read_hold_up_no_real_request(self):
        h = self.host()
        self.assertEqual(h.call("init_db")[0], 200)
        idle = self.settled(h, {"threads": 0, "sockets": 1})
        # Each asks for the page's largest script again and again and
        # reads none of it: more than the kernel's buffers hold, so that
        # every reply waits on its peer.
        conn = http.client.HTTPConnection("127.0.0.1", h.port, timeout=10)
        conn.request("GET", "/")
        scripts = re.findall(r'src="(/assets/[^"]+)"', conn.getresponse().read().decode())
        sizes = {}
        for path in scripts:
            conn.request("GET", path)
            sizes[path] = len(conn.getresponse().read())
        conn.close()
        largest = max(sizes, key=sizes.get)
        times = 16 * 2**20 // sizes[largest] + 1
        flood = self.flood(h, ask=f"GET {largest} HTTP/1.1\r\nHost: {h.host}\r\n\r\n", times=times)
        # The count moves as askers are reset and come back: what is checked
        # is the count seen, not one read again after it.
        deadline = time.monotonic() + 30
        while (threads := proc_count(h.proc.pid, "threads")) < self.SLOTS and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertGreaterEqual(threads, self.SLOTS, "the slots were never full")
        # And the askers past the slots have begun to take the place of those
        # whose replies wait.
        while flood.counts()[0] <= 300 - self.SLOTS and time.monotonic() < deadline:
            time.sleep(0.05)
        # Each closed asker opens again at once, so the host's accepting
        # runs flat out and a request waits its turn behind the askers'
        # connections: it may be slow, but it is never refused or cut.
        took, failures = page_loads(h, limit=3.0)
        closed, _ = flood.stop()
        print(f"25 requests beside 300 sockets that ask {times} times for {sizes[largest]:,} bytes and read "
              f"none of it: slowest {max(took) * 1000:.0f} ms, "
              f"median {statistics.median(took) * 1000:.0f} ms; the host closed {closed} of them")
        self.assertFalse(failures, "requests beside the unread replies:\n" + "\n".join(failures))
        self.assertEqual(len(took), 25)
        self.assertGreater(closed, 300 - self.SLOTS, "no waiting reply gave up its slot")
        self.assertEqual(self.settled(h, idle), idle, "threads or sockets were left behind")

    def test_kept_alive_floods_close_no_page_connection(self):
        h = self.host(cores=2)
        self.assertEqual(h.call("init_db")[0], 200)
        idle = self.settled(h, {"threads": 0, "sockets": 1})
        cases = [
            # (name, the request each socket sends and reads the answer of,
            # keeping its connection alive for 0.6 s, then opening anew)
            ("GET /", f"GET / HTTP/1.1\r\nHost: {h.host}\r\n\r\n"),
            ("HEAD /", f"HEAD / HTTP/1.1\r\nHost: {h.host}\r\n\r\n"),
        ]
        for name, ask in cases:
            for flood_round in range(5):
                with self.subTest(name, flood=flood_round):
                    flood = self.flood(h, ask=ask, hold=0.6)
                    peak = ThreadPeak(h.proc.pid)
                    # Every socket has been answered once and come back.
                    deadline = time.monotonic() + 30
                    while flood.counts()[0] < 300 and time.monotonic() < deadline:
                        time.sleep(0.05)
                    took, failures = [], []
                    for _ in range(3):
                        t, f = page_loads(h)
                        took += t
                        failures += f
                    peak.stop()
                    closed, answered, statuses = flood.stop_held()
                    print(f"75 requests beside 300 sockets kept alive after {name}, each held 0.6 s (round "
                          f"{flood_round + 1}): slowest {max(took) * 1000:.0f} ms, median "
                          f"{statistics.median(took) * 1000:.0f} ms; the flood closed {closed} sockets, "
                          f"{answered} answered {statuses}; peak {peak.threads} threads")
                    self.assertFalse(failures, f"requests beside the kept-alive {name}:\n" + "\n".join(failures))
                    self.assertEqual(len(took), 75)
                    self.assertGreaterEqual(closed, 300, "the flood's sockets never came back")
                    self.assertGreaterEqual(peak.threads, self.SLOTS, "the slots were never full")
                    self.assertEqual(max(statuses, key=statuses.get), 200, f"the flood was answered {statuses}")
                    self.assertEqual(self.settled(h, idle), idle, "threads or sockets were left behind")

    def test_refusals_that_linger_hold_up_no_real_request(self):
        h = self.host(cores=2)
        self.assertEqual(h.call("init_db")[0], 200)
        idle = self.settled(h, {"threads": 0, "sockets": 1})
        cases = [
            # (name, the head each socket sends at once, the host's answer
            # (0: none, the socket closed for a newer one), how long each
            # socket is left open by its client)
            #
            # 0.6 s is past the host's half second of reading what follows
            # a refusal.
            ("a foreign Host", "GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n", 403, 0.6),
            ("HTTP/1.0 without a Host", "GET / HTTP/1.0\r\n\r\n", 403, 0.6),
            ("a command's length without the token",
             f"POST /ipc/get_all_snippets HTTP/1.1\r\nHost: {h.host}\r\nContent-Length: 2\r\n\r\n{{}}", 403, 0.6),
            ("a target past the limit", f"GET /{'a' * (9 << 10)} HTTP/1.1\r\nHost: {h.host}\r\n\r\n", 414, 0.6),
            # A head whose lines end in bare line feeds, which the reader
            # skips: it waits for the head's end, held until the host closes it.
            ("a head ended by bare line feeds", "GET / HTTP/1.1\r\n\n\n", 0, float("inf")),
        ]
        for name, head, status, hold in cases:
            with self.subTest(name):
                flood = self.flood(h, ask=head, hold=hold)
                peak = ThreadPeak(h.proc.pid)
                # Every socket has been refused once and come back.
                deadline = time.monotonic() + 30
                while flood.counts()[0] < 300 and time.monotonic() < deadline:
                    time.sleep(0.05)
                took, failures = page_loads(h)
                peak.stop()
                closed, answered, statuses = flood.stop_held()
                held = "until the host closed it" if hold == float("inf") else f"{hold} s"
                print(f"25 requests beside 300 sockets refused for {name} ({status}), each held {held}: "
                      f"slowest {max(took) * 1000:.0f} ms, median {statistics.median(took) * 1000:.0f} ms; "
                      f"the flood closed {closed} sockets, {answered} answered {statuses}; "
                      f"peak {peak.threads} threads")
                self.assertFalse(failures, f"requests beside the refusals for {name}:\n" + "\n".join(failures))
                self.assertEqual(len(took), 25)
                self.assertGreaterEqual(closed, 300, "the flood's sockets never came back")
                self.assertGreaterEqual(peak.threads, self.SLOTS, "the slots were never full")
                self.assertEqual(max(statuses, key=statuses.get), status, f"the flood was answered {statuses}")
                self.assertEqual(self.settled(h, idle), idle, "threads or sockets were left behind")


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


class StopAtTheBound(unittest.TestCase):
    # The records are made with string::repeat, whose output may grow to 32 MiB.
    BUFFERS = {"MARQUEE_ROCKSDB_WRITE_BUFFER_SIZE": "1048576", "MARQUEE_GENERATION_ALLOCATION_LIMIT": "25"}
    RECORD = 20_000_000

    def numbers(self, h, query):
        status, text = h.call("run_query", {"query": query}, timeout=60)
        self.assertEqual(status, 200, text)
        self.assertNotIn("Err(", text)
        return sorted(int(n) for n in re.findall(r"Number\(Int\((\d+)\)\)", text))

    def test_a_stop_while_a_commit_waits_at_the_write_buffers_bound(self):
        """At 1 MiB buffers each 20 MB record waits for the flush of the one
        before; a stop while one waits ends the program within 5 s (or about
        one commit's time, where a commit's own work takes longer), and after
        a restart every answered record is there whole, the one under way
        whole or absent."""
        home = scratch()
        h = Host(home, self.BUFFERS)
        try:
            self.assertEqual(h.call("init_db")[0], 200)
            answered, under_way, took, started = [], [], [], [time.monotonic()]

            def write():
                for i in range(1, 40):
                    under_way.append(i)
                    t0 = started[0] = time.monotonic()
                    try:
                        status, text = h.call("run_query", {
                            "query": f"CREATE wb:{i} SET n = {i}, s = string::repeat('x', {self.RECORD}) RETURN NONE"},
                            timeout=60)
                    except OSError:
                        return
                    took.append(time.monotonic() - t0)
                    if status != 200 or "Err(" in text:
                        return
                    answered.append(i)

            t = threading.Thread(target=write, daemon=True)
            t.start()
            # The stop comes while the seventh waits, or once one has waited
            # for 10 s (a wait that would not end).
            until = time.monotonic() + 60
            while len(answered) < 6 and time.monotonic() < min(until, started[0] + 10):
                time.sleep(0.01)
            # Most of a commit's 0.2 s here is its wait for the flush.
            time.sleep(0.1)
            code, stopped = h.stop(timeout=30)
            print(f"stop with a 20 MB commit under way at 1 MiB buffers: {stopped * 1000:.0f} ms, "
                  f"commits {[round(x, 2) for x in took]}, answered {answered}")
            self.assertEqual(code, 0, h.stderr)
            # The commit under way ends, whole or absent, before the program:
            # where a commit's own work takes seconds (a sanitizer build, 5 s
            # for 20 MB), the stop may take about as long as one.
            self.assertLess(stopped, max(5.0, 2 * max(took, default=0)))
            t.join(10)
            self.assertGreaterEqual(len(answered), 6, f"commits took {took}")
            self.assertLess(max(took), 10.0)
            h = Host(home, self.BUFFERS)
            present = self.numbers(h, "SELECT VALUE n FROM wb")
            whole = self.numbers(h, f"SELECT VALUE n FROM wb WHERE string::len(s) = {self.RECORD}")
            self.assertEqual(present, whole, "a record is there but not whole")
            self.assertTrue(set(answered) <= set(present), f"answered {answered}, there {present}")
            self.assertTrue(set(present) <= set(under_way), f"sent {under_way}, there {present}")
        finally:
            h.kill()
            shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
