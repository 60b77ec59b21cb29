// A user's everyday road in headless Chromium through `pinebox --serve` on a
// real back end and a fresh HOME: readable previews in both themes, creates
// one after the other, the forms by keyboard alone, tags in the order given,
// and searches with the way back Home.
import assert from "node:assert/strict";
import { addTags, after, before, finish, gridKeys, startBrowser, startHost, tagField, test } from "./harness.mjs";

let host;
let browser;
let page;
const errors = [];
// Every command the page sends, in the page's order.
const commands = [];

const store = (fn, arg) => page.evaluate(fn, arg);
const toast = (text) => page.locator("[data-sonner-toast]", { hasText: text }).first();
const card = (key) => page.locator(`[data-snippet="${key}"]`);
const nav = (name) => page.getByRole("link", { name, exact: true }).click();
const sent = (name) => commands.filter((c) => c === name).length;
// Requests reach the test in the page's order: once this one is seen, every
// command the page sent before it has been counted.
const settle = async () => {
  const marker = page.waitForRequest((r) => r.url().endsWith("/ipc/get_os"));
  await store(() => window.__pinebox.invoke("get_os"));
  await marker;
};

before(async () => {
  host = await startHost();
  browser = await startBrowser();
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: host.origin });
  page = await context.newPage();
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("request", (r) => {
    if (r.url().includes("/ipc/")) commands.push(new URL(r.url()).pathname.slice(5));
  });
  await page.goto(host.url);
  await page.waitForFunction(() => window.__pinebox?.snippets.getState().languageOptions.length === 26);
});

after(() => finish(browser, host));

