// The page from `pinebox --serve` in headless Chromium, and the host's
// checks on who may run a command.
import assert from "node:assert/strict";
import { request } from "node:http";
import { after, before, closeBrowser, describe, startBrowser, startHost, test } from "./harness.mjs";

const POLICY =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; " +
  "worker-src 'self' blob:; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

function post(host, command, { headers = {}, body = "{}" } = {}) {
  return new Promise((resolve, reject) => {
    const req = request(
      {
        host: "127.0.0.1",
        port: host.port,
        method: "POST",
        path: `/ipc/${encodeURIComponent(command)}`,
        headers: { "Content-Type": "application/json", ...headers },
      },
      (res) => {
        let text = "";
        res.on("data", (d) => (text += d));
        res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: text }));
      },
    );
    req.on("error", reject);
    req.setTimeout(30000, () => req.destroy(new Error(`${command}: no answer within 30 s`)));
    req.end(body);
  });
}

let host;
let browser;
let page;
const requests = [];
const responses = [];
const errors = [];

before(async () => {
  host = await startHost();
  browser = await startBrowser();
  page = await browser.newPage();
  page.on("request", (r) => requests.push(r.url()));
  page.on("response", (r) => responses.push(r));
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(host.url);
  await page.waitForFunction(() => window.__pinebox !== undefined);
});

after(async () => {
  await closeBrowser(browser);
  if (host) {
    const status = await host.stop();
    host.remove();
    assert.deepEqual(status, { code: 0, signal: null });
  }
});

describe("page through the loopback host", () => {
  test("invoke reaches the dispatcher", async () => {
    assert.equal(await page.evaluate(() => window.__pinebox.invoke("get_os")), "linux");
    const unknown = await page.evaluate(() => window.__pinebox.invoke("x").then(() => "resolved", (e) => e));
    assert.equal(unknown, "Command x not found");
    await page.waitForFunction(() => window.__pinebox.snippets.getState().os === "linux");
    assert.deepEqual(errors, []);
  });

  test("every request stays in the page's origin and every response carries the policy", async () => {
    await page.reload();
    await page.waitForFunction(() => window.__pinebox?.snippets.getState().os === "linux");
    assert.ok(requests.length >= 4, requests.join("\n"));
    for (const url of requests) assert.equal(new URL(url).origin, host.origin, url);
    for (const r of responses) assert.equal(r.headers()["content-security-policy"], POLICY, r.url());
  });

  test("an inline script added to the page does not run and is reported", async () => {
    const outcome = await page.evaluate(
      () =>
        new Promise((resolve) => {
          document.addEventListener("securitypolicyviolation", (e) =>
            resolve({ directive: e.effectiveDirective, ran: window.__inlineRan === true }),
          );
          const s = document.createElement("script");
          s.textContent = "window.__inlineRan = true;";
          document.body.appendChild(s);
          setTimeout(() => resolve({ directive: null, ran: window.__inlineRan === true }), 30000);
        }),
    );
    assert.deepEqual(outcome, { directive: "script-src-elem", ran: false });
  });
});

