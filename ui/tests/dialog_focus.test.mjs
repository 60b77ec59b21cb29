// Where the focus goes when a dialog closes, in headless Chromium through
// `pinebox --serve`, by keyboard and mouse: back to what held it when the
// dialog opened. The search dialog opened by Ctrl+K from the page opens
// again by Ctrl+K however it was closed; the delete confirmation and the
// revert dialog give the focus back to the button that opened them, where
// the next Tab goes on from. A confirmed dialog whose button is gone once
// it has done its work leaves the focus where the user lands, at a wide
// window and at narrow ones (where the sidebar is a sheet): a deleted
// snippet's list, the snippet page's editor after a revert, the sidebar's
// collections after a collection's delete; the sidebar's sheet opens on its
// first entry and gives the focus back as the dialogs do.
import assert from "node:assert/strict";
import { after, before, finish, startBrowser, startHost, test } from "./harness.mjs";

let host;
let browser;
let page;
let key;
const errors = [];

// The focused element as a user would name it.
const focused = () =>
  page.evaluate(() => {
    const e = document.activeElement;
    if (!e || e === document.body) return "the page";
    return e.getAttribute("aria-label") || e.getAttribute("placeholder") || e.textContent.trim() || e.tagName;
  });
// The focused element once the focus has come back to `want`, or where it
// is after a second: a dialog gives the focus back a task after it leaves
// the page, which a busy machine may run after the dialog is gone.
const focusedOnce = async (want) => {
  for (const until = Date.now() + 1000; ; await page.waitForTimeout(20)) {
    const now = await focused();
    if (now === want || Date.now() > until) return now;
  }
};
// The focused element, described, or "the page"; `selector` names the one
// it must be.
const DESCRIBE = (selector) => {
  const describe = (e) =>
    !e || e === document.body
      ? "the page"
      : `${e.tagName} "${e.getAttribute("aria-label") || e.textContent.trim()}"${
          e.closest("[data-snippet]") ? ` in card ${e.closest("[data-snippet]").dataset.snippet}` : ""
        }${e.closest('[data-mobile="true"]') ? " in the sheet" : ""}`;
  const want = document.querySelector(selector);
  return {
    focused: describe(document.activeElement),
    expected: want ? describe(want) : `nothing matches ${selector}`,
    // Two controls may be described alike (two collections' toggles).
    same: want !== null && document.activeElement === want,
  };
};
const isFocused = (selector) => document.activeElement !== null && document.activeElement === document.querySelector(selector);
// The focus comes to rest on the element `selector` names once the page has
// done its work (within 10 s), and the next Tab moves it to `next`.
const landsOn = async (selector, next, label) => {
  await page.waitForFunction(isFocused, selector, { timeout: 10000 }).catch(() => {});
  const at = await page.evaluate(DESCRIBE, selector);
  assert.equal(at.focused, at.expected, label);
  assert.ok(at.same, `${label}: ${at.focused} is another element than ${selector}`);
  await page.keyboard.press("Tab");
  const then = await page.evaluate(DESCRIBE, next);
  assert.equal(then.focused, then.expected, `${label}, then Tab`);
  assert.ok(then.same, `${label}, then Tab: ${then.focused} is another element than ${next}`);
};
const searchDialog = () => page.getByRole("dialog", { name: "Search" });
const home = async () => {
  await page.reload();
  await page.locator(`[data-snippet="${key}"]`).waitFor();
};
const openSnippet = async () => {
  await home();
  await page.locator(`[data-snippet="${key}"]`).getByRole("button", { name: "Open snippet" }).click();
  await page.getByRole("heading", { name: "Focus" }).waitFor();
  // The editor's text area is a stop of its own once the editor is in. The
  // page's own editor: the library's hidden warm-up editor, outside #root,
  // may still be there on a slow machine.
  await page.locator("#root .monaco-editor textarea").waitFor();
};

before(async () => {
  host = await startHost();
  browser = await startBrowser();
  page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(host.url);
  await page.waitForFunction(() => window.__pinebox?.snippets.getState().languageOptions.length === 26);
  key = await page.evaluate(
    (snippet) => window.__pinebox.invoke("create_snippet", { snippet }).then((s) => s.id.id.String),
    { title: "Focus", content: "print(1)", language: { name: "Python", lang_id: "python" }, tags: ["t"] },
  );
});

after(() => finish(browser, host));

