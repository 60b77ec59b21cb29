// The pages in headless Chromium through `pinebox --serve` on a real back end
// and a fresh HOME: the user's road through create, edit, collections, copy,
// delete and the theme.
import assert from "node:assert/strict";
import { addTags, after, before, finish, pickOption, startBrowser, startDrag, startHost, test } from "./harness.mjs";

let host;
let browser;
let context;
let page;
const errors = [];
const dialogs = [];
const requests = [];
const commands = [];
const workers = [];
const saves = [];

const store = (fn) => page.evaluate(fn);
const toast = (text) => page.locator("[data-sonner-toast]", { hasText: text }).first().waitFor();
const card = (key) => page.locator(`[data-snippet="${key}"]`);
const goHome = () => page.getByRole("link", { name: "Home" }).click();
// Once every settings save asked for so far has been answered. The page
// sends a save 500 ms after the last change; a page timer of 600 ms set now
// fires after it, and the requests the page sends reach the test in its
// order, so once a command sent then is seen, every save is among them.
const savesAnswered = async () => {
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 600)));
  const marker = page.waitForRequest((r) => r.url().endsWith("/ipc/get_os"));
  await store(() => window.__pinebox.invoke("get_os"));
  await marker;
  await Promise.all(saves.map((r) => r.response()));
};

before(async () => {
  host = await startHost();
  browser = await startBrowser();
  context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: host.origin });
  page = await context.newPage();
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("dialog", (d) => {
    dialogs.push(d.message());
    void d.dismiss();
  });
  page.on("worker", (w) => workers.push(w.url()));
  page.on("request", (r) => {
    requests.push(r.url());
    if (r.url().includes("/ipc/")) commands.push({ name: new URL(r.url()).pathname.slice(5), body: r.postData() });
    if (r.url().endsWith("/ipc/update_settings")) saves.push(r);
  });
  await page.goto(host.url);
  await page.waitForFunction(() => window.__pinebox?.snippets.getState().os === "linux");
});

after(() => finish(browser, host));

async function createThroughForm({ title, language, tags }) {
  await page.getByRole("button", { name: "New snippet", exact: true }).click();
  await page.getByLabel("Title").fill(title);
  await page.getByText("Select Language").click();
  await pickOption(page, language);
  if (tags.length > 0) {
    await page.getByText("Select Tags").click();
    await addTags(page, tags);
    await page.keyboard.press("Escape");
  }
  const sent = page.waitForRequest((r) => r.url().endsWith("/ipc/create_snippet"), { timeout: 30000 });
  sent.catch(() => {});
  await page.getByRole("button", { name: "Create new Snippet" }).click();
  // A click that sent nothing says what the form showed.
  await sent.catch(async () => {
    const shown = await page.evaluate(() => ({
      language: document.querySelector('form [role="combobox"]')?.textContent,
      messages: [...document.querySelectorAll('form [id$="-form-item-message"]')].map((m) => m.textContent),
    }));
    assert.fail(`the click on Create sent nothing within 30 s; the form shows ${JSON.stringify(shown)}`);
  });
  await toast("Snippet created successfully");
  await page.getByRole("heading", { name: title, exact: true }).waitFor();
  return store(() => window.__pinebox.snippets.getState().currentSnippet.id.id.String);
}

// Drags a card by its handle onto a collection row.
async function dragOnto(key, row) {
  await startDrag(page, key);
  const to = await row.boundingBox();
  await page.mouse.move(to.x + 20, to.y + to.height / 2, { steps: 15 });
  // The drop lands where the page last saw the card: over the row, which it
  // shows by highlighting it.
  await row.and(page.locator(".bg-muted")).waitFor();
  await page.mouse.up();
  // The overlay glides back to the card before it goes; until then it takes
  // the clicks under it.
  await page.locator(".z-\\[9999\\]").waitFor({ state: "detached" });
}

// What has the keyboard focus: its accessible label, else its placeholder,
// else its text; with the card or collection row it sits in.
const focused = () =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return null;
    const name = el.getAttribute("aria-label") || el.getAttribute("placeholder") || el.textContent.trim();
    const card = el.closest("[data-snippet]")?.dataset.snippet;
    const row = el.closest("[data-collection]")?.dataset.collection;
    return { name, ...(card ? { card } : {}), ...(row ? { row } : {}) };
  });

// The Tab stops from the sidebar's Home entry on, until the one named `last`.
async function tabStops(last, max = 120) {
  await page.getByRole("link", { name: "Home" }).focus();
  const stops = [await focused()];
  for (let i = 0; i < max && stops.at(-1)?.name !== last; i++) {
    await page.keyboard.press("Tab");
    stops.push(await focused());
  }
  return stops;
}

// Presses Tab until `target` has the focus; fails past `max` presses.
async function tabTo(target, max = 120) {
  for (let i = 0; i < max; i++) {
    if (await target.evaluate((el) => el === document.activeElement)) return;
    await page.keyboard.press("Tab");
  }
  assert.fail(`Tab did not reach ${target}; the focus is on ${JSON.stringify(await focused())}`);
}

