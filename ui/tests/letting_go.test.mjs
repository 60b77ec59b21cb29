// What a press on a card's drag handle and a release file, in headless
// Chromium through `pinebox --serve`: a click or a tap on the handle without
// a move carries nothing (the phone's sheet closed, the desktop sidebar
// collapsed to its rail, where the collections would come out under the
// pointer), and neither does a pick-up by the keys dropped at once; a card
// let go lands in the collection under the pointer or the finger, or in the
// one holding the snippet entry under it, or across a 2 px gap in the nearer
// row, and over the tree's heading, a link or the blank panel in none; a card
// picked up by a finger's rest or a slip of a few pixels and let go there,
// where the collections have come out under it, in none, and after a glide
// onto a row in that row.
import assert from "node:assert/strict";
import { call } from "./corpus.mjs";
import { closeDragPage, finger, highlighted, openDragPage, overlay, saved, started } from "./drag_page.mjs";
import { after, before, collapseSidebar, nextFrames, startDrag, test } from "./harness.mjs";

let opened;
let host;
let page;
let cdp;
const errors = [];
// A title that takes several lines in the carried card: its overlap with
// the rows says nothing of where the pointer is.
const LONG = "Notes from the weekly sync with the platform team about the migration of the build farm, part";
const TITLES = [...Array.from({ length: 24 }, (_, i) => `Card ${String(i).padStart(2, "0")}`), ...[1, 2, 3].map((i) => `${LONG} ${i}`)];
let keys = {};

// Thirteen collections, filling the sidebar's height below the
// application's entries.
const MANY = Array.from({ length: 13 }, (_, i) => ({ id: `coll-${i}`, title: `Coll ${i}`, expanded: false, children: [] }));
// Top (open) > Mid (open) > Low (open), each listing a snippet; then
// Scripts, Work.
const nested = () => {
  const entry = (i, parent) => ({ id: keys[TITLES[i]], title: TITLES[i], parent_id: parent });
  return [
    {
      id: "top",
      title: "Top",
      expanded: true,
      children: [
        {
          id: "mid",
          title: "Mid",
          expanded: true,
          children: [{ id: "low", title: "Low", expanded: true, children: [entry(2, "low")] }, entry(1, "mid")],
        },
        entry(0, "top"),
      ],
    },
    { id: "scripts", title: "Scripts", expanded: false, children: [] },
    { id: "work", title: "Work", expanded: false, children: [] },
  ];
};

const live = () => inPage(() => [...document.querySelectorAll('[id^="DndLiveRegion"]')].map((e) => e.textContent).join(" "));
// The tree as ids: a collection is [id, its children], an entry its id.
const shape = (items) => (items ?? []).map((f) => (Array.isArray(f.children) ? [f.id, shape(f.children)] : f.id));
// `fn` run in the page; run again once the page has loaded, where a
// release led the web view away meanwhile.
const inPage = (fn, arg) => page.evaluate(fn, arg).catch(() => page.waitForLoadState().then(() => page.evaluate(fn, arg)));
const trees = async () => ({
  page: shape(await inPage(() => window.__pinebox?.settings.getState().folders ?? [`the web view left the page for ${location.pathname}`])),
  stored: shape((await call(host, "get_settings")).folders),
});
const box = (selector) =>
  page.evaluate((selector) => {
    const r = document.querySelector(selector)?.getBoundingClientRect();
    return r && r.width > 0 ? { left: r.left, top: r.top, right: r.right, bottom: r.bottom } : null;
  }, selector);
const mid = (r) => ({ x: (r.left + r.right) / 2, y: (r.top + r.bottom) / 2 });

before(async () => {
  opened = await openDragPage(errors, TITLES);
  ({ host, page, cdp, keys } = opened);
});

after(() => closeDragPage(opened));

// Home at `width`, afresh, with `tree` stored and shown.
async function layout(width, tree) {
  await call(host, "update_settings", { settings: { theme: "system", folders: tree } });
  await page.setViewportSize({ width, height: 800 });
  // Loaded afresh, wherever a release led the web view.
  const was = page.url();
  await page.goto(host.url);
  if (page.url() === was) await page.reload();
  await started(page);
  await page.locator("[data-snippet]").first().waitFor();
}

