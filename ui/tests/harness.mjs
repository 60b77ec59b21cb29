// Starts `pinebox --serve` on a fresh HOME and headless Chromium beside it;
// shared by the browser checks.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import * as nodeTest from "node:test";
import { chromium } from "playwright-core";

export const CHROMIUM = "/usr/bin/chromium";

// A test or hook that hangs fails by name after five minutes, well inside
// the file's limit under ctest. Each sets its own limit: Debian 12's Node.js
// has no run-wide test timeout.
// The wrappers take node:test's own forms, options included, and hand the
// options on with the limit added (a caller's own timeout wins). A body that
// is not a function throws where it is declared: node:test would take it for
// the options and pass a check that ran nothing.
export const STEP_MS = 300000;
const limited = (options) => ({ ...options, timeout: options?.timeout ?? STEP_MS });
const isOptions = (x) => x !== null && typeof x === "object";
function body(kind, name, fn) {
  if (typeof fn !== "function") throw new TypeError(`${kind}${name ? ` "${name}"` : ""} is given no function to run`);
  return fn;
}

// The arguments node:test's `test` or `describe` is called with for the
// arguments given to ours: (name, fn), (name, options, fn), (options, fn)
// or (fn).
export function declaration(kind, args) {
  const rest = [...args];
  const name = typeof rest[0] === "string" ? rest.shift() : undefined;
  const options = isOptions(rest[0]) ? rest.shift() : undefined;
  const fn = body(kind, name, rest.shift());
  if (rest.length > 0) throw new TypeError(`${kind}${name ? ` "${name}"` : ""} is given more than a name, options and a function`);
  return name === undefined ? [limited(options), fn] : [name, limited(options), fn];
}
// The arguments of node:test's hook for ours: (fn) or (fn, options).
export function hook(kind, fn, options) {
  if (options !== undefined && !isOptions(options)) throw new TypeError(`${kind}'s options are not an object`);
  return [body(kind, undefined, fn), limited(options)];
}

export const test = (...args) => nodeTest.test(...declaration("test", args));
export const describe = (...args) => nodeTest.describe(...declaration("describe", args));
export const before = (fn, options) => nodeTest.before(...hook("before", fn, options));
export const after = (fn, options) => nodeTest.after(...hook("after", fn, options));

// A run's scratch (the stores' homes, Chromium's profiles, the program's
// temporary files) lives in one folder named by the run's process, removed
// when the run ends; a run removes those of earlier runs that were killed,
// and ends what those runs left running there.
const SCRATCH_PREFIX = "pinebox-ui-";
function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (e) {
    return e.code === "EPERM";
  }
}
// The processes whose command line or environment names `folder`: a
// killed run's hosts (their home is in its folder) and Chromium (its
// profile is), which its end did not get to stop.
function processesNaming(folder) {
  const found = [];
  for (const name of readdirSync("/proc")) {
    const pid = Number(name);
    if (!(pid > 0) || pid === process.pid) continue;
    try {
      if (readFileSync(`/proc/${pid}/cmdline`, "utf8").includes(folder) ||
          readFileSync(`/proc/${pid}/environ`, "utf8").includes(folder))
        found.push(pid);
    } catch {
      // Ended while we looked, or not ours to read.
    }
  }
  return found;
}
const base = tmpdir();
for (const name of readdirSync(base)) {
  const pid = Number(name.slice(SCRATCH_PREFIX.length).split("-")[0]);
  if (!name.startsWith(SCRATCH_PREFIX) || !(pid > 0) || alive(pid)) continue;
  const folder = join(base, name);
  for (const left of processesNaming(folder)) {
    try {
      process.kill(left, "SIGKILL");
    } catch {
      // Already gone.
    }
  }
  rmSync(folder, { recursive: true, force: true });
}
export const SCRATCH = mkdtempSync(join(base, `${SCRATCH_PREFIX}${process.pid}-`));
// Playwright makes Chromium's profile under the temporary folder.
process.env.TMPDIR = SCRATCH;
process.on("exit", () => rmSync(SCRATCH, { recursive: true, force: true }));