test("start-up seeds the 26 languages and the editor leaves its loading text", async () => {
  await page.waitForFunction(() => window.__pinebox.snippets.getState().languageOptions.length === 26);
  await page.getByRole("button", { name: "New snippet", exact: true }).click();
  await page.locator("#root .monaco-editor").waitFor({ timeout: 30000 });
  assert.equal(await page.getByText("Loading...").count(), 0);
  await page.getByRole("button", { name: "Back" }).click();
});

let first;
test("create with two new tags: toast, detail page, back skips the form, the tags become options", async () => {
  first = await createThroughForm({ title: "First one", language: "Python", tags: ["red", "blue"] });
  const sent = JSON.parse(commands.findLast((c) => c.name === "create_snippet").body);
  assert.deepEqual(sent.snippet.tags, ["red", "blue"]);
  assert.equal(sent.snippet.content, "");
  await page.getByRole("button", { name: "Back" }).click();
  await page.getByLabel("Toggle 2 columns").waitFor();
  await page.waitForFunction(() =>
    ["blue", "red"].every((t) => window.__pinebox.snippets.getState().tagOptions.some((o) => o.value === t)),
  );
  await card(first).waitFor();
});

test("keyboard: Tab from the top of Home passes the search field on to the columns, every card and the floating +", async () => {
  await goHome();
  await card(first).waitFor();
  const stops = await tabStops("Create snippet");
  const names = stops.map((s) => s?.name);
  assert.equal(names.at(-1), "Create snippet", JSON.stringify(stops));
  assert.ok(!names.includes("Type your search..."), JSON.stringify(stops));
  const bar = names.indexOf("Toggle Sidebar");
  assert.deepEqual(names.slice(bar, bar + 5), ["Toggle Sidebar", "New snippet", "Search...", "Toggle 2 columns", "Drag snippet"]);
  const shown = await page.locator("[data-snippet]").evaluateAll((cards) => cards.map((c) => c.dataset.snippet));
  assert.equal(stops[bar + 4].card, shown[0]);
  assert.deepEqual([...new Set(stops.filter((s) => s?.card).map((s) => s.card))], shown);

  // Closing the dialog, by Escape or by its Search button, comes back to
  // what held the focus when it opened (the field it was opened from, the
  // card's button that had the focus at Ctrl+K), and Tab goes on from there.
  const field = page.getByPlaceholder("Search...").first();
  const dialogInput = page.getByPlaceholder("Type your search...");
  const openButton = { name: "Open snippet", card: first };
  await card(first).getByRole("button", { name: "Open snippet" }).focus();
  await page.keyboard.press("Tab");
  const afterOpen = await focused();
  for (const [open, close, held, next] of [
    [() => field.click(), () => page.keyboard.press("Escape"), { name: "Search..." }, { name: "Toggle 2 columns" }],
    [
      async () => {
        await card(first).getByRole("button", { name: "Open snippet" }).focus();
        await page.keyboard.press("Control+k");
      },
      async () => {
        await tabTo(page.getByRole("button", { name: "Search", exact: true }));
        const answered = page.waitForResponse((r) => r.url().endsWith("/ipc/search"));
        await page.keyboard.press("Enter");
        await answered;
      },
      openButton,
      afterOpen,
    ],
  ]) {
    await open();
    await dialogInput.waitFor();
    await close();
    await dialogInput.waitFor({ state: "detached" });
    assert.deepEqual(await focused(), held);
    await page.keyboard.press("Tab");
    assert.deepEqual(await focused(), next);
  }
});

test("edit through the form changes title and tags, and the card on Home shows it", async () => {
  await card(first).getByRole("button", { name: "Open snippet" }).click();
  await page.getByRole("button", { name: "Edit snippet" }).click();
  await page.getByLabel("Title").fill("First renamed");
  // The badge lifts under the pointer; the click goes to its icon directly.
  await page.getByLabel("Remove red").dispatchEvent("click");
  await page.getByRole("button", { name: "Update Snippet" }).click();
  await toast("Snippet successfully updated");
  await page.getByRole("heading", { name: "First renamed" }).waitFor();
  assert.deepEqual(JSON.parse(commands.findLast((c) => c.name === "update_snippet").body).snippet.tags, ["blue"]);
  await goHome();
  await card(first).getByText("First renamed").waitFor();
  const tags = await card(first).locator("div.my-2 > div").allTextContents();
  assert.deepEqual(tags, ["blue"]);
});

