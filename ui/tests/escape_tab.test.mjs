// Escape right after a key in each code editor, in headless Chromium
// through `pinebox --serve`: a line typed (`y`, or `x = 42`) that brings no
// list of suggestions, Escape 0, 5 or 15 ms after its last key, then Tab,
// ten times each, the processor at full speed and slowed 4x. No list is
// shown or asked for, so the Escape gives Tab back, the hint says so, and
// Tab goes on to the control after the editor, never into the code. The
// editors run in shares, one file run each (ESCAPE_SHARE "k/n" runs every
// n-th editor from the k-th on), so that no run is long.
import assert from "node:assert/strict";
import { after, before, finish, test } from "./harness.mjs";
import { CODE, editorPaths, openHome } from "./editor_paths.mjs";

let host;
let browser;
let page;
let cdp;
const errors = [];
const MOVES = "Tab goes to the next field. Once you type in the code, Tab indents.";

const { EDITORS } = editorPaths(() => ({ page, host }));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const slow = (rate) => cdp.send("Emulation.setCPUThrottlingRate", { rate });

// Each editor with the control Tab leads to from it.
const NEXT = {
  "the new form": "Copy code",
  "the edit form": "Copy code",
  "the snippet page's editor, in its own edit": "Save code",
  "the developer playground": "Copy code",
};
const [share, shares] = (process.env.ESCAPE_SHARE ?? "1/1").split("/").map(Number);
if (!(Number.isInteger(share) && Number.isInteger(shares) && share >= 1 && share <= shares))
  throw new Error(`ESCAPE_SHARE is "${process.env.ESCAPE_SHARE}", not k/n with 1 <= k <= n`);
const MINE = Object.keys(NEXT).filter((_, i) => i % shares === share - 1);

before(async () => {
  ({ host, browser, page } = await openHome(errors, { width: 1280, height: 900 }));
  cdp = await page.context().newCDPSession(page);
});

after(async () => {
  await cdp?.detach().catch(() => {});
  await finish(browser, host);
});

// Read by the page as the Tab comes: the hint then, and whether the Tab came
// from the code.
const WATCH_TAB = () => {
  const seen = (window.__tab = { hint: null, fromCode: null });
  const tab = (e) => {
    if (e.key !== "Tab" || seen.hint !== null) return;
    seen.hint = document.querySelector("p[aria-live]")?.textContent ?? "";
    seen.fromCode = e.target.matches?.("#root .monaco-editor textarea.inputarea") ?? false;
    window.removeEventListener("keydown", tab, true);
  };
  window.addEventListener("keydown", tab, true);
};
const AFTER_TAB = () => {
  const e = document.activeElement;
  return {
    ...window.__tab,
    focus: e?.getAttribute("aria-label") || e?.tagName || null,
    inCode: e?.matches("#root .monaco-editor textarea.inputarea") ?? false,
    list: !!document.querySelector("#root .monaco-editor .suggest-widget.visible"),
  };
};

for (const name of MINE)
  test(`${name}: a line that brings no suggestions, Escape 0, 5 or 15 ms after it, then Tab leaves for ${NEXT[name]}, 10 times each at 1x and 4x`, { timeout: 600000 }, async () => {
    const faults = [];
    let tries = 0;
    for (const rate of [1, 4]) {
      await slow(1);
      await EDITORS[name]();
      const code = page.locator(CODE);
      const next = page.locator(`#root [aria-label="${NEXT[name]}"]`).first();
      await code.focus();
      for (const text of ["y", "x = 42"])
        for (const gap of [0, 5, 15])
          for (let trial = 0; trial < 10; trial++) {
            const label = `${rate}x, "${text}", Escape at ${gap} ms, try ${trial}`;
            // A new line at the code's end, typed at the pace of the run.
            await page.keyboard.press("Control+End");
            await page.evaluate(WATCH_TAB);
            await slow(rate);
            await page.keyboard.press("Enter");
            await page.keyboard.type(text);
            if (gap > 0) await sleep(gap);
            await page.keyboard.press("Escape");
            await page.keyboard.press("Tab");
            const seen = await page.evaluate(AFTER_TAB);
            await slow(1);
            tries++;
            if (!seen.fromCode) faults.push(`${label}: the Tab came from ${seen.focus}, not the code`);
            if (seen.hint !== MOVES) faults.push(`${label}: the hint at the Tab read "${seen.hint}"`);
            if (seen.inCode || seen.focus !== NEXT[name]) faults.push(`${label}: Tab put the focus on ${seen.focus}, not on ${NEXT[name]}`);
            if (seen.list) faults.push(`${label}: a list of suggestions shows`);
            // Out of the code whatever the Tab did, then back in from the
            // control after it.
            for (let i = 0; i < 3 && (await code.evaluate((c) => c === document.activeElement)); i++) {
              await page.keyboard.press("Escape");
              await page.keyboard.press("Tab");
            }
            await next.focus();
            await page.keyboard.press("Shift+Tab");
            await page.waitForFunction((sel) => document.activeElement === document.querySelector(sel), CODE);
          }
    }
    await slow(1);
    console.log(`${tries} tries`);
    assert.deepEqual(faults, []);
  });

test("nothing was uncaught", () => assert.deepEqual(errors, []));