export async function startHost(home = mkdtempSync(join(SCRATCH, "home-"))) {
  const bin = process.env.PINEBOX_BIN;
  if (!bin || !existsSync(bin)) throw new Error(`PINEBOX_BIN does not name the pinebox program: ${bin}`);
  const child = spawn(bin, ["--serve"], { env: { ...process.env, HOME: home }, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const lines = createInterface({ input: child.stdout });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address within 30 s; stderr: ${stderr}`)), 30000);
    lines.on("line", (line) => {
      if (line.startsWith("http://")) {
        clearTimeout(timer);
        resolve(line);
      }
    });
    child.on("exit", (code) => reject(new Error(`pinebox --serve ended with ${code}: ${stderr}`)));
  });
  const parsed = new URL(url);
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  return {
    url,
    home,
    origin: parsed.origin,
    port: Number(parsed.port),
    token: parsed.hash.replace(/^#token=/, ""),
    // Ends the host with SIGTERM and answers how it ended; one that is
    // still running after `ms` is killed, and the stop fails.
    async stop(ms = 30000) {
      child.kill("SIGTERM");
      let timer;
      const late = new Promise((resolve) => (timer = setTimeout(resolve, ms, "late")));
      const status = await Promise.race([exited, late]);
      clearTimeout(timer);
      if (status !== "late") return status;
      child.kill("SIGKILL");
      await exited;
      throw new Error(`pinebox --serve did not end within ${ms / 1000} s of SIGTERM; stderr: ${stderr}`);
    },
    remove() {
      rmSync(home, { recursive: true, force: true });
    },
  };
}

export const BROWSER_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];
// The checks also have V8 collect garbage on the page's thread alone. On two
// busy cores Chromium's tile raster job, when V8's collector jobs take the
// worker pool from it, can be left with tiles to draw and never run again:
// the compositor then waits on a pending tree for good, and no frame comes
// while the page's timers run on. Scrolling half a window a frame at 10,000
// snippets met that in 3 of 8 runs, and in none of 16 with this flag.
export const CHECK_ARGS = [...BROWSER_ARGS, "--js-flags=--single-threaded-gc"];

// Headless Chromium with the checks' flags, or with `args` in their place
// (an empty list: Chromium's plain headless defaults).
export async function startBrowser(args = CHECK_ARGS) {
  // The browser tests need Debian's Chromium; they fail without it.
  if (!existsSync(CHROMIUM)) throw new Error(`${CHROMIUM} is missing: install the chromium package`);
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args });
}

// The processes of this run's Chromium: those whose command line names the
// run's scratch folder (the profile lives there), and their descendants.
function chromiumProcesses() {
  const parent = new Map();
  const roots = [];
  for (const name of readdirSync("/proc")) {
    const pid = Number(name);
    if (!(pid > 0)) continue;
    try {
      const cmdline = readFileSync(`/proc/${pid}/cmdline`, "utf8");
      // The parent is the fourth field of stat, after the name in parentheses.
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      parent.set(pid, Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
      if (cmdline.includes(SCRATCH) && cmdline.includes("chrom")) roots.push(pid);
    } catch {
      // Ended while we looked.
    }
  }
  const found = new Set(roots);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, ppid] of parent) {
      if (found.has(ppid) && !found.has(pid)) {
        found.add(pid);
        grew = true;
      }
    }
  }
  return [...found];
}

// Closes a check file's browser. On two busy cores Chromium has been seen to
// never answer the close after every check had passed; it is given `ms`,
// then its processes are killed, so that the file ends and its host is
// stopped rather than left behind.
export async function closeBrowser(browser, ms = 20000) {
  if (!browser) return;
  let timer;
  const late = new Promise((resolve) => (timer = setTimeout(resolve, ms, "late")));
  const closed = browser.close().then(() => "closed");
  const status = await Promise.race([closed, late]);
  clearTimeout(timer);
  if (status === "closed") return;
  const pids = chromiumProcesses();
  for (const pid of pids) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // Already gone.
    }
  }
  console.error(`Chromium did not close within ${ms / 1000} s; killed its ${pids.length} processes`);
  // The close has been seen to hang with no Chromium process left. It gets
  // a few seconds more; past them it may not hold the file open, so the
  // process ends (with the checks' outcome) once nothing else is left to do.
  const over = new Promise((resolve) => (timer = setTimeout(resolve, 5000, "late")));
  const after = await Promise.race([closed.catch(() => "closed"), over]);
  clearTimeout(timer);
  if (after === "closed") return;
  console.error("the browser's close still hangs; the file's process ends within 10 s of its last check");
  setTimeout(() => process.exit(), 10000).unref();
}

// Ends a check file: its browser (bounded, above), then its host, whatever
// the first did.
export async function finish(browser, host) {
  try {
    await closeBrowser(browser);
  } finally {
    if (host) {
      await host.stop();
      host.remove();
    }
  }
}

// The record keys of every card of the grid, in list order. The grid draws
// only the rows near the window, so this scrolls through it, half a window
// at a time, and back to the top; after each move it waits, frame by frame
// and at most 30 s, until the drawn cards reach across the window (or to the
// grid's first and last rows).
export async function gridKeys(page) {
  return page.evaluate(async () => {
    const covered = () => {
      const cards = document.querySelectorAll("[data-snippet]");
      if (cards.length === 0) return false;
      const grid = cards[0].parentElement.getBoundingClientRect();
      const pad = parseFloat(getComputedStyle(cards[0].parentElement).paddingLeft);
      const top = cards[0].getBoundingClientRect().top;
      const bottom = Math.max(...[...cards].map((c) => c.getBoundingClientRect().bottom));
      return top <= Math.max(0, grid.top + pad) + 1 && bottom >= Math.min(window.innerHeight, grid.bottom - pad) - 1;
    };
    const drawn = () =>
      new Promise((resolve, reject) => {
        const t0 = performance.now();
        let frames = 0;
        const timer = setTimeout(
          () => reject(new Error(`the grid did not draw the rows at ${window.scrollY} px within 30 s (${frames} frames came)`)),
          30000,
        );
        const check = () => {
          if (covered()) {
            clearTimeout(timer);
            resolve(performance.now() - t0);
          } else {
            frames++;
            requestAnimationFrame(check);
          }
        };
        check();
      });
    const keys = [];
    const seen = new Set();
    window.scrollTo(0, 0);
    await drawn();
    for (;;) {
      for (const card of document.querySelectorAll("[data-snippet]")) {
        if (seen.has(card.dataset.snippet)) continue;
        seen.add(card.dataset.snippet);
        keys.push(card.dataset.snippet);
      }
      const before = window.scrollY;
      window.scrollBy(0, window.innerHeight / 2);
      await drawn();
      if (window.scrollY === before) break;
    }
    window.scrollTo(0, 0);
    await drawn();
    return keys;
  });
}

// Presses on the drag handle of the card with record key `key` and moves
// until the drag is under way (its overlay shows). Rows drawn for the first
// time get their true height and the window's offset follows them, so the
// handle can move between finding it and the press: the press is made again
// while the page sees it miss the handle (and then keeps it from the page),
// each time once the handle has stood still for a frame; a press on the
// handle must start the drag within 30 s. The header stays at the top of the
// window; a handle under it, where a press meets the header, is first moved
// clear of it.
export async function startDrag(page, key) {
  const handle = page.locator(`[data-snippet="${key}"]`).getByLabel("Drag snippet");
  for (let tries = 0; ; tries++) {
    const from = await handle.evaluate(
      (h, key) =>
        new Promise((resolve, reject) => {
          const header = document.querySelector("main header")?.getBoundingClientRect().bottom ?? 0;
          const top = h.getBoundingClientRect().top;
          if (top < header + 8) window.scrollBy(0, top - header - 8);
          const until = performance.now() + 30000;
          let box = null;
          const step = () => {
            const r = h.getBoundingClientRect();
            if (box && r.x === box.x && r.y === box.y) {
              window.pressedHandle = null;
              const keep = (window.keepPress = (e) => {
                e.preventDefault();
                e.stopPropagation();
              });
              document.addEventListener(
                "pointerdown",
                (e) => {
                  window.pressedHandle = e.target.closest(`[data-snippet="${key}"] [aria-label="Drag snippet"]`) !== null;
                  if (!window.pressedHandle) {
                    keep(e);
                    document.addEventListener("click", keep, { capture: true, once: true });
                  }
                },
                { capture: true, once: true },
              );
              return resolve({ x: r.x, y: r.y });
            }
            if (performance.now() > until) return reject(new Error(`the handle of ${key} did not stand still for a frame within 30 s`));
            box = r;
            requestAnimationFrame(step);
          };
          step();
        }),
      key,
    );
    await page.mouse.move(from.x + 4, from.y + 4);
    await page.mouse.down();
    if (await page.evaluate(() => window.pressedHandle)) {
      await page.mouse.move(from.x + 30, from.y + 30, { steps: 5 });
      await page
        .locator(".z-\\[9999\\]")
        .waitFor({ timeout: 30000 })
        .catch(() => {
          throw new Error(`a press on the handle of ${key} and a move started no drag within 30 s`);
        });
      return;
    }
    await page.mouse.up();
    await page.evaluate(() => document.removeEventListener("click", window.keepPress, { capture: true }));
    if (tries === 7) throw new Error(`eight presses missed the handle of ${key}`);
  }
}

// Clicks an option of the open select. Scrolling the list brings in its scroll
// buttons, which shift every option; on a slow machine that shift can land
// between the press and the release, which then meet different options and
// pick nothing. So the list is scrolled first, and the click waits until the
// buttons agree with the scroll and the option sits wholly inside the list.
export async function pickOption(page, name) {
  const option = page.getByRole("option", { name, exact: true });
  for (let tries = 0; tries < 10; tries++) {
    await option.scrollIntoViewIfNeeded();
    await page.waitForFunction(() => {
      const viewport = document.querySelector("[data-radix-select-viewport]");
      const buttons = viewport.parentElement.querySelectorAll(":scope > div[aria-hidden]").length;
      const up = viewport.scrollTop > 0;
      const down = Math.ceil(viewport.scrollTop) < viewport.scrollHeight - viewport.clientHeight;
      return buttons === Number(up) + Number(down);
    });
    const inside = await option.evaluate((o) => {
      const list = o.closest("[data-radix-select-viewport]").getBoundingClientRect();
      const box = o.getBoundingClientRect();
      return box.top >= list.top && box.bottom <= list.bottom;
    });
    if (inside) break;
  }
  await option.click();
}

// The tag picker's own field, inside its panel (the search bar's field has
// the same placeholder); with `open`, only while the panel is open, not as
// it fades out.
export const tagField = (page, { open = false } = {}) =>
  page.locator(`[data-radix-popper-content-wrapper] ${open ? '[data-state="open"]' : ""} [cmdk-input]`);

// What holds the focus, as a user would name it.
export const focusedName = (page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    if (!e || e === document.body) return "the page";
    return `${e.tagName} "${e.getAttribute("aria-label") || e.getAttribute("placeholder") || e.textContent.trim()}"`;
  });

// Types each of `tags` into the open tag picker and presses Enter. Fails
// saying so when the panel did not open or closed under the typing, rather
// than waiting on a field that is gone.
export async function addTags(page, tags) {
  const field = tagField(page, { open: true });
  const closed = async (when, error) => {
    if ((await field.count()) > 0) throw error;
    throw new Error(`the tag picker's panel closed ${when}; the focus is on ${await focusedName(page)}`);
  };
  await field.waitFor({ timeout: 10000 }).catch((e) => closed("before anything was typed", e));
  for (const t of tags) {
    await field.fill(t, { timeout: 10000 }).catch((e) => closed(`before "${t}" was typed`, e));
    await field.press("Enter", { timeout: 10000 }).catch((e) => closed(`as "${t}" was typed`, e));
  }
}

// Resolves once every animation under `locator` has ended: what is measured
// next is where it settles.
export const settled = (locator) => locator.evaluate((e) => Promise.all(e.getAnimations({ subtree: true }).map((a) => a.finished)));

// Two frames drawn: the browser has laid out and painted what came before.
export const nextFrames = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

// Ctrl+B collapses the desktop sidebar; resolves with it shrunk, its
// animations ended and the new layout painted.
export async function collapseSidebar(page) {
  await page.keyboard.press("Control+b");
  await page.locator('div.peer[data-state="collapsed"]').waitFor();
  await settled(page.locator("div.peer[data-state]"));
  await nextFrames(page);
}
