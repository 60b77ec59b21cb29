#!/usr/bin/env python3
"""The stored streams, decoded by Python's brotli, are the built page's files,
and the one page hash is openssl's SHA-256 of the page script, the one
index.html names (the other scripts are chunks it loads on first use)."""
import base64
import os
import re
import shutil
import subprocess
import sys
import unittest

import brotli

import scratch as scratch_folders

DRIVER = sys.argv.pop(1)
DIST = os.path.join(os.environ["PINEBOX_SOURCE_DIR"], "ui", "dist")
# Each run's folders are named by its process, so a later run clears those a
# killed run left behind.
PREFIX = "pinebox-assets-"


class StoredAssets(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        scratch_folders.clear_stale(PREFIX)

    def setUp(self):
        self.dir = scratch_folders.scratch(PREFIX)
        self.addCleanup(shutil.rmtree, self.dir, True)
        out = subprocess.run([DRIVER, self.dir], check=True, capture_output=True, text=True).stdout
        rows = [line.split("\t") for line in out.splitlines()]
        self.entries = [(int(n), p) for n, p in rows if n != "hash"]
        self.hashes = [p for n, p in rows if n == "hash"]

    def test_each_stream_decodes_to_its_file(self):
        on_disk = set()
        for root, _, files in os.walk(DIST):
            on_disk |= {"/" + os.path.relpath(os.path.join(root, f), DIST) for f in files}
        self.assertEqual({p for _, p in self.entries}, on_disk)
        for n, path in self.entries:
            with open(os.path.join(self.dir, f"{n}.br"), "rb") as f:
                stored = f.read()
            with open(os.path.join(DIST, path[1:]), "rb") as f:
                self.assertEqual(brotli.decompress(stored), f.read(), path)

    def test_page_hash_is_the_scripts_digest(self):
        with open(os.path.join(DIST, "index.html"), encoding="utf-8") as f:
            scripts = re.findall(r'<script[^>]*\bsrc="([^"]+)"', f.read())
        self.assertEqual(len(scripts), 1)
        self.assertIn(scripts[0], {p for _, p in self.entries})
        digest = subprocess.run(["openssl", "dgst", "-sha256", "-binary", os.path.join(DIST, scripts[0][1:])],
                                check=True, capture_output=True).stdout
        b64 = subprocess.run(["base64"], input=digest, check=True, capture_output=True).stdout.decode().strip()
        self.assertEqual(self.hashes, [f"'sha256-{b64}'"])
        self.assertEqual(base64.b64decode(b64), digest)


if __name__ == "__main__":
    unittest.main()