test("the tag picker's icons: each removes what it shows, by mouse, Enter or Space, and leaves the panel as it was", async () => {
  await page.getByRole("button", { name: "New snippet", exact: true }).click();
  const picker = page.getByLabel("Tags", { exact: true });
  const panel = page.locator("[cmdk-input]");
  await picker.click();
  for (const t of ["t1", "t2", "t3", "t4", "t5"]) {
    await panel.fill(t);
    await panel.press("Enter");
  }
  await page.keyboard.press("Escape");
  await panel.waitFor({ state: "detached" });
  // What the trigger shows: the labels of its remove icons.
  const shown = () => picker.locator('[aria-label^="Remove "]').evaluateAll((l) => l.map((e) => e.ariaLabel.slice(7)));
  const setPanel = async (open) => {
    if ((await panel.count()) === Number(open)) return;
    await picker.click({ position: { x: 3, y: 3 } });
    await (open ? panel.waitFor() : panel.waitFor({ state: "detached" }));
  };
  const reselect = async (tags) => {
    await setPanel(true);
    for (const t of tags) await page.getByRole("option", { name: t, exact: true }).click();
    await page.keyboard.press("Escape");
    await panel.waitFor({ state: "detached" });
  };
  // [icon, how, panel open, shown after]
  const cases = [
    ["Remove the others", "click", false, ["t1", "t2", "t3"]],
    ["Remove t2", "click", false, ["t1", "t3"]],
    ["Remove t1", "click", true, ["t3"]],
    ["Clear selection", "click", true, []],
    ["reselect", ["t1", "t2", "t3", "t4"]],
    ["Remove the others", "Enter", false, ["t1", "t2", "t3"]],
    ["Remove t2", "Space", false, ["t1", "t3"]],
    ["Remove t3", "Enter", true, ["t1"]],
    ["Clear selection", "Space", false, []],
  ];
  for (const [icon, how, open, after] of cases) {
    if (icon === "reselect") {
      await reselect(how);
      continue;
    }
    await setPanel(open);
    const target = picker.getByRole("button", { name: icon, exact: true });
    if (how === "click") {
      await target.click();
    } else {
      // Reached from the trigger, as a keyboard user goes.
      await picker.focus();
      await tabTo(target, 8);
      await page.keyboard.press(how);
    }
    const label = `${icon} by ${how}, panel open ${open}`;
    // What the icon removes leaves the trigger; then the panel is as it was.
    const expected = JSON.stringify(after);
    for (const until = Date.now() + 30000; JSON.stringify(await shown()) !== expected && Date.now() < until; )
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    assert.equal(await panel.count(), Number(open), label);
    assert.deepEqual(await shown(), after.length > 0 ? after : [], label);
    if (after.length === 0) assert.equal(await picker.getByText("Select Tags").count(), 1, label);
  }
  await setPanel(false);
  await page.getByRole("button", { name: "Back" }).click();
  await page.getByLabel("Toggle 2 columns").waitFor();
});

test("the editor's Pencil and Save send the new code; revert restores it and sends nothing", async () => {
  await card(first).getByRole("button", { name: "Open snippet" }).click();
  const editor = page.locator("#root .monaco-editor");
  await editor.waitFor({ timeout: 30000 });
  await page.getByRole("button", { name: "Edit code" }).click();
  await editor.click();
  await page.keyboard.press("Control+a");
  await page.keyboard.type("print(42)");
  await page.getByRole("button", { name: "Save code" }).click();
  await toast("Code saved successfully");
  const sent = JSON.parse(commands.findLast((c) => c.name === "update_snippet").body);
  assert.equal(sent.snippet.content, "print(42)");

  const before = commands.length;
  await page.getByRole("button", { name: "Edit code" }).click();
  await editor.click();
  await page.keyboard.press("Control+a");
  await page.keyboard.type("lost");
  await page.getByRole("button", { name: "Revert changes" }).click();
  await page.getByRole("button", { name: "Revert Changes" }).click();
  await page.waitForFunction(() => document.querySelector(".view-lines")?.textContent === "print(42)");
  assert.deepEqual(commands.slice(before).filter((c) => c.name === "update_snippet"), []);
  await page.getByRole("button", { name: "Edit code" }).waitFor();
});

test("copy writes every line and Ctrl-Shift-C copies on the detail page", async () => {
  const key = await store(() =>
    window.__pinebox
      .invoke("create_snippet", {
        snippet: { title: "Lines", content: "a\nb\nc\nd\ne\nf\ng", language: { name: "Python", lang_id: "python" }, tags: [] },
      })
      .then((s) => s.id.id.String),
  );
  await store(() => window.__pinebox.snippets.getState().setCurrentSnippet(null));
  await goHome();
  await card(key).waitFor();
  await card(key).getByRole("button", { name: "Copy code" }).click();
  await toast("Code copied to clipboard");
  assert.equal(await store(() => navigator.clipboard.readText()), "a\nb\nc\nd\ne\nf\ng");
  await card(key).getByRole("button", { name: "Open snippet" }).click();
  await page.getByRole("heading", { name: "Lines" }).waitFor();
  await store(() => navigator.clipboard.writeText(""));
  await page.locator("body").click({ position: { x: 5, y: 5 } });
  await page.keyboard.press("Control+Shift+C");
  await toast("Copied to clipboard");
  assert.equal(await store(() => navigator.clipboard.readText()), "a\nb\nc\nd\ne\nf\ng");
});

