// What a new user meets walking the page in headless Chromium through
// `pinebox --serve`: the find box takes the word typed after Ctrl+F or
// Ctrl+H; the sidebar collapsed under a resting pointer or a focus shows one
// tooltip at most, for the entry under the pointer now or with the focus;
// the editors' Tab hint covers no control at any width; every
// page at a sheet's width leads on by touch; taking the focus into the code
// costs no more with a large sidebar; a grammar that cannot load is said
// once, and the code stays plain text; Copy code in a form only copies.
import assert from "node:assert/strict";
import { after, before, collapseSidebar, finish, pickOption, test } from "./harness.mjs";
import { CODE, editorPaths, openHome } from "./editor_paths.mjs";

let host;
let browser;
let page;
const errors = [];
const DESKTOP = { width: 1280, height: 900 };

const { started, home, frames, hint, shownCode, EDITORS } = editorPaths(() => ({ page, host }));

before(async () => {
  ({ host, browser, page } = await openHome(errors, DESKTOP));
});

after(() => finish(browser, host));

test("Ctrl+F and Ctrl+H put the focus in the find field: the word typed at once or after 300 ms goes there, not into the code; Escape gives the code back in its Tab mode", async () => {
  await page.setViewportSize(DESKTOP);
  const faults = [];
  for (const keys of ["Control+f", "Control+h"])
    for (const pause of [0, 300]) {
      const how = `${keys}, ${pause} ms`;
      await EDITORS["the edit form"]();
      // Past the end of the first line.
      const box = await page.locator("#root form .monaco-editor .view-lines").boundingBox();
      await page.mouse.click(box.x + 120, box.y + 8);
      await page.keyboard.press("End");
      const mode = await hint();
      await page.keyboard.press(keys);
      if (pause) await page.waitForTimeout(pause);
      await page.keyboard.type("seed");
      await frames();
      const code = await shownCode();
      if (code.trim() !== "x = 1") faults.push(`${how}: the code reads ${JSON.stringify(code)}`);
      const field = await page.evaluate(() => {
        const e = document.activeElement;
        return { inFind: !!e?.closest(".find-widget"), value: e && "value" in e ? e.value : null };
      });
      if (!field.inFind || field.value !== "seed") faults.push(`${how}: the focus is ${JSON.stringify(field)}, not the find field holding "seed"`);
      await page.keyboard.press("Escape");
      await page.waitForFunction(() => !document.querySelector("#root .monaco-editor .find-widget.visible"));
      await frames();
      const back = await page.evaluate((sel) => document.activeElement === document.querySelector(sel), CODE);
      if (!back) faults.push(`${how}: Escape left the focus outside the code`);
      if ((await hint()) !== mode) faults.push(`${how}: the Tab hint reads "${await hint()}", not "${mode}"`);
    }
  assert.deepEqual(faults, []);
});

// The tooltips shown by the collapsed sidebar, and the entry the pointer is
// over now and the one with the focus.
const TIPS = (pointer) => {
  const tips = [...document.querySelectorAll('[data-radix-popper-content-wrapper] > [data-state$="open"]')].map((t) =>
    (t.querySelector('[role="tooltip"]') ?? t).textContent.trim(),
  );
  const under = document.elementFromPoint(pointer.x, pointer.y)?.closest('[data-sidebar="menu-button"]');
  return { tips, under: under ? under.textContent.trim() : null, focused: document.activeElement?.closest('[data-sidebar="menu-button"]')?.textContent.trim() ?? null };
};

