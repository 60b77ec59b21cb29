// The page on a store of 2,000 snippets (the benchmarks' corpus) in headless
// Chromium through `pinebox --serve`: the grid draws only the rows near the
// window, yet every card is reachable by scrolling and by Tab, a card far
// down the list is dragged into a collection and opened, its code is edited
// in place and saved, the list comes back where it was left, and a reload
// shows the change.
import assert from "node:assert/strict";
import { after, before, finish, gridKeys, startBrowser, startDrag, startHost, test } from "./harness.mjs";
import { loadCorpus } from "./corpus.mjs";

const N = 2000;
// A test that hangs fails rather than holding the suite.
const LIMIT = 300000;
let host;
let browser;
let page;
let keys;
const errors = [];

const card = (key) => page.locator(`[data-snippet="${key}"]`);
const toast = (text) => page.locator("[data-sonner-toast]", { hasText: text }).first().waitFor();
const previewText = (key) =>
  card(key).evaluate((c) => [...c.querySelectorAll(".code-preview-line")].map((l) => l.textContent).join("\n"));

before(async () => {
  host = await startHost();
  await loadCorpus(host, N);
  browser = await startBrowser();
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  page = await context.newPage();
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(host.url);
  await page.waitForFunction((n) => window.__pinebox?.snippets.getState().lists.all.length === n, N, { timeout: 120000 });
  keys = await page.evaluate(() => window.__pinebox.snippets.getState().lists.all.map((s) => s.id.id.String));
});

after(() => finish(browser, host));

test("the grid holds a window of the list; scrolling through it meets every card once, in order", { timeout: LIMIT }, async () => {
  await page.locator('[data-code-preview="coloured"]').first().waitFor();
  const drawn = await page.locator("[data-snippet]").count();
  assert.ok(drawn > 0 && drawn < 60, String(drawn));
  // No card holds an editor. (The page's idle warm-up makes one hidden editor
  // of its own outside the grid, and drops it again.)
  assert.equal(await page.locator("[data-snippet] .monaco-editor").count(), 0);
  assert.deepEqual(await gridKeys(page), keys);
});

test("a fling draws no card while the window moves a window height a frame; where it stops the cards come", { timeout: LIMIT }, async () => {
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.locator('[data-snippet] [data-code-preview="coloured"]').first().waitFor();
  // The cards in the page at each frame of a fling of 40 frames, the first
  // before it starts: a single jump still draws, a fling then draws none.
  const counts = await page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const counts = [];
        const timer = setTimeout(() => reject(new Error(`no frame for 30 s after ${counts.length} frames`)), 30000);
        const step = () => {
          counts.push(document.querySelectorAll("[data-snippet]").length);
          if (counts.length > 40) {
            clearTimeout(timer);
            resolve(counts);
            return;
          }
          window.scrollBy(0, window.innerHeight);
          requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }),
  );
  assert.ok(counts[0] > 0 && counts[1] > 0, JSON.stringify(counts));
  assert.deepEqual(counts.slice(2), Array(counts.length - 2).fill(0));
  assert.ok((await page.evaluate(() => window.scrollY)) >= 40 * 900 - 1);
  // Where it stopped, the cards in view come without another scroll.
  await page.waitForFunction(() =>
    [...document.querySelectorAll("[data-snippet]")].some((c) => {
      const r = c.getBoundingClientRect();
      return r.bottom > 0 && r.top < window.innerHeight;
    }),
  );
});

test("Tab walks the cards in list order past the drawn window", { timeout: LIMIT }, async () => {
  await page.evaluate(() => window.scrollTo(0, 0));
  await card(keys[0]).getByLabel("Drag snippet").focus();
  const visited = [keys[0]];
  for (let i = 0; i < 240 && visited.length < 40; i++) {
    await page.keyboard.press("Tab");
    const key = await page.evaluate(() => document.activeElement?.closest("[data-snippet]")?.dataset.snippet ?? null);
    assert.notEqual(key, null, `Tab ${i} left the grid`);
    if (key !== visited.at(-1)) visited.push(key);
  }
  assert.deepEqual(visited, keys.slice(0, 40));
});

