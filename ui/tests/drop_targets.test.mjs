// Where a carried card lands, in headless Chromium through `pinebox --serve`:
// on the collection row under the pointer or the finger, whatever the card's
// size (a long title takes two or three lines in the carried card) and the
// layout, at a phone's width, a tablet's and a desktop's with four columns;
// and, with the desktop sidebar collapsed to its rail, by the keys, the mouse
// and a finger, the collections standing open while the card is carried.
import assert from "node:assert/strict";
import { closeDragPage, finger, highlighted, openDragPage, overlay, saved, started } from "./drag_page.mjs";
import { after, before, collapseSidebar, nextFrames, settled, startDrag, test } from "./harness.mjs";

let opened;
let page;
let cdp;
const errors = [];
// Deep, open, holds Leaf; Scripts below them.
const TREE = [
  { id: "deep", title: "Deep", expanded: true, children: [{ id: "leaf", title: "Leaf", expanded: false, children: [] }] },
  { id: "scripts", title: "Scripts", expanded: false, children: [] },
];
// Long enough to take two or three lines in a carried card.
const TITLES = Array.from({ length: 8 }, (_, i) => `Notes from the weekly sync with the platform team, part ${i + 1}`);
let keys = {};

const children = (id) =>
  page.evaluate((id) => {
    const find = (items) => items.flatMap((f) => (f.id === id ? [f] : find(f.children ?? [])));
    return find(window.__pinebox.settings.getState().folders)[0]?.children?.map((c) => c.id) ?? [];
  }, id);
const live = () => page.evaluate(() => [...document.querySelectorAll('[id^="DndLiveRegion"]')].map((e) => e.textContent).join(" "));
// The row of collection `id` once it stands in the window with a size.
const rowBox = (id) =>
  page
    .waitForFunction(
      (id) => {
        const r = document.querySelector(`[data-collection="${id}"]`)?.getBoundingClientRect();
        return r && r.width > 0 && r.height > 0 && r.right <= window.innerWidth ? { x: r.x, y: r.y, width: r.width, height: r.height } : null;
      },
      id,
      { timeout: 10000 },
    )
    .then((h) => h.jsonValue(), () => null);

before(async () => {
  opened = await openDragPage(errors, TITLES);
  ({ page, cdp, keys } = opened);
  await page.evaluate((tree) => window.__pinebox.settings.getState().setFolders(tree), TREE);
  await saved(page);
});

after(() => closeDragPage(opened));

// Home at `width`, afresh, with `columns` columns, and the tree as it was
// at the start.
async function layout(width, columns) {
  await page.evaluate((tree) => window.__pinebox.settings.getState().setFolders(tree), TREE);
  await saved(page);
  await page.setViewportSize({ width, height: 800 });
  await page.reload();
  await started(page);
  if (columns !== 2) await page.getByLabel(`Toggle ${columns} columns`).click();
}

// The middle of the card's drag handle, clear of the sticky header and
// standing still for a frame.
async function handleAt(key) {
  await page.locator(`[data-snippet="${key}"]`).scrollIntoViewIfNeeded();
  return page.locator(`[data-snippet="${key}"]`).getByLabel("Drag snippet").evaluate(
    (h) =>
      new Promise((resolve) => {
        const header = document.querySelector("main header")?.getBoundingClientRect().bottom ?? 0;
        const top = h.getBoundingClientRect().top;
        if (top < header + 8) window.scrollBy(0, top - header - 8);
        let was = null;
        const step = () => {
          const r = h.getBoundingClientRect();
          if (was && r.x === was.x && r.y === was.y) return resolve({ x: r.x + r.width / 2, y: r.y + r.height / 2 });
          was = r;
          requestAnimationFrame(step);
        };
        step();
      }),
  );
}

