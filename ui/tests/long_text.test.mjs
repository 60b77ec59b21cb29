// Text without a space to wrap at (a word of 180 letters, a pasted URL, a
// long word among short ones) wherever the user's text shows, in headless
// Chromium through `pinebox --serve`, at a wide and a narrow window: a
// snippet's title on the grid, in the drag overlay and as the snippet page's
// heading; its tags on the card, on the snippet page and in the form's tag
// input and its panel; collection names in the sidebar's tree,
// as a collection page's heading and on its child collections' buttons; the
// search bar's filter badges and results; the collection's delete
// confirmation; a toast. Each stays inside its box, the grid's columns keep
// the width they have without such text, and no page scrolls sideways.
import assert from "node:assert/strict";
import { after, before, describe, finish, startBrowser, startDrag, startHost, test } from "./harness.mjs";

const WIDTHS = [1280, 700];
// Below this width the sidebar is a sheet, opened on demand.
const SHEET_BELOW = 768;
const SHORT = ["Fibonacci", "Read a file"];
const LONG = [
  "x".repeat(180),
  `https://example.com/${"a1b2c3d4e5/".repeat(30)}`.slice(0, 300),
  `A few short words then ${"abcdefghij".repeat(6)} and more`,
];
// A word of some 180 letters of its own, so that a check finds it by its text.
const word = (stem) => `${stem}${"abcdefghij".repeat(18)}`;
// A snippet whose tags carry such text.
const TAGGED = { title: "Long tags", tags: [word("tag"), `https://example.com/${"tag/".repeat(50)}`, "short"] };
const NEW_TAG = word("newtag");
const COLLECTION = word("collection");
const CHILDREN = [word("child"), `https://example.com/${"collection/".repeat(25)}`, `Notes on ${"abcdefghij".repeat(8)} and more`, "Short"];
const GRANDCHILD = word("grandchild");
const ERROR_TEXT = word("error");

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
const make = ({ title, tags = ["t"] }) =>
  page.evaluate(
    (snippet) => window.__pinebox.invoke("create_snippet", { snippet }).then((s) => s.id.id.String),
    { title, content: "print(1)", language: { name: "Python", lang_id: "python" }, tags },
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
  for (const t of SHORT) keys[t] = await make({ title: t });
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

const ALL = SHORT.length + LONG.length + 1;
test("long titles and tags keep to their cards; the columns keep their width and the page its window's", async () => {
  for (const t of LONG) keys[t] = await make({ title: t });
  keys[TAGGED.title] = await make(TAGGED);
  await reload(ALL);
  for (const width of WIDTHS) {
    await page.setViewportSize({ width, height: 900 });
    await cardsDrawn(ALL);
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
    await cardsDrawn(ALL);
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
      await cardsDrawn(ALL);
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
});

// Where each part of a page stands. A part names the elements `within` it
// holds, or, with `texts`, the innermost ones among them whose text is one
// of those; each must be found. An element's text (its own box, with `own`:
// text cut with an ellipsis runs on beyond it) must lie inside each of its
// `boxes`, the nearest enclosing element that matches (the element itself
// included) or "window", and may not run out of the element itself.
const MEASURE = (parts) => {
  const textExtent = (el) => {
    const range = document.createRange();
    range.selectNodeContents(el);
    return range.getBoundingClientRect();
  };
  const innermost = (root, text) =>
    [root, ...root.querySelectorAll("*")].filter(
      (e) => e.textContent === text && ![...e.children].some((c) => c.textContent === text),
    );
  const short = (text) => (text.length > 24 ? `${text.slice(0, 21)}...` : text);
  const found = [];
  for (const part of parts) {
    const roots = [...document.querySelectorAll(part.within)];
    const groups = part.texts
      ? part.texts.map((t) => ({ name: short(t), els: roots.flatMap((r) => innermost(r, t)) }))
      : [{ name: part.within, els: roots }];
    for (const { name, els } of groups) {
      if (els.length === 0) found.push({ name, missing: true });
      for (const el of els) {
        const t = part.own ? el.getBoundingClientRect() : textExtent(el);
        const boxes = part.boxes.map((b) => {
          const r = b === "window" ? { left: 0, right: window.innerWidth } : el.closest(b)?.getBoundingClientRect();
          if (!r) return { box: b, missing: true };
          const inside = t.left >= r.left - 0.5 && t.right <= r.right + 0.5;
          return { box: b, at: [Math.round(r.left), Math.round(r.right)], inside };
        });
        found.push({
          name,
          at: [Math.round(t.left), Math.round(t.right)],
          outside: boxes.filter((b) => !b.inside),
          overflows: !part.own && el.scrollWidth > el.clientWidth + 1,
        });
      }
    }
  }
  return { found, pageWidth: document.documentElement.scrollWidth, windowWidth: window.innerWidth };
};

const check = async (width, parts, what) => {
  await frames();
  const m = await page.evaluate(MEASURE, parts);
  const label = `${width} px, ${what}: ${JSON.stringify(m)}`;
  for (const f of m.found) {
    assert.ok(!f.missing, `${f.name} not found; ${label}`);
    assert.deepEqual(f.outside, [], `${f.name} outside; ${label}`);
    assert.ok(!f.overflows, `${f.name} overflows; ${label}`);
  }
  assert.ok(m.pageWidth <= m.windowWidth, `the page scrolls sideways; ${label}`);
};

// The sidebar, in sight: at a narrow width it is a sheet that Ctrl-B opens
// and Escape closes.
const SIDEBAR = '[data-sidebar="sidebar"]';
const narrow = () => page.viewportSize().width < SHEET_BELOW;
const openSidebar = async () => {
  if (narrow()) await page.keyboard.press("Control+b");
  await page.locator(SIDEBAR).waitFor();
};
const throughSidebar = async (target) => {
  await openSidebar();
  await target().click();
  if (narrow()) {
    await page.keyboard.press("Escape");
    await page.locator(SIDEBAR).waitFor({ state: "detached" });
  }
};
const openTagged = async () => {
  await card(keys[TAGGED.title]).getByRole("button", { name: "Open snippet" }).click();
  await page.getByRole("heading", { name: TAGGED.title, exact: true }).waitFor();
};
const openForm = async () => {
  await openTagged();
  await page.getByRole("button", { name: "Edit snippet" }).click();
  await page.locator("form").waitFor();
};
const openSearch = async () => {
  await page.getByPlaceholder("Search...").click();
  await page.getByRole("dialog", { name: "Search" }).waitFor();
};
const POPPER = "[data-radix-popper-content-wrapper]";
const DIALOG = '[role="dialog"]';
const TOAST = "[data-sonner-toast]";

// Each case: how to reach it from Home, just loaded, and its parts.
const CASES = [
  {
    name: "the sidebar's tree: collection names and a snippet's title, cut inside the sidebar",
    show: openSidebar,
    parts: [
      { within: `${SIDEBAR} [data-collection], ${SIDEBAR} [data-collection] > *`, own: true, boxes: [SIDEBAR] },
      { within: `${SIDEBAR} [data-sidebar="menu-sub-button"] > *`, own: true, boxes: [SIDEBAR] },
    ],
  },
  {
    name: "a collection page: its heading and its child collections' buttons",
    show: async () => {
      await throughSidebar(() => page.locator('[data-collection="long-parent"] > button:not([aria-label])'));
      await page.getByRole("heading", { name: COLLECTION, exact: true }).waitFor();
    },
    parts: [
      { within: "main", texts: [COLLECTION], boxes: ["main"] },
      { within: "main", texts: CHILDREN, boxes: ["button", "main"] },
    ],
  },
  {
    name: "the settings page, beside the tree of long names",
    show: async () => {
      await throughSidebar(() => page.locator(SIDEBAR).getByRole("link", { name: "Settings" }));
      await page.getByRole("heading", { name: "Settings" }).waitFor();
    },
    parts: [{ within: "main h1, main h2, main button", own: true, boxes: ["main"] }],
  },
  {
    name: "tags on a card",
    show: async () => {},
    parts: [{ within: "[data-snippet=TAGGED]", texts: TAGGED.tags, boxes: ["[data-snippet]"] }],
  },
  {
    name: "tags on the snippet page",
    show: openTagged,
    parts: [{ within: ".rounded-xl", texts: TAGGED.tags, boxes: [".rounded-xl"] }],
  },
  {
    name: "tags in the form's tag input",
    show: openForm,
    parts: [
      { within: "form", texts: TAGGED.tags, boxes: ["button", "form"] },
      { within: 'form button[aria-haspopup="dialog"]', own: true, boxes: ["form"] },
    ],
  },
  {
    name: "tags in the tag input's panel",
    show: async () => {
      await openForm();
      await page.locator('form button[aria-haspopup="dialog"]').click();
      await page.locator(POPPER).getByText(TAGGED.tags[0]).waitFor();
    },
    parts: [
      { within: POPPER, texts: TAGGED.tags, boxes: [POPPER, "window"] },
      { within: POPPER, own: true, boxes: ["window"] },
    ],
  },
  {
    name: "a long tag typed into the panel, offered to add",
    show: async () => {
      await openForm();
      await page.locator('form button[aria-haspopup="dialog"]').click();
      await page.locator(POPPER).getByPlaceholder("Search...").fill(NEW_TAG);
      await page.locator(POPPER).getByText(`Add "${NEW_TAG}" as new tag`).waitFor();
    },
    parts: [
      { within: POPPER, texts: [`Add "${NEW_TAG}" as new tag`], boxes: [POPPER, "window"] },
      { within: POPPER, own: true, boxes: ["window"] },
    ],
  },
  {
    name: "the search bar's filter badges, under the bar",
    show: () =>
      page.evaluate((tags) => window.__pinebox.snippets.getState().setSelectedTags(tags), TAGGED.tags),
    parts: [{ within: "main header", texts: TAGGED.tags, boxes: ["main header"] }],
  },
  {
    name: "the search bar's filter badges, in the search dialog",
    show: async () => {
      await page.evaluate((tags) => window.__pinebox.snippets.getState().setSelectedTags(tags), TAGGED.tags);
      await openSearch();
    },
    parts: [{ within: DIALOG, texts: TAGGED.tags, boxes: [DIALOG, "window"] }],
  },
  {
    name: "search results with their highlight marks",
    show: async () => {
      await openSearch();
      await page.getByPlaceholder("Type your search...").fill(LONG[0]);
      await page.getByRole("button", { name: "Search", exact: true }).click();
      await page.locator("[data-snippet] mark").first().waitFor();
    },
    parts: [{ within: "[data-snippet] span.text-lg", boxes: ["[data-snippet]"] }],
  },
  {
    name: "the collection's delete confirmation, naming it",
    show: async () => {
      await openSidebar();
      await page.locator('[data-collection="long-parent"]').getByRole("button", { name: "Edit collection" }).click();
      await page.getByRole("button", { name: "Delete Collection" }).click();
      await page.getByRole("alertdialog").waitFor();
    },
    parts: [
      {
        within: '[role="alertdialog"]',
        texts: [`"${COLLECTION}" and everything listed in it leave the tree; the snippets stay stored.`],
        boxes: ['[role="alertdialog"]', "window"],
      },
    ],
  },
  {
    name: "a toast with an error's text",
    show: async () => {
      await page.route("**/ipc/search", (r) =>
        r.fulfill({ status: 500, contentType: "application/json", body: JSON.stringify(ERROR_TEXT) }),
      );
      await openSearch();
      await page.getByRole("button", { name: "Search", exact: true }).click();
      await page.locator(TOAST, { hasText: ERROR_TEXT }).waitFor();
      await page.unroute("**/ipc/search");
      // Where it comes to rest once it has slid in.
      await page.waitForTimeout(600);
    },
    parts: [{ within: TOAST, texts: [ERROR_TEXT], boxes: [TOAST, "window"] }],
  },
];

describe("long text elsewhere", () => {
  // A tree of long collection names, with a snippet of a long title in it;
  // on the store, so that each case starts from a page loaded anew.
  before(async () => {
    const entry = { id: keys[LONG[0]], title: LONG[0], parent_id: "long-parent" };
    const children = CHILDREN.map((title, i) => ({ id: `long-child-${i}`, title, expanded: i === 0, children: [] }));
    children[0].children.push({ id: "long-grandchild", title: GRANDCHILD, expanded: false, children: [] });
    const saved = page.waitForResponse((r) => r.url().endsWith("/ipc/update_settings"));
    await page.evaluate(
      (tree) => window.__pinebox.settings.getState().setFolders(tree),
      [{ id: "long-parent", title: COLLECTION, expanded: true, children: [...children, entry] }],
    );
    assert.equal((await saved).status(), 200);
    for (const c of CASES) for (const p of c.parts) p.within = p.within.replace("TAGGED", `"${keys[TAGGED.title]}"`);
  });

  for (const c of CASES)
    test(c.name, async () => {
      for (const width of WIDTHS) {
        await page.setViewportSize({ width, height: 900 });
        await reload(ALL);
        await cardsDrawn(ALL);
        await c.show();
        await check(width, c.parts, c.name);
      }
    });

  test("no page error on the way", () => assert.deepEqual(errors, []));
});
