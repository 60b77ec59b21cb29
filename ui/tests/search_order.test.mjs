// Two searches in a row through the page, in headless Chromium through
// `pinebox --serve`, the first one's answer held back until the second's
// list is drawn, as a busy store answers: the list stays the last search's,
// with its marks, under the field that asks for it.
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

test("the first of two searches answered after the second: the list and its marks stay the second's", async () => {
  // What the back end answers each query, asked beside the page.
  const answer = (query) => page.evaluate((query) => window.__pinebox.invoke("search", { query }), query);
  const wants = { alpha: (await answer("alpha")).map((s) => s.id.id.String), matrix: (await answer("matrix")).map((s) => s.id.id.String) };
  assert.ok(wants.alpha.length >= 20 && wants.matrix.length === 2, JSON.stringify(wants));

  // The page's first search is answered by the back end at once, but its
  // answer reaches the page only once the second's list is drawn.
  let release;
  const held = new Promise((resolve) => (release = resolve));
  let first = true;
  await page.route("**/ipc/search", async (route) => {
    if (!first) return route.continue();
    first = false;
    const response = await route.fetch();
    await held;
    await route.fulfill({ response });
  });
  // The page's reading of each search answer, seen from the page: the
  // answer taken in and the tasks that follow run.
  await page.evaluate(() => {
    window.__answersRead = [];
    const text = Response.prototype.text;
    Response.prototype.text = function () {
      const read = text.call(this);
      if (this.url.endsWith("/ipc/search")) window.__answersRead.push(read.then(() => new Promise((resolve) => setTimeout(resolve, 0))));
      return read;
    };
  });
  try {
    await searchFor("alpha");
    await searchFor("matrix");
    await page.waitForFunction(
      (keys) => JSON.stringify([...document.querySelectorAll("[data-snippet]")].map((c) => c.dataset.snippet)) === JSON.stringify(keys),
      wants.matrix,
      { timeout: 30000 },
    );
    const late = page.waitForEvent("requestfinished", (r) => r.url().endsWith("/ipc/search"));
    release();
    await late;
    await page.waitForFunction(() => window.__answersRead.length === 2);
    await page.evaluate(() => Promise.all(window.__answersRead));
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  } finally {
    release();
    await page.unroute("**/ipc/search");
  }
  const shown = await page.evaluate(SHOWN);
  assert.deepEqual(shown.map((c) => c.key), wants.matrix);
  assert.deepEqual(shown.map((c) => c.marks), [["matrix"], ["matrix"]]);
  assert.equal(await page.getByPlaceholder("Search...").first().inputValue(), "matrix");
  assert.equal(await page.evaluate(() => window.__pinebox.snippets.getState().lists.search.query), "matrix");
});

test("nothing was uncaught", () => assert.deepEqual(errors, []));
