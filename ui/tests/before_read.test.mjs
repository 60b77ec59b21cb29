// What the user does before the page has read the stored settings, in
// headless Chromium through `pinebox --serve`: the read is the page's first
// command and the back end answers it at once, but the answer reaches the
// page only once the user has made a collection through the dialog, filed a
// card into it or chosen a theme (as on a busy machine or store, where the
// window is the user's before the read is in). Once the answer is in, the
// page's tree holds the stored tree and the user's change, and so do the last
// settings save sent and the store; no save writes a tree without the stored
// collections over them; a theme chosen stays.
import assert from "node:assert/strict";
import { call } from "./corpus.mjs";
import { saved, started } from "./drag_page.mjs";
import { after, before, closeBrowser, nextFrames, pickOption, startBrowser, startDrag, startHost, test } from "./harness.mjs";

let browser;
const errors = [];

before(async () => {
  browser = await startBrowser();
});

after(() => closeBrowser(browser));

const snippet = (title) => ({ title, content: "x = 1", language: { name: "Python", lang_id: "python" }, tags: [] });
// The tree by titles: a collection is [title, its children], an entry its
// title.
const shape = (items) => (items ?? []).map((f) => (Array.isArray(f.children) ? [f.title, shape(f.children)] : f.title));
const form = (settings) => ({ theme: settings.theme, tree: shape(settings.folders) });

// The stores: one whose settings were never saved (its read is refused),
// and one holding a dark theme and two collections, one listing a snippet.
const STORES = [
  ["a fresh store", null],
  [
    "a store with a stored tree",
    (kept) => ({
      theme: "dark",
      folders: [
        { id: "alpha", title: "Alpha", expanded: false, children: [{ id: kept, title: "Kept", parent_id: "alpha" }] },
        { id: "work", title: "Work", expanded: false, children: [] },
      ],
    }),
  ],
];

// What the user does before the read is in: always a collection "Inbox"
// made through the dialog, then `then`.
const CHANGES = [
  ["a collection made through the dialog", null],
  ["a collection made through the dialog and a card filed into it by the mouse", "file"],
  ["a collection made through the dialog and the theme chosen on the Settings page", "theme"],
];

async function makeInbox(page) {
  await page.getByLabel("New collection").click();
  await page.getByPlaceholder("Collection name").fill("Inbox");
  await page.getByPlaceholder("Collection name").press("Enter");
  await page.locator("[data-collection]", { hasText: "Inbox" }).waitFor();
}

async function fileCard(page, key) {
  await startDrag(page, key);
  const row = await page.locator("[data-collection]", { hasText: "Inbox" }).boundingBox();
  await page.mouse.move(row.x + row.width / 2, row.y + row.height / 2, { steps: 20 });
  await page.waitForFunction(() => document.querySelector("[data-collection].bg-muted") !== null, null, { timeout: 10000 });
  await page.mouse.up();
  await page.waitForFunction(
    (key) => window.__pinebox.settings.getState().folders.some((f) => f.title === "Inbox" && f.children?.some((c) => c.id === key)),
    key,
    { timeout: 10000 },
  );
}

async function chooseLight(page) {
  await page.getByRole("link", { name: "Settings" }).click();
  await page.getByRole("combobox").click();
  await pickOption(page, "Light");
  await page.waitForFunction(() => window.__pinebox.settings.getState().theme === "light");
}

