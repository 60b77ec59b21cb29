// Where the focus goes when a dialog closes, in headless Chromium through
// `pinebox --serve`, by keyboard and mouse: back to what held it when the
// dialog opened. The search dialog opened by Ctrl+K from the page opens
// again by Ctrl+K however it was closed; the delete confirmation and the
// revert dialog give the focus back to the button that opened them, where
// the next Tab goes on from.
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
const searchDialog = () => page.getByRole("dialog", { name: "Search" });
const home = async () => {
  await page.reload();
  await page.locator(`[data-snippet="${key}"]`).waitFor();
};
const openSnippet = async () => {
  await home();
  await page.locator(`[data-snippet="${key}"]`).getByRole("button", { name: "Open snippet" }).click();
  await page.getByRole("heading", { name: "Focus" }).waitFor();
  // The editor's text area is a stop of its own once the editor is in.
  await page.locator(".monaco-editor textarea").waitFor();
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
      assert.equal(await focused(), opener.holds, label);
      // Where the focus is in a text field the shortcut is not the page's.
      if (opener.holds === "Search...") continue;
      await page.keyboard.press("Control+k");
      await searchDialog().waitFor();
      await byEscape();
      await searchDialog().waitFor({ state: "detached" });
      assert.equal(await focused(), opener.holds, `${label}, then Ctrl+K and Escape`);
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

test("no page error on the way", () => assert.deepEqual(errors, []));
