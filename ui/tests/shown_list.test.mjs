// The list the page shows is the one the user last asked for, in headless
// Chromium through `pinebox --serve`: a search made on a collection's page
// stays after a result is opened and Back, and after a result is deleted
// from its page; the collection open when it is deleted gives way to Home's
// list. The field, the heading and the cards say the same thing: a search's
// list is headed as the search, on whichever page it was asked, and the
// collection's heading and its child-collection bar come back with the
// collection's list.
import assert from "node:assert/strict";
import { after, before, finish, pickOption, test } from "./harness.mjs";
import { openHome } from "./editor_paths.mjs";

let host;
let browser;
let page;
const errors = [];
const keys = {};
const TITLES = [...Array.from({ length: 26 }, (_, i) => `plain ${String(i).padStart(2, "0")}`), "matrix one", "matrix two", "matrix three", "work paper"];

// A value of the snippet store, `fn` of its state.
const state = (fn) => page.evaluate(`(${fn})(window.__pinebox.snippets.getState())`);
const started = () =>
  page.waitForFunction(() => window.__pinebox?.snippets.getState().languageOptions.length === 26, null, { timeout: 60000 });
// Every settings save asked for has been answered once a page timer set
// after the debounce has fired and a command sent then has come back.
const saved = () => page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 600)).then(() => window.__pinebox.invoke("get_os")));

before(async () => {
  ({ host, browser, page } = await openHome(errors, { width: 1280, height: 900 }));
  for (const title of TITLES)
    keys[title] = await page.evaluate(
      (snippet) => window.__pinebox.invoke("create_snippet", { snippet }).then((s) => s.id.id.String),
      { title, content: "x = 1", language: { name: "Python", lang_id: "python" }, tags: [] },
    );
  const entry = (title, parent) => ({ id: keys[title], title, parent_id: parent });
  await page.evaluate(
    (tree) => window.__pinebox.settings.getState().setFolders(tree),
    [
      {
        id: "work",
        title: "Work",
        expanded: true,
        children: [{ id: "desk", title: "Desk", expanded: false, children: [] }, entry("work paper", "work"), entry("plain 03", "work")],
      },
      { id: "doomed", title: "Doomed", expanded: true, children: [entry("plain 05", "doomed"), entry("plain 06", "doomed")] },
    ],
  );
  await saved();
  await page.reload();
  await started();
});

after(() => finish(browser, host));

// The page has run what its last step set going: the reads it sent are
// answered (the back end answers one command at a time, in turn) and drawn.
const frames = () => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
async function settle() {
  await frames();
  await page.evaluate(() => window.__pinebox.invoke("get_os"));
  await frames();
}

// The cards' record keys, sorted, once they are `want` (sorted); else what
// they were when the wait gave up.
async function cardsAre(want, what) {
  await settle();
  const sorted = [...want].sort();
  const ok = await page
    .waitForFunction(
      (want) => JSON.stringify([...document.querySelectorAll("[data-snippet]")].map((c) => c.dataset.snippet).sort()) === JSON.stringify(want),
      sorted,
      { timeout: 15000 },
    )
    .then(() => true, () => false);
  const shown = await page.evaluate(() => [...document.querySelectorAll("[data-snippet]")].map((c) => c.dataset.snippet).sort());
  assert.ok(ok, `${what}: the cards are ${JSON.stringify(shown)}, not ${JSON.stringify(sorted)}`);
}
const heading = () => page.evaluate(() => document.querySelector("main h2")?.textContent ?? null);
// Work's child-collection bar, by its one button.
const deskButton = () => page.locator("main").getByRole("button", { name: "Desk", exact: true }).count();
const field = () => page.getByPlaceholder("Search...").first().inputValue();

async function openWork() {
  await page.locator('[data-collection="work"]').getByRole("button", { name: "Work", exact: true }).click();
  await cardsAre([keys["work paper"], keys["plain 03"]], "Work opened");
  assert.equal(await heading(), "Work", "Work opened: the heading");
  assert.equal(await deskButton(), 1, "Work opened: its child-collection bar");
}

async function searchMatrix() {
  await page.locator("main header").click({ position: { x: 2, y: 2 } });
  await page.keyboard.press("Control+k");
  await page.getByPlaceholder("Type your search...").fill("matrix");
  await page.getByRole("button", { name: "Search", exact: true }).click();
  await page.getByRole("dialog").waitFor({ state: "detached" });
}

// The list, the field and the heading after a search: the search's text
// and count, and no collection's child-collection bar.
async function holdsTheSearch(found, what) {
  await cardsAre(found, what);
  assert.equal(await field(), "matrix", `${what}: the field`);
  assert.equal(await heading(), `Search "matrix": ${found.length} snippets`, `${what}: the heading`);
  assert.equal(await deskButton(), 0, `${what}: Work's child-collection bar`);
  assert.equal(await state((s) => s.shown), "search", `${what}: the list shown`);
}

async function openSnippet(key) {
  await page.locator(`[data-snippet="${key}"]`).getByLabel("Open snippet").click();
  await page.locator("h1").waitFor();
}

