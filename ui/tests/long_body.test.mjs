// A snippet's body and a row of tags with text that has no place to break,
// in headless Chromium through `pinebox --serve`, at a wide and a narrow
// window: a Markdown body (a long URL, a long word, a wide table, a code
// block of one long line) on its card, on its page, in the form and in the
// playground's quick form; the snippet page's one row of tags, ordinary ones
// and a long one beside a short one, at a phone's width too; a long query in
// the header's search field beside its shortcut hint. Every line of text
// stays inside its boxes, a table, a code block or a row of tags wider than
// its room scrolls inside it, an ordinary tag keeps its word on one line,
// and no page scrolls sideways.
import assert from "node:assert/strict";
import { after, before, finish, startBrowser, startHost, test } from "./harness.mjs";

const WIDTHS = [1280, 700];
// Below this width the sidebar is a sheet, opened on demand.
const SHEET_BELOW = 768;
const URL_TEXT = `https://example.com/${"a1b2c3d4e5/".repeat(30)}`.slice(0, 300);
const WORD = `word${"abcdefghij".repeat(18)}`;
const MARKDOWN = [
  "# Long lines",
  `See ${URL_TEXT} for the rest.`,
  `A word of its own: ${WORD}, and then some more.`,
  "| key | where |",
  "| --- | --- |",
  `| one | ${URL_TEXT} |`,
  "",
  "```",
  `const line = "${"x".repeat(300)}";`,
  "```",
  "",
  `Inline \`${"code".repeat(50)}\` too.`,
].join("\n");
const LONG_TAG = `tag${"abcdefghij".repeat(20)}`;
const SHORT_TAG = "short";
const ORDINARY_TAGS = ["javascript", "typescript", "performance", "refactoring", "database", "frontend", "backend", "testing", "security", "networking"];
// The snippet page's tags are also looked at where a phone's window is.
const TAG_WIDTHS = [...WIDTHS, 375];

let host;
let browser;
let page;
const errors = [];
const keys = {};

const card = (key) => page.locator(`[data-snippet="${key}"]`);
const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
const make = (title, content, language, tags) =>
  page.evaluate((snippet) => window.__pinebox.invoke("create_snippet", { snippet }).then((s) => s.id.id.String), {
    title,
    content,
    language,
    tags,
  });
const home = async () => {
  const n = Object.keys(keys).length;
  await page.reload();
  await page.waitForFunction((n) => window.__pinebox?.snippets.getState().lists.all.length === n, n);
  await page.waitForFunction((n) => document.querySelectorAll("[data-snippet]").length === n, n);
};
const open = async (key, title) => {
  await card(key).getByRole("button", { name: "Open snippet" }).click();
  await page.getByRole("heading", { name: title, exact: true }).waitFor();
};
const openMarkdown = () => open(keys.markdown, "Markdown body");
const narrow = () => page.viewportSize().width < SHEET_BELOW;

before(async () => {
  host = await startHost();
  browser = await startBrowser();
  page = await browser.newPage({ viewport: { width: WIDTHS[0], height: 900 } });
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(host.url);
  await page.waitForFunction(() => window.__pinebox?.snippets.getState().languageOptions.length === 26);
  keys.markdown = await make("Markdown body", MARKDOWN, { name: "Markdown", lang_id: "markdown" }, ["md"]);
  keys.tags = await make("Tags", "print(1)", { name: "Python", lang_id: "python" }, [LONG_TAG, SHORT_TAG]);
  keys.ordinary = await make("Ordinary tags", "print(1)", { name: "Python", lang_id: "python" }, ORDINARY_TAGS);
});

after(() => finish(browser, host));

// Every line of text under `within` against its boxes: each line box of
// each text node must lie inside the nearest enclosing element matching each
// of `boxes`. Text inside an element that scrolls sideways is that
// element's to hold: the scroller itself must lie inside the boxes.
const MEASURE = ({ within, boxes }) => {
  const roots = [...document.querySelectorAll(within)];
  const scrolls = (el) => ["auto", "scroll"].includes(getComputedStyle(el).overflowX);
  const outside = [];
  const scrollers = new Set();
  let lines = 0;
  const against = (el, rect, what) => {
    for (const b of boxes) {
      const box = el.closest(b)?.getBoundingClientRect();
      if (!box) outside.push({ what, box: b, missing: true });
      else if (rect.left < box.left - 0.5 || rect.right > box.right + 0.5)
        outside.push({ what, box: b, at: [Math.round(rect.left), Math.round(rect.right)], in: [Math.round(box.left), Math.round(box.right)] });
    }
  };
  for (const root of roots) {
    const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walk.nextNode(); node; node = walk.nextNode()) {
      if (node.textContent.trim() === "") continue;
      const parent = node.parentElement;
      let scroller = null;
      for (let e = parent; e && e !== root.parentElement; e = e.parentElement) if (scrolls(e)) scroller = e;
      if (scroller) {
        scrollers.add(scroller);
        continue;
      }
      const range = document.createRange();
      range.selectNodeContents(node);
      const rects = [...range.getClientRects()].filter((r) => r.width > 0);
      lines += rects.length;
      for (const r of rects) against(parent, r, node.textContent.slice(0, 24));
    }
  }
  for (const s of scrollers) against(s, s.getBoundingClientRect(), s.tagName);
  return {
    roots: roots.length,
    lines,
    outside,
    scrollers: [...scrollers].map((s) => ({ tag: s.tagName, scrolls: s.scrollWidth > s.clientWidth })),
    pageWidth: document.documentElement.scrollWidth,
    windowWidth: window.innerWidth,
  };
};

