import { beforeEach, describe, expect, test, vi } from "vitest";

vi.mock("@/invoke", () => ({ invoke: vi.fn() }));
import { invoke } from "@/invoke";
import * as api from "./api";
import { errorText } from "./failure";

const mocked = vi.mocked(invoke);
const answer = (key: string, created: string, extra: Record<string, unknown> = {}) => ({
  id: { tb: "snippets", id: { String: key } },
  title: key,
  language: { name: "Python", lang_id: "python" },
  tags: ["a"],
  content: "print()",
  created_at: created,
  updated_at: created,
  ...extra,
});

// What each wrapper hands to the page's `onError`, which shows it to the user.
let failures: unknown[];
const onError = (error: unknown) => void failures.push(error);
beforeEach(() => {
  mocked.mockReset();
  failures = [];
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
});

describe("snippet wrappers", () => {
  test("getAllSnippets: a non-array answer gives null and is shown as no failure", async () => {
    mocked.mockResolvedValueOnce({ not: "a list" });
    expect(await api.getAllSnippets(onError)).toBeNull();
    expect(failures).toEqual([]);
  });

  test("getAllSnippets: newest first, equal times in the back end's order, tags always an array", async () => {
    mocked.mockResolvedValueOnce([
      answer("old", "2024-01-01T00:00:00Z"),
      answer("same1", "2024-06-01T00:00:00Z", { tags: null }),
      answer("new", "2025-01-01T00:00:00Z"),
      answer("same2", "2024-06-01T00:00:00Z", { tags: undefined }),
    ]);
    const list = await api.getAllSnippets();
    expect(list!.map((s) => s.id.id.String)).toEqual(["new", "same1", "same2", "old"]);
    expect(list![1].tags).toEqual([]);
    expect(list![2].tags).toEqual([]);
    expect(list![0].created_at).toBeInstanceOf(Date);
    expect(mocked).toHaveBeenCalledWith("get_all_snippets", {});
  });

  test("getAllSnippets: a failure and an answer without language take the failure path", async () => {
    mocked.mockRejectedValueOnce("boom");
    expect(await api.getAllSnippets(onError)).toBeNull();
    mocked.mockResolvedValueOnce([answer("x", "2024-01-01T00:00:00Z", { language: undefined })]);
    expect(await api.getAllSnippets(onError)).toBeNull();
    expect(failures).toHaveLength(2);
    expect(failures[0]).toBe("boom");
    expect(failures[1]).toBeInstanceOf(TypeError);
  });

  test("getSnippet: a null answer is no snippet, not a failure; a failed command is one", async () => {
    mocked.mockResolvedValueOnce(null);
    expect(await api.getSnippet("k", "snippets", onError)).toBeNull();
    expect(mocked).toHaveBeenCalledWith("get_snippet", { id: { id: { String: "k" }, tb: "snippets" } });
    expect(failures).toEqual([]);
    mocked.mockRejectedValueOnce({ Db: "down" });
    expect(await api.getSnippet("k", "snippets", onError)).toBeNull();
    expect(failures).toEqual([{ Db: "down" }]);
    mocked.mockResolvedValueOnce(answer("k", "2024-01-01T00:00:00Z", { tags: "a" }));
    expect((await api.getSnippet("k", "snippets"))!.tags).toEqual([]);
  });

  test("saveSnippet: a null answer is a failure that shows the answer", async () => {
    mocked.mockResolvedValueOnce(null);
    const s = {
      id: { id: { String: "k" }, tb: "snippets" },
      title: "t",
      language: { name: "Python", lang_id: "python" },
      tags: ["x"],
      content: "c",
      created_at: new Date(),
    };
    expect(await api.saveSnippet(s, onError)).toBeNull();
    expect(failures.map(errorText)).toEqual(["Invalid response format: null"]);
    const [name, args] = mocked.mock.calls[0] as [string, any];
    expect(name).toBe("update_snippet");
    expect(args.id).toEqual(s.id);
    expect(Object.keys(args.snippet).sort()).toEqual(["content", "language", "tags", "title", "updated_at"]);
    expect(args.snippet.updated_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });

  test("createSnippet: the answer's short form; a missing answer gives null", async () => {
    const fields = { title: "t", content: "c", language: { name: "Python", lang_id: "python" }, tags: [] };
    mocked.mockResolvedValueOnce(answer("new", "2024-01-01T00:00:00Z"));
    const made = await api.createSnippet(fields);
    expect(mocked).toHaveBeenCalledWith("create_snippet", { snippet: fields });
    expect(made!.id).toEqual({ id: { String: "new" }, tb: "snippets" });
    mocked.mockResolvedValueOnce(null);
    expect(await api.createSnippet(fields, onError)).toBeNull();
    expect(failures).toHaveLength(1);
  });
});

test("the developer page's shape keeps the language as sent, none included; the page's own refuses none", () => {
  for (const language of [null, undefined]) {
    const row = answer("k", "2024-01-01T00:00:00Z", { language });
    expect(() => api.toSnippet(row)).toThrow(TypeError);
    expect(api.toSnippetAsSent(row)).toEqual({ ...api.toSnippet(answer("k", "2024-01-01T00:00:00Z")), language });
  }
  const sent = { name: "Python", lang_id: "python", id: { id: { String: "py" }, tb: "languages" } };
  const row = answer("k", "2024-01-01T00:00:00Z", { language: sent });
  expect(api.toSnippetAsSent(row).language).toEqual(sent);
  expect(api.toSnippet(row).language).toEqual({ name: "Python", lang_id: "python" });
});

describe("delete and lists", () => {
  test("getMultipleSnippets: the one snippet shape in the keys' order, missing keys left out", async () => {
    mocked.mockResolvedValueOnce([answer("b", "2025-01-01T00:00:00Z"), null, answer("a", "2024-01-01T00:00:00Z", { tags: null })]);
    const list = await api.getMultipleSnippets(["b", "gone", "a"]);
    expect(list).toEqual([
      { ...api.toSnippet(answer("b", "2025-01-01T00:00:00Z")) },
      { ...api.toSnippet(answer("a", "2024-01-01T00:00:00Z")), tags: [] },
    ]);
    expect(list[0].created_at).toBeInstanceOf(Date);
    expect("updated_at" in list[0]).toBe(false);
    mocked.mockResolvedValueOnce([answer("x", "2024-01-01T00:00:00Z", { id: undefined })]);
    expect(await api.getMultipleSnippets(["x"], onError)).toEqual([]);
    expect(failures).toHaveLength(1);
  });

  test("deleteSnippet sends the key itself and resolves with whether it went through", async () => {
    mocked.mockResolvedValueOnce(null);
    expect(await api.deleteSnippet("k")).toBe(true);
    expect(mocked).toHaveBeenCalledWith("delete_snippet", { id: "k" });
    mocked.mockRejectedValueOnce("nope");
    expect(await api.deleteSnippet("k", onError)).toBe(false);
    expect(failures).toEqual(["nope"]);
  });

  test("getMultipleSnippets: keys become record ids; a failure gives []", async () => {
    mocked.mockResolvedValueOnce([]);
    expect(await api.getMultipleSnippets([])).toEqual([]);
    expect(mocked).toHaveBeenCalledWith("get_multiple_snippets", { ids: [] });
    mocked.mockResolvedValueOnce([null]);
    expect(await api.getMultipleSnippets(["a"])).toEqual([]);
    expect(mocked).toHaveBeenLastCalledWith("get_multiple_snippets", { ids: [{ id: { String: "a" }, tb: "snippets" }] });
    mocked.mockRejectedValueOnce("x");
    expect(await api.getMultipleSnippets(["a"], onError)).toEqual([]);
    expect(failures).toEqual(["x"]);
  });

  test("getAllTagNames: names in order, [] on no tags, failures reach the caller", async () => {
    mocked.mockResolvedValueOnce([]);
    expect(await api.getAllTagNames()).toEqual([]);
    mocked.mockResolvedValueOnce([{ name: "b" }, { name: "a" }]);
    expect(await api.getAllTagNames()).toEqual(["b", "a"]);
    mocked.mockRejectedValueOnce("down");
    await expect(api.getAllTagNames()).rejects.toBe("down");
    mocked.mockRejectedValueOnce("down");
    await expect(api.getAllLanguages()).rejects.toBe("down");
  });
});
