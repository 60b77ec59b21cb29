// The page's keyboard paths at a typist's pace, in headless Chromium through
// `pinebox --serve`: the new and edit forms, the snippet page's code toolbar
// and its dialogs, each code editor of the page typed in and left, the
// settings, the collection dialogs and the confirmation one opens, the
// sidebar's sheet at a phone's width, the search bar and the search dialog
// Ctrl+K opens. Each path is driven by Tab, Shift+Tab, Enter, Space, Escape,
// arrow keys and typing alone, with 0, 50 and 150 ms between keys, the
// processor at full speed and slowed 4x. The focus each
// key meets (read by the page as the key comes, so that reading it does not
// slow the pace) is where the document order and the control put it: never
// the page's body, never the sidebar's Home at the page's top, never an
// element of a list or dialog that is fading out or has left the page; in a
// code editor, its Tab hint says what Tab does there, and no hint shows once
// the focus has left it. A key whose work waits on the back end (a create,
// an update, a delete, a search) is followed by a wait for what the user
// waits to see, its page or its results, as a user would.
import assert from "node:assert/strict";
import { after, before, finish, startBrowser, startHost, test } from "./harness.mjs";

let host;
let browser;
let page;
let cdp;
const errors = [];
// The window each path runs in, unless it names its own.
const DESKTOP = { width: 1280, height: 900 };

const slow = (rate) => cdp.send("Emulation.setCPUThrottlingRate", { rate });
const started = () =>
  page.waitForFunction(() => window.__pinebox?.snippets.getState().languageOptions.length === 26, null, { timeout: 60000 });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const make = (title, tags = ["t"]) =>
  page.evaluate(
    (snippet) => window.__pinebox.invoke("create_snippet", { snippet }).then((s) => s.id.id.String),
    { title, content: "print(1)", language: { name: "Python", lang_id: "python" }, tags },
  );
const stored = (title) =>
  page.evaluate((title) => window.__pinebox.invoke("get_all_snippets").then((all) => all.filter((s) => s.title === title)), title);
const home = async () => {
  await page.reload();
  await started();
};
const openForm = async () => {
  await page.getByRole("button", { name: "New snippet", exact: true }).click();
  await page.locator("#root .monaco-editor textarea").waitFor({ timeout: 60000 });
};
const openSnippet = async (key, title) => {
  await page.locator(`[data-snippet="${key}"]`).getByRole("button", { name: "Open snippet" }).click();
  await page.getByRole("heading", { name: title, exact: true }).waitFor();
  await page.locator("#root .monaco-editor textarea").waitFor({ timeout: 60000 });
};
const focus = (selector) => page.locator(selector).first().focus();
// A tree of one collection holding the snippet `key` (when given), saved
// before the page is loaded again.
const keepCollection = async (key) => {
  const tree = [
    { id: "keep", title: "Keep", expanded: true, children: key ? [{ id: key, title: "Entry", parent_id: "keep" }] : [] },
  ];
  // The save carrying this tree, not one sent before it.
  const saved = page.waitForResponse(
    (r) =>
      r.url().endsWith("/ipc/update_settings") &&
      JSON.stringify(JSON.parse(r.request().postData()).settings.folders) === JSON.stringify(tree),
  );
  await page.evaluate((tree) => window.__pinebox.settings.getState().setFolders(tree), tree);
  await saved;
  await home();
  // Drawn in the sidebar, or in its sheet once that opens.
  await page.waitForFunction(() => window.__pinebox.settings.getState().folders[0]?.id === "keep");
};
// The code an editor on the page shows.
const shownCode = () => page.locator("#root .monaco-editor .view-lines").first().textContent();

let languages = [];

before(async () => {
  host = await startHost();
  browser = await startBrowser();
  page = await browser.newPage({ viewport: DESKTOP });
  page.on("pageerror", (e) => errors.push(String(e)));
  cdp = await page.context().newCDPSession(page);
  await page.goto(host.url);
  await started();
  // The language list as the select shows it.
  languages = await page.evaluate(() =>
    window.__pinebox.snippets
      .getState()
      .languageOptions.filter((o) => o.value.trim() !== "")
      .map((o) => o.label),
  );
});

after(async () => {
  await cdp?.detach().catch(() => {});
  await finish(browser, host);
});