test("collapsed by Ctrl+B at 1,280 and 900 px, the sidebar shows one tooltip at most, for the entry under the pointer now or with the keyboard's focus", async () => {
  const faults = [];
  for (const width of [1280, 900])
    for (const [how, place, wants] of [
      [
        "the pointer on Home's icon, the focus on Settings by Tab",
        async () => {
          const icon = await page.getByRole("link", { name: "Home" }).locator("svg").boundingBox();
          await page.getByRole("link", { name: "Home" }).focus();
          await page.keyboard.press("Tab");
          return { x: icon.x + icon.width / 2, y: icon.y + icon.height / 2 };
        },
        // Whatever entry lies under the pointer now, else the focused one.
        (seen) => [seen.under ?? seen.focused],
      ],
      [
        "the pointer on Settings' label",
        async () => {
          const label = await page.getByRole("link", { name: "Settings" }).getByText("Settings").boundingBox();
          return { x: label.x + label.width / 2, y: label.y + label.height / 2 };
        },
        (seen) => (seen.under ? [seen.under] : []),
      ],
      [
        "the focus on Home by Tab",
        async () => {
          await page.getByRole("link", { name: "Home" }).focus();
          await page.keyboard.press("Shift+Tab");
          await page.keyboard.press("Tab");
          return { x: width - 10, y: 880 };
        },
        () => ["Home"],
      ],
    ]) {
      await page.setViewportSize({ width, height: 900 });
      await home();
      const at = await place();
      await page.mouse.move(at.x, at.y);
      await frames();
      await collapseSidebar(page);
      const want = JSON.stringify(wants(await page.evaluate(TIPS, at)).filter((t) => t !== null));
      // Shown once the collapse has been laid out: read frame by frame, at
      // most 3 s, until it is the one wanted.
      let seen = await page.evaluate(TIPS, at);
      for (const until = Date.now() + 3000; JSON.stringify(seen.tips) !== want && Date.now() < until; ) {
        await frames(1);
        seen = await page.evaluate(TIPS, at);
      }
      if (JSON.stringify(seen.tips) !== want)
        faults.push(`${width} px, ${how}: the tooltips shown are ${JSON.stringify(seen.tips)}, not ${want} (under the pointer ${seen.under})`);
      await page.keyboard.press("Control+b");
      await page.locator('div.peer[data-state="expanded"]').waitFor();
    }
  assert.deepEqual(faults, []);
});

// The editor's Tab hint against every control in sight, the page scrolled
// in steps from its top to its foot with the code focused.
const HINT_FAULTS = (code) => {
  const field = document.querySelector(code);
  const hintBox = document.getElementById(field.getAttribute("aria-describedby") ?? "");
  if (!hintBox || !hintBox.textContent) return ["no hint shown"];
  let scroller = field.parentElement;
  while (scroller && !(scroller.scrollHeight > scroller.clientHeight && /auto|scroll/.test(getComputedStyle(scroller).overflowY))) scroller = scroller.parentElement;
  scroller ??= document.scrollingElement;
  const controls = [...document.querySelectorAll("a[href], button, input, select, textarea, [tabindex]")].filter(
    (e) => !e.closest(".monaco-editor") && e.tabIndex >= 0,
  );
  const faults = new Set();
  const end = scroller.scrollHeight - scroller.clientHeight;
  for (let y = 0; ; y = Math.min(end, y + 24)) {
    scroller.scrollTop = y;
    const h = hintBox.getBoundingClientRect();
    for (const e of controls) {
      const r = e.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) continue;
      if (h.left < r.right && h.right > r.left && h.top < r.bottom && h.bottom > r.top)
        faults.add(`over ${e.getAttribute("aria-label") || e.textContent.trim().slice(0, 20) || e.tagName}`);
    }
    if (y >= end) break;
  }
  return [...faults];
};

test("the Tab hint stands over no control at 375, 700 and 1,280 px in each editor, wherever the page is scrolled", async () => {
  const faults = [];
  for (const width of [375, 700, 1280])
    for (const [name, show] of Object.entries(EDITORS)) {
      await page.setViewportSize({ width, height: width === 375 ? 812 : 900 });
      await show();
      await page.locator(CODE).focus();
      await frames();
      for (const f of await page.evaluate(HINT_FAULTS, CODE)) faults.push(`${width} px, ${name}: ${f}`);
    }
  await page.setViewportSize(DESKTOP);
  assert.deepEqual(faults, []);
});