// The handle of a card of the left column, the window scrolled so that it
// stands at `y`, still for a frame; its key and its middle. The first such
// card far enough down the page for the scroll to bring it there.
async function leftHandleAt(y) {
  const { key, at } = await page.evaluate(
    (y) =>
      new Promise((resolve, reject) => {
        const handles = [...document.querySelectorAll('[data-snippet] [aria-label="Drag snippet"]')];
        const left = Math.min(...handles.map((h) => h.getBoundingClientRect().left));
        const h = handles.find((h) => {
          const r = h.getBoundingClientRect();
          return r.left === left && r.top + window.scrollY >= y;
        });
        if (!h) return reject(new Error(`no card of the left column can stand at ${y} px`));
        window.scrollBy(0, h.getBoundingClientRect().top - y);
        let was = null;
        const step = () => {
          const r = h.getBoundingClientRect();
          if (was && r.x === was.x && r.y === was.y) {
            const key = h.closest("[data-snippet]").dataset.snippet;
            if (Math.abs(r.top - y) > 1) return reject(new Error(`the handle of ${key} stands at ${r.top} px, not ${y}`));
            return resolve({ key, at: { x: r.x + r.width / 2, y: r.y + r.height / 2 } });
          }
          was = r;
          requestAnimationFrame(step);
        };
        step();
      }),
    y,
  );
  return { key, at };
}

// The page has taken what came before: frames drawn, a command answered,
// and a save it asked for answered. A release that led the web view away
// from the page leaves it as it is.
async function settle() {
  try {
    await nextFrames(page);
    await saved(page);
    await nextFrames(page);
  } catch {
    await page.waitForLoadState();
  }
}

test("a click and a tap on a card's handle without a move, at 375 and 700 px with the sheet closed and at 900 and 1,280 px with the rail collapsed, carry nothing: the collections stay in, the tree and the stored settings are as they were, and the focus is on the handle", async () => {
  const faults = [];
  for (const [width, collapsed] of [
    [375, false],
    [700, false],
    [900, true],
    [1280, true],
  ])
    for (const way of ["click", "tap"])
      // Level with the rows of the collections, were they out.
      for (const y of [300, 450]) {
        const label = `a ${way} at ${width} px, the handle at y ${y}`;
        // A finger that stays a moment picks the card up: a tap that took
        // as long on a loaded machine is made again.
        for (let tries = 1; ; tries++) {
          await layout(width, MANY);
          if (collapsed) await collapseSidebar(page);
          const before = await trees();
          const { key, at } = await leftHandleAt(y);
          const seen = [];
          if (way === "click") {
            await page.mouse.move(at.x, at.y);
            await page.mouse.down();
            await nextFrames(page);
            // Out, the collections stand beside the page with a size.
            if ((await box('[data-collection="coll-0"]')) !== null) seen.push(`${label}: the collections came out for the press`);
            await page.mouse.up();
          } else {
            await page.evaluate(() => {
              window.tapTimes = [];
              for (const type of ["pointerdown", "pointerup"])
                document.addEventListener(type, (e) => window.tapTimes.push(e.timeStamp), { capture: true, once: true });
            });
            await finger(cdp, "touchStart", at.x, at.y);
            await finger(cdp, "touchEnd");
            const [down, up] = await inPage(() => window.tapTimes ?? []);
            if (up - down > 200 && tries < 3) continue;
          }
          await settle();
          const now = await trees();
          if (JSON.stringify(now) !== JSON.stringify(before)) seen.push(`${label}: the tree became ${JSON.stringify(now)}`);
          const heard = await live();
          if (heard.trim() !== "") seen.push(`${label}: the page said ${JSON.stringify(heard)}`);
          const focus = await inPage(() => [document.activeElement?.getAttribute("aria-label"), document.activeElement?.closest("[data-snippet]")?.dataset.snippet]);
          if (JSON.stringify(focus) !== JSON.stringify(["Drag snippet", key])) seen.push(`${label}: the focus is on ${JSON.stringify(focus)}`);
          faults.push(...seen);
          break;
        }
      }
  assert.deepEqual(faults, []);
});

