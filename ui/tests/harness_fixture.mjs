// Checks declared through the harness with options, run by harness.test.mjs
// in a process of their own: some of them are meant to fail.
import { after, before, describe, test } from "./harness.mjs";

const ran = [];
describe("declared with options", { concurrency: 1 }, () => {
  before(() => ran.push("before"), {});
  test("a body that throws", { timeout: 60000 }, () => {
    throw new Error("the body ran and threw");
  });
  test("a body that passes", {}, () => ran.push("named"));
  test({ timeout: 60000 }, function unnamed() {
    ran.push("unnamed");
  });
  // Holds the process open and never settles: only its own limit ends it.
  test("a body past its own limit", { timeout: 50 }, (t) =>
    new Promise((resolve) => {
      const held = setInterval(() => {}, 1000);
      t.signal.addEventListener("abort", () => {
        clearInterval(held);
        resolve();
      });
    }));
  after(() => console.log(`# ran: ${ran.join(",")}`), { timeout: 60000 });
});