const MARKDOWN_SCROLLERS = [
  { tag: "TABLE", scrolls: true },
  { tag: "PRE", scrolls: true },
];
// Each case: how to reach it from Home, just loaded, what to measure, and
// the scrollers it must find.
const CASES = [
  {
    name: "a Markdown body on its card",
    show: async () => {},
    measure: () => ({ within: `[data-snippet="${keys.markdown}"] .prose`, boxes: [".prose", "[data-snippet]"] }),
    scrollers: MARKDOWN_SCROLLERS,
  },
  {
    name: "a Markdown body on the snippet's page",
    show: openMarkdown,
    measure: () => ({ within: ".rounded-xl .prose", boxes: [".prose", ".rounded-xl"] }),
    scrollers: MARKDOWN_SCROLLERS,
  },
  {
    name: "a Markdown body in the form's preview",
    show: async () => {
      await openMarkdown();
      await page.getByRole("button", { name: "Edit snippet" }).click();
      await page.locator("form .prose").waitFor();
    },
    measure: () => ({ within: "form .prose", boxes: [".prose", "form"] }),
    scrollers: MARKDOWN_SCROLLERS,
  },
  {
    name: "a Markdown body in the playground's quick form, the current snippet's",
    show: async () => {
      await openMarkdown();
      if (narrow()) await page.keyboard.press("Control+b");
      await page.getByRole("link", { name: "Developer Playground", exact: true }).click();
      if (narrow()) await page.keyboard.press("Escape");
      await page.getByRole("heading", { name: "Create a new snippet" }).waitFor();
    },
    measure: () => ({ within: ".w-96 .prose", boxes: [".prose", ".w-96", "main"] }),
    scrollers: MARKDOWN_SCROLLERS,
  },
];

for (const c of CASES)
  test(c.name, async () => {
    for (const width of WIDTHS) {
      await page.setViewportSize({ width, height: 900 });
      await home();
      await c.show();
      await frames();
      const m = await page.evaluate(MEASURE, c.measure());
      const label = `${width} px, ${c.name}: ${JSON.stringify(m)}`;
      assert.ok(m.roots > 0 && m.lines > 0, `nothing measured; ${label}`);
      assert.deepEqual(m.outside, [], `text outside its box; ${label}`);
      assert.deepEqual(m.scrollers, c.scrollers, `scrollers; ${label}`);
      assert.ok(m.pageWidth <= m.windowWidth, `the page scrolls sideways; ${label}`);
    }
  });

// The snippet page's row of tags, as drawn: for each tag (its badge found by
// its text in the page's card) the lines its text takes, its text against
// its badge, its badge's width against the row's room and whether it is in
// sight in the row; the row against the card, and whether it is wider than
// its room.
const MEASURE_TAGS = (tags) => {
  const card = document.querySelector(".rounded-xl");
  const badges = tags.map((t) => [...card.querySelectorAll("*")].find((e) => e.textContent === t && e.children.length === 0));
  if (badges.some((b) => !b)) return { missing: tags.filter((_, i) => !badges[i]) };
  const row = badges[0].parentElement;
  const box = (r) => [Math.round(r.left), Math.round(r.right)];
  const within = (r, b) => r.left >= b.left - 0.5 && r.right <= b.right + 0.5;
  const r = row.getBoundingClientRect();
  return {
    tags: badges.map((b, i) => {
      const range = document.createRange();
      range.selectNodeContents(b);
      const rects = [...range.getClientRects()].filter((x) => x.width > 0);
      const own = b.getBoundingClientRect();
      return {
        tag: tags[i].length > 24 ? `${tags[i].slice(0, 21)}...` : tags[i],
        lines: new Set(rects.map((x) => Math.round(x.top))).size,
        inBadge: rects.every((x) => within(x, own)),
        fitsRow: own.width <= row.clientWidth + 0.5,
        inSight: within(own, r),
        sameRow: b.parentElement === row,
      };
    }),
    row: box(r),
    rowTop: Math.round(r.top),
    tops: [...new Set(badges.map((b) => Math.round(b.getBoundingClientRect().top)))],
    card: box(card.getBoundingClientRect()),
    rowInCard: within(r, card.getBoundingClientRect()),
    wider: row.scrollWidth > row.clientWidth,
    pageWidth: document.documentElement.scrollWidth,
    windowWidth: window.innerWidth,
  };
};

