import { expect, test, vi } from "vitest";

vi.mock("@/invoke", () => ({ invoke: vi.fn() }));
import { invoke } from "@/invoke";
import { loadSamples, splitTags } from "./DeveloperPlayground";

test("the samples are created one after the other in table order; the first failure stops the run", async () => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  const titles: string[] = [];
  vi.mocked(invoke).mockImplementation(async (_c: string, args?: Record<string, any>) => {
    titles.push(args!.snippet.title);
    return { ...args!.snippet, id: { id: { String: String(titles.length) }, tb: "snippets" } };
  });
  await loadSamples();
  expect(titles).toHaveLength(28);
  expect([titles[0], titles[4], titles[21], titles[22], titles[27]]).toEqual([
    "Hello World",
    "SQL Select Query",
    "Sass Example",
    "SCSS Example",
    "Python Pandas Example",
  ]);
  expect(new Set(titles).size).toBe(28);

  titles.length = 0;
  vi.mocked(invoke).mockImplementation(async (_c: string, args?: Record<string, any>) => {
    titles.push(args!.snippet.title);
    if (titles.length === 2) throw "refused";
    return { ...args!.snippet, id: { id: { String: "k" }, tb: "snippets" } };
  });
  await expect(loadSamples()).rejects.toThrow("Failed to create snippet");
  expect(titles).toEqual(["Hello World", "Fetch API Example"]);
});

test.each([
  ["a, b", ["a", " b"]],
  ["", [""]],
  ["x,,y", ["x", "", "y"]],
])("the tags text %j gives %j", (text, want) => {
  expect(splitTags(text)).toEqual(want);
});
