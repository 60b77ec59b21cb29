// Putting a snippet into a nested collection without a mouse, in headless
// Chromium through `pinebox --serve`: from the keyboard (the card's drag
// handle, Space, the arrow keys until the collection is announced, Space),
// the page scrolled to a card low in the list or at its top, the processor
// at full speed and slowed 4x; Escape cancels; and by a finger's drag at a
// tablet's width. Each snippet is listed in the collection after a reload.
import assert from "node:assert/strict";
import { after, before, finish, test } from "./harness.mjs";
import { openHome } from "./editor_paths.mjs";

let host;
let browser;
let page;
let cdp;
const errors = [];
const DESKTOP = { width: 1280, height: 900 };
// Parent > Child > Grand, open down to Grand, and a sibling below them all.
const TREE = [
  {
    id: "parent",
    title: "Parent",
    expanded: true,
    children: [{ id: "child", title: "Child", expanded: true, children: [{ id: "grand", title: "Grand", expanded: false, children: [] }] }],
  },
  { id: "sibling", title: "Sibling", expanded: false, children: [] },
];
const TITLES = Array.from({ length: 30 }, (_, i) => `Filed ${String(i).padStart(2, "0")}`);
let keys = {};

const started = (p = page) =>
  p.waitForFunction(() => window.__pinebox?.snippets.getState().languageOptions.length === 26, null, { timeout: 60000 });
const reload = async (p = page) => {
  await p.reload();
  await started(p);
};
// Two frames drawn: the page has taken the key before and shown it.
const frames = (p = page) => p.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
const slow = (rate) => cdp.send("Emulation.setCPUThrottlingRate", { rate });
// The snippets filed in collection `id`, once the page has read the
// settings (after a reload its tree holds the collection only then); null
// when it never does.
const stored = (p, id) =>
  p
    .waitForFunction(
      (id) => {
        const find = (items) => items.flatMap((f) => (f.id === id ? [f] : find(f.children ?? [])));
        return find(window.__pinebox.settings.getState().folders)[0]?.children?.map((c) => c.id) ?? null;
      },
      id,
      { timeout: 30000 },
    )
    .then((h) => h.jsonValue(), () => null);
const live = (p = page) => p.evaluate(() => [...document.querySelectorAll('[id^="DndLiveRegion"]')].map((e) => e.textContent).join(" "));
// The collection row the drag is over, as the page highlights it.
const highlighted = (p = page) => p.evaluate(() => [...document.querySelectorAll("[data-collection].bg-muted")].map((e) => e.dataset.collection));
// Every settings save asked for has been answered once a page timer set
// after the debounce has fired and a command sent then has come back.
const saved = (p) =>
  p.evaluate(() =>
    new Promise((resolve) => setTimeout(resolve, 600)).then(() => window.__pinebox.invoke("get_os")),
  );

before(async () => {
  ({ host, browser, page } = await openHome(errors, DESKTOP));
  cdp = await page.context().newCDPSession(page);
  for (const title of TITLES)
    keys[title] = await page.evaluate(
      (snippet) => window.__pinebox.invoke("create_snippet", { snippet }).then((s) => s.id.id.String),
      { title, content: "x = 1\ny = 2", language: { name: "Python", lang_id: "python" }, tags: [] },
    );
  await page.evaluate((tree) => window.__pinebox.settings.getState().setFolders(tree), TREE);
  await saved(page);
  await reload();
});

after(async () => {
  await cdp?.detach().catch(() => {});
  await finish(browser, host);
});

// The handle focused, Space, then the arrows as a user who listens: Left
// toward the sidebar, then Up or Down until the collection `to` is the one
// announced (at most 30 keys); the keys pressed and where they got.
async function carry(key, to, end) {
  const handle = page.locator(`[data-snippet="${key}"]`).getByLabel("Drag snippet");
  await handle.focus();
  await page.keyboard.press("Space");
  await page.locator(".z-\\[9999\\]").waitFor({ timeout: 30000 });
  await page.keyboard.press("ArrowLeft");
  await frames();
  const order = await page.evaluate(() => [...document.querySelectorAll("[data-collection]")].map((e) => e.dataset.collection));
  let presses = 1;
  for (; presses < 30; presses++) {
    const [over] = await highlighted();
    if (over === to) break;
    const below = over === undefined || order.indexOf(over) > order.indexOf(to);
    await page.keyboard.press(below ? "ArrowUp" : "ArrowDown");
    await frames();
  }
  const heard = await live();
  await page.keyboard.press(end);
  await page.locator(".z-\\[9999\\]").waitFor({ state: "detached", timeout: 30000 });
  return { presses, heard, over: await highlighted(), focus: await page.evaluate(() => document.activeElement?.getAttribute("aria-label")) };
}