// Where the focus is to be: the element `sel` matches (the first it matches,
// with `first`), with `text` as its text when given.
const at = (sel, text) => ({ sel, text });
const first = (sel) => ({ sel, first: true });
const TITLE = at('form input[name="title"]');
const LANGUAGE = (text) => at('form [role="combobox"]', text);
const TAGS = at('form button[aria-haspopup="dialog"]');
const TAG_FIELD = at("[data-radix-popper-content-wrapper] [cmdk-input]");
const OPTION = (text) => at('[role="listbox"] [role="option"]', text);
const REMOVE = (tag) => at(`form [aria-label="Remove ${tag}"]`);
const CLEAR = at('form [aria-label="Clear selection"]');
const BOUNCE = at('form [aria-label="Toggle bouncing"]');
const CODE = at("form .monaco-editor textarea");
const COPY = at('form [aria-label="Copy code"]');
const SUBMIT = (text) => at('form button[type="submit"]', text);
const BACK = at('[aria-label="Back"]');
const PAGE = at("[data-focus-holder]");
const EDIT = at('[aria-label="Edit snippet"]');
const DELETE = at('[aria-label="Delete snippet"]');
const EDIT_CODE = at('[aria-label="Edit code"]');
const SAVE_CODE = at('[aria-label="Save code"]');
const REVERT = at('[aria-label="Revert changes"]');
const PAGE_COPY = at('[aria-label="Copy code"]');
const IN_DIALOG = (text) => at('[role="dialog"] button, [role="alertdialog"] button', text);
const COLLECTION_FIELD = at('[role="dialog"] input[placeholder="Collection name"]');
const NEW_COLLECTION = at('[aria-label="New collection"]');
const ROW = (id, label) => at(`[data-collection="${id}"] ${label ? `[aria-label="${label}"]` : "> button:not([aria-label])"}`);
const OTHER_ROW = (label) => at(`[data-collection]:not([data-collection="keep"]) ${label ? `[aria-label="${label}"]` : "> button:not([aria-label])"}`);
const THEME = (text) => at('main [role="combobox"]', text);
const BEFORE_THEME = at("[data-before-theme]");
const SEARCH_BAR = at('main header input[placeholder="Search..."]');
const SEARCH_FIELD = at('[role="dialog"] input[placeholder="Type your search..."]');
const CARD = (key, label) => at(`[data-snippet="${key}"] [aria-label="${label}"]`);
const FIRST_CARD = (label) => first(`[data-snippet] [aria-label="${label}"]`);
const COLUMNS = (n) => at(`main header [aria-label="Toggle ${n} column${n === 1 ? "" : "s"}"]`);
const ALERT = (text) => at('[role="alertdialog"] button', text);
const COLLECTION_DIALOG = (text) => at('[role="dialog"] button', text);
// The sidebar's sheet and what it holds, in its tab order.
const IN_SHEET = (sel) => at(`[data-mobile="true"] ${sel}`);
const SHEET_LINK = (name) => IN_SHEET(`a[href="${name}"]`);
const SHEET_NEW = IN_SHEET('[aria-label="New collection"]');
const SHEET_ROW = (label) => IN_SHEET(`[data-collection="keep"] ${label ? `[aria-label="${label}"]` : "> button:not([aria-label])"}`);
const SHEET_ENTRY = IN_SHEET('[data-sidebar="menu-sub-button"] button:not([aria-label])');
const SHEET_REMOVE = IN_SHEET('[aria-label="Remove from collection"]');
// A code editor's Tab hint, the one on the page: `moves` once the editor is
// reached from the keyboard, `indents` once it is typed in, none elsewhere.
const HINTS = {
  moves: "Tab goes to the next field. Once you type in the code, Tab indents.",
  indents: "Tab indents. Press Esc, then Tab, to go to the next field.",
  none: "",
};
const hinted = (target, hint) => ({ ...target, hint: HINTS[hint] });
const PAGE_CODE = at("#root .monaco-editor textarea");
const PLAY_TAGS = at("#quick-tags");
const PLAY_COPY = first('main [aria-label="Copy code"]');

// A step: keys pressed (`type`: a text, one key a letter), where the focus is
// then, and what the user waits to see before the next key, if anything.
const key = (k, then, wait) => ({ keys: [k], then, wait });
const type = (text, then) => ({ keys: [...text], then, type: true });
// An Escape meant to leave a code editor's typing. When the editor has
// something of its own open as it comes (its list of suggestions, which
// typing may or may not have opened by then), that Escape closes it and
// Tab still indents; the user presses Escape once more.
const leave = (then) => ({ keys: ["Escape"], then, leaves: true });