// Each character's colour in a card's preview and in the snippet's editor:
// the preview is built from the editor's own tokens and theme, so the two
// agree, brackets included.
const CHAR_COLOURS = (lines) =>
  lines.map((spans) =>
    spans
      .flatMap(([text, colour]) => [...text].map((c) => (c.trim() === "" ? "" : `${c}:${colour}`)))
      .filter((c) => c !== "")
      .join(" "),
  );
// A Python snippet with brackets in code, strings and comments, and a
// Markdown one whose fenced block is coloured by another language's grammar.
const COLOUR_CASES = [
  {
    language: { name: "Python", lang_id: "python" },
    code: [
      "def area(r: float) -> float:",
      '    """Circle area."""',
      "    return 3.14159 * (r ** 2)  # [sq] {x}",
      "print(area(2), [1, {2: (3)}])",
      "x = \")\" + '(' + str([])",
    ].join("\n"),
  },
  {
    language: { name: "Markdown", lang_id: "markdown" },
    code: ["# Title", "```javascript", "const f = (a) => [a, { b: 'c' }];", "```", "Some *text*"].join("\n"),
  },
];
for (const { language, code } of COLOUR_CASES)
  test(`a card's preview colours its code as the snippet's editor does (${language.name})`, async () => {
    const key = await page.evaluate(
      ({ code, language }) =>
        window.__pinebox
          .invoke("create_snippet", { snippet: { title: "Colours", content: code, language, tags: [] } })
          .then((s) => s.id.id.String),
      { code, language },
    );
    await goHome();
    await card(key).locator('[data-code-preview="coloured"]').waitFor();
    const preview = await card(key).evaluate((c) =>
      [...c.querySelectorAll(".code-preview-line")].map((line) =>
        [...line.querySelectorAll("span:not(.code-preview-guide)")].map((s) => [s.textContent, getComputedStyle(s).color]),
      ),
    );
    assert.equal(preview.map((l) => l.map(([t]) => t).join("")).join("\n"), code);
    await card(key).getByRole("button", { name: "Open snippet" }).click();
    await page.locator("#root .monaco-editor .view-lines").waitFor();
    const editorColours = () =>
      page.evaluate(() =>
        // The snippet page's editor, not the idle warm-up's hidden one.
        [...document.querySelectorAll("#root .monaco-editor .view-line")]
          .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))
          .map((line) =>
            [...line.querySelectorAll(":scope > span > span")].map((s) => [
              s.textContent.replaceAll("\u00a0", " "),
              getComputedStyle(s).color,
            ]),
          ),
      );
    // The editor colours its lines once its tokenizer has run over them, a
    // little after it shows them: until then, or until 30 s have passed and
    // the comparison below says how they differ.
    let editor = await editorColours();
    for (const until = Date.now() + 30000; CHAR_COLOURS(editor).join() !== CHAR_COLOURS(preview).join() && Date.now() < until; ) {
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
      editor = await editorColours();
    }
    assert.deepEqual(CHAR_COLOURS(preview), CHAR_COLOURS(editor));
    // Brackets, strings, comments and keywords: more than one colour.
    assert.ok(new Set(preview.flat().map(([, c]) => c)).size >= 4, JSON.stringify(preview));
    await page.getByRole("button", { name: "Back" }).click();
  });

test("a Markdown snippet renders without its script element and handler", async () => {
  const key = await store(() =>
    window.__pinebox
      .invoke("create_snippet", {
        snippet: {
          title: "Notes",
          content: '# Heading\n\n<script>window.ran = 1</script>\n\n<img src="x" onerror="window.ran = 2">',
          language: { name: "Markdown", lang_id: "markdown" },
          tags: [],
        },
      })
      .then((s) => s.id.id.String),
  );
  await goHome();
  await card(key).locator(".prose h1", { hasText: "Heading" }).waitFor();
  assert.equal(await card(key).locator(".prose script, .prose [onerror]").count(), 0);
  assert.equal(await store(() => window.ran), undefined);
});