// WCAG's contrast of two computed colours ("rgb(r, g, b)").
function contrast(a, b) {
  const luminance = (css) => {
    const [r, g, bl] = css.match(/[\d.]+/g).slice(0, 3).map((c) => {
      const s = Number(c) / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// Every run of text in every card's preview, with its colour and the
// preview's background: the grid draws the rows near the window, so this
// goes through it half a window at a time, waiting at each place until the
// previews drawn there are coloured in the theme asked for.
const previewRuns = (theme) =>
  page.evaluate(async (theme) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const ready = () => {
      const previews = [...document.querySelectorAll("[data-snippet] .code-preview")];
      return previews.length > 0 && previews.every((p) => p.dataset.codePreview === "coloured" && p.classList.contains(theme));
    };
    const runs = [];
    const seen = new Set();
    window.scrollTo(0, 0);
    for (;;) {
      const until = performance.now() + 30000;
      while (!ready()) {
        if (performance.now() > until) throw new Error("previews not coloured in " + theme);
        await frame();
      }
      for (const c of document.querySelectorAll("[data-snippet]")) {
        if (seen.has(c.dataset.snippet)) continue;
        seen.add(c.dataset.snippet);
        const preview = c.querySelector(".code-preview");
        const background = getComputedStyle(preview).backgroundColor;
        for (const run of preview.querySelectorAll(".code-preview-line > span:not(.code-preview-guide)"))
          if (run.textContent.trim() !== "")
            runs.push({ card: c.dataset.snippet, text: run.textContent, className: run.className, colour: getComputedStyle(run).color, background });
      }
      const before = window.scrollY;
      window.scrollBy(0, window.innerHeight / 2);
      await frame();
      if (window.scrollY === before) break;
    }
    window.scrollTo(0, 0);
    return { runs, cards: seen.size };
  }, theme);

const chooseTheme = async (name) => {
  await nav("Settings");
  await page.getByRole("combobox").click();
  await page.getByRole("option", { name, exact: true }).click();
  await page.waitForFunction((dark) => document.documentElement.classList.contains("dark") === dark, name === "Dark");
  await nav("Home");
};

// Each character's colour, line by line, blanks left out.
const charColours = (lines) =>
  lines.map((runs) =>
    runs
      .flatMap(([text, colour]) => [...text].map((c) => (c.trim() === "" ? "" : `${c}:${colour}`)))
      .filter((c) => c !== "")
      .join(" "),
  );

let samples;
test("every coloured run of every preview reads at 4.5:1 or more, light and dark, switched back and forth without a reload", async () => {
  await nav("Developer Playground");
  await page.getByRole("button", { name: "Load Snippets from JSON" }).click();
  await page.waitForResponse(
    (r) => r.url().endsWith("/ipc/create_snippet") && JSON.parse(r.request().postData()).snippet.title === "Python Pandas Example",
    { timeout: 120000 },
  );
  await nav("Home");
  await page.waitForFunction(() => window.__pinebox.snippets.getState().lists.all.length === 28);
  samples = await gridKeys(page);
  assert.equal(samples.length, 28);
  // The snippet's editor writes the page's own token colours once it is
  // shown; the previews must not take them.
  await card(samples[0]).getByRole("button", { name: "Open snippet" }).click();
  await page.locator("pre .monaco-editor .view-lines").waitFor({ timeout: 30000 });
  await page.getByRole("button", { name: "Back" }).click();
  await store(() => (window.notReloaded = true));

  for (const theme of ["Light", "Dark", "Light", "Dark"]) {
    if (theme === "Dark" || (await store(() => document.documentElement.classList.contains("dark")))) await chooseTheme(theme);
    const { runs, cards } = await previewRuns(theme === "Dark" ? "vs-dark" : "vs");
    assert.equal(cards, 28, theme);
    assert.ok(runs.length > 200, `${theme}: ${runs.length} runs`);
    assert.ok(new Set(runs.map((r) => r.colour)).size >= 8, theme);
    const unreadable = runs.filter((r) => contrast(r.colour, r.background) < 4.5);
    assert.deepEqual(unreadable.slice(0, 10), [], `${theme}: ${unreadable.length} of ${runs.length} runs below 4.5:1`);
  }
  assert.equal(await store(() => window.notReloaded), true);

  // In the dark theme too, a card's preview has its snippet's editor's
  // colours, character for character.
  const key = samples[0];
  const preview = await card(key).evaluate((c) =>
    [...c.querySelectorAll(".code-preview-line")]
      .slice(0, 5)
      .map((line) => [...line.querySelectorAll("span:not(.code-preview-guide)")].map((s) => [s.textContent, getComputedStyle(s).color])),
  );
  await card(key).getByRole("button", { name: "Open snippet" }).click();
  await page.locator("pre .monaco-editor .view-lines").waitFor();
  const editorColours = () =>
    page.evaluate(() =>
      [...document.querySelectorAll("pre .monaco-editor .view-line")]
        .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))
        .slice(0, 5)
        .map((line) =>
          [...line.querySelectorAll(":scope > span > span")].map((s) => [s.textContent.replaceAll("\u00a0", " "), getComputedStyle(s).color]),
        ),
    );
  // The editor colours its lines once its tokenizer has run over them, a
  // while after it shows them: until then, or until the wait ends and the
  // comparison below says how they differ.
  await page
    .waitForFunction(
      (want) =>
        [...document.querySelectorAll("pre .monaco-editor .view-line")]
          .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))
          .slice(0, 5)
          .map((line) =>
            [...line.querySelectorAll(":scope > span > span")]
              .flatMap((s) => [...s.textContent.replaceAll("\u00a0", " ")].map((c) => (c.trim() === "" ? "" : `${c}:${getComputedStyle(s).color}`)))
              .filter((c) => c !== "")
              .join(" "),
          )
          .join("\n") === want,
      charColours(preview).join("\n"),
      { timeout: 30000 },
    )
    .catch(() => {});
  assert.deepEqual(charColours(await editorColours()), charColours(preview));
  await page.getByRole("button", { name: "Back" }).click();
  await chooseTheme("System");
});

// The language select by keyboard: open, Home, down to the name, Enter.
async function chooseLanguage(name) {
  const labels = await store(() =>
    window.__pinebox.snippets.getState().languageOptions.filter((o) => o.value.trim() !== "").map((o) => o.label),
  );
  assert.ok(labels.includes(name), name);
  await page.getByRole("combobox").focus();
  await page.keyboard.press("Enter");
  // The list takes the focus once it has opened.
  await page.waitForFunction(() => document.activeElement?.getAttribute("role") === "option");
  // The list moves the focus a moment after each key: the next key waits.
  const at = (label) => page.waitForFunction((label) => document.activeElement?.textContent === label, label);
  await page.keyboard.press("Home");
  await at(labels[0]);
  for (let i = 1; i <= labels.indexOf(name); i++) {
    await page.keyboard.press("ArrowDown");
    await at(labels[i]);
  }
  await page.keyboard.press("Enter");
  await page.getByRole("listbox").waitFor({ state: "detached" });
}

