// The ways into the page's code editors that the browser tests share, as a
// user takes them: `at()` gives the test's page and host once they exist.
import { startBrowser, startHost } from "./harness.mjs";

export const CODE = "#root .monaco-editor textarea.inputarea";

// The page has started once its languages are in.
const waitStarted = (p) =>
  p.waitForFunction(() => window.__pinebox?.snippets.getState().languageOptions.length === 26, null, { timeout: 60000 });

// A host, a browser and a page open on Home, its uncaught errors pushed to
// `errors`.
export async function openHome(errors, viewport) {
  const host = await startHost();
  const browser = await startBrowser();
  const page = await browser.newPage({ viewport });
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(host.url);
  await waitStarted(page);
  return { host, browser, page };
}

export function editorPaths(at, { content = "x = 1" } = {}) {
  const started = (p = at().page) => waitStarted(p);
  const make = (title, code = content) =>
    at().page.evaluate(
      (snippet) => window.__pinebox.invoke("create_snippet", { snippet }).then((s) => s.id.id.String),
      { title, content: code, language: { name: "Python", lang_id: "python" }, tags: ["t"] },
    );
  // Home, loaded afresh.
  const home = async (p = at().page) => {
    const was = p.url();
    await p.goto(at().host.url);
    if (p.url() === was) await p.reload();
    await started(p);
  };
  const frames = (n = 3) =>
    at().page.evaluate(
      (n) => new Promise((resolve) => { const step = (k) => (k === 0 ? resolve() : requestAnimationFrame(() => step(k - 1))); step(n); }),
      n,
    );
  const hint = () => at().page.evaluate(() => document.querySelector("p[aria-live]")?.textContent ?? "");
  // The code of the page's one editor, as its lines show it. The editor
  // draws a change at the next frame, and a key's event can be answered
  // before that frame comes on a busy machine: the lines are read once two
  // frames have passed.
  const shownCode = async () => {
    await frames(2);
    return at().page.locator("#root .monaco-editor .view-lines").first().evaluate((e) => e.innerText.replace(/\u00a0/g, " "));
  };

  // A new snippet's page, opened from Home. The one opened before is
  // dropped first: Home draws a card for each, and a walk that opens many
  // would reach each next one slower.
  let opened = null;
  const openNew = async (prefix) => {
    const { page } = at();
    if (opened) await page.evaluate((id) => window.__pinebox.invoke("delete_snippet", { id }), opened);
    const key = (opened = await make(`${prefix}${Date.now()}`));
    await home();
    await page.locator(`[data-snippet="${key}"]`).getByRole("button", { name: "Open snippet" }).click();
    return page;
  };

  // Each editor that takes code, reached as a user reaches it.
  const EDITORS = {
    "the new form": async () => {
      const { page } = at();
      await home();
      await page.getByRole("button", { name: "New snippet", exact: true }).click();
      await page.locator(CODE).waitFor({ timeout: 60000 });
    },
    "the edit form": async () => {
      const page = await openNew("Edit");
      await page.getByRole("button", { name: "Edit snippet" }).click();
      await page.locator(`form ${CODE.replace("#root ", "")}`).waitFor({ timeout: 60000 });
    },
    "the snippet page's editor, in its own edit": async () => {
      const page = await openNew("Place");
      await page.getByRole("button", { name: "Edit code" }).click();
      await page.getByRole("button", { name: "Save code" }).waitFor();
      await page.locator(CODE).waitFor({ timeout: 60000 });
    },
    "the developer playground": async () => {
      const { page } = at();
      await home();
      // Below 768 px the link is in the sidebar's sheet.
      if (page.viewportSize().width < 768) await page.keyboard.press("Control+b");
      await page.getByRole("link", { name: "Developer Playground" }).click();
      await page.getByRole("heading", { name: "Test" }).waitFor();
      await page.locator(CODE).waitFor({ timeout: 60000 });
    },
  };
  return { started, make, home, frames, hint, shownCode, EDITORS };
}