test("at 375 and 700 px by touch, Settings and the playground lead back Home through their Toggle Sidebar", async () => {
  const faults = [];
  for (const width of [375, 700]) {
    const context = await browser.newContext({ viewport: { width, height: 800 }, hasTouch: true });
    const touch = await context.newPage();
    touch.on("pageerror", (e) => errors.push(String(e)));
    await touch.goto(host.url);
    await started(touch);
    const sheet = touch.locator('[data-mobile="true"]');
    for (const [link, heading] of [["Settings", "Settings"], ["Developer Playground", "Test"]]) {
      await touch.getByRole("button", { name: "Toggle Sidebar" }).first().tap();
      await sheet.getByRole("link", { name: link }).tap();
      await touch.getByRole("heading", { name: heading, exact: true }).waitFor();
      await sheet.waitFor({ state: "detached" });
      const toggle = touch.locator("#root main, #root [data-page]").getByRole("button", { name: "Toggle Sidebar" });
      if ((await toggle.count()) === 0) {
        faults.push(`${width} px, ${link}: no Toggle Sidebar on the page`);
        await home(touch);
        continue;
      }
      await toggle.first().tap();
      await sheet.getByRole("link", { name: "Home" }).tap();
      const back = await touch
        .getByRole("button", { name: "New snippet", exact: true })
        .waitFor({ timeout: 10000 })
        .then(() => true, () => false);
      if (!back) faults.push(`${width} px, ${link}: Home not reached`);
    }
    await context.close();
  }
  assert.deepEqual(faults, []);
});

// What a Tab out of the code or a Shift+Tab back in costs over 20 rounds,
// with `count` expanded collections of 5 entries each in the sidebar: the
// computed styles read, and the time to the frame after each key (the
// longest and the median, shown only: on a busy machine they say little).
async function focusCost(count) {
  const tree = Array.from({ length: count }, (_, i) => ({
    id: `c${i}`,
    title: `Collection ${i}`,
    expanded: true,
    children: Array.from({ length: 5 }, (_, j) => ({ id: `e${i}-${j}`, title: `Entry ${i}.${j}`, parent_id: `c${i}` })),
  }));
  await EDITORS["the new form"]();
  await page.evaluate((tree) => window.__pinebox.settings.getState().setFolders(tree), tree);
  await frames();
  await page.evaluate(() => {
    window.__keyCosts = [];
    window.__styleReads = 0;
    if (!window.__countedStyles) {
      window.__countedStyles = true;
      const read = window.getComputedStyle.bind(window);
      window.getComputedStyle = (...args) => {
        window.__styleReads++;
        return read(...args);
      };
    }
    window.addEventListener(
      "keydown",
      (e) => {
        if (e.key !== "Tab") return;
        const t0 = performance.now();
        requestAnimationFrame(() => setTimeout(() => window.__keyCosts.push(performance.now() - t0), 0));
      },
      { capture: true },
    );
  });
  await page.locator(CODE).focus();
  await frames();
  const elements = await page.evaluate(() => document.querySelectorAll("*").length);
  for (let i = 0; i < 20; i++) {
    await page.keyboard.press("Tab");
    await frames(2);
    await page.keyboard.press("Shift+Tab");
    await frames(2);
  }
  const inCode = await page.evaluate((sel) => document.activeElement === document.querySelector(sel), CODE);
  const costs = await page.evaluate(() => window.__keyCosts);
  const reads = await page.evaluate(() => window.__styleReads);
  const sorted = [...costs].sort((a, b) => a - b);
  return { elements, inCode, reads, keys: costs.length, worst: sorted.at(-1), median: sorted[sorted.length >> 1] };
}

test("taking the focus into the code costs about the same with 200 expanded collections as with 3", async () => {
  await page.setViewportSize(DESKTOP);
  const small = await focusCost(3);
  const large = await focusCost(200);
  await page.evaluate(() => window.__pinebox.settings.getState().setFolders([]));
  const seen = JSON.stringify({ small, large });
  console.log(`focus cost: ${seen}`);
  assert.ok(small.inCode && large.inCode, seen);
  assert.equal(small.keys, 40, seen);
  assert.ok(large.elements > 6000, seen);
  // Styles read per key do not grow with the page: the 6,000 more elements
  // would add thousands a key.
  assert.ok(large.reads <= small.reads + 40, seen);
});