test("the last card: dragged into a collection, opened, edited in place and saved; back finds the list where it was", { timeout: LIMIT }, async () => {
  const last = keys.at(-1);
  await page.getByLabel("New collection").click();
  await page.getByPlaceholder("Collection name").fill("Far");
  await page.getByRole("button", { name: "Create", exact: true }).click();
  await page.getByRole("dialog").waitFor({ state: "detached" });
  const folder = await page.evaluate(() => window.__pinebox.settings.getState().folders[0].id);

  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  await card(last).locator('[data-code-preview="coloured"]').waitFor();
  await card(last).scrollIntoViewIfNeeded();
  await startDrag(page, last);
  const to = await page.locator(`[data-collection="${folder}"]`).boundingBox();
  await page.mouse.move(to.x + 20, to.y + to.height / 2, { steps: 15 });
  // The drop lands where the page last saw the card: over the row, which it
  // shows by highlighting it.
  await page.locator(`[data-collection="${folder}"].bg-muted`).waitFor();
  await page.mouse.up();
  await page.locator(".z-\\[9999\\]").waitFor({ state: "detached" });
  assert.deepEqual(
    await page.evaluate(() => window.__pinebox.settings.getState().folders[0].children.map((c) => c.id)),
    [last],
  );

  // Where the card stands in the window: rows above it that were never drawn
  // may get their true height on the way back, and the window's offset moves
  // with them, but the cards in view stay where they were. The card is the
  // last one, near the foot of the page: if the edit makes it shorter than
  // the room left below the window (`toFoot`), the page ends sooner and the
  // window stops at the new foot, which moves the card's lower edge up by
  // exactly that room.
  const where = () =>
    card(last).evaluate((c) => {
      const r = c.getBoundingClientRect();
      const foot = document.documentElement.scrollHeight - window.innerHeight;
      return { top: Math.round(r.top), bottom: Math.round(r.bottom), toFoot: Math.round(foot - window.scrollY) };
    });
  const placed = (now, then) =>
    now.top === then.top || (now.toFoot <= 1 && Math.abs(now.bottom - (then.bottom - then.toFoot)) <= 1);
  assert.ok((await page.evaluate(() => window.scrollY)) > 100000);
  const top = await where();
  await card(last).getByRole("button", { name: "Open snippet" }).click();
  const editor = page.locator("#root .monaco-editor");
  await editor.waitFor({ timeout: 30000 });
  await page.getByRole("button", { name: "Edit code" }).click();
  await editor.click();
  await page.keyboard.press("Control+a");
  await page.keyboard.type("edited at the end\nof two thousand");
  await page.getByRole("button", { name: "Save code" }).click();
  await toast("Code saved successfully");
  await page.getByRole("button", { name: "Back" }).click();

  await card(last).locator('[data-code-preview="coloured"]').waitFor();
  // Rows measured on the way back move the window for a frame or two on a
  // busy machine; the card must settle where it stood.
  let settled = await where();
  for (const until = Date.now() + 30000; !placed(settled, top) && Date.now() < until; ) {
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    settled = await where();
  }
  assert.ok(placed(settled, top), `${JSON.stringify(settled)} left ${JSON.stringify(top)}`);
  assert.equal(await previewText(last), "edited at the end\nof two thousand");
});

test("after a reload the change is stored: on the card and on the snippet's page", { timeout: LIMIT }, async () => {
  const last = keys.at(-1);
  await page.reload();
  await page.waitForFunction((n) => window.__pinebox?.snippets.getState().lists.all.length === n, N, { timeout: 120000 });
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  await card(last).locator('[data-code-preview="coloured"]').waitFor();
  assert.equal(await previewText(last), "edited at the end\nof two thousand");
  await card(last).getByRole("button", { name: "Open snippet" }).click();
  // The editor draws blanks as no-break spaces.
  await page.waitForFunction(() =>
    document.querySelector("#root .monaco-editor .view-lines")?.textContent.replaceAll("\u00a0", " ").includes("of two thousand"),
  );
  assert.deepEqual(errors, []);
});