test("a search made on a collection's page is headed as the search and stays after a result is opened and Back, and after a result is deleted from its page; the collection asked for again is headed as itself; a search on Home is headed the same", async () => {
  const found = (await page.evaluate(() => window.__pinebox.invoke("search", { query: "matrix" }))).map((s) => s.id.id.String);
  assert.deepEqual([...found].sort(), [keys["matrix one"], keys["matrix two"], keys["matrix three"]].sort());
  await openWork();
  await searchMatrix();
  await holdsTheSearch(found, "the search");

  await openSnippet(found[0]);
  await page.getByRole("button", { name: "Back" }).click();
  await holdsTheSearch(found, "a result opened and Back");

  // Twice: the page drawn again after Back is no new ask either.
  await openSnippet(found[1]);
  await page.getByRole("button", { name: "Back" }).click();
  await holdsTheSearch(found, "a second result opened and Back");

  await openSnippet(found[2]);
  await page.getByRole("button", { name: "Delete snippet" }).click();
  await page.getByRole("alertdialog").getByRole("button", { name: "Delete", exact: true }).click();
  await holdsTheSearch(found.slice(0, 2), "a result deleted from its page");

  // Asking for the collection again shows it, headed as it, and the field
  // says so.
  await openWork();
  assert.equal(await field(), "", "Work asked for again: the field");

  // On Home the search is headed the same.
  await page.getByRole("link", { name: "Home" }).click();
  await page.waitForFunction(() => window.__pinebox.snippets.getState().shown === "all" && document.querySelector("main h2") === null);
  await searchMatrix();
  await holdsTheSearch(found.slice(0, 2), "the search on Home");
});

test("the collection open when it is deleted gives way to Home's list, with no heading", async () => {
  await page.locator('[data-collection="doomed"]').getByRole("button", { name: "Doomed", exact: true }).click();
  await cardsAre([keys["plain 05"], keys["plain 06"]], "Doomed opened");
  await page.locator('[data-collection="doomed"]').getByLabel("Edit collection").click();
  await page.getByRole("button", { name: "Delete Collection" }).click();
  await page.getByRole("alertdialog").getByRole("button", { name: "Delete", exact: true }).click();
  await page.locator('[data-collection="doomed"]').waitFor({ state: "detached" });
  await settle();
  const all = await state((s) => s.lists.all.map((x) => x.id.id.String));
  // Every snippet's list, the first of them drawn (the grid draws a long
  // list a page at a time).
  await page.waitForFunction(
    (all) => {
      const shown = [...document.querySelectorAll("[data-snippet]")].map((c) => c.dataset.snippet);
      return shown.length > 2 && JSON.stringify(shown) === JSON.stringify(all.slice(0, shown.length));
    },
    all,
    { timeout: 15000 },
  );
  assert.equal(await heading(), null);
  assert.equal(await state((s) => s.shown), "all");
  assert.equal(await field(), "");
  // Back does not lead to the deleted collection's list.
  assert.equal(await state((s) => s.asked.at), "/");
});

// A snippet made through the create page, opened from the list's header;
// its key, once its own page shows it.
async function createSnippet(title) {
  await page.getByRole("button", { name: "New snippet", exact: true }).click();
  await page.getByLabel("Title").fill(title);
  await page.getByText("Select Language").click();
  await pickOption(page, "Python");
  await page.getByRole("button", { name: "Create new Snippet" }).click();
  await page.getByRole("heading", { name: title, exact: true }).waitFor();
  return state((s) => s.currentSnippet.id.id.String);
}

test("a snippet made while a search is shown, on a collection's page and on Home, is listed on the way back only where the search finds it, and the heading counts what the search command answers", async () => {
  const faults = [];
  for (const [where, title] of [
    ["Work's page", "zz unrelated thing"],
    ["Work's page", "matrix four"],
    ["Home", "zz other thing"],
    ["Home", "matrix five"],
  ]) {
    const what = `"${title}" made from the search on ${where}`;
    if (where === "Home") {
      await page.getByRole("link", { name: "Home" }).click();
      await page.waitForFunction(() => window.__pinebox.snippets.getState().shown === "all" && document.querySelector("main h2") === null);
    } else await openWork();
    await searchMatrix();
    await cardsAre(
      (await page.evaluate(() => window.__pinebox.invoke("search", { query: "matrix" }))).map((s) => s.id.id.String),
      `the search on ${where}`,
    );
    const key = await createSnippet(title);
    await page.getByRole("button", { name: "Back" }).click();
    await settle();
    const found = (await page.evaluate(() => window.__pinebox.invoke("search", { query: "matrix" }))).map((s) => s.id.id.String);
    if (found.includes(key) !== title.startsWith("matrix")) faults.push(`${what}: the search command ${found.includes(key) ? "finds" : "does not find"} it`);
    await cardsAre(found, what).catch((e) => faults.push(e.message));
    const shown = await heading();
    if (shown !== `Search "matrix": ${found.length} snippets`) faults.push(`${what}: the heading is ${JSON.stringify(shown)}, and the search finds ${found.length}`);
  }
  assert.deepEqual(faults, []);
});

test("nothing was uncaught", () => assert.deepEqual(errors, []));