const byEscape = () => page.keyboard.press("Escape");
const searchButton = () => searchDialog().getByRole("button", { name: "Search", exact: true });
// Each opener: how the search dialog is opened, and what holds the focus
// once it has closed.
const OPENERS = [
  { name: "Ctrl+K from the page", open: () => page.keyboard.press("Control+k"), holds: "the page" },
  {
    name: "Ctrl+K from a card's button",
    open: async () => {
      await page.locator(`[data-snippet="${key}"]`).getByRole("button", { name: "Open snippet" }).focus();
      await page.keyboard.press("Control+k");
    },
    holds: "Open snippet",
  },
  { name: "a click on the field", open: () => page.getByPlaceholder("Search...").click(), holds: "Search..." },
];
const CLOSERS = [
  { name: "Escape", close: byEscape },
  { name: "the Search button, clicked", close: () => searchButton().click() },
  {
    name: "the Search button, from the keyboard",
    close: async () => {
      await page.getByPlaceholder("Type your search...").press("Tab");
      assert.equal(await focused(), "Search");
      await page.keyboard.press("Enter");
    },
  },
];

test("the search dialog gives the focus back to what held it; opened by Ctrl+K, Ctrl+K opens it again", async () => {
  for (const opener of OPENERS)
    for (const closer of CLOSERS) {
      const label = `${opener.name}, closed by ${closer.name}`;
      await home();
      await opener.open();
      await searchDialog().waitFor();
      await closer.close();
      await searchDialog().waitFor({ state: "detached" });
      assert.equal(await focusedOnce(opener.holds), opener.holds, label);
      // Where the focus is in a text field the shortcut is not the page's.
      if (opener.holds === "Search...") continue;
      await page.keyboard.press("Control+k");
      await searchDialog().waitFor();
      await byEscape();
      await searchDialog().waitFor({ state: "detached" });
      assert.equal(await focusedOnce(opener.holds), opener.holds, `${label}, then Ctrl+K and Escape`);
    }
});

// Each dialog: how its page is reached, the button that opens it, and the
// ways it closes without doing anything.
const DIALOGS = [
  {
    name: "the delete confirmation",
    show: openSnippet,
    opener: "Delete snippet",
    dialog: () => page.getByRole("alertdialog", { name: "Are you sure?" }),
    closers: [
      { name: "Escape", close: byEscape },
      { name: "Cancel", close: () => page.getByRole("button", { name: "Cancel" }).click() },
    ],
  },
  {
    name: "the revert dialog",
    show: async () => {
      await openSnippet();
      await page.getByRole("button", { name: "Edit code" }).click();
    },
    opener: "Revert changes",
    dialog: () => page.getByRole("dialog", { name: "Revert Changes" }),
    closers: [
      { name: "Escape", close: byEscape },
      { name: "Continue Editing", close: () => page.getByRole("button", { name: "Continue Editing" }).click() },
    ],
  },
];
const PRESSES = [
  { name: "a click", press: (b) => b.click() },
  {
    name: "Enter",
    press: async (b) => {
      await b.focus();
      await page.keyboard.press("Enter");
    },
  },
];

test("the delete confirmation and the revert dialog, closed unused, give the focus back to their button; Tab goes on from it", async () => {
  for (const d of DIALOGS)
    for (const how of PRESSES)
      for (const closer of d.closers) {
        const label = `${d.name}, opened by ${how.name}, closed by ${closer.name}`;
        await d.show();
        const button = page.getByRole("button", { name: d.opener, exact: true });
        // The stop after the button, found before the dialog opens.
        await button.focus();
        await page.keyboard.press("Tab");
        const next = await focused();
        assert.notEqual(next, d.opener, label);
        await how.press(button);
        await d.dialog().waitFor();
        await closer.close();
        await d.dialog().waitFor({ state: "detached" });
        assert.equal(await focused(), d.opener, label);
        await page.keyboard.press("Tab");
        assert.equal(await focused(), next, `${label}, then Tab`);
      }
});

// A dialog confirmed takes its button away: the snippet's page with the
// delete, the editor's Revert button with the revert, the collection's row
// with its delete. The focus goes where the user is left, at each width;
// below 768 px the sidebar is a sheet, opened by Ctrl+B.
const WIDTHS = [1280, 700, 375];
const SHEET_BELOW = 768;
const SIDEBAR = '[data-sidebar="sidebar"]';
const narrow = () => page.viewportSize().width < SHEET_BELOW;
const card = (k) => page.locator(`[data-snippet="${k}"]`);
const make = (title) =>
  page.evaluate(
    (snippet) => window.__pinebox.invoke("create_snippet", { snippet }).then((s) => s.id.id.String),
    { title, content: "print(2)", language: { name: "Python", lang_id: "python" }, tags: ["t"] },
  );
