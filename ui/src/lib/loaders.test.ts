import { beforeEach, describe, expect, test, vi } from "vitest";

vi.mock("@/invoke", () => ({ invoke: vi.fn() }));
import { invoke } from "@/invoke";
import { snippet } from "@/test-fixtures";
import { askList, useSnippetStore } from "@/store/snippets";
import { searchAgain } from "./loaders";

const mocked = vi.mocked(invoke);
const initial = useSnippetStore.getState();
const store = () => useSnippetStore.getState();
const answer = (key: string) => ({
  id: { tb: "snippets", id: { String: key } },
  title: key,
  language: { name: "Python", lang_id: "python" },
  tags: [],
  content: "x",
  created_at: "2024-01-01T00:00:00Z",
  updated_at: "2024-01-01T00:00:00Z",
});
const shownKeys = () => (store().shown === "search" ? store().lists.search.snippets.map((s) => s.id.id.String) : store().shown);

beforeEach(() => {
  useSnippetStore.setState(initial, true);
  mocked.mockReset();
  vi.spyOn(console, "error").mockImplementation(() => {});
});

// A search for "q" asked on `at` and shown, holding a.
function searched(at = "/") {
  askList(at, "search", { query: "q" });
  store().setSearch("q", [snippet("a")]);
}

describe("a snippet made while a search is shown", () => {
  test("the search is asked again with its text and its answer shown, on the page it was asked on", async () => {
    for (const at of ["/", "/folder/f"]) {
      searched(at);
      mocked.mockResolvedValueOnce([answer("a"), answer("new")]);
      await searchAgain();
      expect(mocked).toHaveBeenLastCalledWith("search", { query: "q" });
      expect([shownKeys(), store().asked.at]).toEqual([["a", "new"], at]);
    }
  });

  // Each ask made before the snippet, not yet answered, replaces the list;
  // asked again, the old search would replace that ask's answer.
  test.each([
    ["another search", () => askList("/", "search", { query: "other" })],
    ["Home", () => askList("/", "all")],
    ["a collection", () => askList("/folder/f", "collection", { id: "f" })],
  ])("while %s is asked and not answered, nothing is asked again", async (_, ask) => {
    searched();
    ask();
    await searchAgain();
    expect(mocked).not.toHaveBeenCalled();
    expect(shownKeys()).toEqual(["a"]);
  });

  test("with Home's list shown, nothing is asked", async () => {
    searched();
    askList("/", "all");
    store().setAll([snippet("a")]);
    await searchAgain();
    expect(mocked).not.toHaveBeenCalled();
  });

  test("an answer that comes after another ask, or a failed search, leaves the list as it is", async () => {
    searched();
    let answerIt: (v: unknown) => void = () => {};
    mocked.mockReturnValueOnce(new Promise((resolve) => (answerIt = resolve)));
    const again = searchAgain();
    askList("/", "search", { query: "q" });
    answerIt([answer("late")]);
    await again;
    expect(shownKeys()).toEqual(["a"]);

    searched();
    mocked.mockRejectedValueOnce(new Error("down"));
    await searchAgain();
    expect(shownKeys()).toEqual(["a"]);
  });
});