// Carries the card of `key` by `way` ("mouse", "finger" or "keys") onto
// collection `to` and lets go there: by the pointer, resting on the middle
// of its row; by the keys, Left, then Up or Down until the row lights (at
// most 20 keys). Answers the rows lit and what was said as it rested, and
// whether the page kept its place beside the sidebar.
async function carry(way, key, to) {
  const card = page.locator(`[data-snippet="${key}"]`);
  const pageLeft = () => page.evaluate(() => document.querySelector("[data-page]").getBoundingClientRect().left);
  const h = await handleAt(key);
  const from = await pageLeft();
  if (way === "keys") {
    await card.getByLabel("Drag snippet").focus();
    await page.keyboard.press("Space");
    await overlay(page).waitFor({ timeout: 30000 });
    await page.keyboard.press("ArrowLeft");
    await nextFrames(page);
    const order = await page.evaluate(() => [...document.querySelectorAll("[data-collection]")].map((e) => e.dataset.collection));
    for (let presses = 1; presses < 20; presses++) {
      const [over] = await highlighted(page);
      if (over === to) break;
      const below = over === undefined || order.indexOf(over) > order.indexOf(to);
      await page.keyboard.press(below ? "ArrowUp" : "ArrowDown");
      await nextFrames(page);
    }
  } else {
    const at = { x: h.x + 2, y: h.y + 2 };
    if (way === "mouse") await startDrag(page, key);
    else {
      await finger(cdp, "touchStart", h.x, h.y);
      await finger(cdp, "touchMove", at.x, at.y);
      await overlay(page).waitFor({ timeout: 30000 });
    }
    // Aimed at where the row stands once the sidebar has settled.
    await settled(page.locator('[data-sidebar="sidebar"]').first()).catch(() => {});
    const row = await rowBox(to);
    if (row) {
      const target = { x: row.x + row.width / 2, y: row.y + row.height / 2 };
      if (way === "mouse") await page.mouse.move(target.x, target.y, { steps: 20 });
      else
        for (let i = 1; i <= 20; i++)
          await finger(cdp, "touchMove", at.x + ((target.x - at.x) * i) / 20, at.y + ((target.y - at.y) * i) / 20);
      // At rest: the page has taken the last move.
      await page.waitForFunction(() => document.querySelector("[data-collection].bg-muted") !== null, null, { timeout: 10000 }).catch(() => {});
      await nextFrames(page);
    }
  }
  const stayed = (await pageLeft()) === from;
  const rested = { over: await highlighted(page), heard: await live(), stayed, shown: (await rowBox(to)) !== null };
  if (way === "keys") await page.keyboard.press("Space");
  else if (way === "mouse") await page.mouse.up();
  else await finger(cdp, "touchEnd");
  await overlay(page).waitFor({ state: "detached", timeout: 30000 });
  return rested;
}

// Carries the first card onto Leaf; the faults seen, labelled.
async function fileIntoLeaf(way, label) {
  const key = await page.locator("[data-snippet]").first().getAttribute("data-snippet");
  const title = TITLES.find((t) => keys[t] === key);
  const faults = [];
  const rested = await carry(way, key, "leaf");
  if (!rested.shown) faults.push(`${label}: Leaf's row never stood in the window while the card was carried`);
  if (JSON.stringify(rested.over) !== JSON.stringify(["leaf"])) faults.push(`${label}: resting on Leaf, the rows lit are ${JSON.stringify(rested.over)}`);
  if (!rested.heard.includes(`Snippet "${title}" is over collection "Leaf".`)) faults.push(`${label}: resting on Leaf, the page said ${JSON.stringify(rested.heard)}`);
  if (!rested.stayed) faults.push(`${label}: the page moved aside under the carried card`);
  await page
    .waitForFunction((key) => {
      const find = (items) => items.flatMap((f) => (f.id === "leaf" ? [f] : find(f.children ?? [])));
      return find(window.__pinebox.settings.getState().folders)[0]?.children.some((c) => c.id === key);
    }, key, { timeout: 10000 })
    .catch(() => faults.push(`${label}: not in Leaf after the release`));
  for (const other of ["deep", "scripts"]) if ((await children(other)).includes(key)) faults.push(`${label}: filed into ${other}`);
  if (!(await live()).includes(`Snippet "${title}" was dropped on collection "Leaf".`)) faults.push(`${label}: the drop said ${JSON.stringify(await live())}`);
  await saved(page);
  return faults;
}

test("a card released on a nested collection's row, by the mouse and by a finger, at 375, 768 and 1,280 px with four columns, goes into that collection", async () => {
  const faults = [];
  for (const [width, columns] of [
    [375, 2],
    [768, 2],
    [1280, 4],
  ])
    for (const way of ["mouse", "finger"]) {
      await layout(width, columns);
      faults.push(...(await fileIntoLeaf(way, `${way} at ${width} px, ${columns} columns`)));
    }
  assert.deepEqual(faults, []);
});

test("with the desktop sidebar collapsed to its rail, at 900 and 1,280 px, a card is filed by the keys, the mouse and a finger, and the rail is back after the drop", async () => {
  const faults = [];
  for (const width of [900, 1280])
    for (const way of ["keys", "mouse", "finger"]) {
      const label = `${way} at ${width} px, collapsed`;
      await layout(width, 2);
      await collapseSidebar(page);
      faults.push(...(await fileIntoLeaf(way, label)));
      const back = await page
        .waitForFunction(() => {
          const r = document.querySelector('[data-collection="leaf"]')?.getBoundingClientRect();
          return document.querySelector('div.peer[data-state="collapsed"]') !== null && r !== undefined && r.width === 0;
        }, null, { timeout: 10000 })
        .then(() => true, () => false);
      if (!back) faults.push(`${label}: the sidebar is not collapsed again after the drop`);
    }
  assert.deepEqual(faults, []);
});

test("nothing was uncaught", () => assert.deepEqual(errors, []));