async function fillForm(title, language, tags = []) {
  await page.getByLabel("Title").fill(title);
  await chooseLanguage(language);
  if (tags.length > 0) {
    await page.getByText("Select Tags").click();
    await addTags(page, tags);
    await page.keyboard.press("Escape");
    await tagField(page).waitFor({ state: "detached" });
  }
}

const rect = (locator) => locator.evaluate((el) => el.getBoundingClientRect().toJSON());
const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

test("three creates in a row: each is sent within 300 ms of its click, and no toast covers a button at the window's foot", async () => {
  await nav("Home");
  const buttons = [await rect(page.getByRole("button", { name: "Create snippet" }))];
  const toasts = [];
  for (let i = 0; i < 3; i++) {
    await page.getByRole("button", { name: "New snippet", exact: true }).click();
    await fillForm(`Row ${i}`, "Python");
    const submit = page.getByRole("button", { name: "Create new Snippet" });
    buttons.push(await rect(submit));
    // The button is what a click there meets, the toast of the create
    // before still up or not.
    const hit = await submit.evaluate((b) => {
      const r = b.getBoundingClientRect();
      return b.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
    });
    assert.equal(hit, true, `create ${i}: the button is covered`);
    await page.evaluate(() => {
      // The page's timings fill a buffer of their own; from here on, only
      // this create's.
      performance.clearResourceTimings();
      document.addEventListener("click", () => (window.clickedAt = performance.now()), { capture: true, once: true });
    });
    const request = page.waitForRequest((r) => r.url().endsWith("/ipc/create_snippet"));
    await submit.click();
    await (await request).response();
    // The page notes the request's timing once it has read the whole answer,
    // which can be after the test has seen the answer come.
    const { delay } = await (
      await page.waitForFunction(
        () => {
          const entry = performance.getEntriesByType("resource").find((e) => e.name.endsWith("/ipc/create_snippet"));
          return entry ? { delay: entry.startTime - window.clickedAt } : null;
        },
        null,
        { timeout: 30000 },
      )
    ).jsonValue();
    assert.ok(delay >= 0 && delay < 300, `create ${i}: sent ${delay} ms after the click`);
    // Where the toast comes to rest once it has slid in.
    await toast("Snippet created successfully").waitFor();
    toasts.push(
      await toast("Snippet created successfully").evaluate(async (t) => {
        await Promise.all(t.getAnimations().map((a) => a.finished));
        return t.getBoundingClientRect().toJSON();
      }),
    );
    await page.getByRole("heading", { name: `Row ${i}`, exact: true }).waitFor();
    await nav("Home");
  }
  for (const t of toasts) for (const b of buttons) assert.equal(overlap(t, b), false, JSON.stringify({ t, b }));
});

test("tags keep the order they were given: on the card, on the snippet's page and after a reload", async () => {
  // New names (an existing one is chosen from the list, not typed), in an
  // order neither alphabetical nor the reverse.
  const given = ["tango", "echo", "xray", "alpha", "mike"];
  await page.getByRole("button", { name: "New snippet", exact: true }).click();
  await fillForm("Ordered", "Java", given);
  const request = page.waitForRequest((r) => r.url().endsWith("/ipc/create_snippet"));
  await page.getByRole("button", { name: "Create new Snippet" }).click();
  assert.deepEqual(JSON.parse((await request).postData()).snippet.tags, given);
  await page.getByRole("heading", { name: "Ordered", exact: true }).waitFor();
  const key = await store(() => window.__pinebox.snippets.getState().currentSnippet.id.id.String);
  const pageTags = () => page.locator("h1 + div + div > div").allTextContents();
  const cardTags = () => card(key).locator("div.my-2 > div").allTextContents();
  assert.deepEqual(await pageTags(), given);
  await nav("Home");
  await card(key).waitFor();
  assert.deepEqual(await cardTags(), given);

  await page.reload();
  await page.waitForFunction(() => window.__pinebox?.snippets.getState().os === "linux");
  await card(key).waitFor();
  assert.deepEqual(await cardTags(), given);
  await card(key).getByRole("button", { name: "Open snippet" }).click();
  await page.getByRole("heading", { name: "Ordered", exact: true }).waitFor();
  assert.deepEqual(await pageTags(), given);
  const read = await store((key) => window.__pinebox.invoke("get_snippet", { id: { tb: "snippets", id: { String: key } } }), key);
  assert.deepEqual(read.tags, given);
});

