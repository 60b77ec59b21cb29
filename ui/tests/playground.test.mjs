// The developer playground in headless Chromium through `pinebox --serve` on
// a real back end and a fresh HOME: the samples button and the quick form.
import assert from "node:assert/strict";
import { after, before, finish, gridKeys, startBrowser, startHost, test } from "./harness.mjs";

// The samples' titles in the order they are to be created.
const SAMPLES = [
  "Hello World",
  "Fetch API Example",
  "Rust Struct Example",
  "Basic Express Server",
  "SQL Select Query",
  "Python Flask Example",
  "C++ Class Example",
  "React Component Example",
  "Vue.js Component",
  "Angular Service Example",
  "Node.js File System",
  "Go HTTP Server",
  "Spring Boot Application",
  "C# LINQ Query",
  "PHP Basic Webpage",
  "Kotlin Android Activity",
  "SwiftUI Example",
  "Ruby on Rails Controller",
  "Bash Script Example",
  "HTML Basic Page",
  "CSS Styling Example",
  "Sass Example",
  "SCSS Example",
  "R Data Analysis",
  "SQL Advanced Join",
  "Rust Async Example",
  "Java Concurrency Example",
  "Python Pandas Example",
];

let host;
let browser;
let page;
const errors = [];
// Every command with its body, and when it went out and when it was answered.
const commands = [];

const cards = () => page.locator("[data-snippet]");
const nav = (name) => page.getByRole("link", { name, exact: true }).click();

before(async () => {
  host = await startHost();
  browser = await startBrowser();
  page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  page.on("pageerror", (e) => errors.push(String(e)));
  // Events arrive in the page's order, so an answer is seen before any
  // request sent after it.
  const pending = new Map();
  page.on("request", (r) => {
    if (!r.url().includes("/ipc/")) return;
    const entry = { name: new URL(r.url()).pathname.slice(5), body: r.postData(), sent: performance.now() };
    commands.push(entry);
    pending.set(r, entry);
  });
  page.on("response", (r) => {
    const entry = pending.get(r.request());
    if (entry) entry.answered = performance.now();
  });
  await page.goto(host.url);
  await page.waitForFunction(() => window.__pinebox?.snippets.getState().languageOptions.length === 26);
});

after(() => finish(browser, host));

test("Load Snippets from JSON creates the samples one after the other in table order", async () => {
  // The page reads its own list as it is shown; pressed before that answer,
  // the first sample could be in it (seen on a machine of four busy cores).
  const listed = page.waitForResponse((r) => r.url().endsWith("/ipc/get_all_snippets"), { timeout: 60000 });
  await nav("Developer Playground");
  await page.getByRole("heading", { name: "Test" }).waitFor();
  await listed;
  const before = commands.length;
  await page.getByRole("button", { name: "Load Snippets from JSON" }).click();
  // The run ends with the last sample's answer.
  await page.waitForResponse(
    (r) => r.url().endsWith("/ipc/create_snippet") && JSON.parse(r.request().postData()).snippet.title === SAMPLES.at(-1),
    { timeout: 120000 },
  );
  const creates = commands.slice(before).filter((c) => c.name === "create_snippet");
  assert.deepEqual(
    creates.map((c) => JSON.parse(c.body).snippet.title),
    SAMPLES,
  );
  // Each create waits for the one before it to be answered.
  for (let i = 1; i < creates.length; ++i) assert.ok(creates[i].sent >= creates[i - 1].answered, `create ${i}`);

  const stored = await page.evaluate(() => window.__pinebox.invoke("get_all_snippets"));
  const byTime = [...stored].sort((a, b) => a.created_at.localeCompare(b.created_at));
  assert.deepEqual(
    byTime.map((s) => s.title),
    SAMPLES,
  );
  const sql = stored.find((s) => s.title === "SQL Select Query");
  assert.deepEqual(sql.language, { name: "SQL", lang_id: "sql" });
  // The tags in the sample's order.
  assert.deepEqual(sql.tags, ["sql", "database", "query"]);
  assert.equal(sql.content.split(";").filter((s) => s.trim()).length, 10);

  // The page's own list was loaded when it was shown and stays as it was.
  assert.equal(await cards().count(), 0);
  // The grids draw the rows near the window; every sample is a card of them.
  const storedKeys = new Set(stored.map((s) => s.id.id.String));
  const everyCard = async () => {
    await page.locator("[data-snippet]").first().waitFor();
    const keys = await gridKeys(page);
    assert.equal(keys.length, SAMPLES.length);
    assert.deepEqual(new Set(keys), storedKeys);
  };
  await nav("Home");
  await page.waitForFunction((n) => window.__pinebox.snippets.getState().lists.all.length === n, SAMPLES.length);
  await everyCard();
  await nav("Developer Playground");
  await everyCard();
});

test("the quick form sends the tags cut at commas with blanks kept; a text language is refused", async () => {
  await page.getByLabel("Title").fill("Quick");
  await page.getByLabel("Language").fill("python");
  await page.getByLabel("Tags (comma-separated)").fill("a, b");
  const sent = page.waitForRequest((r) => r.url().endsWith("/ipc/create_snippet"));
  const logged = page.waitForEvent("console", (m) => m.type() === "error" && m.text().startsWith("Error creating snippet:"));
  await page.getByRole("button", { name: "Create Snippet" }).click();
  const request = await sent;
  const body = JSON.parse(request.postData()).snippet;
  assert.deepEqual([body.title, body.language, body.tags, body.content], ["Quick", "python", ["a", " b"], ""]);
  assert.notEqual((await request.response()).status(), 200);
  assert.ok((await logged).text().includes("invalid args `snippet`"));
  const titles = await page.evaluate(async () => (await window.__pinebox.invoke("get_all_snippets")).map((s) => s.title));
  assert.equal(titles.includes("Quick"), false);
  assert.deepEqual(errors, []);
});
