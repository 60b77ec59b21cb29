// The harness's wrappers of node:test: every form node:test takes reaches it
// with the body and the step limit, and a check declared with options runs
// its body (one that throws fails the run). No browser.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { STEP_MS, declaration, hook } from "./harness.mjs";

const fn = () => {};
test("each form of a declaration is handed on with its body and the limit; a caller's timeout wins", () => {
  const cases = [
    [["a", fn], ["a", { timeout: STEP_MS }, fn]],
    [["a", { concurrency: 1 }, fn], ["a", { concurrency: 1, timeout: STEP_MS }, fn]],
    [["a", { timeout: 5 }, fn], ["a", { timeout: 5 }, fn]],
    [[{ timeout: 5 }, fn], [{ timeout: 5 }, fn]],
    [[fn], [{ timeout: STEP_MS }, fn]],
  ];
  for (const [given, expected] of cases) assert.deepEqual(declaration("test", given), expected, JSON.stringify(given));
  assert.deepEqual(hook("before", fn), [fn, { timeout: STEP_MS }]);
  assert.deepEqual(hook("after", fn, { timeout: 5 }), [fn, { timeout: 5 }]);
});

test("a body that is not a function throws where it is declared", () => {
  const cases = [["a"], ["a", { timeout: 5 }], ["a", {}, "body"], [{ timeout: 5 }], [], ["a", {}, fn, fn]];
  for (const given of cases) assert.throws(() => declaration("test", given), TypeError, JSON.stringify(given));
  assert.throws(() => hook("after", { timeout: 5 }), TypeError);
  assert.throws(() => hook("after", fn, 5), TypeError);
});

test("checks declared with options run their bodies: one that throws fails the run, one past its own limit times out", () => {
  const fixture = fileURLToPath(new URL("./harness_fixture.mjs", import.meta.url));
  // Run on its own, not as a file of this run (whose runner would read its
  // report in its own form).
  const env = { ...process.env };
  delete env.NODE_TEST_CONTEXT;
  const run = spawnSync(process.execPath, ["--test-reporter=tap", fixture], { encoding: "utf8", env, timeout: 120000 });
  const out = run.stdout;
  assert.equal(run.status, 1, out + run.stderr);
  assert.match(out, /^\s*not ok \d+ - a body that throws$/m, out);
  assert.match(out, /the body ran and threw/, out);
  assert.match(out, /^\s*ok \d+ - a body that passes$/m, out);
  assert.match(out, /^\s*ok \d+ - unnamed$/m, out);
  assert.match(out, /^\s*not ok \d+ - a body past its own limit\n(.*\n)*?\s*failureType: 'testTimeoutFailure'/m, out);
  assert.match(out, /^# ran: before,named,unnamed$/m, out);
});
