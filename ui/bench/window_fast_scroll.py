#!/usr/bin/env python3
"""The fast scroll at 10,000 snippets in the desktop window (WebKitGTK under
Xvfb), run after run: fast_scroll.mjs's loop in the window's own engine. The
page opened, a snippet opened and left twice, then the window moved down a
window height in every animation frame to the foot of the list. A run whose
frames stop for 5 s while the page's timers still run counts as a stall; the
figures are the runs, frames and time, and each run's frames and timer
ticks (one each 100 ms) every half second: ticks that lag too show a busy
page thread, ticks on time with few frames an engine slow to draw.

  taskset -c 0,1 python3 ui/bench/window_fast_scroll.py build/shell/pinebox [--n 10000] [--runs 10]
      [--logs DIR]  keep each stalled run's standard error (WebKit's own log) in DIR

It needs Xvfb and node; the store is made once through `pinebox --serve` with
the browser checks' corpus loader, in a scratch home removed at the end."""
import argparse
import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "shell", "tests"))
import scratch as scratch_folders  # noqa: E402

PREFIX = "pinebox-winscroll-"
CORPUS = os.path.join(HERE, "..", "tests", "corpus.mjs")

# Run inside the web view once the page has loaded; every wait is bounded, and
# the scroll is watched from the page's own timers, which run on when its
# frames stop.
PROBE = r"""
const N = __N__;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const until = async (what, test, ms) => {
  for (const end = performance.now() + ms; performance.now() < end; await sleep(100)) if (test()) return;
  throw new Error(`timed out waiting for ${what}`);
};
const settled = () => document.querySelector("[data-snippet]") !== null && document.querySelector('[data-code-preview="plain"]') === null;
await until("the page script", () => window.__pinebox !== undefined, 60000);
const opened = performance.now();
await until(`${N} snippets`, () => window.__pinebox.snippets.getState().lists.all.length === N, 180000);
await until("the cards", settled, 60000);
const listMs = Math.round(performance.now() - opened);
await sleep(1500);
for (const nth of [0, 1]) {
  document.querySelectorAll('[data-snippet] [aria-label="Open snippet"]')[nth].click();
  await until("the snippet's editor", () => document.querySelector("#root .monaco-editor .view-lines")?.textContent && !document.querySelector("[data-snippet]"), 30000);
  document.querySelector('[aria-label="Back"]').click();
  await until("the list again", settled, 30000);
}
const s = { frames: 0, ticks: 0, ticksAtFrame: 0, done: false, t0: performance.now(), ms: 0 };
const ticker = setInterval(() => s.ticks++, 100);
const step = () => {
  s.frames++;
  s.ticksAtFrame = s.ticks;
  s.ms = performance.now() - s.t0;
  if (window.scrollY >= document.documentElement.scrollHeight - window.innerHeight - 1) return void (s.done = true);
  window.scrollBy(0, window.innerHeight);
  requestAnimationFrame(step);
};
requestAnimationFrame(step);
const timeline = [];
let seen = -1;
let still = 0;
let outcome = "foot";
for (;;) {
  await sleep(500);
  timeline.push([s.frames, s.ticks]);
  if (s.done) break;
  still = s.frames === seen ? still + 1 : 0;
  seen = s.frames;
  if (still >= 10) { outcome = "stalled"; break; }
  if (performance.now() - s.t0 > 300000) { outcome = "slow"; break; }
}
clearInterval(ticker);
const result = {
  outcome, frames: s.frames, ms: Math.round(s.ms), listMs, timeline,
  y: Math.round(window.scrollY), height: document.documentElement.scrollHeight, innerHeight: window.innerHeight,
  cards: document.querySelectorAll("[data-snippet]").length,
};
if (outcome === "stalled") {
  // What a stalled page still does: its timers since the last frame, its
  // visibility, and whether a fresh frame request is ever answered.
  result.ticksSinceFrame = s.ticks - s.ticksAtFrame;
  result.visibility = document.visibilityState;
  result.freshFrame = await Promise.race([new Promise((r) => requestAnimationFrame(() => r(true))), sleep(3000).then(() => false)]);
}
return result;
"""