// Each path: how it is reached (at full speed), where the focus starts, its
// steps, and what the keys must have done besides moving the focus.
const PATHS = [
  {
    name: "the new form, forward, to the snippet it creates",
    show: async () => {
      await home();
      await openForm();
      await page.getByLabel("Title").click();
    },
    start: TITLE,
    steps: (run) => [
      type(run.title, TITLE),
      key("Tab", LANGUAGE("Select Language")),
      key("Enter", OPTION(languages[0])),
      key("ArrowDown", OPTION(languages[1])),
      key("ArrowDown", OPTION(languages[2])),
      key("Enter", LANGUAGE(languages[2])),
      key("Tab", TAGS),
      key("Enter", TAG_FIELD),
      // A new tag each time: Enter on an existing tag's name adds nothing.
      type(run.tag, TAG_FIELD),
      key("Enter", TAG_FIELD),
      key("Escape", TAGS),
      key("Tab", REMOVE(run.tag)),
      key("Tab", CLEAR),
      key("Tab", BOUNCE),
      key("Tab", CODE),
      key("Tab", COPY),
      key("Tab", SUBMIT("Create new Snippet")),
      key("Enter", PAGE, () => page.getByRole("heading", { name: run.title, exact: true }).waitFor()),
      key("Tab", BACK),
    ],
    done: async (run) =>
      assert.deepEqual(
        (await stored(run.title)).map((s) => [s.language.name, s.tags]),
        [[languages[2], [run.tag]]],
        `${run.label}: what was created`,
      ),
  },
  {
    name: "the new form, backward through the fields",
    show: async () => {
      await home();
      await openForm();
    },
    start: SUBMIT("Create new Snippet"),
    before: () => focus('form button[type="submit"]'),
    steps: () => [
      key("Shift+Tab", COPY),
      key("Shift+Tab", CODE),
      key("Shift+Tab", TAGS),
      key("Shift+Tab", LANGUAGE("Select Language")),
      key("Enter", OPTION(languages[0])),
      key("End", OPTION(languages.at(-1))),
      key("ArrowUp", OPTION(languages.at(-2))),
      key("Enter", LANGUAGE(languages.at(-2))),
      key("Shift+Tab", TITLE),
      key("Shift+Tab", BACK),
      key("Tab", TITLE),
      key("Tab", LANGUAGE(languages.at(-2))),
      key("Space", OPTION(languages.at(-2))),
      key("Home", OPTION(languages[0])),
      key("Escape", LANGUAGE(languages.at(-2))),
      key("Tab", TAGS),
    ],
  },
  {
    name: "the tag picker's panel, left by Tab and Shift+Tab",
    show: async () => {
      await home();
      await openForm();
    },
    start: TAGS,
    before: () => focus('form button[aria-haspopup="dialog"]'),
    steps: (run) => [
      key("Enter", TAG_FIELD),
      type(`blue${run.id}`, TAG_FIELD),
      key("Enter", TAG_FIELD),
      // After the trigger and the icons it holds.
      key("Tab", BOUNCE),
      key("Shift+Tab", CLEAR),
      // The icon goes with the tags it cleared.
      key("Enter", TAGS),
      key("Enter", TAG_FIELD),
      key("ArrowDown", TAG_FIELD),
      key("Shift+Tab", TAGS),
      key("Space", TAG_FIELD),
      key("Escape", TAGS),
      key("Shift+Tab", LANGUAGE("Select Language")),
    ],
  },
  {
    name: "the edit form, to the saved snippet",
    show: async (run) => {
      run.key = await make(run.title);
      await home();
      await openSnippet(run.key, run.title);
    },
    start: EDIT,
    before: () => focus('[aria-label="Edit snippet"]'),
    steps: (run) => {
      const next = languages[languages.indexOf("Python") + 1];
      run.language = next;
      return [
        key("Enter", TITLE),
        key("Tab", LANGUAGE("Python")),
        key("Enter", OPTION("Python")),
        key("ArrowDown", OPTION(next)),
        key("Enter", LANGUAGE(next)),
        key("Tab", TAGS),
        key("Shift+Tab", LANGUAGE(next)),
        key("Tab", TAGS),
        key("Tab", REMOVE("t")),
        key("Tab", CLEAR),
        key("Tab", BOUNCE),
        key("Tab", CODE),
        key("Tab", COPY),
        key("Tab", SUBMIT("Update Snippet")),
        key("Enter", EDIT, () => page.locator("form").waitFor({ state: "detached" })),
        key("Tab", DELETE),
      ];
    },
    done: async (run) =>
      assert.deepEqual((await stored(run.title)).map((s) => s.language.name), [run.language], `${run.label}: what was saved`),
  },
  {
    name: "the snippet page's code toolbar and its revert dialog",
    show: async (run) => {
      run.key = await make(run.title);
      await home();
      await openSnippet(run.key, run.title);
    },
    start: EDIT_CODE,
    before: () => focus('[aria-label="Edit code"]'),
    steps: () => [
      key("Enter", SAVE_CODE),
      key("Tab", REVERT),
      key("Enter", IN_DIALOG("Continue Editing")),
      key("Escape", REVERT),
      key("Space", IN_DIALOG("Continue Editing")),
      key("Tab", IN_DIALOG("Revert Changes")),
      // The Revert button goes with the edit it ended.
      key("Enter", EDIT_CODE),
      key("Tab", PAGE_COPY),
      key("Shift+Tab", EDIT_CODE),
    ],
  },
  {
    name: "the delete confirmation, to the list",
    show: async (run) => {
      // The list it goes back to keeps a card.
      await make(`Stays${run.id}`);
      run.key = await make(run.title);
      await home();
      await openSnippet(run.key, run.title);
    },
    start: DELETE,
    before: () => focus('[aria-label="Delete snippet"]'),
    steps: (run) => [
      key("Enter", IN_DIALOG("Cancel")),
      key("Escape", DELETE),
      key("Enter", IN_DIALOG("Cancel")),
      key("Tab", IN_DIALOG("Delete")),
      key("Shift+Tab", IN_DIALOG("Cancel")),
      key("Tab", IN_DIALOG("Delete")),
      // The snippet's page goes; the focus lands on the list it goes back to.
      key("Enter", FIRST_CARD("Open snippet"), async () => {
        await page.getByRole("heading", { name: run.title, exact: true }).waitFor({ state: "detached" });
        await page.locator("[data-snippet]").first().waitFor();
      }),
      key("Tab", FIRST_CARD("Copy code")),
    ],
    done: async (run) => assert.deepEqual(await stored(run.title), [], `${run.label}: the snippet is deleted`),
  },
  {
    name: "the settings' theme select",
    show: async () => {
      await home();
      await page.getByRole("link", { name: "Settings" }).click();
      await page.getByRole("heading", { name: "Settings" }).waitFor();
      // The stop before the select, as the browser's Shift+Tab finds it.
      await focus('main [role="combobox"]');
      await page.keyboard.press("Shift+Tab");
      await page.evaluate(() => document.activeElement.setAttribute("data-before-theme", ""));
    },
    start: THEME("System"),
    before: () => focus('main [role="combobox"]'),
    steps: () => [
      key("Enter", OPTION("System")),
      key("ArrowUp", OPTION("Dark")),
      key("Enter", THEME("Dark")),
      key("Shift+Tab", BEFORE_THEME),
      key("Tab", THEME("Dark")),
      key("Enter", OPTION("Dark")),
      key("Escape", THEME("Dark")),
      key("Shift+Tab", BEFORE_THEME),
      key("Tab", THEME("Dark")),
      key("Space", OPTION("Dark")),
      key("ArrowDown", OPTION("System")),
      key("Enter", THEME("System")),
      key("Shift+Tab", BEFORE_THEME),
    ],
    // The theme chosen last is the one stored, once the settings' delayed
    // save has gone (the next run's page loads it).
    done: async (run) => {
      assert.equal(await page.evaluate(() => window.__pinebox.settings.getState().theme), "system", `${run.label}: the theme`);
      for (let tries = 0; ; tries++) {
        // A store whose settings were never saved answers an error.
        const stored = await page.evaluate(() =>
          window.__pinebox.invoke("get_settings").then(
            (s) => s?.theme,
            () => "not stored",
          ),
        );
        if (stored === "system") break;
        assert.ok(tries < 100, `${run.label}: the stored theme is still ${stored} 10 s on`);
        await sleep(100);
      }
    },
  },
  {
    name: "the collection dialogs",
    show: async (run) => {
      // One collection, and a new one that sorts after it.
      run.added = `Zest ${run.id}`;
      const tree = [{ id: "keep", title: "Keep", expanded: true, children: [] }];
      // The save carrying this tree, not one sent before it.
      const saved = page.waitForResponse(
        (r) =>
          r.url().endsWith("/ipc/update_settings") &&
          JSON.stringify(JSON.parse(r.request().postData()).settings.folders) === JSON.stringify(tree),
      );
      await page.evaluate((tree) => window.__pinebox.settings.getState().setFolders(tree), tree);
      await saved;
      await home();
      await page.locator('[data-collection="keep"]').waitFor();
    },
    start: NEW_COLLECTION,
    before: () => focus('[aria-label="New collection"]'),
    steps: (run) => [
      key("Enter", COLLECTION_FIELD),
      type(run.added, COLLECTION_FIELD),
      key("Enter", NEW_COLLECTION),
      key("Tab", ROW("keep", "Toggle collection")),
      key("Tab", ROW("keep")),
      key("Tab", ROW("keep", "Edit collection")),
      key("Enter", COLLECTION_FIELD),
      key("Tab", IN_DIALOG("Delete Collection")),
      key("Tab", IN_DIALOG("Save")),
      key("Tab", IN_DIALOG("Cancel")),
      key("Tab", IN_DIALOG("Close")),
      key("Tab", COLLECTION_FIELD),
      key("Escape", ROW("keep", "Edit collection")),
      key("Tab", ROW("keep", "Add collection inside")),
      key("Enter", COLLECTION_FIELD),
      key("Escape", ROW("keep", "Add collection inside")),
      key("Tab", OTHER_ROW("Toggle collection")),
      key("Tab", OTHER_ROW()),
      key("Tab", OTHER_ROW("Edit collection")),
      key("Enter", COLLECTION_FIELD),
      key("Tab", IN_DIALOG("Delete Collection")),
      key("Enter", IN_DIALOG("Cancel")),
      key("Tab", IN_DIALOG("Delete")),
      // The collection's row goes with it: the focus lands on the head of
      // the collections.
      key("Enter", NEW_COLLECTION),
      key("Tab", ROW("keep", "Toggle collection")),
    ],
    done: async (run) =>
      assert.deepEqual(
        await page.evaluate(() => window.__pinebox.settings.getState().folders.map((f) => f.title)),
        ["Keep"],
        `${run.label}: the collections`,
      ),
  },
  {
    name: "the search dialog, opened by Ctrl+K",
    show: async (run) => {
      run.key = await make(run.title);
      await home();
      await page.locator(`[data-snippet="${run.key}"]`).waitFor();
    },
    start: at("[data-open-search]"),
    before: (run) =>
      page.evaluate((key) => {
        const open = document.querySelector(`[data-snippet="${key}"] [aria-label="Open snippet"]`);
        open.setAttribute("data-open-search", "");
        open.focus();
      }, run.key),
    steps: (run) => [
      key("Control+k", SEARCH_FIELD),
      type(run.title, SEARCH_FIELD),
      key("Tab", IN_DIALOG("Search")),
      key("Enter", CARD(run.key, "Open snippet"), () =>
        page.waitForFunction(
          (key) =>
            window.__pinebox.snippets.getState().shown === "search" && document.querySelector(`[data-snippet="${key}"] mark`) !== null,
          run.key,
        ),
      ),
      key("Tab", CARD(run.key, "Copy code")),
      key("Shift+Tab", CARD(run.key, "Open snippet")),
      key("Control+k", SEARCH_FIELD),
      key("Escape", CARD(run.key, "Open snippet")),
      // Opened again while it fades out.
      key("Control+k", SEARCH_FIELD),
      key("Tab", IN_DIALOG("Search")),
      key("Shift+Tab", SEARCH_FIELD),
      key("Escape", CARD(run.key, "Open snippet")),
      key("Control+k", SEARCH_FIELD),
      key("Escape", CARD(run.key, "Open snippet")),
      key("Tab", CARD(run.key, "Copy code")),
    ],
  },
  {
    name: "the header's search bar and column toggle",
    show: async () => {
      await home();
      await page.locator("main header").waitFor();
    },
    start: at('main header [aria-label="New snippet"]'),
    before: () => focus('main header [aria-label="New snippet"]'),
    steps: () => [
      key("Tab", SEARCH_BAR),
      type("needle", SEARCH_BAR),
      key("Tab", COLUMNS(2)),
      key("ArrowRight", COLUMNS(3)),
      key("Space", COLUMNS(3)),
      key("ArrowLeft", COLUMNS(2)),
      key("ArrowLeft", COLUMNS(1)),
      key("Enter", COLUMNS(1)),
      key("Shift+Tab", SEARCH_BAR),
      key("Shift+Tab", at('main header [aria-label="New snippet"]')),
    ],
    done: async (run) =>
      assert.equal(await page.evaluate(() => window.__pinebox.snippets.getState().columns), 1, `${run.label}: the columns`),
  },
  ...[
    {
      name: "the new form's code editor",
      show: async () => {
        await home();
        await openForm();
      },
      code: CODE,
      before: TAGS,
      next: COPY,
      typed: "zzzz// Powered by Ambervale;",
    },
    {
      name: "the edit form's code editor",
      show: async (run) => {
        run.key = await make(run.title);
        await home();
        await openSnippet(run.key, run.title);
        await page.getByRole("button", { name: "Edit snippet" }).click();
        await page.locator("form .monaco-editor textarea").waitFor({ timeout: 60000 });
      },
      code: CODE,
      before: BOUNCE,
      next: COPY,
      typed: "zzzzprint(1)",
    },
    {
      name: "the snippet page's editor, in its own edit",
      show: async (run) => {
        run.key = await make(run.title);
        await home();
        await openSnippet(run.key, run.title);
        await page.getByRole("button", { name: "Edit code" }).click();
        await page.getByRole("button", { name: "Save code" }).waitFor();
      },
      code: PAGE_CODE,
      before: DELETE,
      next: SAVE_CODE,
      typed: "zzzzprint(1)",
    },
    {
      name: "the developer playground's editor",
      show: async () => {
        await home();
        await page.getByRole("link", { name: "Developer Playground" }).click();
        await page.getByRole("heading", { name: "Test" }).waitFor();
        await page.locator("#root .monaco-editor textarea").waitFor({ timeout: 60000 });
      },
      code: PAGE_CODE,
      before: PLAY_TAGS,
      next: PLAY_COPY,
      typed: "zzzz// Powered by Ambervale;",
    },
  ].map((editor) => ({
    // Typed in, the editor keeps Tab; Escape gives it back, and Tab or
    // Shift+Tab then goes on to the control after the editor or before it.
    name: `${editor.name}, typed in and left by Escape, then Tab or Shift+Tab`,
    show: editor.show,
    start: hinted(editor.before, "none"),
    before: () => focus(editor.before.sel),
    steps: () => [
      key("Tab", hinted(editor.code, "moves")),
      type("zz", hinted(editor.code, "indents")),
      leave(hinted(editor.code, "moves")),
      key("Tab", hinted(editor.next, "none")),
      key("Shift+Tab", hinted(editor.code, "moves")),
      type("zz", hinted(editor.code, "indents")),
      leave(hinted(editor.code, "moves")),
      key("Shift+Tab", hinted(editor.before, "none")),
    ],
    // Every letter went into the code, and no Tab did.
    done: async (run) => assert.equal((await shownCode()).replace(/\u00a0/g, " "), editor.typed, `${run.label}: the code`),
  })),
  {
    name: "the sidebar's sheet at 375 px, closed by Escape from each of its controls",
    viewport: { width: 375, height: 812 },
    show: async (run) => {
      run.key = await make(run.title);
      await keepCollection(run.key);
      await page.locator(`[data-snippet="${run.key}"]`).waitFor();
    },
    start: at("[data-opens-sheet]"),
    before: (run) =>
      page.evaluate((key) => {
        const open = document.querySelector(`[data-snippet="${key}"] [aria-label="Open snippet"]`);
        open.setAttribute("data-opens-sheet", "");
        open.focus();
      }, run.key),
    steps: (run) => {
      const opener = at("[data-opens-sheet]");
      // The sheet opens on its first entry, Home; each of its controls is
      // reached from there, the first half by Tab and the rest back round
      // by Shift+Tab, and closes it.
      const stops = [
        SHEET_LINK("/"),
        SHEET_LINK("/settings"),
        SHEET_LINK("/test"),
        SHEET_NEW,
        SHEET_ROW("Toggle collection"),
        SHEET_ROW(),
        SHEET_ROW("Edit collection"),
        SHEET_ROW("Add collection inside"),
        SHEET_ENTRY,
        SHEET_REMOVE,
      ];
      const forward = stops.slice(0, 5);
      const backward = stops.slice(5).reverse();
      return [
        ...forward.flatMap((_, n) => [
          key("Control+b", stops[0]),
          ...forward.slice(1, n + 1).map((stop) => key("Tab", stop)),
          key("Escape", opener),
        ]),
        ...backward.flatMap((_, n) => [
          key("Control+b", stops[0]),
          ...backward.slice(0, n + 1).map((stop) => key("Shift+Tab", stop)),
          key("Escape", opener),
        ]),
        key("Tab", CARD(run.key, "Copy code")),
      ];
    },
    done: async (run) => assert.equal(await page.locator('[data-mobile="true"]').count(), 0, `${run.label}: the sheet is gone`),
  },
  {
    name: "the language select, typed into at once after the key that opened it",
    show: async () => {
      await home();
      await openForm();
    },
    start: LANGUAGE("Select Language"),
    before: () => focus('form [role="combobox"]'),
    steps: () => [
      key("Enter", OPTION(languages[0])),
      type("R", OPTION("R")),
      type("u", OPTION("Ruby")),
      key("Enter", LANGUAGE("Ruby")),
      key("Space", OPTION("Ruby")),
      // One letter again goes on to the next option it starts.
      type("r", OPTION("Rust")),
      type("r", OPTION("R")),
      key("Enter", LANGUAGE("R")),
      key("Enter", OPTION("R")),
      type("C", OPTION("C")),
      type("++", OPTION("C++")),
      key("Enter", LANGUAGE("C++")),
      key("Tab", TAGS),
    ],
  },
  {
    name: "the delete confirmation opened from the collection dialog, closed by Escape at once",
    show: async () => {
      await keepCollection();
      await page.locator('[data-collection="keep"]').waitFor();
    },
    start: ROW("keep", "Edit collection"),
    before: () => focus('[data-collection="keep"] [aria-label="Edit collection"]'),
    steps: () => [
      key("Enter", COLLECTION_FIELD),
      key("Tab", COLLECTION_DIALOG("Delete Collection")),
      key("Enter", ALERT("Cancel")),
      key("Escape", COLLECTION_DIALOG("Delete Collection")),
      // Opened again, maybe while it fades out.
      key("Enter", ALERT("Cancel")),
      key("Escape", COLLECTION_DIALOG("Delete Collection")),
      key("Tab", COLLECTION_DIALOG("Save")),
      key("Tab", COLLECTION_DIALOG("Cancel")),
      key("Enter", ROW("keep", "Edit collection")),
    ],
    done: async (run) =>
      assert.deepEqual(
        await page.evaluate(() => window.__pinebox.settings.getState().folders.map((f) => f.title)),
        ["Keep"],
        `${run.label}: the collections`,
      ),
  },
];

