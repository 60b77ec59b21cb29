#!/usr/bin/env python3
"""The desktop window under Xvfb: the page shows, the bridge answers, a page
of another origin reaches no command, SIGTERM ends it with the store closed;
the home page light and dark, the create, detail and settings pages render,
and titles, tags and collection names without spaces keep to their boxes;
a press and release on a card's drag handle files nothing and a drag onto a
collection's row files the snippet there, by pointer events in the page; a
snippet made while a search's list is shown leaves the list what the search
finds.

window_test.py PINEBOX [SCREENSHOT.png]
The pages' screenshots go beside SCREENSHOT as page-NAME.png."""
import json
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

import scratch as scratch_folders

PINEBOX = sys.argv.pop(1)
# Each run's folders are named by its process, so a later run clears those a
# killed run left behind.
PREFIX = "pinebox-window-"
SCREENSHOT = sys.argv.pop(1) if len(sys.argv) > 1 else None
PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "window_probe.js")
PAGES_PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "window_pages_probe.js")


def need(tool):
    path = shutil.which(tool)
    if not path:
        raise RuntimeError(f"{tool} is missing: the window check needs it (tools/dev setup installs it)")
    return path


class Display:
    def __enter__(self):
        read, write = os.pipe()
        self.proc = subprocess.Popen([need("Xvfb"), "-displayfd", str(write), "-screen", "0", "1024x768x24",
                                      "-nolisten", "tcp"], pass_fds=[write], stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.name = ":" + f.readline().strip()
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait()


class Window:
    """One run of the program; lines of its standard output on demand."""

    def __init__(self, display, home, foreign=False, probe=PROBE):
        env = dict(os.environ, DISPLAY=display, HOME=home, PINEBOX_WINDOW_PROBE=probe)
        env.pop("PINEBOX_WINDOW_PROBE_FOREIGN", None)
        if foreign:
            env["PINEBOX_WINDOW_PROBE_FOREIGN"] = "1"
        self.proc = subprocess.Popen([PINEBOX], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def probe(self):
        for line in self.proc.stdout:
            if line.startswith("probe: "):
                return json.loads(line[len("probe: "):])
            if line.startswith("probe failed"):
                raise AssertionError(line)
        raise AssertionError("the window ended without a probe: " + self.proc.stderr.read())

    def terminate(self):
        self.proc.send_signal(signal.SIGTERM)
        status = self.proc.wait(timeout=60)
        self.stderr = self.proc.stderr.read()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return status


class DesktopWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        need("import")
        cls.ldb = need("ldb")
        scratch_folders.clear_stale(PREFIX)
        cls.home = scratch_folders.scratch(PREFIX)
        cls.display = Display().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.display.__exit__(None, None, None)
        shutil.rmtree(cls.home, ignore_errors=True)

    def screenshot(self, shot):
        """Saves the screen to shot once the window has painted a page."""
        # The page is ready before the window has painted it; a loaded
        # machine may take seconds.
        for _ in range(40):
            subprocess.run([need("import"), "-display", self.display.name, "-window", "root", shot], check=True)
            colours = subprocess.run([need("convert"), shot, "-format", "%k", "info:"], check=True,
                                     capture_output=True, text=True).stdout
            if int(colours) > 2:
                break
            time.sleep(0.5)
        self.assertGreater(int(colours), 2, "the screenshot shows no page")

    def assert_store_closed(self):
        store = os.path.join(self.home, ".pinebox", "super", "main.db")
        r = subprocess.run([self.ldb, f"--db={store}", "list_column_families"], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_1_page_bridge_and_stop(self):
        w = Window(self.display.name, self.home)
        try:
            p = w.probe()
            self.assertEqual(p["origin"], "pinebox://localhost")
            # The whole probe, so a page that did not start shows what it did show.
            self.assertEqual(p["page"], "object", p)
            self.assertEqual(p["get_os"], {"ok": True, "value": "linux"})
            self.assertEqual(p["unknown"], {"ok": False, "value": "Command x not found"})
            self.assertFalse(p["title"]["ok"])
            self.assertEqual(p["inline"], {"reported": "script-src-elem", "ran": False})
            self.assertEqual(p["os"], "linux")
            self.assertIn("Application", p["text"])
            self.screenshot(SCREENSHOT or os.path.join(self.home, "window.png"))
        finally:
            status = w.terminate()
        self.assertEqual(status, 0, w.stderr)
        self.assert_store_closed()

    def test_2_foreign_page_reaches_no_command(self):
        w = Window(self.display.name, self.home, foreign=True)
        try:
            self.assertEqual(w.probe()["origin"], "pinebox://localhost")
            p = w.probe()
            self.assertEqual(p["origin"], "http://foreign.invalid")
            for call in ("get_os", "unknown", "title"):
                self.assertFalse(p[call]["ok"], call)
                self.assertIn("not allowed from this page", p[call]["value"], call)
        finally:
            status = w.terminate()
        self.assertEqual(status, 0, w.stderr)
        self.assert_store_closed()

    def test_3_pages(self):
        # Each page in a run of its own on one store; the first run stores
        # the snippets the others show.
        expected = {
            "home-light": (False, ["My Collections", "Fibonacci", "Debounce", "Read a file", "math"]),
            "home-dark": (True, ["My Collections", "Fibonacci", "Debounce", "Read a file"]),
            "create": (False, ["Title", "Language", "Tags", "Create new Snippet"]),
            "detail": (False, ["Fibonacci", "Python", "math", "recursion"]),
            "settings": (False, ["Settings", "Theme", "Light"]),
            "long-titles": (False, ["x" * 180, "Python", "long"]),
            "drag-tap": (False, ["Fibonacci", "Scripts"]),
            "drag-file": (False, ["Fibonacci", "Scripts"]),
            "search-create": (False, ['Search "matrix"', "matrix one", "matrix three"]),
        }
        folder = os.path.dirname(os.path.abspath(SCREENSHOT)) if SCREENSHOT else self.home
        with open(PAGES_PROBE) as f:
            script = f.read()
        for step, (dark, texts) in expected.items():
            with self.subTest(step):
                probe = os.path.join(self.home, f"probe-{step}.js")
                with open(probe, "w") as f:
                    # A command's refusal is thrown as its error value, not an
                    # Error: its text, not "[object Object]", is reported.
                    f.write(f"const STEP = {json.dumps(step)};\ntry {{\n{script}\n}} catch (e) {{\n"
                            "  throw e instanceof Error ? e : new Error(`a command refused: ${JSON.stringify(e)}`);\n}\n")
                w = Window(self.display.name, self.home, probe=probe)
                try:
                    p = w.probe()
                    self.assertEqual(p["step"], step)
                    for text in texts:
                        self.assertIn(text, p["text"])
                    self.assertEqual(p["dark"], dark)
                    if step != "settings":
                        self.assertGreater(p["editors"], 0)
                    self.assertEqual(p["darkEditors"], p["editors"] if dark else 0)
                    self.assertFalse(p["loading"], "an editor still shows its loading text")
                    self.assertEqual(p["images"], 0)
                    # No page scrolls sideways; titles, tags and collection
                    # names without a space to wrap at stay in their boxes:
                    # cards, the snippet page, the collection page and the
                    # sidebar's tree.
                    self.assertLessEqual(p["pageWidth"], p["windowWidth"], p)
                    if step == "long-titles":
                        long = p["long"]
                        self.assertEqual(len(long["cards"]), 2, long)
                        # The long tag on both cards and on the snippet page.
                        self.assertEqual(len(long["tags"]), 3, long)
                        self.assertEqual(len(long["collection"]), 3, long)
                        self.assertEqual(len(long["tree"]), 11, long)
                        for box in long["cards"] + long["tags"] + long["collection"] + long["tree"] + [long["heading"]]:
                            self.assertTrue(box["inside"], long)
                        self.assertEqual(len(set(long["cardWidths"])), 1, long)
                        for page in ("grid", "collectionPage"):
                            self.assertLessEqual(long[page]["pageWidth"], long[page]["windowWidth"], long)
                    if step == "drag-tap":
                        # A press and a release on a card's handle with no
                        # move carries nothing: no collection gets the
                        # snippet, nothing is said, the handle keeps the focus.
                        drag = p["drag"]
                        self.assertEqual(drag["before"], {"page": [["scripts", []]], "stored": [["scripts", []]]}, drag)
                        self.assertEqual(drag["after"], drag["before"], drag)
                        self.assertEqual(drag["heard"].strip(), "", drag)
                        self.assertEqual(drag["focus"], ["Drag snippet", drag["key"]], drag)
                    if step == "drag-file":
                        # Moved well past a few pixels and let go on the row,
                        # the card is filed into that collection.
                        drag = p["drag"]
                        self.assertEqual(drag["lit"], ["scripts"], drag)
                        filed = [["scripts", [drag["key"]]]]
                        self.assertEqual(drag["after"], {"page": filed, "stored": filed}, drag)
                        self.assertIn('Snippet "Fibonacci" was dropped on collection "Scripts".', drag["heard"], drag)
                    if step == "search-create":
                        # Made while the search's list is shown: on the way
                        # back the list and its heading are what the search
                        # command answers, whether it finds the new one or not.
                        search = p["search"]
                        self.assertEqual([s["title"] for s in search], ["zz unrelated thing", "matrix three"], search)
                        for made in search:
                            self.assertEqual(made["key"] in made["found"], made["title"].startswith("matrix"), made)
                            self.assertEqual(made["heading"], f'Search "matrix": {len(made["found"])} snippets', made)
                            self.assertEqual(made["cards"], made["found"], made)
                    self.screenshot(os.path.join(folder, f"page-{step}.png"))
                finally:
                    status = w.terminate()
                self.assertEqual(status, 0, w.stderr)

    def test_4_a_change_just_before_a_stop_is_kept(self):
        # The page holds a settings change back for half a second; a stop
        # right after it still leaves it stored.
        tree = [{"id": "kept", "title": "Kept", "expanded": True, "children": []}]
        steps = {
            "change": "await until(() => window.__pinebox?.settings.getState().folders !== undefined);\n"
            f"window.__pinebox.settings.getState().setFolders({json.dumps(tree)});\nreturn true;",
            "read": "await until(() => window.__pinebox !== undefined);\n"
            'return window.__pinebox.invoke("get_settings").then((s) => s.folders, (refused) => ({ refused }));',
        }
        replies = {}
        for step, body in steps.items():
            probe = os.path.join(self.home, f"probe-{step}.js")
            with open(probe, "w") as f:
                f.write("const until = async (test) => { while (!test()) await new Promise((r) => setTimeout(r, 50)); };\n"
                        + body)
            w = Window(self.display.name, self.home, probe=probe)
            try:
                replies[step] = w.probe()
            finally:
                status = w.terminate()
            self.assertEqual(status, 0, w.stderr)
        self.assertTrue(replies["change"])
        self.assertEqual(replies["read"], [{**tree[0], "parent_id": None}])
        self.assert_store_closed()


if __name__ == "__main__":
    unittest.main()
