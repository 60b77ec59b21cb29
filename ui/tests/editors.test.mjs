// Each code editor of the page in headless Chromium through `pinebox --serve`:
// the Escape that closes something of the editor's own keeps Tab in the code,
// a closed find box takes no focus, every editor is named and described by
// its Tab hint, the hint stands whole in the window at a phone's width, an
// Escape that meets the suggestions shown closes them and keeps Tab in the
// code, one that comes before they show gives Tab back and none shows
// after it, the list never takes Tab, and the line being typed stays clear of whatever sticks or
// floats over the editor, at a phone's width and a desktop's.
import assert from "node:assert/strict";
import { after, before, finish, test } from "./harness.mjs";
import { CODE, editorPaths, openHome } from "./editor_paths.mjs";

let host;
let browser;
let page;
const errors = [];
const DESKTOP = { width: 1280, height: 900 };
const PHONE = { width: 375, height: 812 };
const INDENTS = "Tab indents. Press Esc, then Tab, to go to the next field.";
const MOVES = "Tab goes to the next field. Once you type in the code, Tab indents.";

const { frames, hint, shownCode, EDITORS } = editorPaths(() => ({ page, host }), { content: "print(1)" });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const focusedIsCode = () => page.evaluate((sel) => document.activeElement === document.querySelector(sel), CODE);

before(async () => {
  ({ host, browser, page } = await openHome(errors, DESKTOP));
});

after(() => finish(browser, host));

test("an Escape that closes the suggestions or the find box keeps Tab in the code; the closed find box takes no Tab", async () => {
  await page.setViewportSize(DESKTOP);
  await EDITORS["the new form"]();
  await page.locator(CODE).focus();
  await page.keyboard.press("Control+End");
  await page.keyboard.type("\ndef seed():\n");
  await page.keyboard.type("se");
  await page.locator("#root .monaco-editor .suggest-widget.visible").waitFor({ timeout: 30000 });
  await page.keyboard.press("Escape");
  await page.locator("#root .monaco-editor .suggest-widget.visible").waitFor({ state: "detached", timeout: 30000 }).catch(() => {});
  assert.equal(await hint(), INDENTS, "after the Escape that closed the suggestions");
  await page.keyboard.press("Tab");
  assert.ok(await focusedIsCode(), "Tab after the Escape that closed the suggestions left the code");
  await page.keyboard.type("x");
  assert.match(await shownCode(), /^se {2,}x$/m, "the Tab indented and the letter went into the code");

  await page.keyboard.press("Control+f");
  await page.locator("#root .monaco-editor .find-widget.visible").waitFor();
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !document.querySelector("#root .monaco-editor .find-widget.visible"));
  assert.ok(await focusedIsCode(), "the find box's Escape left the focus in the code");
  assert.equal(await hint(), INDENTS, "after the Escape that closed the find box");
  await page.keyboard.press("Tab");
  assert.ok(await focusedIsCode(), "Tab after the Escape that closed the find box left the code");
  // Nothing of the editor's own is open now: Escape gives Tab back, and Tab
  // goes to the control after the editor, not into the closed find box.
  await page.keyboard.press("Escape");
  await page.keyboard.press("Tab");
  const at = await page.evaluate(() => ({ label: document.activeElement?.getAttribute("aria-label"), inFind: !!document.activeElement?.closest(".find-widget") }));
  assert.deepEqual(at, { label: "Copy code", inFind: false }, "Tab from the editor once the find box closed");
  const focusable = await page.evaluate(() =>
    [...document.querySelectorAll("#root .find-widget [tabindex], #root .find-widget input, #root .find-widget textarea, #root .find-widget button")].filter((e) => {
      e.focus();
      return document.activeElement === e;
    }).length,
  );
  assert.equal(focusable, 0, "controls of the closed find box take the focus");
});

