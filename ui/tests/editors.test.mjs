// Each code editor of the page in headless Chromium through `pinebox --serve`:
// the Escape that closes something of the editor's own keeps Tab in the code,
// a closed find box takes no focus, every editor is named and described by
// its Tab hint, and the line being typed stays clear of whatever sticks or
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

const { frames, hint, shownCode, EDITORS } = editorPaths(() => ({ page, host }), { content: "print(1)" });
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
        await page.keyboard.type(`line_${n} = ${n}`);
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