let hostile;
test("a hostile title shows literally on the grid, in the sidebar after a drag and on its page", async () => {
  const title = "<img src=x onerror=alert(1)>";
  hostile = await createThroughForm({ title, language: "Python", tags: [] });
  await goHome();
  await card(hostile).getByText(title, { exact: true }).waitFor();

  await page.getByLabel("New collection").click();
  assert.equal(await page.getByRole("button", { name: "Create", exact: true }).isDisabled(), true);
  await page.getByPlaceholder("Collection name").fill("   ");
  assert.equal(await page.getByRole("button", { name: "Create", exact: true }).isDisabled(), true);
  await page.getByPlaceholder("Collection name").press("Enter");
  // Whatever the key did is drawn by the second frame after it.
  await store(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  assert.equal(await page.getByPlaceholder("Collection name").isVisible(), true);
  assert.deepEqual(await store(() => window.__pinebox.settings.getState().folders), []);
  await page.getByPlaceholder("Collection name").fill("  Work  ");
  await page.getByRole("button", { name: "Create", exact: true }).click();
  await page.getByRole("dialog").waitFor({ state: "detached" });
  const folders = await store(() => window.__pinebox.settings.getState().folders);
  assert.deepEqual(folders.map((f) => f.title), ["Work"]);

  const row = page.locator(`[data-collection="${folders[0].id}"]`);
  for (const key of [hostile, hostile, first]) await dragOnto(key, row);
  await page.waitForFunction(() => window.__pinebox.settings.getState().folders[0].children.length === 2);
  const entries = await store(() => window.__pinebox.settings.getState().folders[0].children.map((c) => c.title));
  assert.deepEqual(entries.sort(), ["<img src=x onerror=alert(1)>", "First renamed"].sort());
  // A collection's open state is its row's own: a drop does not open it.
  await row.click({ position: { x: 6, y: 8 } });
  await page.locator("[data-sidebar]").getByText(title, { exact: true }).waitFor();
  await page.locator("[data-sidebar]").getByText(title, { exact: true }).click();
  await page.getByRole("heading", { name: title, exact: true }).waitFor();
  assert.equal(await page.locator("img").count(), 0);
  assert.deepEqual(dialogs, []);
});

// Runs a search through the dialog's button; the back end's answer.
async function search(text) {
  await page.getByPlaceholder("Search...").first().click();
  await page.getByPlaceholder("Type your search...").fill(text);
  const answered = page.waitForResponse((r) => r.url().endsWith("/ipc/search"));
  await page.getByRole("button", { name: "Search", exact: true }).click();
  const response = await answered;
  assert.deepEqual(JSON.parse(response.request().postData()), { query: text });
  await page.getByPlaceholder("Type your search...").waitFor({ state: "detached" });
  return response;
}
const shownKeys = () => page.locator("[data-snippet]").evaluateAll((cards) => cards.map((c) => c.dataset.snippet));
const titleNodes = (key) =>
  card(key)
    .locator("span.text-lg")
    .evaluate((t) => [...t.childNodes].map((n) => [n.nodeType === 3 ? "#text" : n.nodeName.toLowerCase(), n.textContent]));

test("search: an empty box finds every snippet; results keep the back end's order with marked title words", async () => {
  await goHome();
  await card(first).waitFor();
  const all = await store(() => window.__pinebox.invoke("get_all_snippets"));
  const everything = await (await search("")).json();
  assert.deepEqual(everything.map((s) => s.id.id.String).sort(), all.map((s) => s.id.id.String).sort());
  await page.waitForFunction((n) => document.querySelectorAll("[data-snippet]").length === n, all.length);
  assert.deepEqual(await shownKeys(), everything.map((s) => s.id.id.String));

  // A search replaces the list in the page that is shown, without drawing
  // the page anew.
  await page.evaluate(() => (document.querySelector("main header").dataset.kept = "yes"));
  const found = await (await search("renamed")).json();
  assert.ok(found.some((s) => s.id.id.String === first), JSON.stringify(found));
  await page.waitForFunction((n) => document.querySelectorAll("[data-snippet]").length === n, found.length);
  assert.deepEqual(await shownKeys(), found.map((s) => s.id.id.String));
  assert.equal(await page.evaluate(() => document.querySelector("main header").dataset.kept), "yes");
  const nodes = await titleNodes(first);
  assert.equal(nodes.map(([, t]) => t).join(""), "First renamed");
  assert.ok(nodes.some(([tag, t]) => tag === "mark" && t.toLowerCase() === "renamed"), JSON.stringify(nodes));
  assert.ok(nodes.every(([tag]) => tag === "#text" || tag === "mark"), JSON.stringify(nodes));
});

test("the hostile title after a search: shown as typed, the matched run marked, nothing run", async () => {
  // "img" finds it by similarity alone ("<img" is one term to the title's
  // analyzer), so nothing is marked; "<img" marks that term.
  for (const [query, marked] of [
    ["img", []],
    ["<img", ["<img"]],
  ]) {
    const found = await (await search(query)).json();
    assert.ok(found.some((s) => s.id.id.String === hostile), JSON.stringify(found));
    await card(hostile).waitFor();
    const nodes = await titleNodes(hostile);
    assert.equal(nodes.map(([, t]) => t).join(""), "<img src=x onerror=alert(1)>");
    assert.deepEqual(
      nodes.filter(([tag]) => tag === "mark").map(([, t]) => t),
      marked,
    );
    assert.ok(nodes.every(([tag]) => tag === "#text" || tag === "mark"), JSON.stringify(nodes));
    assert.equal(await card(hostile).locator("img").count(), 0);
  }
  assert.deepEqual(dialogs, []);
});

test("Enter and Escape send no search and keep the text; a failed search closes the dialog and keeps the list", async () => {
  const shown = await shownKeys();
  const searches = () => commands.filter((c) => c.name === "search").length;
  const before = searches();
  await page.getByPlaceholder("Search...").first().click();
  await page.getByPlaceholder("Type your search...").fill("nothing like it");
  await page.getByPlaceholder("Type your search...").press("Enter");
  await page.keyboard.press("Escape");
  await page.getByPlaceholder("Type your search...").waitFor({ state: "detached" });
  assert.equal(searches(), before);
  assert.equal(await page.getByPlaceholder("Search...").first().inputValue(), "nothing like it");
  await page.getByPlaceholder("Search...").first().click();
  assert.equal(await page.getByPlaceholder("Type your search...").inputValue(), "nothing like it");
  await page.keyboard.press("Escape");

  // The back end refusing the search (a test hook).
  await page.route("**/ipc/search", (r) => r.fulfill({ status: 500, contentType: "application/json", body: '"refused"' }));
  await search("img");
  await page.unroute("**/ipc/search");
  assert.deepEqual(await shownKeys(), shown);
});

test("delete: a refused delete keeps card and entry; a confirmed one removes both", async () => {
  const entries = () => store(() => window.__pinebox.settings.getState().folders[0].children.map((c) => c.id));
  await page.route("**/ipc/delete_snippet", (r) => r.fulfill({ status: 500, contentType: "application/json", body: '"refused"' }));
  await card(hostile).getByRole("button", { name: "Open snippet" }).click();
  await page.getByRole("button", { name: "Delete snippet" }).click();
  await page.getByRole("button", { name: "Delete", exact: true }).click();
  await toast("Failed to delete snippet");
  assert.ok((await entries()).includes(hostile));
  await page.unroute("**/ipc/delete_snippet");

  await page.getByRole("button", { name: "Delete snippet" }).click();
  await page.getByRole("button", { name: "Delete", exact: true }).click();
  await page.getByLabel("Toggle 2 columns").waitFor();
  assert.equal(await card(hostile).count(), 0);
  assert.deepEqual(await entries(), [first]);
  await goHome();
  await card(first).waitFor();
  assert.equal(await card(hostile).count(), 0);
});

test("a drop on a sub-collection lands there; a deleted branch's snippets stay on Home", async () => {
  const work = await store(() => window.__pinebox.settings.getState().folders[0]);
  const workRow = page.locator(`[data-collection="${work.id}"]`);
  await workRow.getByLabel("Add collection inside").click();
  await page.getByPlaceholder("Collection name").fill("Inner");
  await page.getByPlaceholder("Collection name").press("Enter");
  await page.getByRole("dialog").waitFor({ state: "detached" });
  const inner = await store(() => window.__pinebox.settings.getState().folders[0].children.find((c) => c.children));
  assert.equal(inner.title, "Inner");
  await dragOnto(first, page.locator(`[data-collection="${inner.id}"]`));
  await page.waitForFunction(
    () => window.__pinebox.settings.getState().folders[0].children.find((c) => c.children)?.children.length === 1,
  );
  const tree = await store(() => window.__pinebox.settings.getState().folders);
  assert.deepEqual(
    tree[0].children.map((c) => [c.title, c.children?.map((e) => e.id) ?? c.id]),
    [
      ["First renamed", first],
      ["Inner", [first]],
    ],
  );

  await workRow.getByLabel("Edit collection").click();
  await page.getByRole("dialog", { name: "Edit Collection" }).waitFor();
  await page.getByRole("button", { name: "Delete Collection" }).click();
  await page.getByRole("button", { name: "Delete", exact: true }).click();
  await page.waitForFunction(() => window.__pinebox.settings.getState().folders.length === 0);
  await goHome();
  await card(first).waitFor();
  assert.equal(
    (await store(() => window.__pinebox.invoke("get_all_snippets"))).some((s) => s.id.id.String === first),
    true,
  );
});

test("keyboard: Tab reaches every collection action, and Enter does what its click does (Space too on the toggle)", async () => {
  await goHome();
  await card(first).waitFor();
  const folders = () => store(() => window.__pinebox.settings.getState().folders);
  const dialog = page.getByPlaceholder("Collection name");
  const back = async (name) => {
    await dialog.waitFor({ state: "detached" });
    assert.equal((await focused()).name, name);
  };

  await page.getByRole("link", { name: "Home" }).focus();
  const create = page.getByRole("button", { name: "New collection" });
  await tabTo(create, 6);
  await page.keyboard.press("Enter");
  await dialog.waitFor();
  await page.keyboard.type("Keys");
  await page.keyboard.press("Enter");
  await back("New collection");
  const keys = (await folders()).find((f) => f.title === "Keys");
  await store(() => {
    const s = window.__pinebox.snippets.getState().lists.all[0];
    window.__pinebox.settings.getState().addSnippetToFolder(s, window.__pinebox.settings.getState().folders[0].id);
  });
  const entryKey = (await folders())[0].children[0].id;

  const row = page.locator(`[data-collection="${keys.id}"]`);
  const entry = page.locator('[data-sidebar="menu-sub-button"]').filter({ has: page.getByRole("button", { name: "Remove from collection" }) });
  const entryTitle = (await folders())[0].children[0].title;
  const rowActions = ["Toggle collection", "Keys", "Edit collection", "Add collection inside"];
  const stopsOf = async () =>
    (await tabStops("Toggle Sidebar")).filter((s) => s?.row === keys.id || rowActions.includes(s?.name) || s?.name === entryTitle || s?.name === "Remove from collection").map((s) => s.name);
  // Closed, the row's own four; open, its entry's two follow.
  assert.deepEqual(await stopsOf(), rowActions);
  const toggle = row.getByRole("button", { name: "Toggle collection" });
  await tabTo(toggle);
  for (const [key, expanded] of [
    ["Enter", "true"],
    [" ", "false"],
    ["Enter", "true"],
  ]) {
    await page.keyboard.press(key === " " ? "Space" : key);
    assert.equal(await toggle.getAttribute("aria-expanded"), expanded);
  }
  assert.deepEqual(await stopsOf(), [...rowActions, entryTitle, "Remove from collection"]);

  // Each action from the keyboard, as its click would.
  await tabTo(row.getByRole("button", { name: "Keys", exact: true }));
  await page.keyboard.press("Enter");
  await page.getByRole("heading", { name: "Keys", level: 2 }).waitFor();
  await card(entryKey).waitFor();

  await tabTo(row.getByRole("button", { name: "Edit collection" }));
  await page.keyboard.press("Enter");
  await page.getByRole("dialog", { name: "Edit Collection" }).waitFor();
  assert.equal(await dialog.inputValue(), "Keys");
  await page.keyboard.press("Escape");
  await back("Edit collection");

  await tabTo(row.getByRole("button", { name: "Add collection inside" }));
  await page.keyboard.press("Enter");
  await page.getByRole("dialog", { name: "Create Collection" }).waitFor();
  await page.keyboard.type("Inner keys");
  await page.keyboard.press("Enter");
  await back("Add collection inside");
  assert.deepEqual(
    (await folders())[0].children.map((c) => c.title).sort(),
    [entryTitle, "Inner keys"].sort(),
  );

  await tabTo(entry.getByRole("button", { name: entryTitle, exact: true }));
  await page.keyboard.press("Enter");
  await page.getByRole("heading", { name: entryTitle, exact: true, level: 1 }).waitFor();

  await tabTo(entry.getByRole("button", { name: "Remove from collection" }));
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => window.__pinebox.settings.getState().folders[0].children.every((c) => c.children));
  assert.equal(await entry.count(), 0);

  await row.getByRole("button", { name: "Edit collection" }).click();
  await page.getByRole("button", { name: "Delete Collection" }).click();
  await page.getByRole("button", { name: "Delete", exact: true }).click();
  await page.waitForFunction(() => window.__pinebox.settings.getState().folders.length === 0);
});

