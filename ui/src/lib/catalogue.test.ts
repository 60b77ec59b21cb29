import { expect, test } from "vitest";
import backEnd from "virtual:back-end-catalogue";
import { catalogue } from "./catalogue";

test("the page's commands are the back end's: names, argument keys in reading order, kinds", () => {
  const page = Object.entries(catalogue).map(([name, command]) => ({ name, args: Object.entries(command.args) }));
  expect(page).toEqual(backEnd);
});
