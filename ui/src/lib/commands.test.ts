import { expect, test } from "vitest";
import header from "../../../app/commands.h?raw";
import { commandArgs } from "./commands";

// The back end's catalogue: each X(name, ..., arg("key", ...)...) row of its
// command list, in order, with its argument keys.
function catalogue(): [string, string[]][] {
  const list = /#define PINEBOX_COMMANDS\(X\)([\s\S]*?)\n\s*\n/.exec(header);
  if (!list) throw new Error("no command list in app/commands.h");
  return [...list[1].matchAll(/X\((\w+),([^\n]*)\)/g)].map(([, name, rest]) => [
    name,
    [...rest.matchAll(/arg\("(\w+)"/g)].map((m) => m[1]),
  ]);
}

test("the page's commands are the back end's, with the same argument keys", () => {
  const rows = catalogue();
  expect(rows.length).toBeGreaterThan(0);
  expect(Object.entries(commandArgs).map(([name, keys]) => [name, [...keys]])).toEqual(rows);
});
