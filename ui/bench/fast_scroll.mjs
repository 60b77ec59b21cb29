// The fast scroll at 10,000 snippets, run after run: the page opened, a
// snippet opened and left twice, then the window moved down a window height
// in every animation frame to the foot of the list. A run whose frames stop
// for 5 s while the page's timers still run counts as a stall. Each run has
// a browser of its own, with the browser checks' flags (but V8's collector
// as Chromium runs it by default, not the checks' single-threaded one) and
// with Chromium's plain headless defaults; the figures are the runs, frames
// and time.
//
//   PINEBOX_BIN=build/shell/pinebox node ui/bench/fast_scroll.mjs [--n 10000] [--runs 20] [--flags harness,plain]
//       [--trace DIR]  keep a Chromium trace of each stalled run's scroll in DIR
import { mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { BROWSER_ARGS, startBrowser, startHost } from "../tests/harness.mjs";
import { loadCorpus } from "../tests/corpus.mjs";

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(`--${name}`);
  return at >= 0 ? args[at + 1] : fallback;
};
const N = Number(option("n", "10000"));
const RUNS = Number(option("runs", "20"));
const FLAGS = option("flags", "harness,plain").split(",");
const TRACE = option("trace", null);
const FLAG_SETS = { harness: BROWSER_ARGS, plain: [] };
const TRACE_CATEGORIES = ["cc", "viz", "gpu", "toplevel", "benchmark", "devtools.timeline", "renderer.scheduler", "v8"];

function within(promise, what, ms = 60000) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: nothing within ${ms / 1000} s`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

const settled = () => document.querySelector("[data-snippet]") !== null && document.querySelector('[data-code-preview="plain"]') === null;

async function oneRun(flags, host, traceFile) {
  const browser = await within(startBrowser(FLAG_SETS[flags]), "start Chromium");
  try {
    const page = await (await browser.newContext({ viewport: { width: 1280, height: 900 } })).newPage();
    await page.goto(host.url, { timeout: 60000 });
    await page.waitForFunction((n) => window.__pinebox?.snippets.getState().lists.all.length === n, N, { timeout: 120000, polling: 100 });
    await page.waitForFunction(settled, null, { timeout: 60000, polling: 100 });
    await page.waitForTimeout(1500);
    for (const nth of [0, 1]) {
      await within(page.evaluate((nth) => document.querySelectorAll('[data-snippet] [aria-label="Open snippet"]')[nth].click(), nth), "open");
      await page.waitForFunction(
        () => document.querySelector("#root .monaco-editor .view-lines")?.textContent && !document.querySelector("[data-snippet]"),
        null,
        { timeout: 30000, polling: 100 },
      );
      await within(page.evaluate(() => document.querySelector('[aria-label="Back"]').click()), "back");
      await page.waitForFunction(settled, null, { timeout: 30000, polling: 100 });
    }
    if (traceFile) await within(browser.startTracing(page, { path: traceFile, categories: TRACE_CATEGORIES }), "start the trace");
    await within(
      page.evaluate(() => {
        const s = (window.__scroll = { frames: 0, ticks: 0, done: false, t0: performance.now(), ms: 0 });
        setInterval(() => s.ticks++, 100);
        const step = () => {
          s.frames++;
          s.ms = performance.now() - s.t0;
          if (window.scrollY >= document.documentElement.scrollHeight - window.innerHeight - 1) return void (s.done = true);
          window.scrollBy(0, window.innerHeight);
          requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }),
      "start the scroll",
    );
    // Watched from here: a page whose frames stopped still answers.
    let seen = -1;
    let still = 0;
    for (;;) {
      await new Promise((resolve) => setTimeout(resolve, 500));
      const s = await within(
        page.evaluate(() => ({ ...window.__scroll, y: Math.round(window.scrollY), cards: document.querySelectorAll("[data-snippet]").length })),
        "read the scroll",
      );
      if (s.done) return { stalled: false, frames: s.frames, ms: Math.round(s.ms) };
      still = s.frames === seen ? still + 1 : 0;
      seen = s.frames;
      if (still >= 10) return { stalled: true, frames: s.frames, y: s.y, timersRan: s.ticks };
    }
  } finally {
    if (traceFile) await within(browser.stopTracing(), "stop the trace").catch(() => {});
    await within(browser.close(), "close Chromium").catch((error) => console.error(error.message));
  }
}

const host = await startHost();
let stalls = 0;
try {
  await within(loadCorpus(host, N), `load ${N} snippets`, 1200000);
  if (TRACE) mkdirSync(TRACE, { recursive: true });
  for (const flags of FLAGS) {
    let stalled = 0;
    for (let i = 0; i < RUNS; i++) {
      const traceFile = TRACE ? join(TRACE, `scroll-${flags}-${i + 1}.json`) : null;
      const r = await oneRun(flags, host, traceFile);
      if (traceFile && !r.stalled) rmSync(traceFile, { force: true });
      if (r.stalled) stalled++;
      console.log(`  ${flags} run ${i + 1}: ${JSON.stringify(r)}`);
    }
    console.log(`fast scroll n=${N} flags=${flags}: ${stalled} of ${RUNS} runs stalled`);
    stalls += stalled;
  }
} finally {
  await host.stop();
  host.remove();
}
process.exit(stalls > 0 ? 1 : 0);