// Installs the page's reading of the focus: at each key (modifiers alone
// aside) whether the focus is where the step before put it, and a
// description of where it is.
const WATCH = (expected) => {
  const hint = () => document.querySelector("p[aria-live]")?.textContent ?? "";
  const describe = (e, want) => {
    const hinted = want?.hint !== undefined ? `, the hint "${hint()}"` : "";
    if (!e || e === document.body) return `the page's body${hinted}`;
    const name = e.getAttribute("aria-label") || e.getAttribute("placeholder") || e.textContent.trim().slice(0, 40);
    const where = e.closest("[inert]") ? " (in a list or dialog that is closing)" : !e.isConnected ? " (gone)" : "";
    return `${e.tagName} "${name}"${where}${hinted}`;
  };
  const holds = (want) => {
    const e = document.activeElement;
    if (!e || e === document.body || !e.isConnected || e.closest("[inert]")) return false;
    if (want.hint !== undefined && hint() !== want.hint) return false;
    if (want.first) return e === document.querySelector(want.sel);
    return e.matches(want.sel) && (want.text === undefined || e.textContent.trim() === want.text);
  };
  const seen = [];
  // The Escapes (by place) that came to a code editor and that it took for
  // itself, to close something of its own (a list of suggestions asked for,
  // shown or still coming): those stop at the editor and never reach the
  // window's bubbling listener.
  const taken = [];
  window.__keys = { expected, seen, taken, holds, describe };
  window.addEventListener("keydown", (e) => {
    if (e.key !== "Escape") return;
    const at = taken.indexOf(seen.length - 1);
    if (at >= 0) taken.splice(at, 1);
  });
  window.addEventListener(
    "keydown",
    (e) => {
      if (["Shift", "Control", "Alt", "Meta"].includes(e.key) || e.repeat) return;
      const want = expected[seen.length];
      seen.push(want ? { ok: holds(want), at: describe(document.activeElement, want) } : { ok: false, at: `an extra key ${e.key}` });
      if (e.key === "Escape" && e.target instanceof Element && e.target.closest(".monaco-editor")) taken.push(seen.length - 1);
    },
    true,
  );
};

