// The page on a loaded store, as a user meets it: headless Chromium against
// `pinebox --serve` with 1,000 and 10,000 snippets of the benchmarks' corpus.
// Prints, per size, the median of five runs of: page open to first cards,
// page open to idle, search click to results shown (and the same from the
// command's answer), open a snippet, back to the list, a scroll through the
// whole list (frames over 50 ms) and Chromium's peak memory (that of the
// page's renderer process, against the target, and that of all of Chromium's
// processes); fails when a median is over its target.
//
//   PINEBOX_BIN=build/shell/pinebox node ui/bench/page_bench.mjs [--sizes 1000,10000] [--runs 5]
//       [--dist DIR]    serve the page from a built folder instead of the program's stored assets
//       [--trace FILE]  write a Chromium performance trace of the first run's page open
import { readFileSync, readdirSync, existsSync } from "node:fs";
import { join } from "node:path";
import { BROWSER_ARGS, startBrowser, startHost } from "../tests/harness.mjs";
import { loadCorpus } from "../tests/corpus.mjs";

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(`--${name}`);
  return at >= 0 ? args[at + 1] : fallback;
};
const SIZES = option("sizes", "1000,10000").split(",").map(Number);
const RUNS = Number(option("runs", "5"));
const DIST = option("dist", null);
const TRACE = option("trace", null);
const QUERY = "parse";

// Targets at 10,000 snippets; at 1,000 half of each.
const TARGETS = { first: 1000, idle: 2000, searchAfterAnswer: 300, open: 300, back: 300, memory: 600 };