describe("host admission", () => {
  test("a command needs the token, the host's own Host and no foreign Origin", async () => {
    const good = { "X-Pinebox-Token": host.token };
    const cases = [
      { name: "no token", headers: {} },
      { name: "wrong token", headers: { "X-Pinebox-Token": "0".repeat(64) } },
      { name: "wrong Host", headers: { ...good, Host: `localhost:${host.port}` } },
      { name: "rebound Host", headers: { ...good, Host: `evil.example:${host.port}` } },
      { name: "foreign Origin", headers: { ...good, Origin: "http://evil.example" } },
      { name: "other port's Origin", headers: { ...good, Origin: `http://127.0.0.1:${host.port + 1}` } },
    ];
    for (const c of cases) {
      const r = await post(host, "create_tag", { headers: c.headers, body: '{"tag":"x"}' });
      assert.equal(r.status, 403, c.name);
      assert.equal(r.headers["access-control-allow-origin"], undefined, c.name);
    }
    // The engine's own periodic writes change the files, so the store is
    // checked by what it holds: no refused call created a tag.
    const tags = await post(host, "get_all_tags", { headers: good });
    assert.deepEqual([tags.status, tags.body], [200, "[]"]);
    const ok = await post(host, "get_os", { headers: { ...good, Origin: host.origin } });
    assert.deepEqual([ok.status, ok.body], [200, '"linux"']);
    const refused = await post(host, "x", { headers: good });
    assert.deepEqual([refused.status, refused.body], [400, '"Command x not found"']);
  });

  test("a command's reply goes out as it is, whatever encodings the caller accepts", async () => {
    const headers = { "X-Pinebox-Token": host.token, "Accept-Encoding": "gzip, deflate, br, zstd" };
    for (const [command, status, body] of [
      ["get_os", 200, '"linux"'],
      ["x", 400, '"Command x not found"'],
    ]) {
      const r = await post(host, command, { headers });
      assert.deepEqual([r.status, r.body, r.headers["content-encoding"]], [status, body, undefined], command);
      assert.equal(r.headers["content-length"], String(body.length), command);
      assert.match(r.headers["content-type"], /^application\/json/, command);
    }
  });

  test("assets answer by exact path, others 404", async () => {
    for (const [path, status] of [
      ["/", 200],
      ["/index.html", 200],
      ["/assets/", 404],
      ["/INDEX.HTML", 404],
      ["/nope", 404],
    ]) {
      const r = await fetch(host.origin + path);
      assert.equal(r.status, status, path);
      assert.equal(r.headers.get("content-security-policy"), POLICY, path);
    }
  });
});

describe("links and the opener", () => {
  test("only external links in a new context go to the opener", async () => {
    const calls = [];
    await page.route("**/ipc/**", async (route) => {
      calls.push({ url: decodeURIComponent(new URL(route.request().url()).pathname), body: route.request().postData() });
      await route.fulfill({ status: 200, contentType: "application/json", body: "null" });
    });
    const cases = [
      { href: "https://example.com/a?b=c", target: "_blank", mods: [], opened: true },
      { href: "mailto:someone@example.com", target: "_blank", mods: [], opened: true },
      { href: "https://example.com/", target: "", mods: ["Control"], opened: true },
      { href: "https://example.com/", target: "", mods: ["Shift"], opened: true },
      { href: "https://example.com/", target: "", mods: [], opened: false },
      { href: "/index.html", target: "_blank", mods: [], opened: false },
      { href: "ftp://example.com/", target: "_blank", mods: [], opened: false },
      { href: "https://example.com/", target: "_blank", mods: ["Alt"], opened: false },
    ];
    for (const c of cases) {
      calls.length = 0;
      await page.evaluate(({ href, target }) => {
        document.querySelector("#probe-link")?.remove();
        const a = document.createElement("a");
        a.id = "probe-link";
        a.href = href;
        a.textContent = "link";
        a.style.cssText = "position: fixed; right: 10px; top: 10px; z-index: 1000";
        if (target) a.target = target;
        document.body.appendChild(a);
        // Records what the page's handler decided, then keeps the click from
        // leaving the page.
        window.__prevented = null;
        window.addEventListener(
          "click",
          (e) => {
            window.__prevented = e.defaultPrevented;
            e.preventDefault();
          },
          { once: true },
        );
      }, c);
      await page.click("#probe-link", { modifiers: c.mods });
      await page.waitForFunction(() => window.__prevented !== null);
      // The page's handler sends the opener's command as it runs: once a
      // command sent after it has been answered, the route has seen both.
      await page.evaluate(() => window.__pinebox.invoke("get_os"));
      const marker = calls.findIndex((call) => call.url === "/ipc/get_os");
      assert.ok(marker >= 0, "the route did not see the command sent after the click");
      calls.splice(marker, 1);
      const prevented = await page.evaluate(() => window.__prevented);
      const label = `${c.href} ${c.target} ${c.mods.join("+")}`;
      assert.equal(prevented, c.opened, label);
      const expected = c.opened ? [{ url: "/ipc/plugin:opener|open_url", body: JSON.stringify({ url: c.href }) }] : [];
      assert.deepEqual(calls, expected, label);
    }
    await page.unroute("**/ipc/**");
  });
});
