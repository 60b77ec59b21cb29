// The collapsed sidebar's tooltips in headless Chromium through
// `pinebox --serve`, on each page a user reaches, at 1,280 and 900 px: each
// entry names itself in a tooltip beside its own button, to the rail's
// right, over the page if need be, for the pointer whichever way it comes
// (from the page's lower right or from above the entries) and for the
// keyboard's focus; one at most; it takes no pointer; it goes once the
// pointer has left and the focus has moved on.
import assert from "node:assert/strict";
import { after, before, collapseSidebar, finish, test } from "./harness.mjs";
import { CODE, editorPaths, openHome } from "./editor_paths.mjs";

let host;
let browser;
let page;
const errors = [];
const HEIGHT = 900;

const { make, home, frames } = editorPaths(() => ({ page, host }));
const ENTRIES = ["Home", "Settings", "Developer Playground"];
const entry = (name) => page.getByRole("link", { name });

before(async () => {
  ({ host, browser, page } = await openHome(errors, { width: 1280, height: HEIGHT }));
});

after(() => finish(browser, host));

// The open tooltips (not one fading out), each with its box, the rail's
// right edge, and what the window finds at the tooltip's middle.
const SEEN = () => {
  const rail = document.querySelector('[data-sidebar="sidebar"]').getBoundingClientRect();
  return [...document.querySelectorAll('[data-radix-popper-content-wrapper] > [data-state$="open"]')].map((t) => {
      const r = t.getBoundingClientRect();
      const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      return {
        text: (t.querySelector('[role="tooltip"]') ?? t).textContent.trim(),
        top: r.top,
        bottom: r.bottom,
        left: r.left,
        rail: rail.right,
        takesPointer: !!hit?.closest("[data-radix-popper-content-wrapper]"),
      };
    });
};

// Waits (on the page, frame by frame, at most 5 s) until the open tooltips
// are those of `names`, then reads them once their slide-in has ended.
async function tipsOnceShown(names) {
  await page
    .waitForFunction(
      (names) => {
        const open = [...document.querySelectorAll('[data-radix-popper-content-wrapper] > [data-state$="open"]')].map((t) =>
          (t.querySelector('[role="tooltip"]') ?? t).textContent.trim(),
        );
        return JSON.stringify(open) === JSON.stringify(names);
      },
      names,
      { timeout: 3000, polling: "raf" },
    )
    .catch(() => {});
  await page.evaluate(() =>
    Promise.all([...document.querySelectorAll("[data-radix-popper-content-wrapper] *")].flatMap((e) => e.getAnimations()).map((a) => a.finished)),
  );
  return page.evaluate(SEEN);
}

// The pages the sidebar stands beside, each reached from the one before as
// a user goes, the sidebar collapsed to its icons all along.
const PAGES = [
  ["Home", async () => {}],
  [
    "the snippet page",
    async (run) => {
      await page.locator(`[data-snippet="${run.key}"]`).getByRole("button", { name: "Open snippet" }).click();
      await page.getByRole("heading", { name: run.title, exact: true }).waitFor();
    },
  ],
  [
    "the edit form",
    async () => {
      await page.getByRole("button", { name: "Edit snippet" }).click();
      await page.locator(`form ${CODE.replace("#root ", "")}`).waitFor({ timeout: 60000 });
    },
  ],
  [
    "the create page",
    async () => {
      await entry("Home").click();
      await page.getByRole("button", { name: "New snippet", exact: true }).click();
      await page.locator(CODE).waitFor({ timeout: 60000 });
    },
  ],
  [
    "Settings",
    async () => {
      await entry("Settings").click();
      await page.getByRole("heading", { name: "Settings", exact: true }).waitFor();
    },
  ],
  [
    "the playground",
    async () => {
      await entry("Developer Playground").click();
      await page.getByRole("heading", { name: "Test", exact: true }).waitFor();
    },
  ],
];

test("collapsed, on Home, the snippet page, the edit form, the create page, Settings and the playground at 1,280 and 900 px: each entry's tooltip beside it, by the pointer from the lower right and from above and by Tab; none once the pointer and the focus have left", { timeout: 600000 }, async () => {
  const faults = [];
  let readings = 0;
  for (const width of [1280, 900]) {
    const title = `Tipped${width}`;
    const key = await make(title);
    await page.setViewportSize({ width, height: HEIGHT });
    await home();
    await page.locator(`[data-snippet="${key}"]`).waitFor();
    await collapseSidebar(page);
    // Where the pointer rests away from the sidebar: the page's middle.
    const away = { x: Math.round(width * 0.6), y: HEIGHT / 2 };
    for (const [where, reach] of PAGES) {
      await reach({ key, title });
      await page.mouse.move(away.x, away.y);
      await frames();
      const check = async (how, names, box) => {
        const label = `${width} px, ${where}, ${how}`;
        const tips = await tipsOnceShown(names);
        readings++;
        const texts = tips.map((t) => t.text);
        if (JSON.stringify(texts) !== JSON.stringify(names)) faults.push(`${label}: the tooltips shown are ${JSON.stringify(texts)}, not ${JSON.stringify(names)}`);
        for (const t of tips) {
          if (box && (t.top >= box.y + box.height || t.bottom <= box.y))
            faults.push(`${label}: ${t.text}'s tooltip stands at ${Math.round(t.top)}-${Math.round(t.bottom)} px, its entry at ${Math.round(box.y)}-${Math.round(box.y + box.height)} px`);
          if (t.left < t.rail) faults.push(`${label}: ${t.text}'s tooltip starts at ${Math.round(t.left)} px, inside the rail (to ${Math.round(t.rail)} px)`);
          if (t.takesPointer) faults.push(`${label}: ${t.text}'s tooltip takes the pointer`);
        }
      };
      const boxes = {};
      for (const name of ENTRIES) boxes[name] = await entry(name).boundingBox();
      for (const name of ENTRIES) {
        const box = boxes[name];
        const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
        for (const [from, start] of [
          ["from the lower right", { x: width - 4, y: HEIGHT - 4 }],
          ["from above the entries", { x: at.x, y: 1 }],
        ]) {
          await page.mouse.move(start.x, start.y);
          await page.mouse.move(at.x, at.y, { steps: 12 });
          await check(`the pointer ${from} onto ${name}`, [name], box);
          await page.mouse.move(away.x, away.y, { steps: 4 });
          await check(`the pointer ${from} onto ${name} and away`, []);
        }
      }
      // The keyboard's focus onto each entry in turn, from the one below
      // Home, and on out of the sidebar into the page.
      await entry("Settings").focus();
      await page.keyboard.press("Shift+Tab");
      await check("Shift+Tab onto Home", ["Home"], boxes.Home);
      for (const name of ENTRIES.slice(1)) {
        await page.keyboard.press("Tab");
        await check(`Tab onto ${name}`, [name], boxes[name]);
      }
      await page.keyboard.press("Tab");
      await check("Tab on from Developer Playground into the page", []);
    }
    await page.keyboard.press("Control+b");
    await page.locator('div.peer[data-state="expanded"]').waitFor();
  }
  console.log(`${readings} readings`);
  assert.deepEqual(faults, []);
});

test("nothing was uncaught", () => assert.deepEqual(errors, []));
