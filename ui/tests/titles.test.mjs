// Titles without a space to wrap at (a word of 180 letters, a pasted URL, a
// long word among short ones) in headless Chromium through `pinebox --serve`:
// at a wide and a narrow window each stays inside its card, on the grid, in
// the drag overlay and as the snippet page's heading; the grid's columns keep
// the width they have without such titles, and no page scrolls sideways.
import assert from "node:assert/strict";
import { after, before, finish, startBrowser, startDrag, startHost, test } from "./harness.mjs";

const WIDTHS = [1280, 700];
const SHORT = ["Fibonacci", "Read a file"];
const LONG = [
  "x".repeat(180),
  `https://example.com/${"a1b2c3d4e5/".repeat(30)}`.slice(0, 300),
  `A few short words then ${"abcdefghij".repeat(6)} and more`,
];

let host;
let browser;
let page;
const errors = [];
const keys = {};

const card = (key) => page.locator(`[data-snippet="${key}"]`);
// The page loaded anew on Home, with all `n` snippets in the grid (at a
// narrow width the sidebar and its Home entry are out of sight).
const reload = async (n) => {
  await page.reload();
  await page.waitForFunction((n) => window.__pinebox?.snippets.getState().lists.all.length === n, n);
};
// Two frames: what a new window size or route changed is laid out by then.
const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
const make = (title) =>
  page.evaluate(
    (title) =>
      window.__pinebox
        .invoke("create_snippet", {
          snippet: { title, content: "print(1)", language: { name: "Python", lang_id: "python" }, tags: ["t"] },
        })
        .then((s) => s.id.id.String),
    title,
  );

// Where a title's text stands against `box` (the element holding it): the
// text's own extent, so that text running out of a box that shrank with it
// is seen too.
const TEXT_IN = (title, box) => {
  const range = document.createRange();
  range.selectNodeContents(title);
  const t = range.getBoundingClientRect();
  const b = box.getBoundingClientRect();
  return {
    inside: t.left >= b.left - 0.5 && t.right <= b.right + 0.5,
    text: [Math.round(t.left), Math.round(t.right)],
    box: [Math.round(b.left), Math.round(b.right)],
    overflows: title.scrollWidth > title.clientWidth + 1,
  };
};

// The grid as drawn: its columns, and each card's width and its title
// against the card.
const measureGrid = () =>
  page.evaluate((textIn) => {
    const inBox = new Function(`return (${textIn})`)();
    const cards = [...document.querySelectorAll("[data-snippet]")];
    return {
      columns: getComputedStyle(cards[0].parentElement).gridTemplateColumns,
      cards: cards.map((c) => ({
        key: c.dataset.snippet,
        width: Math.round(c.getBoundingClientRect().width),
        title: inBox(c.querySelector("span.text-lg"), c),
      })),
      pageWidth: document.documentElement.scrollWidth,
      windowWidth: window.innerWidth,
    };
  }, TEXT_IN.toString());

const cardsDrawn = (n) => page.waitForFunction((n) => document.querySelectorAll("[data-snippet]").length === n, n);

before(async () => {
  host = await startHost();
  browser = await startBrowser();
  const context = await browser.newContext({ viewport: { width: WIDTHS[0], height: 900 } });
  page = await context.newPage();
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(host.url);
  await page.waitForFunction(() => window.__pinebox?.snippets.getState().languageOptions.length === 26);
  for (const t of SHORT) keys[t] = await make(t);
  await reload(SHORT.length);
});

after(() => finish(browser, host));

// The grid with short titles only, at each width: what the long ones must
// leave as it is.
const plain = {};
test("short titles: the grid's columns at each width", async () => {
  for (const width of WIDTHS) {
    await page.setViewportSize({ width, height: 900 });
    await cardsDrawn(SHORT.length);
    await frames();
    plain[width] = await measureGrid();
    assert.ok(plain[width].pageWidth <= plain[width].windowWidth, JSON.stringify(plain[width]));
  }
});

test("long titles wrap inside their cards; the columns keep their width and the page its window's", async () => {
  for (const t of LONG) keys[t] = await make(t);
  await reload(SHORT.length + LONG.length);
  for (const width of WIDTHS) {
    await page.setViewportSize({ width, height: 900 });
    await cardsDrawn(SHORT.length + LONG.length);
    await frames();
    const m = await measureGrid();
    const label = `${width} px: ${JSON.stringify(m)}`;
    assert.equal(m.columns, plain[width].columns, label);
    for (const c of m.cards) {
      assert.equal(c.width, plain[width].cards[0].width, label);
      assert.ok(c.title.inside && !c.title.overflows, label);
    }
    assert.ok(m.pageWidth <= m.windowWidth, label);
    // Each long title is wholly there, broken over lines, not cut off.
    for (const t of LONG) assert.equal((await card(keys[t]).locator("span.text-lg").textContent()), t);
  }
});

test("the drag overlay of a long title holds it within the card's width", async () => {
  for (const width of WIDTHS) {
    await page.setViewportSize({ width, height: 900 });
    await cardsDrawn(SHORT.length + LONG.length);
    await frames();
    for (const t of [LONG[0], LONG[1]]) {
      const cardWidth = await card(keys[t]).evaluate((c) => c.getBoundingClientRect().width);
      await startDrag(page, keys[t]);
      const overlay = await page.locator(".z-\\[9999\\]").evaluate(
        (o, textIn) => ({
          width: o.getBoundingClientRect().width,
          title: new Function(`return (${textIn})`)()(o.querySelector("span.text-lg"), o),
          pageWidth: document.documentElement.scrollWidth,
          windowWidth: window.innerWidth,
        }),
        TEXT_IN.toString(),
      );
      // The drag is given up before the checks, so that the next test
      // starts without it whatever they find.
      await page.keyboard.press("Escape");
      await page.mouse.up();
      await page.locator(".z-\\[9999\\]").waitFor({ state: "detached" });
      const label = `${width} px, ${t.slice(0, 12)}...: ${JSON.stringify(overlay)}`;
      assert.ok(overlay.width <= cardWidth + 1, `${label}, card ${cardWidth}`);
      assert.ok(overlay.title.inside && !overlay.title.overflows, label);
      assert.ok(overlay.pageWidth <= overlay.windowWidth, label);
    }
  }
});

test("the snippet page's heading wraps a long title inside its card", async () => {
  for (const width of WIDTHS) {
    await page.setViewportSize({ width, height: 900 });
    for (const t of LONG) {
      await cardsDrawn(SHORT.length + LONG.length);
      await card(keys[t]).getByRole("button", { name: "Open snippet" }).click();
      const heading = page.getByRole("heading", { name: t, exact: true });
      await heading.waitFor();
      const m = await heading.evaluate(
        (h, textIn) => ({
          title: new Function(`return (${textIn})`)()(h, h.closest(".rounded-xl")),
          pageWidth: document.documentElement.scrollWidth,
          windowWidth: window.innerWidth,
        }),
        TEXT_IN.toString(),
      );
      const label = `${width} px, ${t.slice(0, 12)}...: ${JSON.stringify(m)}`;
      assert.ok(m.title.inside && !m.title.overflows, label);
      assert.ok(m.pageWidth <= m.windowWidth, label);
      await page.getByRole("button", { name: "Back" }).click();
    }
  }
  assert.deepEqual(errors, []);
});
