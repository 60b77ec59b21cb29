// A snippet's body and a row of tags with text that has no place to break,
// in headless Chromium through `pinebox --serve`, at a wide and a narrow
// window: a Markdown body (a long URL, a long word, a wide table, a code
// block of one long line) on its card, on its page, in the form and in the
// playground's quick form; a long tag beside a short one on the snippet's
// page; a long query in the header's search field beside its shortcut hint.
// Every line of text stays inside its boxes, a table or code block scrolls
// inside the preview, no tag is squeezed below its own word, and no page
// scrolls sideways.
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
  await page.reload();
  await page.waitForFunction(() => window.__pinebox?.snippets.getState().lists.all.length === 2);
  await page.waitForFunction(() => document.querySelectorAll("[data-snippet]").length === 2);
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
});

after(() => finish(browser, host));

// Every line of text under `within` against its boxes: each line box of
// each text node must lie inside the nearest enclosing element matching each
// of `boxes`. Text inside an element that scrolls sideways is that
// element's to hold: the scroller itself must lie inside the boxes. With
// `oneLine`, the text node whose text is that must be drawn on one line.
const MEASURE = ({ within, boxes, oneLine }) => {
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
  const oneLineTops = [];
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
      if (node.textContent === oneLine) oneLineTops.push(...new Set(rects.map((r) => Math.round(r.top))));
    }
  }
  for (const s of scrollers) against(s, s.getBoundingClientRect(), s.tagName);
  return {
    roots: roots.length,
    lines,
    outside,
    scrollers: [...scrollers].map((s) => ({ tag: s.tagName, scrolls: s.scrollWidth > s.clientWidth })),
    oneLineTops,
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
  {
    name: "a long tag beside a short one on the snippet's page",
    show: () => open(keys.tags, "Tags"),
    measure: () => ({ within: ".rounded-xl .text-xs", boxes: [".text-xs", ".rounded-xl"], oneLine: SHORT_TAG }),
    scrollers: [],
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
      if (c.measure().oneLine) assert.equal(m.oneLineTops.length, 1, `"${SHORT_TAG}" is drawn over lines; ${label}`);
      assert.ok(m.pageWidth <= m.windowWidth, `the page scrolls sideways; ${label}`);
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