test("open editors follow System and Dark without a reload; a reload starts dark from the stored theme", async () => {
  // The cards' code previews are the editor's colouring without an editor:
  // each follows the theme in its class and its background.
  const allDark = (n) =>
    page.waitForFunction(
      (n) => {
        const previews = [...document.querySelectorAll("[data-snippet] .code-preview")];
        const dark = previews.filter(
          (p) => p.classList.contains("vs-dark") && getComputedStyle(p).backgroundColor === "rgb(30, 30, 30)",
        );
        const light = previews.filter(
          (p) => p.classList.contains("vs") && getComputedStyle(p).backgroundColor === "rgb(255, 255, 254)",
        );
        return (
          document.documentElement.classList.contains("dark") === n > 0 &&
          dark.length === n &&
          light.length === previews.length - n
        );
      },
      n,
    );
  await goHome();
  // The click returns before Home has drawn its cards.
  await page.locator("[data-snippet]").nth(1).waitFor();
  const shown = await page.locator("[data-snippet]").count();
  assert.ok(shown >= 2, String(shown));
  await page.waitForFunction(
    (n) => document.querySelectorAll('[data-snippet] [data-code-preview="coloured"]').length === n,
    shown,
    { timeout: 30000 },
  );
  assert.equal(await page.getByText("Loading...").count(), 0);
  assert.equal(await store(() => window.__pinebox.settings.getState().theme), "system");
  await store(() => (window.notReloaded = true));

  await page.emulateMedia({ colorScheme: "dark" });
  await allDark(shown);
  await page.emulateMedia({ colorScheme: "light" });
  await allDark(0);

  await page.getByRole("link", { name: "Settings" }).click();
  const saved = page.waitForRequest((r) => r.url().endsWith("/ipc/update_settings") && r.postData().includes('"theme":"dark"'));
  await page.getByRole("combobox").click();
  await pickOption(page, "Dark");
  assert.equal(await store(() => document.documentElement.classList.contains("dark")), true);
  await goHome();
  await allDark(shown);
  assert.equal(await store(() => window.notReloaded), true);
  assert.equal((await (await saved).response()).status(), 200);

  // The scheme stays light, so only the stored theme can start the page dark.
  await page.reload();
  await page.waitForFunction(() => window.__pinebox?.snippets.getState().os === "linux");
  await page.waitForFunction(() => document.documentElement.classList.contains("dark"), null, { timeout: 10000 });
  assert.equal(await store(() => window.notReloaded), undefined);
  assert.equal((await store(() => window.__pinebox.invoke("get_settings"))).theme, "dark");
  await page.getByRole("link", { name: "Settings" }).click();
  assert.equal(await page.getByRole("combobox").textContent(), "Dark");

  await page.getByRole("combobox").click();
  await pickOption(page, "System");
  await page.waitForFunction(() => !document.documentElement.classList.contains("dark"));
  await page.emulateMedia({ colorScheme: "dark" });
  await page.waitForFunction(() => document.documentElement.classList.contains("dark"));
  await goHome();
  await allDark(shown);
  await page.emulateMedia({ colorScheme: "light" });
  await allDark(0);
});

