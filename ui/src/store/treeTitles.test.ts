import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

vi.mock("@/invoke", () => ({ invoke: vi.fn() }));
import { invoke } from "@/invoke";
import type { FolderItem } from "@/lib/types";
import { snippet } from "@/test-fixtures";
import { useSettingsStore } from "./settings";
import { useSnippetStore } from "./snippets";
import { keepTreeTitles } from "./treeTitles";

const mocked = vi.mocked(invoke);
const settings = useSettingsStore.getState();
const snippets = useSnippetStore.getState();
const entry = (key: string, title: string): FolderItem => ({ id: key, title, parent_id: "c" });
const tree = (...children: FolderItem[]): FolderItem[] => [{ id: "c", title: "C", expanded: true, children }];
const titles = () => useSettingsStore.getState().folders[0].children!.map((c) => c.title);
const store = () => useSnippetStore.getState();
let stop = () => {};

beforeEach(() => {
  vi.useFakeTimers();
  mocked.mockReset();
  mocked.mockResolvedValue(null);
  useSettingsStore.setState(settings, true);
  useSnippetStore.setState(snippets, true);
  vi.spyOn(console, "log").mockImplementation(() => {});
  stop = keepTreeTitles();
});
afterEach(() => {
  stop();
  vi.clearAllTimers();
  vi.useRealTimers();
});

describe("the tree's snippet titles", () => {
  test("each answer retitles the entries it holds; a list that did not change teaches nothing", () => {
    useSettingsStore.setState({ folders: tree(entry("a", "old a"), entry("b", "old b")) });
    store().setAll([snippet("a", "all a"), snippet("b", "all b")]);
    expect(titles()).toEqual(["all a", "all b"]);
    // A search read earlier holds a title a later answer changed since.
    store().setSearch("q", [snippet("a", "searched a")]);
    store().setCollection("c", [snippet("a", "new a")]);
    expect(titles()).toEqual(["new a", "all b"]);
    store().updateSnippet(snippet("b", "saved b"));
    store().setCurrentSnippet(snippet("a", "opened a"));
    expect(titles()).toEqual(["opened a", "saved b"]);
  });

  test("a tree read after the lists answered takes their titles, and is saved once with them", async () => {
    store().setAll([snippet("a", "current")]);
    useSettingsStore.setState({ folders: tree(entry("a", "stale"), entry("z", "not listed")) });
    expect(titles()).toEqual(["current", "not listed"]);
    await vi.advanceTimersByTimeAsync(600);
    const saves = mocked.mock.calls.filter(([c]) => c === "update_settings");
    expect(saves.map(([, a]) => (a as any).settings.folders[0].children.map((c: FolderItem) => c.title))).toEqual([
      ["current", "not listed"],
    ]);
  });

  test("a tree already current is not saved again", async () => {
    useSettingsStore.setState({ folders: tree(entry("a", "same")) });
    store().setAll([snippet("a", "same")]);
    await vi.advanceTimersByTimeAsync(600);
    expect(mocked.mock.calls.filter(([c]) => c === "update_settings")).toEqual([]);
  });
});