// What has the focus: its element, its accessible name (as near as the
// page's controls need) and whether it is inside a code editor.
const focus = () =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return null;
    const by = (el.getAttribute("aria-labelledby") ?? "")
      .split(/\s+/)
      .map((id) => document.getElementById(id)?.textContent ?? "")
      .join(" ");
    // Only controls take their name from what they hold; a box of text does
    // not.
    const role = el.getAttribute("role") ?? { a: "link", button: "button" }[el.tagName.toLowerCase()];
    const content = ["button", "link", "option", "menuitem", "tab"].includes(role) ? el.textContent : "";
    const name = [el.getAttribute("aria-label"), by, [...(el.labels ?? [])].map((l) => l.textContent).join(" "), content, el.getAttribute("placeholder")]
      .map((t) => (t ?? "").trim())
      .find((t) => t !== "");
    return { tag: el.tagName.toLowerCase(), name: name ?? "", editor: el.closest(".monaco-editor") !== null };
  });

// Presses `key` until `done` holds of the focus; the stops on the way.
async function walk(key, done, max = 20) {
  const stops = [];
  for (let i = 0; i < max; i++) {
    await page.keyboard.press(key);
    const at = await focus();
    stops.push(at);
    if (done(at)) return stops;
  }
  assert.fail(`${key} did not get there: ${JSON.stringify(stops)}`);
}

const hint = () => page.locator("form p[aria-live]").textContent();
const code = () => page.locator("pre .monaco-editor .view-lines").textContent();

for (const form of ["create", "edit"])
  test(`the ${form} form by keyboard: Tab from the title reaches the submit button and Shift+Tab comes back; clicked into, the code takes Tab as an indent until Escape`, async () => {
    const submitName = form === "create" ? "Create new Snippet" : "Update Snippet";
    if (form === "create") {
      await nav("Home");
      await page.getByRole("button", { name: "New snippet", exact: true }).click();
    } else {
      await nav("Home");
      await card(samples[0]).getByRole("button", { name: "Open snippet" }).click();
      await page.getByRole("button", { name: "Edit snippet" }).click();
    }
    await page.locator("pre .monaco-editor .view-lines").waitFor({ timeout: 30000 });
    // The edit form's editor draws the snippet's lines over more than one
    // frame on a busy machine: what is compared below is its whole code.
    if (form === "edit")
      await page.waitForFunction(
        () => {
          const drawn = document.querySelector("pre .monaco-editor .view-lines")?.textContent ?? "";
          const whole = window.__pinebox.snippets.getState().currentSnippet?.content ?? "";
          return drawn.replace(/\u00a0/g, " ") === whole.replace(/\n/g, "");
        },
        null,
        { timeout: 30000 },
      );
    const before = await code();
    await page.getByLabel("Title").focus();
    const forth = await walk("Tab", (at) => at?.name === submitName);
    assert.ok(forth.some((at) => at.editor), JSON.stringify(forth));
    assert.deepEqual(forth.filter((at) => !at?.name), [], JSON.stringify(forth));
    assert.equal(await code(), before);
    const back = await walk("Shift+Tab", (at) => at?.name === "Title");
    assert.deepEqual(back.filter((at) => !at?.name), [], JSON.stringify(back));
    assert.equal(await code(), before);

    // Passing through, the hint says what Tab does there.
    await walk("Tab", (at) => at?.editor);
    assert.match(await hint(), /^Tab goes to the next field/);
    await page.keyboard.press("Tab");
    assert.equal((await focus()).editor, false);
    assert.equal(await hint(), "");

    await page.locator("pre .monaco-editor .view-lines").click();
    assert.match(await hint(), /^Tab indents/);
    await page.keyboard.press("End");
    await page.keyboard.press("Tab");
    assert.equal((await focus()).editor, true);
    await page.waitForFunction((before) => document.querySelector("pre .monaco-editor .view-lines").textContent !== before, before);
    await page.keyboard.press("Escape");
    assert.match(await hint(), /^Tab goes to the next field/);
    await page.keyboard.press("Tab");
    assert.equal((await focus()).editor, false);
    await page.getByRole("button", { name: "Back" }).click();
  });