// Once no list, panel or dialog is fading out, and the timers due then have
// run (their late returns of the focus are among them). A select's list is
// one with a state; the code editor's list of suggestions, once shown, stays
// in the page.
// One still there after 30 s fails the run, naming it.
const SETTLED = () =>
  new Promise((resolve, reject) => {
    const closing = '[role="listbox"][data-state], [data-radix-popper-content-wrapper] [data-state="closed"], [role="dialog"][data-state="closed"], [role="alertdialog"][data-state="closed"]';
    const until = performance.now() + 30000;
    const check = () => {
      const left = document.querySelector(closing);
      if (!left) return setTimeout(resolve, 0);
      if (performance.now() > until) return reject(new Error(`still closing after 30 s: ${left.outerHTML.slice(0, 200)}`));
      requestAnimationFrame(check);
    };
    check();
  });

const GAPS = [0, 50, 150];
const RATES = [1, 4];
let runs = 0;

// The paths run in shares, one file run each, side by side: KEYBOARD_SHARE
// "k/n" runs every n-th path from the k-th on; without it, every path.
const [share, shares] = (process.env.KEYBOARD_SHARE ?? "1/1").split("/").map(Number);
if (!(Number.isInteger(share) && Number.isInteger(shares) && share >= 1 && share <= shares))
  throw new Error(`KEYBOARD_SHARE is "${process.env.KEYBOARD_SHARE}", not k/n with 1 <= k <= n`);