test("a grammar that cannot load is said once in a toast; the editor keeps plain text and takes what is typed", async () => {
  await page.setViewportSize(DESKTOP);
  const before = errors.length;
  await EDITORS["the new form"]();
  // Every script fetched from here on fails, as with the program's server gone.
  const failed = [];
  await page.route("**/*.js", (route) => {
    failed.push(route.request().url());
    return route.abort();
  });
  await page.getByRole("combobox").first().click();
  await pickOption(page, "Rust");
  await page.locator('[data-sonner-toast][data-type="error"]').first().waitFor({ timeout: 10000 });
  await page.waitForTimeout(500);
  const toasts = await page.locator('[data-sonner-toast][data-type="error"]').count();
  await page.locator(CODE).focus();
  await page.keyboard.press("Control+End");
  await page.keyboard.type("fn main");
  await frames();
  const code = await shownCode();
  await page.unroute("**/*.js");
  assert.ok(failed.length > 0, "nothing was fetched");
  assert.equal(toasts, 1);
  assert.match(code, /fn main/);
  assert.deepEqual(errors.slice(before), []);
});

// The snippet forms, each with what fills it and its own submit button.
const FORMS = {
  "the edit form": { open: () => EDITORS["the edit form"](), fill: async () => {}, submit: "Update Snippet" },
  "the new form": {
    open: () => EDITORS["the new form"](),
    fill: async (title) => {
      await page.getByLabel("Title").fill(title);
      await page.getByText("Select Language").click();
      await pickOption(page, "Python");
      await page.getByRole("listbox").waitFor({ state: "detached" });
    },
    submit: "Create new Snippet",
  },
};
const PRESSES = {
  "a click": (button) => button.click(),
  Enter: async (button) => {
    await button.focus();
    await page.keyboard.press("Enter");
  },
  Space: async (button) => {
    await button.focus();
    await page.keyboard.press("Space");
  },
};

test("Copy code in the edit and new forms, by click, Enter or Space, copies the code and leaves the form and the store as they were; only the form's own button submits it", async () => {
  await page.setViewportSize(DESKTOP);
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: host.origin });
  const sent = [];
  const watch = (r) => /\/ipc\/(create|update)_snippet$/.test(r.url()) && sent.push(r.url().split("/").pop());
  page.on("request", watch);
  const faults = [];
  let n = 0;
  try {
    for (const [name, form] of Object.entries(FORMS)) {
      // Each press in the same form, while it stays; opened again where a
      // press took it away.
      let title = null;
      for (const [how, press] of Object.entries(PRESSES)) {
        const label = `${name}, ${how}`;
        const code = `y = ${++n}`;
        if (title === null) {
          await form.open();
          await form.fill(`Copied ${n}`);
          title = await page.getByLabel("Title").inputValue();
          const submits = await page.evaluate(() =>
            [...document.querySelectorAll("form button")].filter((b) => b.type === "submit").map((b) => b.textContent.trim()),
          );
          if (JSON.stringify(submits) !== JSON.stringify([form.submit])) faults.push(`${label}: the buttons that submit are ${JSON.stringify(submits)}`);
        }
        // A line typed into the code, not saved.
        await page.locator(CODE).focus();
        await page.keyboard.press("Control+A");
        await page.keyboard.type(code);
        await page.evaluate(() => navigator.clipboard.writeText(""));
        const url = page.url();
        const before = await page.evaluate(() => window.__pinebox.invoke("get_all_snippets"));
        sent.length = 0;
        await press(page.locator('form [aria-label="Copy code"]'));
        // The copy done (what a press that submits has sent by then is seen below).
        await page.waitForFunction((code) => navigator.clipboard.readText().then((t) => t === code), code, { timeout: 10000 }).catch(() => {});
        // Asked after the press, the store answers after anything it sent.
        const after = await page.evaluate(() => window.__pinebox.invoke("get_all_snippets"));
        const seen = {
          clipboard: await page.evaluate(() => navigator.clipboard.readText()),
          url: page.url() === url,
          form: await page.locator("form").count(),
          title: (await page.locator("form").count()) ? await page.getByLabel("Title").inputValue() : null,
          code: (await shownCode()).trim(),
          sent: [...sent],
          stored: JSON.stringify(after) === JSON.stringify(before),
        };
        const want = { clipboard: code, url: true, form: 1, title, code, sent: [], stored: true };
        if (JSON.stringify(seen) !== JSON.stringify(want)) {
          faults.push(`${label}: ${JSON.stringify(seen)}, not ${JSON.stringify(want)}`);
          title = null;
        }
      }
    }
  } finally {
    page.off("request", watch);
  }
  assert.deepEqual(faults, []);
});

test("nothing was uncaught", () => assert.deepEqual(errors, []));
