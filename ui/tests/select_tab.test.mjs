// A Tab or Shift+Tab pressed at any moment after a select's list is closed
// from the keyboard, by a pick with Enter or by Escape, goes from the select
// to the control after it or before it, as from a native select, in headless
// Chromium through `pinebox --serve` with the processor slowed 4x: pressed
// while the list fades out, as it leaves the page, or once it has gone. The
// focus is there at once and still there once the list has gone and its late
// return of the focus has run; the pick is the option the arrow key went to.
// The neighbours are those the browser's own Tab finds from the select while
// no list is open.
import assert from "node:assert/strict";
import { after, before, finish, startBrowser, startHost, test } from "./harness.mjs";

let host;
let browser;
let page;
let cdp;
const errors = [];

const slow = (rate) => cdp.send("Emulation.setCPUThrottlingRate", { rate });
const started = () =>
  page.waitForFunction(() => window.__pinebox?.snippets.getState().languageOptions.length === 26, null, { timeout: 60000 });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

before(async () => {
  host = await startHost();
  browser = await startBrowser();
  page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  page.on("pageerror", (e) => errors.push(String(e)));
  cdp = await page.context().newCDPSession(page);
  await page.goto(host.url);
  await started();
});

after(async () => {
  await cdp?.detach().catch(() => {});
  await finish(browser, host);
});

// Each select of the page: how it is shown (at full speed), its trigger, and
// the keys checked from it. The theme select is the settings page's last
// stop: Tab from it leaves the page, as from any last control.
const SELECTS = [
  {
    name: "the form's language select",
    show: async () => {
      await page.reload();
      await started();
      await page.getByRole("button", { name: "New snippet", exact: true }).click();
      await page.locator("#root .monaco-editor textarea").waitFor({ timeout: 60000 });
    },
    trigger: 'form [role="combobox"]',
    keys: ["Tab", "Shift+Tab"],
  },
  {
    name: "the settings' theme select",
    show: async () => {
      await page.reload();
      await started();
      await page.getByRole("link", { name: "Settings" }).click();
      await page.getByRole("heading", { name: "Settings" }).waitFor();
    },
    trigger: 'main [role="combobox"]',
    keys: ["Shift+Tab"],
  },
];
const CLOSES = ["a pick by Enter", "Escape"];
const DELAYS = [0, 40, 80, 120, 160, 200, 240];

// Marks the stop the browser's Tab (or Shift+Tab) reaches from the trigger
// while no list is open, and gives the trigger the focus again.
async function markNeighbour(trigger, key) {
  await page.locator(trigger).focus();
  await page.keyboard.press(key);
  const name = await page.evaluate((key) => {
    document.querySelector("[data-neighbour]")?.removeAttribute("data-neighbour");
    const e = document.activeElement;
    if (!e || e === document.body) return null;
    e.setAttribute("data-neighbour", key);
    return e.getAttribute("aria-label") || e.getAttribute("placeholder") || e.textContent.trim() || e.tagName;
  }, key);
  assert.ok(name, `${key} from ${trigger} leaves the page: there is no control to check it reaches`);
  await page.locator(trigger).focus();
  return name;
}

// Where the focus is, and whether it is on the marked neighbour.
const FOCUS = () => {
  const e = document.activeElement;
  const name = !e || e === document.body ? "the page" : `${e.tagName} "${e.getAttribute("aria-label") || e.getAttribute("placeholder") || e.textContent.trim()}"${e.closest('[role="listbox"]') ? " in the list" : ""}`;
  return { name, on: e !== null && e.hasAttribute("data-neighbour") };
};

// Once the list has left the page and the timers due then have run: its late
// return of the focus is one of them.
const SETTLED = () =>
  new Promise((resolve) => {
    const check = () => {
      if (document.querySelector('[role="listbox"]')) return requestAnimationFrame(check);
      setTimeout(resolve, 0);
    };
    check();
  });

test("Tab and Shift+Tab at 0 to 240 ms after a pick by Enter or Escape go on to the select's neighbour, the processor slowed 4x", { timeout: 600000 }, async () => {
  const failed = [];
  let trials = 0;
  try {
    for (const select of SELECTS)
      for (const key of select.keys) {
        await slow(1);
        await select.show();
        const neighbour = await markNeighbour(select.trigger, key);
        for (const close of CLOSES)
          for (const delay of DELAYS) {
            const label = `${select.name}, ${close}, ${key} ${delay} ms after`;
            await slow(1);
            await page.locator(select.trigger).focus();
            await slow(4);
            await page.keyboard.press("Enter");
            // The list takes the focus on the chosen option, else the first.
            await page.waitForFunction(() => document.activeElement?.getAttribute("role") === "option");
            // The arrow key goes to the option after, or before at the end.
            const { move, picked } = await page.evaluate(() => {
              const at = document.activeElement;
              const down = at.nextElementSibling?.getAttribute("role") === "option";
              return { move: down ? "ArrowDown" : "ArrowUp", picked: (down ? at.nextElementSibling : at.previousElementSibling).textContent.trim() };
            });
            const before = await page.locator(select.trigger).textContent();
            if (close === "Escape") {
              await page.keyboard.press(move);
              await page.keyboard.press("Escape");
            } else {
              await page.keyboard.press(move);
              await page.keyboard.press("Enter");
            }
            if (delay > 0) await sleep(delay);
            await page.keyboard.press(key);
            const atOnce = await page.evaluate(FOCUS);
            await page.evaluate(SETTLED);
            const settled = await page.evaluate(FOCUS);
            const shown = (await page.locator(select.trigger).textContent()).trim();
            trials++;
            if (!atOnce.on || !settled.on)
              failed.push(`${label}: the focus is on ${atOnce.name} at once and on ${settled.name} once the list has gone, not on ${neighbour}`);
            const wanted = close === "Escape" ? before.trim() : picked;
            if (shown !== wanted) failed.push(`${label}: the select shows "${shown}", not "${wanted}"`);
          }
      }
  } finally {
    await slow(1);
  }
  assert.deepEqual(failed, [], `${failed.length} faults in ${trials} trials`);
});

test("nothing was uncaught", () => {
  assert.deepEqual(errors, []);
});