test("nothing without a name takes the focus: Home with a card of long lines, a snippet's page", async () => {
  const key = await store(() =>
    window.__pinebox
      .invoke("create_snippet", {
        snippet: { title: "Wide", content: `x = "${"a".repeat(400)}"\nprint(x)`, language: { name: "Python", lang_id: "python" }, tags: [] },
      })
      .then((s) => s.id.id.String),
  );
  await nav("Home");
  await card(key).waitFor();
  // The card's preview does scroll sideways.
  assert.equal(await card(key).locator(".code-preview-scroll").evaluate((s) => s.scrollWidth > s.clientWidth), true);
  await page.getByRole("link", { name: "Home" }).focus();
  const home = await walk("Tab", (at) => at?.name === "Create snippet", 200);
  assert.deepEqual(home.filter((at) => !at?.name), [], JSON.stringify(home.filter((at) => !at?.name)));

  // The walk went down the list; its first card is drawn again at the top.
  await page.evaluate(() => window.scrollTo(0, 0));
  await card(key).getByRole("button", { name: "Open snippet" }).click();
  await page.getByRole("heading", { name: "Wide" }).waitFor();
  await page.locator("pre .monaco-editor .view-lines").waitFor();
  await page.getByRole("button", { name: "Back" }).focus();
  // Round the page back to where it started; the snippet's read-only
  // editor lets Tab go on.
  const stops = await walk("Tab", (at) => at?.name === "Back", 40);
  assert.deepEqual(stops.filter((at) => at !== null && !at.name), [], JSON.stringify(stops));
  assert.ok(stops.some((at) => at?.name === "Delete snippet"), JSON.stringify(stops));
  await page.getByRole("button", { name: "Back" }).click();
});

// A search through the dialog's button; the keys of its results. A watch
// on the page notes any moment at which a card of the results is drawn
// while the dialog or its overlay is still there.
async function search(text) {
  await page.getByPlaceholder("Search...").first().click();
  await page.getByPlaceholder("Type your search...").fill(text);
  await page.evaluate(() => {
    window.drawnUnderDialog = 0;
    const before = new Set([...document.querySelectorAll("[data-snippet]")].map((c) => c.dataset.snippet));
    const watch = new MutationObserver(() => {
      const now = [...document.querySelectorAll("[data-snippet]")].map((c) => c.dataset.snippet);
      const changed = now.length !== before.size || now.some((k) => !before.has(k));
      const dialog = document.querySelector('[role="dialog"], [data-state][class*="bg-black"]');
      if (changed && dialog) window.drawnUnderDialog += 1;
      if (changed && !dialog) watch.disconnect();
    });
    watch.observe(document.body, { childList: true, subtree: true, attributes: true });
  });
  const answered = page.waitForResponse((r) => r.url().endsWith("/ipc/search"));
  await page.getByRole("button", { name: "Search", exact: true }).click();
  const found = await (await answered).json();
  await page.waitForFunction((keys) => {
    const shown = [...document.querySelectorAll("[data-snippet]")].map((c) => c.dataset.snippet);
    return keys.length === 0 ? shown.length === 0 : shown.length > 0 && shown.every((k, i) => k === keys[i]);
  }, found.map((s) => s.id.id.String));
  assert.equal(await page.getByRole("dialog").count(), 0);
  assert.equal(await store(() => window.drawnUnderDialog), 0);
  return found.map((s) => s.id.id.String);
}

// What Home shows: every card, as the back end's list gives them newest first.
async function homeMatchesStore() {
  const stored = await store(() => window.__pinebox.invoke("get_all_snippets"));
  const newestFirst = stored
    .map((s, i) => [s, i])
    .sort(([a, i], [b, j]) => Date.parse(b.created_at) - Date.parse(a.created_at) || i - j)
    .map(([s]) => s.id.id.String);
  await page.waitForFunction(
    (first) =>
      window.__pinebox.snippets.getState().shown === "all" && document.querySelector("[data-snippet]")?.dataset.snippet === first,
    newestFirst[0],
  );
  assert.deepEqual(await gridKeys(page), newestFirst);
  return stored;
}

// Home from the sidebar, whether it read the list again, and the list.
async function home() {
  await settle();
  const reads = sent("get_all_snippets");
  await nav("Home");
  await settle();
  const read = sent("get_all_snippets") > reads;
  return { read, stored: await homeMatchesStore() };
}

