// The collection tree names each filed snippet by its current title, in
// headless Chromium through `pinebox --serve`: after an edit on its page,
// after a rename through run_query, each also after a reload, and in the
// settings the tree is stored in.
import assert from "node:assert/strict";
import { after, before, finish, test } from "./harness.mjs";
import { openHome } from "./editor_paths.mjs";

let host;
let browser;
let page;
const errors = [];
const made = {};

const started = () =>
  page.waitForFunction(() => window.__pinebox?.snippets.getState().languageOptions.length === 26, null, { timeout: 60000 });
// Every settings save asked for has been answered once a page timer set
// after the debounce has fired and a command sent then has come back.
const saved = () => page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 600)).then(() => window.__pinebox.invoke("get_os")));

before(async () => {
  ({ host, browser, page } = await openHome(errors, { width: 1280, height: 900 }));
  for (const title of ["Edited here", "Renamed by a query", "Left alone"])
    made[title] = await page.evaluate(
      (snippet) => window.__pinebox.invoke("create_snippet", { snippet }),
      { title, content: "x = 1", language: { name: "Python", lang_id: "python" }, tags: [] },
    );
  const entry = (title) => ({ id: made[title].id.id.String, title, parent_id: "inner" });
  await page.evaluate(
    (tree) => window.__pinebox.settings.getState().setFolders(tree),
    [
      {
        id: "outer",
        title: "Outer",
        expanded: true,
        children: [{ id: "inner", title: "Inner", expanded: true, children: [entry("Edited here"), entry("Renamed by a query"), entry("Left alone")] }],
      },
    ],
  );
  await saved();
  await page.reload();
  await started();
});

after(() => finish(browser, host));

// The entry titles in the settings the back end holds.
const stored = () =>
  page.evaluate(() => window.__pinebox.invoke("get_settings").then((s) => s.folders[0].children[0].children.map((c) => c.title)));

async function treeShows(titles, what) {
  const ok = await page
    .waitForFunction(
      (titles) => {
        const shown = [...document.querySelectorAll('[data-sidebar="menu-sub-button"]')].map((e) => e.textContent);
        return titles.every((t) => shown.includes(t)) && shown.length === titles.length;
      },
      titles,
      { timeout: 15000 },
    )
    .then(() => true, () => false);
  const shown = await page.evaluate(() => [...document.querySelectorAll('[data-sidebar="menu-sub-button"]')].map((e) => e.textContent));
  assert.ok(ok, `${what}: the tree shows ${JSON.stringify(shown)}, not ${JSON.stringify(titles)}`);
}

test("a snippet edited on its page is named by its new title in the tree, also after a reload and in the stored tree", async () => {
  await treeShows(["Edited here", "Renamed by a query", "Left alone"], "at the start");
  await page.locator('[data-sidebar="menu-sub-button"]', { hasText: "Edited here" }).getByRole("button", { name: "Edited here" }).click();
  await page.getByRole("heading", { name: "Edited here" }).waitFor();
  await page.getByRole("button", { name: "Edit snippet" }).click();
  await page.getByLabel("Title").fill("Edited anew");
  await page.getByRole("button", { name: "Update Snippet" }).click();
  await page.getByRole("heading", { name: "Edited anew" }).waitFor();
  await treeShows(["Edited anew", "Renamed by a query", "Left alone"], "after the edit");
  await saved();
  assert.deepEqual((await stored()).sort(), ["Edited anew", "Left alone", "Renamed by a query"]);
  await page.reload();
  await started();
  await treeShows(["Edited anew", "Renamed by a query", "Left alone"], "after a reload");
});

test("a snippet renamed through run_query is named by its new title in the tree after a reload, and the stored tree takes it", async () => {
  const { tb, id } = made["Renamed by a query"].id;
  await page.evaluate(
    (query) => window.__pinebox.invoke("run_query", { query }),
    `UPDATE ${tb}:${id.String} SET title = 'Renamed anew'`,
  );
  await page.reload();
  await started();
  await treeShows(["Edited anew", "Renamed anew", "Left alone"], "after the rename and a reload");
  await saved();
  assert.deepEqual((await stored()).sort(), ["Edited anew", "Left alone", "Renamed anew"]);
  // The collection's page says the same.
  await page.locator('[data-collection="inner"]').getByRole("button", { name: "Inner", exact: true }).click();
  await page.waitForFunction(() => document.querySelectorAll("[data-snippet]").length === 3);
  const cards = await page.evaluate(() => [...document.querySelectorAll("[data-snippet]")].map((c) => c.textContent));
  assert.ok(cards.some((t) => t.includes("Renamed anew")), JSON.stringify(cards));
});

// Character references typed into a title are the title's own text: a search
// sends its titles escaped, and a snippet saved since stands in its list as
// typed, which must not be unescaped with the rest.
test("titles typed with character references keep them in the tree and the stored settings after a search, an unchanged update, Back and a delete", async () => {
  const TYPED = ["R&amp;D matrix notes", "R&amp;D &lt;guide&gt; matrix tips"];
  const typed = {};
  for (const title of [...TYPED, "Doomed matrix entry"])
    typed[title] = await page.evaluate(
      (snippet) => window.__pinebox.invoke("create_snippet", { snippet }).then((s) => s.id.id.String),
      { title, content: "x = 1", language: { name: "Python", lang_id: "python" }, tags: [] },
    );
  await page.evaluate(
    (tree) => window.__pinebox.settings.getState().setFolders(tree),
    [{ id: "lab", title: "Lab", expanded: true, children: TYPED.map((title) => ({ id: typed[title], title, parent_id: "lab" })) }],
  );
  await saved();
  await page.reload();
  await started();
  await treeShows(TYPED, "at the start");

  await page.keyboard.press("Control+k");
  await page.getByPlaceholder("Type your search...").fill("matrix");
  await page.getByRole("button", { name: "Search", exact: true }).click();
  await page.waitForFunction(() => window.__pinebox.snippets.getState().shown === "search" && document.querySelectorAll("[data-snippet]").length === 3);
  for (const title of TYPED) {
    await page.locator(`[data-snippet="${typed[title]}"]`).getByLabel("Open snippet").click();
    await page.getByRole("heading", { name: title, exact: true }).waitFor();
    await page.getByRole("button", { name: "Edit snippet" }).click();
    await page.getByRole("button", { name: "Update Snippet" }).click();
    await page.getByRole("heading", { name: title, exact: true }).waitFor();
    await page.getByRole("button", { name: "Back" }).click();
    await page.locator(`[data-snippet="${typed[title]}"]`).waitFor();
  }
  await page.locator(`[data-snippet="${typed["Doomed matrix entry"]}"]`).getByLabel("Open snippet").click();
  await page.getByRole("button", { name: "Delete snippet" }).click();
  await page.getByRole("alertdialog").getByRole("button", { name: "Delete", exact: true }).click();
  await page.locator(`[data-snippet="${typed["Doomed matrix entry"]}"]`).waitFor({ state: "detached" });
  await page.locator(`[data-snippet="${typed[TYPED[0]]}"]`).waitFor();

  await treeShows(TYPED, "after the updates, Back and the delete");
  await saved();
  const kept = await page.evaluate(() => window.__pinebox.invoke("get_settings").then((s) => s.folders[0].children.map((c) => c.title)));
  assert.deepEqual(kept.sort(), [...TYPED].sort());
});

test("nothing was uncaught", () => assert.deepEqual(errors, []));