test("from the keyboard, at 1x and 4x, a card low in the scrolled list and one at its top go into Grand, each announced over it; Escape cancels; after a reload Grand lists them", { timeout: 600000 }, async () => {
  const faults = [];
  const filed = [];
  let n = 0;
  for (const rate of [1, 4])
    for (const [where, scroll] of [
      ["low in the scrolled list", true],
      ["at the list's top", false],
    ]) {
      const title = TITLES[scroll ? n++ : TITLES.length - 1 - n++];
      const key = keys[title];
      const label = `${rate}x, ${where}, "${title}"`;
      await reload();
      const card = page.locator(`[data-snippet="${key}"]`);
      // Scrolled to the foot again until the card is drawn: on a loaded
      // machine the list may come in, or its rows be measured taller than
      // guessed, after the first scroll.
      if (scroll)
        await page.waitForFunction(
          (key) => {
            window.scrollTo(0, document.scrollingElement.scrollHeight);
            return document.querySelector(`[data-snippet="${key}"]`) !== null;
          },
          key,
          { timeout: 30000, polling: 100 },
        );
      await card.waitFor();
      await slow(rate);
      try {
        // Escape first: nothing is put anywhere.
        const cancelled = await carry(key, "grand", "Escape");
        if ((await stored(page, "grand")).includes(key)) faults.push(`${label}: the Escape put the snippet into Grand`);
        if (!(await live()).includes(`Moving snippet "${title}" was cancelled.`)) faults.push(`${label}: the cancel said ${JSON.stringify(await live())}`);
        if (cancelled.focus !== "Drag snippet") faults.push(`${label}: after the Escape the focus is on ${cancelled.focus}`);
        const done = await carry(key, "grand", "Space");
        if (!done.heard.includes(`Snippet "${title}" is over collection "Grand".`))
          faults.push(`${label}: after ${done.presses} keys the page said ${JSON.stringify(done.heard)}`);
        await page.waitForFunction((key) => {
          const find = (items) => items.flatMap((f) => (f.id === "grand" ? [f] : find(f.children ?? [])));
          return find(window.__pinebox.settings.getState().folders)[0]?.children.some((c) => c.id === key);
        }, key, { timeout: 10000 }).catch(() => faults.push(`${label}: not in Grand after the Space (${done.presses} keys; the page said ${JSON.stringify(done.heard)})`));
        if (!(await live()).includes(`Snippet "${title}" was dropped on collection "Grand".`)) faults.push(`${label}: the drop said ${JSON.stringify(await live())}`);
        if (done.focus !== "Drag snippet") faults.push(`${label}: after the drop the focus is on ${done.focus}`);
      } finally {
        await slow(1);
      }
      filed.push(key);
      await saved(page);
    }
  // Kept over a reload, and listed on Grand's page, reached by its title.
  await reload();
  const inGrand = await stored(page, "grand");
  for (const key of filed) if (!inGrand.includes(key)) faults.push(`after a reload Grand holds ${JSON.stringify(inGrand)}, not ${key}`);
  if (inGrand.length !== filed.length) faults.push(`after a reload Grand holds ${inGrand.length} entries, not ${filed.length}`);
  for (const id of ["parent", "child", "sibling"]) if ((await stored(page, id)).some((k) => filed.includes(k))) faults.push(`${id} holds a snippet meant for Grand`);
  await page.locator('[data-collection="grand"]').getByRole("button", { name: "Grand", exact: true }).click();
  await page.getByText("Grand", { exact: true }).first().waitFor();
  await page.waitForFunction((n) => document.querySelectorAll("[data-snippet]").length === n, filed.length, { timeout: 10000 }).catch(() => {});
  const shown = await page.evaluate(() => [...document.querySelectorAll("[data-snippet]")].map((c) => c.dataset.snippet).sort());
  if (JSON.stringify(shown) !== JSON.stringify([...filed].sort())) faults.push(`Grand's page shows ${JSON.stringify(shown)}, not ${JSON.stringify(filed)}`);
  assert.deepEqual(faults, []);
});