test("results are drawn once the search dialog has gone; Home shows the kept list, reading it again only after a change the page did not take in", async () => {
  await home();
  assert.equal((await home()).read, false);
  const found = await search("Ordered");
  assert.ok(found.length >= 1 && found.length < 10, JSON.stringify(found));
  assert.equal((await home()).read, false);

  // A create, an edit and a delete made while a search is shown.
  await search("Row");
  await page.getByRole("button", { name: "New snippet", exact: true }).click();
  await fillForm("Made meanwhile", "Go");
  await page.getByRole("button", { name: "Create new Snippet" }).click();
  await page.getByRole("heading", { name: "Made meanwhile", exact: true }).waitFor();
  const made = await store(() => window.__pinebox.snippets.getState().currentSnippet.id.id.String);
  let after = await home();
  assert.equal(after.read, false);
  assert.equal((await gridKeys(page))[0], made);

  const [edited] = await search("Row");
  await card(edited).getByRole("button", { name: "Open snippet" }).click();
  await page.getByRole("button", { name: "Edit snippet" }).click();
  await page.getByLabel("Title").fill("Renamed meanwhile");
  await page.getByRole("button", { name: "Update Snippet" }).click();
  await page.getByRole("heading", { name: "Renamed meanwhile", exact: true }).waitFor();
  after = await home();
  assert.equal(after.read, false);
  await card(edited).getByText("Renamed meanwhile").waitFor();

  await search("Made meanwhile");
  await card(made).getByRole("button", { name: "Open snippet" }).click();
  await page.getByRole("button", { name: "Delete snippet" }).click();
  await page.getByRole("button", { name: "Delete", exact: true }).click();
  await page.getByLabel("Toggle 2 columns").waitFor();
  after = await home();
  assert.equal(after.read, false);
  assert.equal(after.stored.some((s) => s.id.id.String === made), false);

  // A change made past the page's stores, and one the back end refused.
  await search("Ordered");
  const foreign = await store(() =>
    window.__pinebox
      .invoke("create_snippet", { snippet: { title: "From outside", content: "", language: { name: "Go", lang_id: "go" }, tags: [] } })
      .then((s) => s.id.id.String),
  );
  after = await home();
  assert.equal(after.read, true);
  await card(foreign).waitFor();

  await page.route("**/ipc/delete_snippet", (r) => r.fulfill({ status: 500, contentType: "application/json", body: '"refused"' }));
  await card(foreign).getByRole("button", { name: "Open snippet" }).click();
  await page.getByRole("button", { name: "Delete snippet" }).click();
  await page.getByRole("button", { name: "Delete", exact: true }).click();
  await toast("Failed to delete snippet").waitFor();
  await page.unroute("**/ipc/delete_snippet");
  assert.equal((await home()).read, true);
  assert.equal((await home()).read, false);
});

// The edit form's bar at the window's foot is as high as the code editor's
// Tab hint beside its button, three lines at a phone's width: the toast of
// the create just made keeps clear of the hint and of Update Snippet.
test("the toast of a create keeps clear of the edit form's bar opened at once, at 375, 700 and 1,280 px", async () => {
  for (const width of [375, 700, 1280]) {
    await page.setViewportSize({ width, height: 812 });
    // Home anew (below 768 px the sidebar's Home is in a sheet).
    await page.reload();
    await page.waitForFunction(() => window.__pinebox?.snippets.getState().languageOptions.length === 26);
    const title = `Toast at ${width}`;
    await page.getByRole("button", { name: "New snippet", exact: true }).click();
    await fillForm(title, "Python");
    await page.getByRole("button", { name: "Create new Snippet" }).click();
    await page.getByRole("heading", { name: title, exact: true }).waitFor();
    await page.getByRole("button", { name: "Edit snippet" }).click();
    const update = page.getByRole("button", { name: "Update Snippet" });
    await update.waitFor();
    const shown = toast("Snippet created successfully");
    await shown.waitFor();
    const placed = await shown.evaluate(async (t) => {
      await Promise.all(t.getAnimations().map((a) => a.finished));
      return t.getBoundingClientRect().toJSON();
    });
    const hint = await rect(page.locator("form p[aria-live]").locator(".."));
    const button = await rect(update);
    assert.deepEqual(
      [overlap(placed, hint), overlap(placed, button)],
      [false, false],
      `${width} px: the toast ${JSON.stringify(placed)}, the hint's room ${JSON.stringify(hint)}, the button ${JSON.stringify(button)}`,
    );
  }
  await page.setViewportSize({ width: 1280, height: 900 });
});

test("nothing was uncaught", () => {
  assert.deepEqual(errors, []);
});