test("no request left the page's origin and nothing was uncaught", async () => {
  const foreign = requests.filter((u) => !u.startsWith(host.origin) && !u.startsWith("blob:") && !u.startsWith("data:"));
  assert.deepEqual(foreign, []);
  // The editor's worker comes out of the page's own script.
  assert.ok(workers.length > 0);
  assert.deepEqual(workers.filter((u) => !u.startsWith(`blob:${host.origin}/`)), []);
  assert.deepEqual(errors, []);
  assert.deepEqual(dialogs, []);
});

// Last: it stops the back end and starts it again on the same store.
test("with the back end stopped, failed commands say why in a toast and the shown settings stay the stored ones", async () => {
  // No save waiting, and the settings the page shows are the stored ones.
  await savesAnswered();
  const stored = await store(() => {
    const { theme, folders } = window.__pinebox.settings.getState();
    return window.__pinebox.invoke("update_settings", { settings: { theme, folders } });
  });
  await goHome();
  await card(first).waitFor();
  const shown = await shownKeys();
  const settings = () =>
    store(() => {
      const { theme, folders } = window.__pinebox.settings.getState();
      return { theme, folders, dark: document.documentElement.classList.contains("dark") };
    });
  const before = await settings();
  const home = host.home;
  await host.stop();
  const failed = (title) =>
    page.locator("[data-sonner-toast]", { hasText: title }).filter({ hasText: "Failed to fetch" }).first().waitFor();

  await page.getByPlaceholder("Search...").first().click();
  await page.getByPlaceholder("Type your search...").fill("First");
  await page.getByRole("button", { name: "Search", exact: true }).click();
  await failed("Error searching snippets");
  assert.deepEqual(await shownKeys(), shown);
  // Home reads the list again only after a change it could not take in, as
  // a query of the developer page is.
  await store(() => window.__pinebox.invoke("run_query", { query: "RETURN 1" }).catch(() => {}));
  await goHome();
  await failed("Error getting all snippets");
  assert.deepEqual(await shownKeys(), shown);

  // A theme the back end never took is shown at once, then taken back.
  await page.getByRole("link", { name: "Settings" }).click();
  const select = page.getByRole("combobox");
  const chosen = await select.textContent();
  await select.click();
  await pickOption(page, before.dark ? "Light" : "Dark");
  await page.waitForFunction((dark) => document.documentElement.classList.contains("dark") !== dark, before.dark);
  await failed("Error saving settings");
  await page.waitForFunction((dark) => document.documentElement.classList.contains("dark") === dark, before.dark);
  assert.deepEqual(await settings(), before);
  assert.equal(await select.textContent(), chosen);

  // So is a collection. The theme's toast goes first, so that the one seen
  // next is the collection's.
  await page.waitForFunction(
    () => ![...document.querySelectorAll("[data-sonner-toast]")].some((t) => t.textContent.includes("Error saving settings")),
    null,
    { timeout: 20000 },
  );
  await page.getByRole("button", { name: "New collection" }).click();
  await page.getByPlaceholder("Collection name").fill("Unsaved");
  await page.getByPlaceholder("Collection name").press("Enter");
  await page.locator("[data-sidebar]").getByText("Unsaved").waitFor();
  await failed("Error saving settings");
  await page.waitForFunction(() => !window.__pinebox.settings.getState().folders.some((f) => f.title === "Unsaved"));
  assert.deepEqual(await settings(), before);
  assert.equal(await page.locator("[data-sidebar]").getByText("Unsaved").count(), 0);

  // Started again on the same store, the back end holds what the page shows,
  // and a page loaded from it shows the same.
  host = await startHost(home);
  const again = await context.newPage();
  try {
    await again.goto(host.url);
    await again.waitForFunction(() => window.__pinebox?.snippets.getState().os === "linux");
    const now = await again.evaluate(() => window.__pinebox.invoke("get_settings"));
    assert.deepEqual(now, stored);
    assert.equal(now.theme, before.theme);
    await again.waitForFunction((dark) => document.documentElement.classList.contains("dark") === dark, before.dark);
  } finally {
    await again.close();
  }
});
