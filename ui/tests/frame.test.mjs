// The frame in headless Chromium through `pinebox --serve` on a fresh HOME:
// start-up, the sidebar's shortcut, cookie and breakpoint, and the theme
// following the system.
import assert from "node:assert/strict";
import { after, before, collapseSidebar, finish, nextFrames, settled, startBrowser, startHost, test } from "./harness.mjs";

let host;
let browser;
let context;
let page;
const errors = [];
const consoleErrors = [];
const commands = [];

const panel = () => page.locator("div.peer[data-state]");
const sheet = () => page.locator('[data-mobile="true"]');

before(async () => {
  host = await startHost();
  browser = await startBrowser();
  context = await browser.newContext({ viewport: { width: 1024, height: 700 } });
  page = await context.newPage();
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => m.type() === "error" && consoleErrors.push(m.text()));
  page.on("request", (r) => r.url().includes("/ipc/") && commands.push(decodeURIComponent(new URL(r.url()).pathname)));
  await page.goto(host.url);
  await page.waitForFunction(() => window.__pinebox?.snippets.getState().os === "linux");
});

after(() => finish(browser, host));

test("a fresh store starts without an uncaught error and with an empty tree", async () => {
  assert.deepEqual(errors, []);
  // The settings read may answer after the first render on a slow build.
  for (const until = Date.now() + 30000; !consoleErrors.some((t) => t.startsWith("Error loading settings:")) && Date.now() < until; )
    await new Promise((resolve) => setTimeout(resolve, 100));
  assert.ok(
    consoleErrors.some((t) => t.startsWith("Error loading settings:")),
    consoleErrors.join("\n"),
  );
  assert.deepEqual(await page.evaluate(() => window.__pinebox.settings.getState().folders), []);
  assert.deepEqual(commands.slice(0, 6), [
    "/ipc/get_settings",
    "/ipc/get_all_languages",
    "/ipc/get_all_snippets",
    "/ipc/get_all_tags",
    "/ipc/init_db",
    "/ipc/get_os",
  ]);
});

test("Ctrl-B toggles the sidebar, also from a text field, and writes the cookie; a reload starts expanded", async () => {
  assert.equal(await panel().getAttribute("data-state"), "expanded");
  await page.keyboard.press("Control+b");
  assert.equal(await panel().getAttribute("data-state"), "collapsed");
  const cookie = (await context.cookies()).find((c) => c.name === "sidebar:state");
  assert.equal(cookie?.value, "false");
  assert.equal(cookie?.path, "/");
  assert.ok(Math.abs(cookie.expires - (Date.now() / 1000 + 604800)) < 60, String(cookie.expires));

  await page.evaluate(() => {
    const input = document.createElement("input");
    input.id = "probe-input";
    document.body.appendChild(input);
  });
  await page.focus("#probe-input");
  await page.keyboard.press("Control+b");
  assert.equal(await panel().getAttribute("data-state"), "expanded");
  assert.equal(await page.inputValue("#probe-input"), "");
  await page.keyboard.press("Control+Shift+B");
  assert.equal(await panel().getAttribute("data-state"), "expanded");

  await page.keyboard.press("Control+b");
  await page.reload();
  await page.waitForFunction(() => window.__pinebox?.snippets.getState().os === "linux");
  assert.equal(await panel().getAttribute("data-state"), "expanded");
});

test("below 768px the sidebar is a sheet, at 768px the panel", async () => {
  await page.setViewportSize({ width: 767, height: 700 });
  await page.waitForFunction(() => !document.querySelector("div.peer[data-state]"));
  assert.equal(await sheet().count(), 0);
  await page.keyboard.press("Control+b");
  await sheet().waitFor();
  await page.keyboard.press("Escape");
  await page.setViewportSize({ width: 768, height: 700 });
  await panel().waitFor();
  assert.equal(await sheet().count(), 0);
});

// A tooltip opens only where it is shown: one opened hidden, in the
// expanded panel or the phone's sheet, took the Escape meant for the sheet.
test("the navigation's tooltips: focused collapsed to icons, one shows to the right of its entry; expanded, or in the sheet, none opens", async () => {
  const tooltips = () => page.locator("[data-radix-popper-content-wrapper]");
  for (const [label, width, collapse, shows] of [
    ["expanded", 1024, false, false],
    ["collapsed to icons", 1024, true, true],
    ["in the sheet", 700, false, false],
  ]) {
    await page.setViewportSize({ width, height: 700 });
    await page.reload();
    await page.waitForFunction(() => window.__pinebox?.snippets.getState().os === "linux");
    if (width < 768) {
      await page.keyboard.press("Control+b");
      await sheet().waitFor();
    } else if (collapse) {
      await collapseSidebar(page);
    }
    const entry = page.getByRole("link", { name: "Settings" });
    await entry.focus();
    if (shows) {
      const tip = page.getByRole("tooltip", { name: "Settings" });
      await tip.waitFor();
      // Measured once the tooltip has slid in.
      await settled(tooltips());
      const [from, to] = [await entry.boundingBox(), await tooltips().boundingBox()];
      assert.ok(to.x >= from.x + from.width, `${label}: the tooltip at ${to.x} px, the entry's right at ${from.x + from.width} px`);
    } else {
      // Opened, it would be in the page by the frame after the focus.
      await nextFrames(page);
      assert.equal(await tooltips().count(), 0, `${label}: a tooltip opened`);
    }
  }
  await page.setViewportSize({ width: 1024, height: 700 });
  await page.reload();
  await page.waitForFunction(() => window.__pinebox?.snippets.getState().os === "linux");
});