test("a card picked up by the keys and dropped at once, at 375 px (the panel comes out over the card) and 1,280 px, is dropped on no collection and files nothing", async () => {
  const faults = [];
  for (const width of [375, 1280]) {
    const label = `Space, Space at ${width} px`;
    await layout(width, nested());
    const before = await trees();
    const { key } = await leftHandleAt(300);
    const title = TITLES[Object.values(keys).indexOf(key)];
    await page.locator(`[data-snippet="${key}"]`).getByLabel("Drag snippet").focus();
    await page.keyboard.press("Space");
    await overlay(page).waitFor({ timeout: 30000 });
    await nextFrames(page);
    const over = await highlighted(page);
    if (over.length) faults.push(`${label}: picked up, the card is over ${JSON.stringify(over)}`);
    await page.keyboard.press("Space");
    await overlay(page).waitFor({ state: "detached", timeout: 30000 });
    await settle();
    const now = await trees();
    if (JSON.stringify(now) !== JSON.stringify(before)) faults.push(`${label}: the tree became ${JSON.stringify(now)}`);
    const heard = await live();
    if (!heard.includes(`Snippet "${title}" was dropped on no collection.`)) faults.push(`${label}: the page said ${JSON.stringify(heard)}`);
    const focus = await page.evaluate(() => document.activeElement?.getAttribute("aria-label"));
    if (focus !== "Drag snippet") faults.push(`${label}: the focus is on ${focus}`);
  }
  assert.deepEqual(faults, []);
});

// Where a card is let go, as the sidebar stands once the card is carried,
// and the collection it lands in (null: none).
const PLACES = [
  ["the tree's heading", null, async () => {
    const label = await page.evaluate(() => {
      const e = [...document.querySelectorAll('[data-sidebar="sidebar"] [data-sidebar="group-label"]')].find((l) => l.textContent.includes("My Collections"));
      const r = e.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    });
    return mid(label);
  }],
  // A link: the release's click is the drag's, and the web view stays.
  ["the Developer Playground link", null, async () => {
    const link = await page.evaluate(() => {
      const r = [...document.querySelectorAll('[data-sidebar="sidebar"] a')].find((a) => a.textContent === "Developer Playground").getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    });
    return mid(link);
  }],
  ["the blank panel under the last row", null, async () => {
    const work = await box('[data-collection="work"]');
    return { x: mid(work).x, y: work.bottom + 200 };
  }],
  ...[
    ["top", 0],
    ["mid", 1],
    ["low", 2],
  ].map(([id, i]) => [`the entry listed in ${id}`, id, async () => {
    const entry = await page.evaluate((title) => {
      const e = [...document.querySelectorAll('[data-sidebar="sidebar"] [data-sidebar="menu-sub-button"]')].find((b) => b.textContent === title);
      const r = e?.getBoundingClientRect();
      return r ? { left: r.left, top: r.top, right: r.right, bottom: r.bottom } : null;
    }, TITLES[i]);
    if (!entry) throw new Error(`no entry "${TITLES[i]}" stands in the tree`);
    return mid(entry);
  }]),
  // The gap between Mid's row and Low's, its child's: nearer each.
  ...[
    ["mid", (m, l) => m.bottom + (l.top - m.bottom) / 4],
    ["low", (m, l) => l.top - (l.top - m.bottom) / 4],
  ].map(([id, y]) => [`the gap between Mid and Low, nearer ${id}`, id, async () => {
    const m = await box('[data-collection="mid"]');
    const l = await box('[data-collection="low"]');
    if (!(l.top - m.bottom > 1)) throw new Error(`Mid's row ends at ${m.bottom}, Low's begins at ${l.top}: no gap`);
    return { x: mid(l).x, y: y(m, l) };
  }]),
];