// The collection tree, saved, so that the page loaded anew shows it. The
// answer waited for is that of the save carrying this tree: one sent before
// (a collection's delete, on its way on a busy machine) may answer first,
// and the reload would then drop this one before it goes.
const saveTree = async (tree) => {
  const saved = page.waitForResponse(
    (r) =>
      r.url().endsWith("/ipc/update_settings") &&
      JSON.stringify(JSON.parse(r.request().postData()).settings.folders) === JSON.stringify(tree),
  );
  await page.evaluate((tree) => window.__pinebox.settings.getState().setFolders(tree), tree);
  assert.equal((await saved).status(), 200);
};
const openSidebar = async () => {
  if (narrow()) await page.keyboard.press("Control+b");
  await page.locator(SIDEBAR).waitFor();
};
const openFromCard = async (k, title) => {
  await card(k).getByRole("button", { name: "Open snippet" }).click();
  await page.getByRole("heading", { name: title, exact: true }).waitFor();
};
const firstCard = () => page.locator("[data-snippet]").first().getAttribute("data-snippet");
// Deletes the snippet shown, and waits for the list it came from. `late`:
// the back end's answer is held until the confirmation has closed and given
// the focus back to the Delete button, which the page then takes away.
const deleteShown = async (how, title, late) => {
  const deleteButton = page.getByRole("button", { name: "Delete snippet", exact: true });
  await how.press(deleteButton);
  const confirm = page.getByRole("alertdialog", { name: "Are you sure?" });
  await confirm.waitFor();
  if (late)
    await page.route("**/ipc/delete_snippet", async (route) => {
      await confirm.waitFor({ state: "detached" });
      await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Delete snippet");
      await route.continue();
    });
  await how.press(confirm.getByRole("button", { name: "Delete", exact: true }));
  await page.getByRole("heading", { name: title, exact: true }).waitFor({ state: "detached" });
  await page.locator("[data-snippet]").first().waitFor();
  if (late) await page.unroute("**/ipc/delete_snippet");
};

// A delete from Home, its answer coming before or after the confirmation
// has closed.
const fromHome = (late) => ({
  name: `a snippet deleted from Home${late ? ", answered once the confirmation has closed" : ""}: the first card`,
  run: async (how, label) => {
    const doomed = await make("Doomed");
    await home();
    await openFromCard(doomed, "Doomed");
    await deleteShown(how, "Doomed", late);
    await card(doomed).waitFor({ state: "detached" });
    const first = await firstCard();
    await landsOn(`[data-snippet="${first}"] [aria-label="Open snippet"]`, `[data-snippet="${first}"] [aria-label="Copy code"]`, label);
  },
});
const CONFIRMED = [
  fromHome(false),
  fromHome(true),
  {
    name: "a snippet deleted from its collection's page: the collection's heading",
    run: async (how, label) => {
      const doomed = await make("Doomed");
      const entry = (id, title) => ({ id, title, parent_id: "shelf" });
      await saveTree([{ id: "shelf", title: "Shelf", expanded: true, children: [entry(doomed, "Doomed"), entry(key, "Focus")] }]);
      await home();
      await openSidebar();
      await page.locator('[data-collection="shelf"] > button:not([aria-label])').click();
      if (narrow()) {
        await page.keyboard.press("Escape");
        await page.locator(SIDEBAR).waitFor({ state: "detached" });
      }
      await page.getByRole("heading", { name: "Shelf", exact: true }).waitFor();
      await card(doomed).waitFor();
      await openFromCard(doomed, "Doomed");
      await deleteShown(how, "Doomed");
      await page.getByRole("heading", { name: "Shelf", exact: true }).waitFor();
      await card(doomed).waitFor({ state: "detached" });
      await landsOn("main h2", `[data-snippet="${await firstCard()}"] [aria-label="Drag snippet"]`, label);
    },
  },
  {
    name: "a revert: the editor's Edit button",
    run: async (how, label) => {
      await openSnippet();
      await how.press(page.getByRole("button", { name: "Edit code", exact: true }));
      const revert = page.getByRole("button", { name: "Revert changes", exact: true });
      await revert.waitFor();
      await how.press(revert);
      const dialog = page.getByRole("dialog", { name: "Revert Changes" });
      await dialog.waitFor();
      await how.press(dialog.getByRole("button", { name: "Revert Changes", exact: true }));
      await dialog.waitFor({ state: "detached" });
      await landsOn('[aria-label="Edit code"]', '[aria-label="Copy code"]', label);
    },
  },
  {
    name: "a collection deleted from the Edit Collection dialog: the sidebar's collections",
    run: async (how, label) => {
      await saveTree([
        { id: "keep", title: "Keep", expanded: true, children: [{ id: "old", title: "Old", expanded: false, children: [] }] },
      ]);
      await home();
      await openSidebar();
      await how.press(page.locator('[data-collection="old"]').getByRole("button", { name: "Edit collection" }));
      const edit = page.getByRole("dialog", { name: "Edit Collection" });
      await edit.waitFor();
      await how.press(edit.getByRole("button", { name: "Delete Collection" }));
      const confirm = page.getByRole("alertdialog", { name: "Delete collection?" });
      await confirm.waitFor();
      await how.press(confirm.getByRole("button", { name: "Delete", exact: true }));
      await confirm.waitFor({ state: "detached" });
      await edit.waitFor({ state: "detached" });
      await page.locator('[data-collection="old"]').waitFor({ state: "detached" });
      await landsOn('[aria-label="New collection"]', '[data-collection="keep"] [aria-label="Toggle collection"]', label);
    },
  },
];