for (const [width, n] of [
  [900, 27],
  [375, 26],
])
test(`by a finger's drag at ${width} px, a card goes into Grand, which lists it after a reload`, async () => {
  const context = await browser.newContext({ viewport: { width, height: 900 }, hasTouch: true });
  try {
    const touch = await context.newPage();
    touch.on("pageerror", (e) => errors.push(String(e)));
    await touch.goto(host.url);
    await started(touch);
    const title = TITLES[n];
    const key = keys[title];
    const card = touch.locator(`[data-snippet="${key}"]`);
    await touch.evaluate(() => window.scrollTo(0, 0));
    await card.scrollIntoViewIfNeeded();
    const handle = await card.getByLabel("Drag snippet").boundingBox();
    const finger = await context.newCDPSession(touch);
    const at = (type, x, y) => finger.send("Input.dispatchTouchEvent", { type, touchPoints: type === "touchEnd" ? [] : [{ x, y }] });
    const from = { x: handle.x + handle.width / 2, y: handle.y + handle.height / 2 };
    // On a phone the collections come out once the card is lifted.
    await at("touchStart", from.x, from.y);
    await at("touchMove", from.x + 2, from.y + 2);
    const grand = touch.locator('[data-collection="grand"]');
    const shown = await grand.waitFor({ timeout: 10000 }).then(() => true, () => false);
    const row = shown ? await grand.boundingBox() : null;
    if (!row) {
      await at("touchEnd");
      await finger.detach();
      assert.fail("the collections never came out for the finger's drag");
    }
    const to = { x: row.x + 24, y: row.y + row.height / 2 };
    for (let i = 1; i <= 20; i++) await at("touchMove", from.x + ((to.x - from.x) * i) / 20, from.y + ((to.y - from.y) * i) / 20);
    // Released once the page shows the card over Grand.
    const over = await touch
      .waitForFunction(() => document.querySelector('[data-collection="grand"].bg-muted') !== null, null, { timeout: 10000 })
      .then(() => true, () => false);
    await at("touchEnd");
    await finger.detach();
    assert.ok(over, `the finger's drag never came over Grand (over ${JSON.stringify(await highlighted(touch))})`);
    await touch.waitForFunction((key) => {
      const find = (items) => items.flatMap((f) => (f.id === "grand" ? [f] : find(f.children ?? [])));
      return find(window.__pinebox.settings.getState().folders)[0]?.children.some((c) => c.id === key);
    }, key, { timeout: 10000 });
    await saved(touch);
    await reload(touch);
    assert.ok((await stored(touch, "grand")).includes(key), JSON.stringify(await stored(touch, "grand")));
  } finally {
    await context.close();
  }
});

// Under 768 px the collections are in the sidebar's sheet, closed while the
// cards can be reached: a card carried brings them out beside the page.
test("from the keyboard at 375 and 700 px, a card goes into Grand, announced over it as at 900 px; Escape cancels; after a reload Grand lists it", async () => {
  const faults = [];
  const filed = [];
  try {
    for (const [width, title] of [
      [375, TITLES[20]],
      [700, TITLES[21]],
    ]) {
      const key = keys[title];
      const label = `${width} px, "${title}"`;
      await page.setViewportSize({ width, height: 800 });
      await reload();
      await page.locator(`[data-snippet="${key}"]`).waitFor();
      const cancelled = await carry(key, "grand", "Escape");
      if (!(await live()).includes(`Moving snippet "${title}" was cancelled.`)) faults.push(`${label}: the cancel said ${JSON.stringify(await live())}`);
      if (cancelled.focus !== "Drag snippet") faults.push(`${label}: after the Escape the focus is on ${cancelled.focus}`);
      const done = await carry(key, "grand", "Space");
      if (!done.heard.includes(`Snippet "${title}" is over collection "Grand".`))
        faults.push(`${label}: after ${done.presses} keys the page said ${JSON.stringify(done.heard)}`);
      if (!(await live()).includes(`Snippet "${title}" was dropped on collection "Grand".`)) faults.push(`${label}: the drop said ${JSON.stringify(await live())}`);
      if (done.focus !== "Drag snippet") faults.push(`${label}: after the drop the focus is on ${done.focus}`);
      if (await page.locator('[data-sidebar="sidebar"]').count()) faults.push(`${label}: the collections stay out after the drop`);
      filed.push(key);
      await saved(page);
    }
    await reload();
    const inGrand = await stored(page, "grand");
    for (const key of filed) if (!inGrand.includes(key)) faults.push(`after a reload Grand holds ${JSON.stringify(inGrand)}, not ${key}`);
  } finally {
    await page.setViewportSize(DESKTOP);
  }
  assert.deepEqual(faults, []);
});

test("nothing was uncaught", () => assert.deepEqual(errors, []));
