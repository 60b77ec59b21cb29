// The snippet form while the focus moves under the user, in headless
// Chromium through `pinebox --serve` on a fresh HOME. One click on the
// submit button, made with the focus in the code editor, creates the
// snippet at a phone's, a tablet's and a desktop's width: the editor's hint
// beside the button goes as the press takes the focus, and the button stays
// under the pointer. With the processor slowed down, the tag picker opened
// at once after a language is picked by mouse keeps its panel and the focus,
// and takes every tag typed.
import assert from "node:assert/strict";
import { after, before, finish, focusedName, pickOption, startBrowser, startHost, test } from "./harness.mjs";

let host;
let browser;
let page;
const errors = [];

const started = () =>
  page.waitForFunction(() => window.__pinebox?.snippets.getState().languageOptions.length === 26, null, { timeout: 60000 });
const reload = async () => {
  await page.reload();
  await started();
};
// The create page from Home, once its editor is in.
const openForm = async () => {
  await page.getByRole("button", { name: "New snippet", exact: true }).click();
  await page.locator("#root .monaco-editor textarea").waitFor({ timeout: 60000 });
};
const box = (locator) => locator.evaluate((e) => e.getBoundingClientRect().toJSON());

before(async () => {
  host = await startHost();
  browser = await startBrowser();
  page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(host.url);
  await started();
});

after(() => finish(browser, host));

test("one click on Create, with the focus in the code editor, creates the snippet; the button does not move as the editor loses the focus", async () => {
  for (const [width, height] of [
    [375, 812],
    [700, 900],
    [1280, 900],
  ]) {
    const label = `${width} px`;
    const title = `One click at ${width} px`;
    await page.setViewportSize({ width, height });
    await reload();
    await openForm();
    await page.getByLabel("Title").fill(title);
    await page.getByText("Select Language").click();
    await pickOption(page, "Python");
    await page.getByRole("listbox").waitFor({ state: "detached" });
    await page.locator("#root .monaco-editor .view-lines").click();
    await page.keyboard.press("Control+A");
    await page.keyboard.type("print(1)");
    const hint = page.locator("form p[aria-live]");
    assert.match(await hint.textContent(), /^Tab indents/, label);

    const submit = page.getByRole("button", { name: "Create new Snippet" });
    await submit.scrollIntoViewIfNeeded();
    const pressed = await box(submit);
    const created = page.waitForRequest((r) => r.url().endsWith("/ipc/create_snippet"), { timeout: 30000 });
    created.catch(() => {});
    await page.mouse.move(pressed.x + pressed.width / 2, pressed.y + pressed.height / 2);
    await page.mouse.down();
    // The press has taken the focus from the editor once its hint is gone.
    await page.waitForFunction(() => document.querySelector("form p[aria-live]").textContent === "");
    assert.deepEqual(await box(submit), pressed, `${label}: the button moved as the editor lost the focus`);
    await page.mouse.up();
    await created.catch(() => assert.fail(`${label}: one click on Create sent nothing within 30 s`));
    await page.getByRole("heading", { name: title, exact: true }).waitFor();

    const stored = (await page.evaluate(() => window.__pinebox.invoke("get_all_snippets"))).filter((s) => s.title === title);
    assert.deepEqual(
      stored.map((s) => [s.content, s.language.lang_id]),
      [["print(1)", "python"]],
      label,
    );
  }
  await page.setViewportSize({ width: 1280, height: 900 });
});

// The tag picker's trigger, once the language select's list has left the
// page and the page takes the pointer again: the first moment a user's
// click can open the picker. Locator clicks check the target over a few
// frames first, by when the list's late return of the focus has mostly run.
const PICKER_CLICKABLE = () =>
  new Promise((resolve) => {
    const trigger = document.querySelector('form button[aria-haspopup="dialog"]');
    const clickable = () => document.querySelector('[role="listbox"]') === null && getComputedStyle(document.body).pointerEvents !== "none";
    const done = () => {
      const r = trigger.getBoundingClientRect();
      resolve({ x: r.x + r.width / 2, y: r.y + r.height / 2 });
    };
    if (clickable()) return done();
    const watch = new MutationObserver(() => {
      if (!clickable()) return;
      watch.disconnect();
      done();
    });
    watch.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["style"] });
  });

// The tag picker after the typing: its panel open with the focus in its
// field, and the tags it holds. Read once the page's timers due by now have
// run, so that a focus given back late has been given.
const PICKER_STATE = () =>
  new Promise((resolve) =>
    setTimeout(() => {
      const panel = document.querySelector('[data-radix-popper-content-wrapper] [role="dialog"]');
      resolve({
        open: panel?.dataset.state === "open" && panel.contains(document.activeElement),
        tags: [...document.querySelectorAll('form button[aria-haspopup="dialog"] [aria-label^="Remove "]')].map((i) =>
          i.ariaLabel.slice("Remove ".length),
        ),
      });
    }, 0),
  );

test("the tag picker opened as the language select closes, the processor slowed 4x: 30 times it stays open and takes every tag typed", { timeout: 540000 }, async () => {
  const cdp = await page.context().newCDPSession(page);
  const slow = (rate) => cdp.send("Emulation.setCPUThrottlingRate", { rate });
  const failed = [];
  try {
    await reload();
    for (let trial = 0; trial < 30; trial++) {
      // A fresh form each time, reached at full speed: only the form is slow.
      // The page is loaded once; the way back Home drops the form before.
      await slow(1);
      if (trial > 0) {
        await page.keyboard.press("Escape");
        await page.getByRole("button", { name: "Back" }).click();
        await page.getByRole("button", { name: "New snippet", exact: true }).waitFor();
      }
      await openForm();
      await slow(4);
      await page.getByText("Select Language").click();
      await pickOption(page, "Python");
      const at = await page.evaluate(PICKER_CLICKABLE);
      await page.mouse.click(at.x, at.y);
      const tags = [`red${trial}`, `blue${trial}`];
      for (const t of tags) {
        await page.keyboard.type(t);
        await page.keyboard.press("Enter");
      }
      const picker = await page.evaluate(PICKER_STATE);
      if (!picker.open || picker.tags.join() !== tags.join()) failed.push({ trial, ...picker, focus: await focusedName(page) });
    }
  } finally {
    await slow(1);
    await cdp.detach();
  }
  assert.deepEqual(failed.slice(0, 3), [], `${failed.length} of 30 trials lost the picker or a tag; the first three above`);
});

test("nothing was uncaught", () => {
  assert.deepEqual(errors, []);
});