// Every wait has a limit: a page that stops answering or drawing fails the
// run with what it was waiting for, instead of holding the benchmark.
const LIMIT = 60000;
function within(promise, what, ms = LIMIT) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: nothing within ${ms / 1000} s`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// Chromium's memory: the proportional set size of every process under this
// one but the back end, summed.
function descendants(root) {
  const children = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      const parent = Number(fields[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  const out = [];
  const stack = [...(children.get(root) ?? [])];
  while (stack.length > 0) {
    const pid = stack.pop();
    out.push(pid);
    stack.push(...(children.get(pid) ?? []));
  }
  return out;
}

function chromiumMemoryMb(exclude, parts) {
  let kb = 0;
  for (const pid of descendants(process.pid)) {
    if (pid === exclude) continue;
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
      if (!m) continue;
      kb += Number(m[1]);
      if (parts) {
        const type = /--type=([a-z-]+)/.exec(readFileSync(`/proc/${pid}/cmdline`, "utf8").replaceAll("\0", " "));
        const name = type ? type[1] : "browser";
        parts[name] = Math.max(parts[name] ?? 0, Math.round(Number(m[1]) / 1024));
      }
    } catch {
      // gone meanwhile
    }
  }
  return kb / 1024;
}

function pineboxPid(home) {
  for (const pid of descendants(process.pid)) {
    try {
      if (readFileSync(`/proc/${pid}/comm`, "utf8").trim() !== "pinebox") continue;
      if (readFileSync(`/proc/${pid}/environ`, "utf8").includes(`HOME=${home}`)) return pid;
    } catch {
      // gone meanwhile
    }
  }
  return -1;
}

// Times are the page's own clock: each wait resolves in the first animation
// frame in which what it waits for is in the page, so the frame that paints it.
function instrument() {
  const bench = { longtasks: [], firstCards: null };
  performance.setResourceTimingBufferSize(100000);
  window.__bench = bench;
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) bench.longtasks.push(e.startTime + e.duration);
  }).observe({ type: "longtask", buffered: true });
  // Resolves in the first frame in which `ready()` holds; fails after `ms`,
  // saying whether frames still came.
  bench.frame = (ready, what, ms = 30000) =>
    new Promise((resolve, reject) => {
      const t0 = performance.now();
      let frames = 0;
      let last = t0;
      const timer = setTimeout(() => {
        const drawn = frames === 0 ? "no frame came" : `the last of ${frames} frames came ${Math.round(performance.now() - last)} ms ago`;
        reject(new Error(`${what}: not within ${ms / 1000} s (${drawn})`));
      }, ms);
      const tick = () => {
        frames++;
        last = performance.now();
        if (!ready()) return void requestAnimationFrame(tick);
        clearTimeout(timer);
        resolve(last);
      };
      requestAnimationFrame(tick);
    });
  bench.settled = () =>
    document.querySelector("[data-snippet]") !== null && document.querySelector('[data-code-preview="plain"]') === null;
  const seen = new MutationObserver(() => {
    if (!document.querySelector("[data-snippet]")) return;
    seen.disconnect();
    requestAnimationFrame(() => (bench.firstCards = performance.now()));
  });
  seen.observe(document, { childList: true, subtree: true });
  bench.settledAt = bench.frame(bench.settled, "the first cards with their colours", 120000);
  // A failure here is read when the run asks for the figure.
  bench.settledAt.catch(() => {});
}

function servedFrom(dist) {
  const types = { ".js": "text/javascript", ".css": "text/css", ".html": "text/html", ".svg": "image/svg+xml", ".ttf": "font/ttf" };
  return async (route) => {
    const url = new URL(route.request().url());
    if (url.pathname.startsWith("/ipc/")) return route.fallback();
    const path = url.pathname === "/" ? "/index.html" : url.pathname;
    const file = join(dist, path);
    if (!existsSync(file)) return route.fulfill({ status: 404, body: "" });
    const type = types[path.slice(path.lastIndexOf("."))] ?? "application/octet-stream";
    return route.fulfill({ status: 200, body: readFileSync(file), contentType: type });
  };
}

async function oneRun(browser, host, backend, traceFile) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  if (DIST) await page.route(`${host.origin}/**`, servedFrom(DIST));
  await page.addInitScript(instrument);
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  let peak = 0;
  const parts = {};
  const sampler = setInterval(() => (peak = Math.max(peak, chromiumMemoryMb(backend, parts))), 200);
  const r = {};
  try {
    if (traceFile) await within(browser.startTracing(page, { path: traceFile, categories: TRACE_CATEGORIES }), "start the trace");
    await page.goto(host.url, { timeout: LIMIT });
    await page
      .waitForFunction(() => window.__bench.firstCards !== null, null, { timeout: 120000, polling: 100 })
      .catch(() => {
        throw new Error("page open: no card within 120 s");
      });
    r.first = await within(page.evaluate(() => window.__bench.firstCards), "page open: the first cards' time");
    // Idle: every preview in view highlighted, then a second with no long
    // task and no request; the figure is when the last of these ended.
    await within(page.evaluate(() => window.__bench.settledAt), "page open: the first cards with their colours", 130000);
    for (const t0 = Date.now(); ; ) {
      const [now, last] = await within(
        page.evaluate(async () => {
          const b = window.__bench;
          const ends = [await b.settledAt, ...b.longtasks, ...performance.getEntriesByType("resource").map((e) => e.responseEnd)];
          return [performance.now(), Math.max(...ends)];
        }),
        "page open: the page's clock",
      );
      if (now - last >= 1000) {
        r.idle = last;
        break;
      }
      if (Date.now() - t0 > 120000) throw new Error("page open: no quiet second (no long task, no request) within 120 s");
      await page.waitForTimeout(200);
    }
    if (traceFile) {
      await within(browser.stopTracing(), "stop the trace");
      traceFile = null;
    }
    r.nodes = await within(page.evaluate(() => document.getElementsByTagName("*").length), "count the elements");

    // Open a card's snippet, then back to the list: the first card (the
    // page's first editor), then the second.
    const openCard = (nth) =>
      within(
        page.evaluate((nth) => {
          const button = document.querySelectorAll('[data-snippet] [aria-label="Open snippet"]')[nth];
          const t0 = performance.now();
          button.click();
          return window.__bench
            .frame(() => {
              const lines = document.querySelector("#root .monaco-editor .view-lines");
              return lines !== null && lines.textContent !== "" && !document.querySelector("[data-snippet]");
            }, `open card ${nth}: its editor with its lines`)
            .then((t) => t - t0);
        }, nth),
        `open card ${nth}`,
      );
    const back = () =>
      within(
        page.evaluate(() => {
          const t0 = performance.now();
          document.querySelector('[aria-label="Back"]').click();
          return window.__bench.frame(window.__bench.settled, "back: the cards with their colours").then((t) => t - t0);
        }),
        "back to the list",
      );
    r.open = await openCard(0);
    r.back = await back();
    r.openAgain = await openCard(1);
    r.backAgain = await back();

    // The whole list, one window height per frame; a frame that does not
    // come within 10 s fails the run.
    r.scroll = await within(
      page.evaluate(
        () =>
          new Promise((resolve, reject) => {
            const gaps = [];
            let last = null;
            let still = 0;
            let seen = performance.now();
            const watch = setInterval(() => {
              if (performance.now() - seen < 10000) return;
              clearInterval(watch);
              reject(new Error(`scroll: no frame for 10 s after ${gaps.length} frames, at ${Math.round(window.scrollY)} px`));
            }, 500);
            const step = (t) => {
              seen = performance.now();
              if (last !== null) gaps.push(t - last);
              last = t;
              const bottom = document.documentElement.scrollHeight - window.innerHeight;
              if (window.scrollY >= bottom - 1) still++;
              else still = 0;
              if (still >= 3) {
                clearInterval(watch);
                resolve({ frames: gaps.length, slow: gaps.filter((g) => g > 50).length, worst: Math.max(...gaps) });
                return;
              }
              window.scrollBy(0, window.innerHeight);
              requestAnimationFrame(step);
            };
            requestAnimationFrame(step);
          }),
      ),
      "scroll through the list",
      600000,
    );
    await within(page.evaluate(() => window.scrollTo(0, 0)), "scroll back to the top");

    // A search through the dialog's button.
    await page.getByPlaceholder("Search...").first().click();
    await page.getByPlaceholder("Type your search...").fill(QUERY);
    const answered = page.waitForResponse((res) => res.url().endsWith("/ipc/search"), { timeout: LIMIT });
    answered.catch(() => {});
    const search = await within(page.evaluate(() => {
      const button = [...document.querySelectorAll("button")].find((b) => b.textContent === "Search");
      const store = window.__pinebox.snippets;
      const before = store.getState().lists.search.snippets;
      const t0 = performance.now();
      button.click();
      return window.__bench
        .frame(() => {
          const list = store.getState().lists.search.snippets;
          const card = document.querySelector("[data-snippet]");
          return list !== before && (list.length === 0 || (card && card.dataset.snippet === list[0].id.id.String)) && window.__bench.settled();
        }, "search: the results' first cards with their colours")
        .then((t) => {
          const answer = performance.getEntriesByType("resource").findLast((e) => e.name.endsWith("/ipc/search"));
          return { click: t - t0, afterAnswer: t - answer.responseEnd, results: store.getState().lists.search.snippets.length };
        });
    }), "search");
    await answered;
    Object.assign(r, { search: search.click, searchAfterAnswer: search.afterAnswer, results: search.results });
    if (errors.length > 0) throw new Error(`the page failed: ${errors.join("; ")}`);
  } finally {
    clearInterval(sampler);
    peak = Math.max(peak, chromiumMemoryMb(backend));
    if (traceFile) await within(browser.stopTracing(), "stop the trace").catch(() => {});
    await within(context.close(), "close the page");
  }
  r.memoryTotal = peak;
  r.memory = parts.renderer ?? 0;
  r.memoryByProcess = parts;
  return r;
}

const TRACE_CATEGORIES = [
  "devtools.timeline",
  "disabled-by-default-devtools.timeline",
  "v8.execute",
  "disabled-by-default-v8.cpu_profiler",
  "blink.user_timing",
  "v8",
  "loading",
];

const ROWS = [
  ["first", "page open to first cards", "ms"],
  ["idle", "page open to idle", "ms"],
  ["search", "search click to results shown", "ms"],
  ["searchAfterAnswer", "  of which after the command's answer", "ms"],
  ["open", "open a snippet (the page's first editor)", "ms"],
  ["back", "back to the list", "ms"],
  ["openAgain", "open another snippet", "ms"],
  ["backAgain", "back to the list again", "ms"],
  ["slow", "scroll through the list: frames over 50 ms", ""],
  ["memory", "Chromium's peak memory: the page's process (PSS)", "MB"],
  ["memoryTotal", "  all of Chromium's processes (PSS)", "MB"],
];

// Measures every size; answers whether a median was over its target.
async function measure(browser) {
  let over = false;
  for (const n of SIZES) {
    const host = await startHost();
    try {
      const t0 = Date.now();
      await within(loadCorpus(host, n), `load ${n} snippets`, 1200000);
      const loadS = (Date.now() - t0) / 1000;
      const backend = pineboxPid(host.home);
      const runs = [];
      for (let i = 0; i < RUNS; i++) {
        const r = await oneRun(browser, host, backend, i === 0 && TRACE ? `${TRACE}.${n}.json` : null).catch((error) => {
          throw new Error(`n=${n} run ${i + 1}: ${error.message}`);
        });
        r.slow = r.scroll.slow;
        runs.push(r);
        process.stderr.write(`  n=${n} run ${i + 1}: ${JSON.stringify(r)}\n`);
      }
      const scale = n >= 10000 ? 1 : 0.5;
      console.log(`page n=${n} (store loaded in ${loadS.toFixed(1)} s; median of ${RUNS}; "${QUERY}" finds ${runs[0].results}; ` +
        `${median(runs.map((r) => r.scroll.frames))} frames to scroll; ${median(runs.map((r) => r.nodes))} elements at idle)`);
      for (const [key, label, unit] of ROWS) {
        const m = median(runs.map((r) => r[key]));
        const target = TARGETS[key] !== undefined ? TARGETS[key] * scale : undefined;
        const verdict = target === undefined ? "" : m <= target ? `(target <= ${target} ${unit}) ok` : `(target <= ${target} ${unit}) OVER`;
        if (target !== undefined && m > target) over = true;
        console.log(`  ${label.padEnd(46)} ${m.toFixed(0).padStart(7)} ${unit.padEnd(2)} ${verdict}`);
      }
    } finally {
      await host.stop();
      host.remove();
    }
  }
  return over;
}

let failed;
// The browser checks' flags without their single-threaded collector: the
// figures are taken with V8's collector as Chromium runs it by default.
const browser = await within(startBrowser(BROWSER_ARGS), "start Chromium");
try {
  failed = await measure(browser);
} catch (error) {
  console.error(`page_bench failed: ${error.message}`);
  failed = true;
} finally {
  await within(browser.close(), "close Chromium").catch((error) => console.error(error.message));
}
process.exit(failed ? 1 : 0);