// Watches one try of Escape then Tab: whether the Escape stopped at the
// editor (it closed a list of the editor's own), whether the list was shown
// as it came, the hint as the Tab came, and every place the focus went
// inside the editor's list.
const WATCH_TRY = () => {
  const seen = (window.__try = { taken: null, shown: null, hint: null, inList: [] });
  const key = (e) => {
    if (e.key === "Tab" && seen.hint === null) seen.hint = document.querySelector("p[aria-live]")?.textContent ?? "";
    if (e.key !== "Escape" || seen.taken !== null) return;
    seen.taken = true;
    seen.shown = !!document.querySelector("#root .monaco-editor .suggest-widget.visible");
    // One that comes through found nothing of the editor's own.
    window.addEventListener("keydown", (b) => b === e && (seen.taken = false), { once: true });
  };
  window.addEventListener("keydown", key, { capture: true });
  const focus = (e) => e.target.closest?.(".suggest-widget") && seen.inList.push(e.target.getAttribute("aria-label") || e.target.tagName);
  document.addEventListener("focusin", focus, true);
  seen.stop = () => {
    window.removeEventListener("keydown", key, { capture: true });
    document.removeEventListener("focusin", focus, true);
  };
};
const TRY_SEEN = () => {
  const { stop, ...seen } = window.__try;
  stop();
  const e = document.activeElement;
  return { ...seen, focus: e?.getAttribute("aria-label") || e?.tagName, inCode: e?.matches("#root .monaco-editor textarea.inputarea") ?? false };
};

test("Escape at once after typing, as the suggestions open, then Tab 0 to 19 ms on, 20 times at full speed and slowed 4x: an Escape that met the list shown closes it and Tab indents, one that came before gives Tab back; Tab does what the hint says, the list never takes the focus, and Tab goes on to Copy code (after one more Escape where the first closed the list)", { timeout: 540000 }, async () => {
  await page.setViewportSize(DESKTOP);
  await EDITORS["the developer playground"]();
  const copy = page.locator('main [aria-label="Copy code"]').first();
  await page.locator(CODE).focus();
  await page.keyboard.press("Control+A");
  await page.keyboard.type("seed = 1");
  const cdp = await page.context().newCDPSession(page);
  const faults = [];
  const met = { shown: 0, "shown, not yet faded in": 0, none: 0 };
  try {
    for (const rate of [1, 4])
      for (let trial = 0; trial < 20; trial++) {
        const label = `${rate}x, try ${trial}`;
        await copy.focus();
        await page.keyboard.press("Shift+Tab");
        await page.keyboard.press("Control+End");
        await page.evaluate(WATCH_TRY);
        await cdp.send("Emulation.setCPUThrottlingRate", { rate });
        // A new line and the start of a word the code holds, whose list
        // opens a few milliseconds on: the Escape at once, before or as the
        // list shows, and the Tab 0 to 19 ms later.
        await page.keyboard.type("\nse");
        await page.keyboard.press("Escape");
        if (trial > 0) await sleep(trial);
        await page.keyboard.press("Tab");
        const first = await page.evaluate(TRY_SEEN);
        met[first.shown ? "shown" : first.taken ? "shown, not yet faded in" : "none"]++;
        // A list shown as the Escape comes is the Escape's to close.
        if (first.shown && !first.taken) faults.push(`${label}: the Escape met the list shown, yet went on to the page`);
        // The Tab does what the hint said as it came.
        if (first.hint !== (first.inCode ? INDENTS : MOVES)) faults.push(`${label}: the hint read "${first.hint}" as the Tab came, and the Tab ${first.inCode ? "stayed in the code" : "left it"}`);
        if (first.taken) {
          // The Escape closed the list: Tab indented, and one more Escape gives it back.
          if (!first.inCode) faults.push(`${label}: the Escape closed the list, yet Tab left the code for ${first.focus}`);
          await page.evaluate(WATCH_TRY);
          await page.keyboard.press("Escape");
          await page.keyboard.press("Tab");
        }
        const last = first.taken ? await page.evaluate(TRY_SEEN) : first;
        await cdp.send("Emulation.setCPUThrottlingRate", { rate: 1 });
        if (last !== first && last.taken) faults.push(`${label}: the second Escape too stopped at the editor`);
        if (last.focus !== "Copy code") faults.push(`${label}: Tab put the focus on ${last.focus}, not on Copy code`);
        for (const s of new Set([first, last])) if (s.inList.length) faults.push(`${label}: the focus went into the list: ${s.inList.join(", ")}`);
        if (await page.locator("#root .monaco-editor .suggest-widget.visible").count()) faults.push(`${label}: the list stays open`);
      }
  } finally {
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: 1 });
    await cdp.detach();
  }
  console.log(`the Escapes met: ${JSON.stringify(met)}`);
  assert.deepEqual(faults, []);
});

test("every editor that takes code is named Code and described by its Tab hint", async () => {
  await page.setViewportSize(DESKTOP);
  const seen = {};
  for (const [name, show] of Object.entries(EDITORS)) {
    await show();
    await page.locator(CODE).focus();
    await frames();
    seen[name] = await page.evaluate((sel) => {
      const field = document.querySelector(sel);
      const described = document.getElementById(field.getAttribute("aria-describedby") ?? "");
      return { name: field.getAttribute("aria-label"), described: described?.textContent ?? null };
    }, CODE);
  }
  const want = { name: "Code", described: "Tab goes to the next field. Once you type in the code, Tab indents." };
  assert.deepEqual(seen, Object.fromEntries(Object.keys(EDITORS).map((n) => [n, want])));
});