// One round on a store of its own; what it found wrong, labelled.
async function round(storeName, storedFor, changeName, then) {
  const label = `${changeName}, on ${storeName}`;
  const host = await startHost();
  let context;
  try {
    // The languages a page's first start would put in, for the snippets.
    await call(host, "init_db");
    await call(host, "initialize_languages");
    const card = (await call(host, "create_snippet", { snippet: snippet("Card") })).id.id.String;
    const kept = (await call(host, "create_snippet", { snippet: snippet("Kept") })).id.id.String;
    const stored = storedFor?.(kept) ?? null;
    if (stored) await call(host, "update_settings", { settings: stored });

    context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    page.on("pageerror", (e) => errors.push(`${label}: ${e}`));
    const sent = [];
    page.on("request", (r) => {
      if (new URL(r.url()).pathname === "/ipc/update_settings") sent.push(JSON.parse(r.postData()).settings);
    });
    let release;
    const held = new Promise((resolve) => (release = resolve));
    let delivered;
    const read = new Promise((resolve) => (delivered = resolve));
    await page.route("**/ipc/get_settings", async (route) => {
      const response = await route.fetch();
      await held;
      await route.fulfill({ response });
      delivered();
    });
    await page.goto(host.url);
    await started(page);
    await page.locator(`[data-snippet="${card}"]`).waitFor();

    await makeInbox(page);
    if (then === "file") await fileCard(page, card);
    if (then === "theme") await chooseLight(page);
    // Long enough for a save asked for by the change to be sent and taken.
    await saved(page);
    const early = sent.length;
    const faults = [];
    const inbox = ["Inbox", then === "file" ? ["Card"] : []];
    // The read is still held: the page shows only what the user made.
    const meanwhile = await page.evaluate(() => window.__pinebox.settings.getState().folders);
    if (JSON.stringify(shape(meanwhile)) !== JSON.stringify([inbox])) faults.push(`${label}: before the read is in, the page holds ${JSON.stringify(shape(meanwhile))}`);

    release();
    await read;
    await saved(page);
    await nextFrames(page);

    const want = {
      theme: then === "theme" ? "light" : (stored?.theme ?? "system"),
      tree: stored ? [["Alpha", ["Kept"]], inbox, ["Work", []]] : [inbox],
    };
    const shown = await page.evaluate(() => window.__pinebox.settings.getState());
    if (JSON.stringify(form(shown)) !== JSON.stringify(want)) faults.push(`${label}: the page holds ${JSON.stringify(form(shown))}`);
    const rows = await page.locator('[data-sidebar="sidebar"] [data-collection]').allTextContents();
    if (JSON.stringify(rows) !== JSON.stringify(want.tree.map(([title]) => title))) faults.push(`${label}: the sidebar shows ${JSON.stringify(rows)}`);
    // No save, before the read or after it, writes a tree without the
    // stored collections over them; the last holds the change.
    const keeps = stored ? shape(stored.folders).map((c) => JSON.stringify(c)) : [];
    for (const [i, s] of sent.entries()) {
      const tree = shape(s.folders).map((c) => JSON.stringify(c));
      if (!keeps.every((c) => tree.includes(c)))
        faults.push(`${label}: save ${i + 1} of ${sent.length} (${i < early ? "before" : "after"} the read) sent ${JSON.stringify(form(s))}`);
    }
    if (sent.length === 0) faults.push(`${label}: no settings were saved`);
    else if (JSON.stringify(form(sent.at(-1))) !== JSON.stringify(want)) faults.push(`${label}: the last save sent ${JSON.stringify(form(sent.at(-1)))}`);
    const now = form(await call(host, "get_settings"));
    if (JSON.stringify(now) !== JSON.stringify(want)) faults.push(`${label}: the store holds ${JSON.stringify(now)}`);
    return faults;
  } finally {
    await context?.close();
    await host.stop();
    host.remove();
  }
}

test("a collection made, a card filed or a theme chosen before the stored settings are read, on a fresh store and on one with a stored tree, is kept: after the read the page, the last save sent and the store hold the stored tree with the change, and no save drops the stored tree", async () => {
  const faults = [];
  for (const [storeName, storedFor] of STORES)
    for (const [changeName, then] of CHANGES) faults.push(...(await round(storeName, storedFor, changeName, then)));
  assert.deepEqual(faults, []);
});

test("nothing was uncaught", () => assert.deepEqual(errors, []));