for (const path of PATHS.filter((_, i) => i % shares === share - 1))
  test(`${path.name}: the focus after each key, at 0, 50 and 150 ms between keys, the processor at full speed and slowed 4x`, { timeout: 600000 }, async () => {
    const faults = [];
    for (const rate of RATES)
      for (const gap of GAPS) {
        const run = { id: ++runs, label: `${path.name} at ${gap} ms, ${rate}x` };
        run.title = `Pace${run.id}`;
        run.tag = `red${run.id}`;
        await slow(1);
        await page.setViewportSize(path.viewport ?? DESKTOP);
        await path.show(run);
        const steps = path.steps(run);
        // The focus each key meets: the start, then where each step put it.
        const expected = [path.start];
        const described = ["the start"];
        for (const step of steps)
          for (const k of step.keys) {
            expected.push(step.then);
            described.push(`${step.type ? `typing "${k}"` : k}`);
          }
        await path.before?.(run);
        await page.evaluate(WATCH, expected.slice(0, -1));
        await slow(rate);
        // A wait that fails (a create that never came) ends the run; the
        // keys read so far say where the focus went.
        let stopped = null;
        try {
          for (const step of steps) {
            if (step.type) await page.keyboard.type(step.keys.join(""), { delay: gap });
            else await page.keyboard.press(step.keys[0]);
            if (gap > 0) await sleep(gap);
            // The editor took the Escape to close its own list: Tab still
            // indents, and one more Escape leaves, at the same pace.
            for (let again = 0; step.leaves && again < 3; again++) {
              const at = await page.evaluate(() => {
                const k = window.__keys;
                const i = k.seen.length - 1;
                if (!k.taken.includes(i)) return -1;
                k.expected.splice(i + 1, 0, { ...k.expected[i], extra: true });
                return i;
              });
              if (at < 0) break;
              expected.splice(at + 1, 0, expected[at]);
              described.splice(at + 2, 0, "Escape again (the one before closed the editor's own list)");
              await page.keyboard.press("Escape");
              if (gap > 0) await sleep(gap);
            }
            await step.wait?.().catch((e) => {
              throw new Error(`${run.label}: after ${step.keys.join("")}, ${e.message.split("\n")[0]}`);
            });
          }
          await page.evaluate(SETTLED).catch((e) => {
            throw new Error(`${run.label}: at the end, ${e.message.split("\n")[0]}`);
          });
        } catch (e) {
          stopped = e;
        } finally {
          await slow(1);
        }
        const { seen, last } = await page.evaluate(
          (want) => ({ seen: window.__keys.seen, last: { ok: window.__keys.holds(want), at: window.__keys.describe(document.activeElement, want) } }),
          expected.at(-1),
        );
        if (!stopped) seen.push(last);
        seen.forEach((s, i) => {
          if (s.ok) return;
          const want = expected[i];
          faults.push(
            `${run.label}: after ${described[i]} (key ${i}) the focus is on ${s.at}, not on ${want?.sel}${want?.text !== undefined ? ` "${want.text}"` : ""}${want?.hint !== undefined ? `, the hint "${want.hint}"` : ""}`,
          );
        });
        if (stopped) {
          faults.push(stopped.message);
          continue;
        }
        if (seen.length !== expected.length) faults.push(`${run.label}: ${seen.length} keys read, ${expected.length} meant`);
        await path.done?.(run).catch((e) => faults.push(e.message));
      }
    assert.deepEqual(faults, [], `${faults.length} keys met the focus elsewhere`);
  });

test("nothing was uncaught", () => {
  assert.deepEqual(errors, []);
});
