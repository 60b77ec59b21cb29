// Run by the window check inside the web view: brings the page named by STEP
// (set by the check before this text) on screen with a few snippets stored,
// and reports what it shows. The page's own stores and controls drive it.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const until = async (what, test, ms = 40000) => {
  for (let t = 0; t < ms; t += 100) {
    if (await test()) return;
    await sleep(100);
  }
  throw new Error(`${STEP}: timed out waiting for ${what}`);
};
const click = async (what, find) => {
  await until(what, () => find() !== null);
  find().click();
};
const byLabel = (label) => () => document.querySelector(`[aria-label="${label}"]`);

// The load can finish before the page script has run.
await until("the page script", () => window.__pinebox !== undefined);
const p = window.__pinebox;
await until("the languages", () => p.snippets.getState().languageOptions.length === 26);
if ((await p.invoke("get_all_snippets")).length === 0) {
  const lang = (lang_id) => p.snippets.getState().languageOptions.find((o) => o.value === lang_id);
  const make = (title, lang_id, tags, content) =>
    p.invoke("create_snippet", {
      snippet: { title, content, language: { name: lang(lang_id).label, lang_id }, tags },
    });
  await make("Fibonacci", "python", ["math", "recursion"], "def fib(n):\n    if n < 2:\n        return n\n    return fib(n - 1) + fib(n - 2)\n\n\nprint([fib(i) for i in range(10)])");
  await make("Debounce", "javascript", ["timers"], "function debounce(fn, ms) {\n  let timer;\n  return (...args) => {\n    clearTimeout(timer);\n    timer = setTimeout(() => fn(...args), ms);\n  };\n}");
  await make("Read a file", "rust", ["io"], 'use std::fs;\n\nfn main() {\n    let text = fs::read_to_string("notes.txt").unwrap();\n    println!("{text}");\n}');
}
await p.settings.getState().setTheme(STEP === "home-dark" ? "dark" : "light");
// The Home entry reloads the list.
await click("the Home entry", () => document.querySelector('a[href="/"]'));
// A card shows its code as the editor colours it, without an editor.
await until("three cards with their code", () => document.querySelectorAll('[data-snippet] [data-code-preview="coloured"]').length >= 3);

// Where a title's text stands against the card holding it: the text's own
// extent, which runs out of a box that shrank with it.
const inCard = (title, card) => {
  const range = document.createRange();
  range.selectNodeContents(title);
  const t = range.getBoundingClientRect();
  const c = card.getBoundingClientRect();
  return { inside: t.left >= c.left - 0.5 && t.right <= c.right + 0.5, text: [t.left, t.right], card: [c.left, c.right] };
};
const sideways = () => ({ pageWidth: document.documentElement.scrollWidth, windowWidth: window.innerWidth });
let long = null;
let drag = null;
let search = null;
const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));