// Lets the carried card go, by the mouse or a finger, once the rows lit
// are `into`'s alone (none for null); where it lands in no collection, the
// trees are as `before` and the page says so (and, with `overNone`, never
// said it was over one). The trees and what was heard, for a landing's
// checks.
async function letGo({ label, way, into, before, title, faults, overNone = false }) {
  const lit = await highlighted(page);
  if (JSON.stringify(lit) !== JSON.stringify(into ? [into] : [])) faults.push(`${label}: before the release the rows lit are ${JSON.stringify(lit)}`);
  if (way === "mouse") await page.mouse.up();
  else await finger(cdp, "touchEnd");
  await overlay(page).waitFor({ state: "detached", timeout: 30000 });
  await settle();
  const now = await trees();
  const heard = await live();
  if (into === null) {
    if (JSON.stringify(now) !== JSON.stringify(before)) faults.push(`${label}: the tree became ${JSON.stringify(now)}`);
    if (!heard.includes(`Snippet "${title}" was dropped on no collection.`) || (overNone && heard.includes("is over collection")))
      faults.push(`${label}: the page said ${JSON.stringify(heard)}`);
  }
  return { now, heard };
}

test("a card let go by the mouse at 768 px and by a finger at 375 px lands in the collection of the entry under it, in the nearer row across the 2 px gap between a collection and its child, and over the tree's heading, a link or the blank panel in none", async () => {
  const faults = [];
  for (const [way, width] of [
    ["mouse", 768],
    ["finger", 375],
  ])
    for (const [place, into, where] of PLACES)
      for (const title of [TITLES[23], `${LONG} 3`]) {
        const label = `${way} at ${width} px, "${title.slice(0, 12)}…" let go on ${place}`;
        await layout(width, nested());
        const before = await trees();
        const key = keys[title];
        await page.locator(`[data-snippet="${key}"]`).scrollIntoViewIfNeeded();
        let from = null;
        if (way === "mouse") await startDrag(page, key);
        else {
          const h = await page.locator(`[data-snippet="${key}"]`).getByLabel("Drag snippet").evaluate((h) => {
            const r = h.getBoundingClientRect();
            return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
          });
          // Picked up by the move, before the hold would.
          await finger(cdp, "touchStart", h.x, h.y);
          for (let i = 1; i <= 4; i++) await finger(cdp, "touchMove", h.x + 3 * i, h.y + 3 * i);
          from = { x: h.x + 12, y: h.y + 12 };
          await overlay(page).waitFor({ timeout: 30000 });
        }
        await page.locator('[data-collection="low"]').waitFor();
        await nextFrames(page);
        const to = await where();
        if (way === "mouse") await page.mouse.move(to.x, to.y, { steps: 20 });
        else for (let i = 1; i <= 20; i++) await finger(cdp, "touchMove", from.x + ((to.x - from.x) * i) / 20, from.y + ((to.y - from.y) * i) / 20);
        await nextFrames(page);
        await nextFrames(page);
        const { now, heard } = await letGo({ label, way, into, before, title, faults });
        if (into !== null) {
          const find = (items, id) => items.flatMap((f) => (Array.isArray(f) ? (f[0] === id ? [f[1]] : find(f[1], id)) : []));
          for (const id of ["top", "mid", "low", "scripts", "work"]) {
            const has = find(now.stored, id)[0]?.includes(key) ?? false;
            const had = find(before.stored, id)[0]?.includes(key) ?? false;
            if (has !== (had || id === into)) faults.push(`${label}: ${id} ${has ? "holds" : "does not hold"} the snippet (stored ${JSON.stringify(now.stored)})`);
          }
          const name = into[0].toUpperCase() + into.slice(1);
          if (!heard.includes(`Snippet "${title}" was dropped on collection "${name}".`)) faults.push(`${label}: the page said ${JSON.stringify(heard)}`);
        }
      }
  assert.deepEqual(faults, []);
});