// The editor's Tab hint and the caret's line, each with where it stands
// against the window.
const HINT_AND_CARET = (code) => {
  const field = document.querySelector(code);
  const hintBox = document.getElementById(field.getAttribute("aria-describedby") ?? "");
  const cursor = field.closest(".monaco-editor").querySelector(".cursors-layer .cursor");
  const place = (e) => {
    const r = e.getBoundingClientRect();
    return { top: Math.round(r.top), bottom: Math.round(r.bottom), whole: r.top >= 0 && r.bottom <= window.innerHeight };
  };
  return { hint: hintBox?.textContent ? place(hintBox) : null, caret: cursor ? place(cursor) : null };
};

test("entered by Tab and typed in, each editor's Tab hint stands whole inside the window at 375 × 812 and 375 × 667, with the caret's line", async () => {
  const faults = [];
  for (const height of [812, 667])
    for (const [name, show] of Object.entries(EDITORS)) {
      await page.setViewportSize({ width: 375, height });
      await show();
      // From the control before, by Tab.
      await page.locator(CODE).focus();
      await page.keyboard.press("Shift+Tab");
      await page.keyboard.press("Tab");
      for (let line = 0; line <= 4; line++) {
        if (line > 0) {
          await page.keyboard.press("End");
          await page.keyboard.press("Enter");
        }
        await frames();
        const seen = await page.evaluate(HINT_AND_CARET, CODE);
        if (!seen.hint?.whole || !seen.caret?.whole)
          faults.push(`375 × ${height}, ${name}, ${line} lines typed: the hint at ${JSON.stringify(seen.hint)}, the caret at ${JSON.stringify(seen.caret)}`);
      }
    }
  await page.setViewportSize(DESKTOP);
  assert.deepEqual(faults, []);
});

// What sticks or floats over the caret's line, across the editor's width, or
// the line outside the window; read after each line typed.
const CARET_FAULT = () => {
  const cursor = document.querySelector("#root .monaco-editor .cursors-layer .cursor");
  const editor = cursor?.closest(".monaco-editor");
  if (!cursor || !editor) return "no caret";
  const c = cursor.getBoundingClientRect();
  const box = editor.getBoundingClientRect();
  const faults = [];
  if (c.top < 0 || c.bottom > window.innerHeight) faults.push(`the line at ${Math.round(c.top)}-${Math.round(c.bottom)} px is outside the window`);
  for (const e of document.body.querySelectorAll("*")) {
    if (editor.contains(e) || e.contains(editor)) continue;
    const style = getComputedStyle(e);
    if (style.position !== "fixed" && style.position !== "sticky") continue;
    if (style.visibility === "hidden" || style.display === "none") continue;
    const r = e.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) continue;
    if (r.right <= box.left || r.left >= box.right || r.bottom <= c.top || r.top >= c.bottom) continue;
    faults.push(`${e.tagName}.${String(e.className).slice(0, 40)} at ${Math.round(r.top)}-${Math.round(r.bottom)} px over the line at ${Math.round(c.top)}-${Math.round(c.bottom)} px`);
  }
  return faults.join("; ");
};

for (const [width, viewport] of [["375", PHONE], ["1,280", DESKTOP]])
  test(`at ${width} px the line being typed stays clear of every fixed or sticky element, 40 lines in each editor`, async () => {
    const faults = [];
    for (const [name, show] of Object.entries(EDITORS)) {
      await page.setViewportSize(viewport);
      await show();
      await page.locator(CODE).focus();
      await page.keyboard.press("Control+End");
      for (let n = 1; n <= 40; n++) {
        // The line in one input, as typed keys would put it: the caret's
        // moves are what is watched, not each key.
        await page.keyboard.insertText(`line_${n} = ${n}`);
        // A list of suggestions would take the Enter.
        await page.keyboard.press("Escape");
        await page.keyboard.press("Enter");
        await frames();
        const fault = await page.evaluate(CARET_FAULT);
        if (fault) faults.push(`${name}, after line ${n}: ${fault}`);
      }
    }
    assert.deepEqual(faults, []);
  });

test("nothing was uncaught", () => assert.deepEqual(errors, []));