test("a confirmed dialog whose button is gone leaves the focus where the user lands; Tab goes on from it", async () => {
  for (const width of WIDTHS) {
    await page.setViewportSize({ width, height: 900 });
    for (const c of CONFIRMED)
      for (const how of PRESSES) await c.run(how, `${width} px, ${c.name}, pressed by ${how.name}`);
  }
});

// The sheet's openers, what holds the focus when it opens and the stop
// after it, and its closers.
const SHEET_OPENERS = [
  {
    name: "Ctrl+B from a card's button",
    open: async () => {
      await card(key).getByRole("button", { name: "Open snippet" }).focus();
      await page.keyboard.press("Control+b");
    },
    holds: () => `[data-snippet="${key}"] [aria-label="Open snippet"]`,
    next: () => `[data-snippet="${key}"] [aria-label="Copy code"]`,
  },
  ...PRESSES.map((how) => ({
    name: `the header's Toggle Sidebar, by ${how.name}`,
    open: () => how.press(page.locator('main header [data-sidebar="trigger"]')),
    holds: () => 'main header [data-sidebar="trigger"]',
    next: () => 'main header [aria-label="New snippet"]',
  })),
];
const SHEET_CLOSERS = [
  { name: "Escape", close: byEscape },
  { name: "Ctrl+B", close: () => page.keyboard.press("Control+b") },
];

test("the sidebar's sheet gives the focus back to what held it; Tab goes on from it", async () => {
  for (const width of WIDTHS.filter((w) => w < SHEET_BELOW))
    for (const opener of SHEET_OPENERS)
      for (const closer of SHEET_CLOSERS) {
        await page.setViewportSize({ width, height: 900 });
        await home();
        await opener.open();
        await page.locator(SIDEBAR).waitFor();
        await closer.close();
        await page.locator(SIDEBAR).waitFor({ state: "detached" });
        await landsOn(opener.holds(), opener.next(), `${width} px, the sheet opened by ${opener.name}, closed by ${closer.name}`);
      }
});

test("the sidebar's sheet at 375 px opens with the focus on its first entry, Home, by Ctrl+B or its Toggle Sidebar, and opened again as it fades out", async () => {
  await page.setViewportSize({ width: 375, height: 812 });
  await home();
  const sheet = page.locator('[data-mobile="true"]');
  const first = () =>
    page.evaluate(() => {
      const e = document.activeElement;
      const name = e?.getAttribute("aria-label") || e?.textContent.trim();
      return e?.closest('[data-mobile="true"]') ? `${e.tagName} "${name}"` : `outside the sheet: ${e?.tagName} "${name}"`;
    });
  const seen = {};
  for (const [how, open] of [
    ["Ctrl+B", () => page.keyboard.press("Control+b")],
    [
      "Enter on Toggle Sidebar",
      async () => {
        await page.getByRole("button", { name: "Toggle Sidebar" }).first().focus();
        await page.keyboard.press("Enter");
      },
    ],
    [
      "Ctrl+B again as it fades out",
      async () => {
        await page.keyboard.press("Control+b");
        await sheet.waitFor();
        await page.keyboard.press("Escape");
        await page.keyboard.press("Control+b");
      },
    ],
  ]) {
    await open();
    await page.locator('[data-mobile="true"][data-state="open"]').waitFor();
    await page.waitForFunction(() => document.activeElement?.closest('[data-mobile="true"]'));
    seen[how] = await first();
    await page.keyboard.press("Escape");
    await sheet.waitFor({ state: "detached" });
  }
  await page.setViewportSize({ width: 1280, height: 900 });
  assert.deepEqual(seen, { "Ctrl+B": 'A "Home"', "Enter on Toggle Sidebar": 'A "Home"', "Ctrl+B again as it fades out": 'A "Home"' });
});

test("no page error on the way", () => assert.deepEqual(errors, []));