def need(tool):
    path = shutil.which(tool)
    if not path:
        raise RuntimeError(f"{tool} is missing: this bench needs it")
    return path


class Lines:
    """A child's standard output, line by line, with a deadline."""

    def __init__(self, stream):
        self.queue = queue.Queue()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self.queue.put(line)
        self.queue.put(None)

    def until(self, test, seconds):
        end = time.monotonic() + seconds
        while True:
            try:
                line = self.queue.get(timeout=max(0.0, end - time.monotonic()))
            except queue.Empty:
                return None
            if line is None or test(line):
                return line


def stop(proc, seconds=60):
    proc.send_signal(signal.SIGTERM)
    try:
        return proc.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        proc.kill()
        return proc.wait()


def make_store(pinebox, home, n):
    serve = subprocess.Popen([pinebox, "--serve"], env=dict(os.environ, HOME=home), stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
    try:
        url = Lines(serve.stdout).until(lambda l: l.startswith("http://"), 30)
        if not url:
            raise RuntimeError("pinebox --serve gave no address within 30 s")
        origin, token = url.strip().split("/#token=")
        loader = (f"import {{ loadCorpus }} from {json.dumps('file://' + os.path.abspath(CORPUS))};\n"
                  f"await loadCorpus({{ origin: {json.dumps(origin)}, token: {json.dumps(token)} }}, {n});")
        subprocess.run([need("node"), "--input-type=module", "-e", loader], check=True, timeout=1200)
    finally:
        if stop(serve) != 0:
            raise RuntimeError("pinebox --serve did not end cleanly")


def one_run(pinebox, display, home, probe, logs, i):
    err_path = os.path.join(home, f"window-{i}.err")
    with open(err_path, "w") as err:
        env = dict(os.environ, DISPLAY=display, HOME=home, PINEBOX_WINDOW_PROBE=probe)
        w = subprocess.Popen([pinebox], env=env, stdout=subprocess.PIPE, stderr=err, text=True)
        try:
            line = Lines(w.stdout).until(lambda l: l.startswith(("probe: ", "probe failed")), 600)
        finally:
            status = stop(w)
    if line is None:
        r = {"outcome": "no probe within 600 s"}
    elif line.startswith("probe failed"):
        r = {"outcome": line.strip()}
    else:
        r = json.loads(line[len("probe: "):])
    r["exit"] = status
    if logs and r["outcome"] != "foot":
        os.makedirs(logs, exist_ok=True)
        shutil.copy(err_path, os.path.join(logs, f"window-{i}.err"))
    return r


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pinebox")
    parser.add_argument("--n", type=int, default=10000)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--logs")
    a = parser.parse_args()
    pinebox = os.path.abspath(a.pinebox)
    # A killed bench still removes its scratch: SIGTERM unwinds like Ctrl-C.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    scratch_folders.clear_stale(PREFIX)
    home = scratch_folders.scratch(PREFIX)
    xvfb = None
    stalls = 0
    try:
        t = time.monotonic()
        make_store(pinebox, home, a.n)
        print(f"store of {a.n} snippets made in {time.monotonic() - t:.0f} s", flush=True)
        probe = os.path.join(home, "probe.js")
        with open(probe, "w") as f:
            f.write(PROBE.replace("__N__", str(a.n)))
        read, write = os.pipe()
        xvfb = subprocess.Popen([need("Xvfb"), "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten",
                                 "tcp"], pass_fds=[write], stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            display = ":" + f.readline().strip()
        for i in range(1, a.runs + 1):
            r = one_run(pinebox, display, home, probe, a.logs, i)
            stalls += r["outcome"] != "foot"
            print(f"  run {i}: {json.dumps(r)}", flush=True)
        print(f"window fast scroll n={a.n}: {stalls} of {a.runs} runs did not reach the foot", flush=True)
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)
    return 1 if stalls else 0


if __name__ == "__main__":
    sys.exit(main())
