// The page the drag checks share: `pinebox --serve` on a fresh store and
// headless Chromium open on Home with a mouse and a finger, as a touch
// screen's laptop has; and what the checks read of a drag there.
import { finish, startBrowser, startHost } from "./harness.mjs";

// The page has started once its languages are in.
export const started = (page) =>
  page.waitForFunction(() => window.__pinebox?.snippets.getState().languageOptions.length === 26, null, { timeout: 60000 });
// Every settings save asked for has been answered once a page timer set
// after the debounce has fired and a command sent then has come back.
export const saved = (page) =>
  page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 600)).then(() => window.__pinebox.invoke("get_os")));
// The collection rows the page lights as the ones a carried card is over.
export const highlighted = (page) =>
  page.evaluate(() => [...document.querySelectorAll("[data-collection].bg-muted")].map((e) => e.dataset.collection));
// The carried card's overlay.
export const overlay = (page) => page.locator(".z-\\[9999\\]");
// A finger put down, moved or lifted at (x, y) of the window.
export const finger = (cdp, type, x, y) =>
  cdp.send("Input.dispatchTouchEvent", { type, touchPoints: type === "touchEnd" ? [] : [{ x, y }] });

// The shared page, its uncaught errors pushed to `errors`, with a snippet
// made for each of `titles`; `keys` maps each title to its record key.
export async function openDragPage(errors, titles) {
  const host = await startHost();
  let browser;
  try {
    browser = await startBrowser();
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 }, hasTouch: true });
    page.on("pageerror", (e) => errors.push(String(e)));
    await page.goto(host.url);
    await started(page);
    const cdp = await page.context().newCDPSession(page);
    const keys = {};
    for (const title of titles)
      keys[title] = await page.evaluate(
        (snippet) => window.__pinebox.invoke("create_snippet", { snippet }).then((s) => s.id.id.String),
        { title, content: "x = 1\ny = 2", language: { name: "Python", lang_id: "python" }, tags: [] },
      );
    return { host, browser, page, cdp, keys };
  } catch (error) {
    // Nothing is left running for a set-up that failed half way.
    await finish(browser, host);
    throw error;
  }
}

export async function closeDragPage({ host, browser, cdp } = {}) {
  await cdp?.detach().catch(() => {});
  await finish(browser, host);
}