if (STEP === "long-titles") {
  // Titles with no space to wrap at: a word of 180 letters and a pasted URL;
  // the first with a tag of such a word, and in a collection whose name and
  // child's name are such words too.
  const titles = ["x".repeat(180), `https://example.com/${"a1b2c3d4e5/".repeat(30)}`.slice(0, 300)];
  const word = (stem) => `${stem}${"abcdefghij".repeat(18)}`;
  const tag = word("tag");
  const names = [word("collection"), word("child")];
  const stored = await p.invoke("get_all_snippets");
  for (const title of titles)
    if (!stored.some((s) => s.title === title))
      await p.invoke("create_snippet", {
        snippet: { title, content: "print(1)", language: { name: "Python", lang_id: "python" }, tags: ["long", tag] },
      });
  await click("the Home entry", () => document.querySelector('a[href="/"]'));
  const longCards = () =>
    [...document.querySelectorAll("[data-snippet]")].filter((c) => titles.includes(c.querySelector("span.text-lg")?.textContent));
  await until("the long titles' cards", () => longCards().length === titles.length);
  const widths = [...document.querySelectorAll("[data-snippet]")].map((c) => Math.round(c.getBoundingClientRect().width));
  // The elements under `root` whose own text is `text`.
  const withText = (root, text) => [...root.querySelectorAll("*")].filter((e) => e.textContent === text && e.children.length === 0);
  long = {
    cards: longCards().map((c) => inCard(c.querySelector("span.text-lg"), c)),
    tags: longCards().flatMap((c) => withText(c, tag).map((t) => inCard(t, c))),
    cardWidths: widths,
    grid: sideways(),
  };

  const first = longCards().find((c) => c.querySelector("span.text-lg").textContent === titles[0]).dataset.snippet;
  p.settings.getState().setFolders([
    {
      id: "long-collection",
      title: names[0],
      expanded: true,
      children: [
        { id: "long-child", title: names[1], expanded: false, children: [] },
        { id: first, title: titles[0], parent_id: "long-collection" },
      ],
    },
  ]);
  await click("the collection's title", () => document.querySelector('[data-collection="long-collection"] > button:not([aria-label])'));
  await until("the collection page", () => document.querySelector("main h2")?.textContent === names[0]);
  const main = document.querySelector("main");
  const child = [...main.querySelectorAll("button")].find((b) => b.textContent === names[1]);
  const sidebar = document.querySelector('[data-sidebar="sidebar"]');
  // The tree cuts its names short: its rows' parts, as boxes, keep to it.
  const rowParts = [...sidebar.querySelectorAll('[data-collection] > *, [data-sidebar="menu-sub-button"] > *')];
  long.collection = [inCard(main.querySelector("h2"), main), inCard(child, child), inCard(child, main)];
  long.tree = rowParts.map((e) => {
    const r = e.getBoundingClientRect();
    const s = sidebar.getBoundingClientRect();
    return { inside: r.left >= s.left - 0.5 && r.right <= s.right + 0.5, box: [r.left, r.right], sidebar: [s.left, s.right] };
  });
  long.collectionPage = sideways();

  await click("the Home entry", () => document.querySelector('a[href="/"]'));
  await until("the long titles' cards", () => longCards().length === titles.length);
  longCards()
    .find((c) => c.dataset.snippet === first)
    .querySelector('[aria-label="Open snippet"]')
    .click();
  await until("the detail page", () => document.querySelector("h1")?.textContent === titles[0]);
  const h1 = document.querySelector("h1");
  long.heading = inCard(h1, h1.closest(".rounded-xl"));
  long.tags.push(...withText(h1.closest(".rounded-xl"), tag).map((t) => inCard(t, h1.closest(".rounded-xl"))));
} else if (STEP === "drag-tap" || STEP === "drag-file") {
  // A press on a card's drag handle and a release, with no move or with a
  // move onto a collection's row in the sidebar: pointer events dispatched
  // where a mouse's would go, which the handle's sensor listens to.
  const scripts = [{ id: "scripts", title: "Scripts", expanded: false, children: [] }];
  p.settings.getState().setFolders(scripts);
  // The tree as ids: a collection is [id, its children], an entry its id.
  const shape = (items) => (items ?? []).map((f) => (Array.isArray(f.children) ? [f.id, shape(f.children)] : f.id));
  // A store whose settings were never saved refuses the read: the earlier
  // steps may each have ended before their save's half second was up.
  const storedFolders = () =>
    p.invoke("get_settings").then(
      (s) => shape(s.folders),
      (e) => {
        if (JSON.stringify(e).includes("Failed to get settings")) return null;
        throw e;
      },
    );
  const trees = async () => ({ page: shape(p.settings.getState().folders), stored: await storedFolders() });
  await until("the collection stored", async () => JSON.stringify((await trees()).stored) === '[["scripts",[]]]');
  const card = [...document.querySelectorAll("[data-snippet]")].find((c) => c.querySelector("span.text-lg")?.textContent === "Fibonacci");
  const key = card.dataset.snippet;
  const handle = card.querySelector('[aria-label="Drag snippet"]');
  // In the middle of the window, still for a frame.
  handle.scrollIntoView({ block: "center" });
  let was = null;
  await until("the handle at rest", async () => {
    await frames();
    const r = handle.getBoundingClientRect();
    const still = was !== null && r.x === was.x && r.y === was.y;
    was = r;
    return still;
  });
  const from = { x: was.x + was.width / 2, y: was.y + was.height / 2 };
  if (!handle.contains(document.elementFromPoint(from.x, from.y))) throw new Error(`${STEP}: the handle is not at its own middle`);
  const fire = (type, { x, y }) =>
    document.elementFromPoint(x, y).dispatchEvent(
      new (type.startsWith("pointer") ? PointerEvent : MouseEvent)(type, {
        bubbles: true,
        cancelable: true,
        composed: true,
        view: window,
        pointerId: 1,
        pointerType: "mouse",
        isPrimary: true,
        button: type.endsWith("move") ? -1 : 0,
        buttons: type.endsWith("down") || type.endsWith("move") ? 1 : 0,
        clientX: x,
        clientY: y,
      }),
    );
  // A dispatched press moves no focus: it is put on the handle, where a
  // mouse's press puts it.
  handle.focus();
  const before = await trees();
  fire("pointerdown", from);
  fire("mousedown", from);
  await frames();
  let to = from;
  let lit = null;
  if (STEP === "drag-file") {
    // Well past the few pixels that make a press a drag, then onto the row
    // in steps, a frame each.
    fire("pointermove", { x: from.x + 20, y: from.y + 20 });
    await frames();
    const r = document.querySelector('[data-collection="scripts"]').getBoundingClientRect();
    to = { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    for (let i = 1; i <= 10; i++) {
      fire("pointermove", { x: from.x + 20 + ((to.x - from.x - 20) * i) / 10, y: from.y + 20 + ((to.y - from.y - 20) * i) / 10 });
      await frames();
    }
    await frames();
    lit = [...document.querySelectorAll("[data-collection].bg-muted")].map((e) => e.dataset.collection);
  }
  fire("pointerup", to);
  fire("mouseup", to);
  if (STEP === "drag-tap") fire("click", to);
  // Every settings save asked for is answered once a timer set after the
  // save's debounce has fired and a command sent then has come back.
  await sleep(600);
  await p.invoke("get_os");
  await frames();
  drag = {
    key,
    before,
    after: await trees(),
    lit,
    heard: [...document.querySelectorAll('[id^="DndLiveRegion"]')].map((e) => e.textContent).join(" "),
    focus: [document.activeElement?.getAttribute("aria-label"), document.activeElement?.closest("[data-snippet]")?.dataset.snippet],
  };
} else if (STEP === "search-create") {
  // Snippets made through the create page while a search's list is shown:
  // one the search does not find and one it does. Back on the list, the
  // heading counts what the search command answers.
  const QUERY = "matrix";
  const stored = await p.invoke("get_all_snippets");
  for (const title of ["matrix one", "matrix two"])
    if (!stored.some((s) => s.title === title))
      await p.invoke("create_snippet", { snippet: { title, content: "x = 1", language: { name: "Python", lang_id: "python" }, tags: [] } });
  // A field's text as typed: the page's fields hear the input event.
  const type = (field, text) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const heading = () => document.querySelector("main h2")?.textContent ?? null;
  const cards = () => [...document.querySelectorAll("[data-snippet]")].map((c) => c.dataset.snippet).sort();
  const found = async () => (await p.invoke("search", { query: QUERY })).map((s) => s.id.id.String).sort();
  const settle = async () => {
    await frames();
    await p.invoke("get_os");
    await frames();
  };
  await click("the search field", () => document.querySelector('main input[placeholder="Search..."]'));
  await until("the search dialog", () => document.querySelector('[role="dialog"] input[placeholder="Type your search..."]') !== null);
  type(document.querySelector('[role="dialog"] input[placeholder="Type your search..."]'), QUERY);
  await click("the dialog's Search button", () => [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent === "Search") ?? null);
  const first = await found();
  await until("the search's list", () => heading()?.startsWith(`Search "${QUERY}"`) && JSON.stringify(cards()) === JSON.stringify(first));
  search = [];
  for (const title of ["zz unrelated thing", "matrix three"]) {
    await click("the new-snippet button", byLabel("New snippet"));
    await until("the form's title", () => document.querySelector('form input[name="title"]') !== null);
    type(document.querySelector('form input[name="title"]'), title);
    await click("the language select", () => document.querySelector('form button[role="combobox"]'));
    await click("Python", () => [...document.querySelectorAll('[role="option"]')].find((o) => o.textContent === "Python") ?? null);
    await until("Python chosen", () => document.querySelector('form button[role="combobox"]').textContent === "Python");
    await click("the create button", () => [...document.querySelectorAll("form button")].find((b) => b.textContent === "Create new Snippet") ?? null);
    await until("the new snippet's page", () => document.querySelector("h1")?.textContent === title);
    await click("Back", byLabel("Back"));
    await until("the list's heading", () => heading() !== null);
    await settle();
    const answer = await found();
    // The cards are what the search finds once its answer is drawn; a
    // page that keeps another list says so after a while.
    await until("the cards the search finds", () => JSON.stringify(cards()) === JSON.stringify(answer), 15000).catch(() => {});
    search.push({ title, key: p.snippets.getState().lists.all.find((s) => s.title === title)?.id.id.String, heading: heading(), found: answer, cards: cards() });
  }
} else if (STEP === "create") {
  await click("the new-snippet button", byLabel("New snippet"));
  await until("the form's editor", () => document.querySelector("form .monaco-editor") !== null);
} else if (STEP === "detail") {
  const card = [...document.querySelectorAll("[data-snippet]")].find((c) => c.textContent.includes("Fibonacci"));
  card.querySelector('[aria-label="Open snippet"]').click();
  await until("the detail page", () => document.querySelector("h1")?.textContent === "Fibonacci");
  await until("its editor", () => document.querySelector(".monaco-editor") !== null);
} else if (STEP === "settings") {
  await click("the Settings entry", () => document.querySelector('a[href="/settings"]'));
  await until("the theme select", () => document.querySelector('[role="combobox"]') !== null);
}
// The page's editors, not the hidden one its idle warm-up makes and drops
// outside the page's root.
const editors = (extra = "") => document.querySelectorAll(`#root .monaco-editor${extra}, #root .code-preview${extra}`);
// The editors lay out their lines, then the window paints them.
await until("the editors' lines", () =>
  [...document.querySelectorAll("#root .monaco-editor")].every((e) => e.querySelector(".view-lines")?.textContent !== ""),
);
// Every editor and preview in the page's theme, and none still loading.
const dark = STEP === "home-dark";
await until("the editors in the page's theme", () => editors(".vs-dark").length === (dark ? editors().length : 0));
await until("the editors' loading text to go", () => !document.body.innerText.includes("Loading..."));
return {
  step: STEP,
  text: document.body.innerText,
  dark: document.documentElement.classList.contains("dark"),
  editors: editors().length,
  darkEditors: editors(".vs-dark").length,
  loading: document.body.innerText.includes("Loading..."),
  images: document.querySelectorAll("img").length,
  ...sideways(),
  long,
  drag,
  search,
};