// A tooltip passed over while the sidebar was expanded (by Tab or by the
// pointer) must not pop up as it collapses: only that of the button with
// the focus or the pointer then may.
test("tooltips after crossing the expanded sidebar by Tab or by the pointer, then Ctrl+B: at most one shows, the focused entry's", async () => {
  const names = ["Home", "Settings", "Developer Playground"];
  const faults = [];
  for (const [how, cross, wants] of [
    [
      "by Tab",
      async () => {
        await page.getByRole("link", { name: "Home" }).focus();
        for (let i = 1; i < names.length; i++) await page.keyboard.press("Tab");
      },
      ["Developer Playground"],
    ],
    [
      "by the pointer, leaving it on the page",
      async () => {
        for (const name of names) await page.getByRole("link", { name }).hover();
        await page.mouse.move(900, 600);
      },
      [],
    ],
    [
      "by the pointer, then by Tab",
      async () => {
        for (const name of names) await page.getByRole("link", { name }).hover();
        await page.mouse.move(900, 600);
        await page.getByRole("link", { name: "Home" }).focus();
        for (let i = 1; i < names.length; i++) await page.keyboard.press("Tab");
      },
      ["Developer Playground"],
    ],
  ]) {
    await page.setViewportSize({ width: 1024, height: 700 });
    await page.reload();
    await page.waitForFunction(() => window.__pinebox?.snippets.getState().os === "linux");
    await cross();
    await nextFrames(page);
    // The sidebar chooses once the collapse is laid out, which the helper
    // waits for; a tooltip chosen then is waited for until it opens.
    await collapseSidebar(page);
    const open = () =>
      [...document.querySelectorAll('[data-radix-popper-content-wrapper] > [data-state$="open"]')].map((t) =>
        (t.querySelector('[role="tooltip"]') ?? t).textContent.trim(),
      );
    await page
      .waitForFunction(`JSON.stringify((${open})()) === ${JSON.stringify(JSON.stringify(wants))}`, null, { timeout: 3000 })
      .catch(() => {});
    const texts = await page.evaluate(open);
    if (JSON.stringify(texts) !== JSON.stringify(wants)) faults.push(`${how}: the tooltips shown are ${JSON.stringify(texts)}, not ${JSON.stringify(wants)}`);
  }
  await page.setViewportSize({ width: 1024, height: 700 });
  await page.reload();
  await page.waitForFunction(() => window.__pinebox?.snippets.getState().os === "linux");
  assert.deepEqual(faults, []);
});

// Enter on a link of the phone's sheet shows its page: the sheet closes and
// the focus is in the new page, on its heading or first control.
test("Enter on each link of the sheet at 375 and 700 px closes the sheet and puts the focus in the new page", async () => {
  const faults = [];
  for (const width of [375, 700])
    for (const name of ["Settings", "Developer Playground", "Home"]) {
      await page.setViewportSize({ width, height: 700 });
      await page.reload();
      await page.waitForFunction(() => window.__pinebox?.snippets.getState().os === "linux");
      await page.keyboard.press("Control+b");
      await sheet().waitFor();
      await sheet().getByRole("link", { name }).focus();
      await page.keyboard.press("Enter");
      await sheet().waitFor({ state: "detached", timeout: 10000 }).catch(() => faults.push(`${width} px, ${name}: the sheet stays open`));
      const at = await page.evaluate(() => {
        const e = document.activeElement;
        return {
          inPage: !!e && e !== document.body && !!e.closest("[data-page]") && !e.hasAttribute("data-page"),
          what: e ? `${e.tagName} "${(e.getAttribute("aria-label") || e.textContent).trim().slice(0, 30)}"` : "none",
          path: location.pathname,
        };
      });
      if (!at.inPage) faults.push(`${width} px, ${name} (${at.path}): the focus is on ${at.what}, not in the new page`);
    }
  await page.setViewportSize({ width: 1024, height: 700 });
  await page.reload();
  await page.waitForFunction(() => window.__pinebox?.snippets.getState().os === "linux");
  assert.deepEqual(faults, []);
});

test("with the system theme an emulated dark scheme darkens the root without a save", async () => {
  const before = commands.length;
  assert.equal(await page.evaluate(() => window.__pinebox.settings.getState().theme), "system");
  await page.emulateMedia({ colorScheme: "dark" });
  await page.waitForFunction(() => document.documentElement.classList.contains("dark"));
  await page.emulateMedia({ colorScheme: "light" });
  await page.waitForFunction(() => !document.documentElement.classList.contains("dark"));
  // A save would be sent 500 ms after the change: a page timer of 600 ms set
  // now fires after it, and a command sent then reaches the test after it.
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 600)));
  const marker = page.waitForRequest((r) => r.url().endsWith("/ipc/get_os"));
  await page.evaluate(() => window.__pinebox.invoke("get_os"));
  await marker;
  assert.deepEqual(commands.slice(before).filter((c) => c.endsWith("update_settings")), []);
});

test("setTheme in the page darkens the root at once, saves the theme on a fresh store, and a reload starts dark", async () => {
  await page.emulateMedia({ colorScheme: "light" });
  const saved = page.waitForRequest((r) => r.url().endsWith("/ipc/update_settings"), { timeout: 10000 });
  await page.evaluate(() => window.__pinebox.settings.getState().setTheme("dark"));
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains("dark")), true);
  const request = await saved;
  assert.deepEqual(JSON.parse(request.postData()), { settings: { theme: "dark", folders: [] } });
  assert.equal((await request.response()).status(), 200);
  // The scheme stays light, so a dark start can only come from the stored theme.
  await page.reload();
  await page.waitForFunction(() => window.__pinebox?.snippets.getState().os === "linux");
  await page.waitForFunction(() => document.documentElement.classList.contains("dark"), null, { timeout: 10000 });
});