// Each case: the snippet, its tags, the lines each tag's text may take, and
// whether every tag must be in sight without scrolling the row.
const TAG_CASES = [
  {
    name: "ten ordinary tags",
    key: () => keys.ordinary,
    title: "Ordinary tags",
    tags: ORDINARY_TAGS,
    lines: () => 1,
    inSight: false,
  },
  {
    name: "a long tag beside a short one",
    key: () => keys.tags,
    title: "Tags",
    tags: [LONG_TAG, SHORT_TAG],
    // The long one is wider than any window here: it breaks inside its badge.
    lines: (tag) => (tag === SHORT_TAG ? 1 : "more"),
    // It takes the room the short one leaves.
    inSight: true,
  },
];

test("the snippet page's tags stay one row, each ordinary tag on one line, scrolling inside the row", async () => {
  for (const c of TAG_CASES)
    for (const width of TAG_WIDTHS) {
      await page.setViewportSize({ width, height: 900 });
      await home();
      await open(c.key(), c.title);
      await frames();
      const m = await page.evaluate(MEASURE_TAGS, c.tags);
      const label = `${width} px, ${c.name}: ${JSON.stringify(m)}`;
      assert.equal(m.missing, undefined, label);
      for (const [i, t] of m.tags.entries()) {
        const lines = c.lines(c.tags[i]);
        if (lines === 1) assert.equal(t.lines, 1, `${t.tag} is drawn over ${t.lines} lines; ${label}`);
        else assert.ok(t.lines > 1, `${t.tag} is not broken inside its badge; ${label}`);
        assert.ok(t.inBadge, `${t.tag} runs out of its badge; ${label}`);
        assert.ok(t.fitsRow, `${t.tag}'s badge is wider than the row; ${label}`);
        assert.ok(t.sameRow, `${t.tag} is not in the row; ${label}`);
        if (c.inSight || !m.wider) assert.ok(t.inSight, `${t.tag} is out of sight; ${label}`);
      }
      assert.equal(m.tops.length, 1, `the tags are not one row; ${label}`);
      assert.ok(m.rowInCard, `the row runs out of the card; ${label}`);
      assert.ok(m.pageWidth <= m.windowWidth, `the page scrolls sideways; ${label}`);
      // A row wider than its room scrolls under the user's wheel, to its
      // last tag.
      if (!m.wider) continue;
      const last = c.tags[c.tags.length - 1];
      const row = page.locator(".rounded-xl").getByText(last, { exact: true }).locator("..");
      const at = await row.boundingBox();
      await page.mouse.move(at.x + at.width / 2, at.y + at.height / 2);
      await page.mouse.wheel(4 * width, 0);
      await page
        .waitForFunction(
          (last) => {
            const badge = [...document.querySelectorAll(".rounded-xl *")].find((e) => e.textContent === last && e.children.length === 0);
            const r = badge.parentElement.getBoundingClientRect();
            const b = badge.getBoundingClientRect();
            return b.left >= r.left - 0.5 && b.right <= r.right + 0.5;
          },
          last,
          { timeout: 10000 },
        )
        .catch(() => assert.fail(`the wheel did not bring "${last}" into the row; ${label}`));
    }
});

// The field's text scrolls so that its caret, at the end, is in sight; its
// last character ends where the drawn text does, worked out from the text's
// width in the field's font and the field's scroll.
test("a long query's last character is drawn left of the shortcut hint", async () => {
  const query = `find ${"abcdefghij".repeat(12)}Z`;
  for (const width of WIDTHS) {
    await page.setViewportSize({ width, height: 900 });
    await home();
    await page.evaluate((q) => window.__pinebox.snippets.getState().setSearchQuery(q), query);
    const field = page.getByPlaceholder("Search...");
    await field.focus();
    await page.keyboard.press("End");
    await frames();
    const m = await field.evaluate((input) => {
      const style = getComputedStyle(input);
      const context = document.createElement("canvas").getContext("2d");
      context.font = style.font;
      const box = input.getBoundingClientRect();
      const textLeft = box.left + input.clientLeft + parseFloat(style.paddingLeft);
      const hint = [...input.parentElement.querySelectorAll("span")].find((s) => /^(Ctrl|⌘)K$/.test(s.textContent));
      return {
        lastRight: textLeft + context.measureText(input.value).width - input.scrollLeft,
        textLeft,
        scrolled: input.scrollLeft,
        hintLeft: hint.getBoundingClientRect().left,
        pageWidth: document.documentElement.scrollWidth,
        windowWidth: window.innerWidth,
      };
    });
    const label = `${width} px: ${JSON.stringify(m)}`;
    assert.ok(m.scrolled > 0, `the query does not fill the field; ${label}`);
    assert.ok(m.lastRight > m.textLeft && m.lastRight <= m.hintLeft, label);
    assert.ok(m.pageWidth <= m.windowWidth, label);
  }
});

test("no page error on the way", () => assert.deepEqual(errors, []));