// A card picked up and let go: by a finger's rest (let go as soon as the
// card is picked up, or after a second) or by a slip of 6 px, where the
// collections have just come out under it, or after a glide onto a row.
// `into`: the collection it lands in (null: none).
const PICK_UPS = [
  ["a finger's rest of 300 ms", { rest: 300 }, null],
  ["a finger's rest of 1 s", { rest: 1000 }, null],
  ["a 6 px slip of the mouse", { slip: "mouse" }, null],
  ["a 6 px slip of a finger", { slip: "finger" }, null],
  ["a finger's rest of 300 ms, then a glide onto Coll 0", { rest: 300, glide: true }, "coll-0"],
  ["a finger's rest of 1 s, then a glide onto Coll 0", { rest: 1000, glide: true }, "coll-0"],
];
// The collection whose row stands under (x, y), the carried card aside.
const rowUnder = ({ x, y }) =>
  page.evaluate(
    ({ x, y }) => document.elementsFromPoint(x, y).map((e) => e.closest("[data-collection]")?.dataset.collection).find(Boolean) ?? null,
    { x, y },
  );

// Each pick-up of PICK_UPS at `width`, the handle level with the rows; the
// faults seen.
async function pickUps(width, collapsed) {
  const faults = [];
  for (const [way, { rest, slip, glide }, into] of PICK_UPS) {
    const label = `${way} at ${width} px`;
    await layout(width, MANY);
    if (collapsed) await collapseSidebar(page);
    const before = await trees();
    const { key, at } = await leftHandleAt(300);
    const title = TITLES[Object.values(keys).indexOf(key)];
    // A slip up: the handle's middle and 6 px above it stand on one row
    // once the collections are out.
    let to = at;
    if (slip === "mouse") {
      await page.mouse.move(at.x, at.y);
      await page.mouse.down();
      to = { x: at.x, y: at.y - 6 };
      await page.mouse.move(to.x, to.y, { steps: 3 });
    } else {
      await finger(cdp, "touchStart", at.x, at.y);
      if (slip) {
        to = { x: at.x, y: at.y - 6 };
        for (const dy of [3, 6]) await finger(cdp, "touchMove", at.x, at.y - dy);
      }
    }
    const down = Date.now();
    await overlay(page).waitFor({ timeout: 30000 });
    if (rest && Date.now() - down < rest) await page.waitForTimeout(rest - (Date.now() - down));
    await nextFrames(page);
    // What the pick-up brought under the pointer: a row, were the drop to
    // count.
    const came = await rowUnder(to);
    if (came === null) faults.push(`${label}: no collection's row came out under the pointer (the check would prove nothing)`);
    if (glide) {
      const row = await box('[data-collection="coll-0"]');
      const end = mid(row);
      if (Math.hypot(end.x - at.x, end.y - at.y) < 40) faults.push(`${label}: Coll 0's row is only ${Math.round(Math.hypot(end.x - at.x, end.y - at.y))} px from the handle`);
      for (let i = 1; i <= 20; i++) await finger(cdp, "touchMove", at.x + ((end.x - at.x) * i) / 20, at.y + ((end.y - at.y) * i) / 20);
      to = end;
      await nextFrames(page);
      await nextFrames(page);
    }
    const { now, heard } = await letGo({ label, way: slip === "mouse" ? "mouse" : "finger", into, before, title, faults, overNone: true });
    if (into !== null) {
      const filed = before.stored.map((c) => (c[0] === into ? [c[0], [...c[1], key]] : c));
      if (JSON.stringify(now) !== JSON.stringify({ page: filed, stored: filed })) faults.push(`${label}: the tree became ${JSON.stringify(now)}`);
      if (!heard.includes(`Snippet "${title}" was dropped on collection "Coll 0".`)) faults.push(`${label}: the page said ${JSON.stringify(heard)}`);
    }
  }
  return faults;
}

test("a card picked up by a finger's rest or a 6 px slip and let go there, at 375 and 700 px with the sheet closed, is dropped on no collection and files nothing, though the collections came out under it; a rest then a glide onto a row files there", async () => {
  const faults = [];
  for (const width of [375, 700]) faults.push(...(await pickUps(width, false)));
  assert.deepEqual(faults, []);
});

test("the same with the rail collapsed, at 900 and 1,280 px", async () => {
  const faults = [];
  for (const width of [900, 1280]) faults.push(...(await pickUps(width, true)));
  assert.deepEqual(faults, []);
});

test("nothing was uncaught", () => assert.deepEqual(errors, []));
