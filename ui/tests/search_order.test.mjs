// A search's answer held back, as a busy store answers, in headless
// Chromium through `pinebox --serve`, until the list the user asked for
// next is drawn: another search's, or every snippet's from the Home entry.
// The list stays the one asked for last, with its marks.
import assert from "node:assert/strict";
import { after, before, finish, test } from "./harness.mjs";
import { openHome } from "./editor_paths.mjs";

let host;
let browser;
let page;
const errors = [];

before(async () => {
  ({ host, browser, page } = await openHome(errors, { width: 1280, height: 900 }));
  const make = (title) =>
    page.evaluate((snippet) => window.__pinebox.invoke("create_snippet", { snippet }), {
      title,
      content: "x = 1",
      language: { name: "Python", lang_id: "python" },
      tags: [],
    });
  for (let i = 0; i < 20; i++) await make(`alpha ${i}`);
  for (let i = 0; i < 2; i++) await make(`matrix ${i}`);
  await page.reload();
  await page.waitForFunction(() => window.__pinebox?.snippets.getState().languageOptions.length === 26, null, { timeout: 60000 });
});

after(() => finish(browser, host));

// The cards' record keys in list order, and the marked runs of their titles.
const SHOWN = () =>
  [...document.querySelectorAll("[data-snippet]")].map((c) => ({
    key: c.dataset.snippet,
    marks: [...c.querySelectorAll("mark")].map((m) => m.textContent.toLowerCase()),
  }));

async function searchFor(text) {
  await page.getByPlaceholder("Search...").first().click();
  await page.getByPlaceholder("Type your search...").fill(text);
  await page.getByRole("button", { name: "Search", exact: true }).click();
  await page.getByRole("dialog").waitFor({ state: "detached" });
}

// What the back end answers each query, asked beside the page.
const answer = (query) => page.evaluate((query) => window.__pinebox.invoke("search", { query }), query);

// Holds back the page's next search answer: the back end answers it at once,
// but the answer reaches the page only at `release()`, and `settled()` ends
// once the page has read it and run the tasks that follow.
async function holdNextSearch() {
  let release;
  const held = new Promise((resolve) => (release = resolve));
  let first = true;
  await page.route("**/ipc/search", async (route) => {
    if (!first) return route.continue();
    first = false;
    const response = await route.fetch();
    await held;
    // Gone with the page's routes when the test ended first.
    await route.fulfill({ response }).catch(() => {});
  });
  // The page's reading of each search answer, seen from the page: the
  // answer taken in and the tasks that follow run.
  await page.evaluate(() => {
    window.__answersRead = [];
    window.__plainText ??= Response.prototype.text;
    const text = window.__plainText;
    Response.prototype.text = function () {
      const read = text.call(this);
      if (this.url.endsWith("/ipc/search")) window.__answersRead.push(read.then(() => new Promise((resolve) => setTimeout(resolve, 0))));
      return read;
    };
  });
  return {
    async settled(answers) {
      const late = page.waitForEvent("requestfinished", (r) => r.url().endsWith("/ipc/search"));
      release();
      await late;
      await page.waitForFunction((n) => window.__answersRead.length === n, answers);
      await page.evaluate(() => Promise.all(window.__answersRead));
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    },
    async end() {
      release();
      await page.unroute("**/ipc/search");
    },
  };
}

// The page shows the list of `keys`: its first cards (a long list is drawn
// a page at a time), in its order.
const cardsBegin = (keys) =>
  page.waitForFunction(
    (keys) => {
      const shown = [...document.querySelectorAll("[data-snippet]")].map((c) => c.dataset.snippet);
      return shown.length > 0 && JSON.stringify(shown) === JSON.stringify(keys.slice(0, shown.length));
    },
    keys,
    { timeout: 30000 },
  );

test("the first of two searches answered after the second: the list and its marks stay the second's", async () => {
  const wants = { alpha: (await answer("alpha")).map((s) => s.id.id.String), matrix: (await answer("matrix")).map((s) => s.id.id.String) };
  assert.ok(wants.alpha.length >= 20 && wants.matrix.length === 2, JSON.stringify(wants));

  const hold = await holdNextSearch();
  try {
    await searchFor("alpha");
    await searchFor("matrix");
    await cardsBegin(wants.matrix);
    await hold.settled(2);
  } finally {
    await hold.end();
  }
  const shown = await page.evaluate(SHOWN);
  assert.deepEqual(shown.map((c) => c.key), wants.matrix);
  assert.deepEqual(shown.map((c) => c.marks), [["matrix"], ["matrix"]]);
  assert.equal(await page.getByPlaceholder("Search...").first().inputValue(), "matrix");
  assert.equal(await page.evaluate(() => window.__pinebox.snippets.getState().lists.search.query), "matrix");
});

test("a search answered after the Home entry was chosen: the list stays every snippet", async () => {
  const hold = await holdNextSearch();
  try {
    await searchFor("alpha");
    await page.getByRole("link", { name: "Home" }).click();
    await page.waitForFunction(() => window.__pinebox.snippets.getState().shown === "all");
    const all = await page.evaluate(() => window.__pinebox.snippets.getState().lists.all.map((s) => s.id.id.String));
    assert.equal(all.length, 22);
    await cardsBegin(all);
    await hold.settled(1);
  } finally {
    await hold.end();
  }
  assert.equal(await page.evaluate(() => window.__pinebox.snippets.getState().shown), "all");
  await cardsBegin(await page.evaluate(() => window.__pinebox.snippets.getState().lists.all.map((s) => s.id.id.String)));
  assert.deepEqual((await page.evaluate(SHOWN)).filter((c) => c.marks.length > 0), []);
});

test("nothing was uncaught", () => assert.deepEqual(errors, []));
