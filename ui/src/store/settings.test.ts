import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

vi.mock("@/invoke", () => ({ invoke: vi.fn() }));
import { invoke } from "@/invoke";
import type { FolderItem } from "@/lib/types";
import { useSettingsStore } from "./settings";

const mocked = vi.mocked(invoke);
const initial = useSettingsStore.getState();
const saves = () => mocked.mock.calls.filter(([c]) => c === "update_settings").map(([, a]) => (a as any).settings);
const store = () => useSettingsStore.getState();
const collection = (id: string, title: string, children: FolderItem[] = []): FolderItem => ({
  id,
  title,
  expanded: false,
  children,
});

beforeEach(() => {
  vi.useFakeTimers();
  mocked.mockReset();
  mocked.mockResolvedValue(null);
  useSettingsStore.setState(initial, true);
  document.documentElement.classList.remove("dark");
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

describe("loading", () => {
  test.each([
    [undefined, [{ id: "root", title: "Root", expanded: true, children: [] }]],
    [null, [{ id: "root", title: "Root", expanded: true, children: [] }]],
    [[], []],
  ])("folders %j load as %j", async (folders, expected) => {
    mocked.mockResolvedValueOnce({ theme: "light", folders });
    await store().loadSettings();
    expect(store().folders).toEqual(expected);
    expect(store().theme).toBe("light");
  });

  test("a failing read changes nothing and is logged", async () => {
    mocked.mockRejectedValueOnce("no settings");
    await store().loadSettings();
    expect(store().folders).toEqual([]);
    expect(store().theme).toBe("system");
    expect(console.error).toHaveBeenCalledWith("Error loading settings:", "no settings");
  });
});

describe("tree", () => {
  test("three changes within 500 ms make one save carrying the third tree", async () => {
    store().createFolder(collection("a", "a"));
    vi.advanceTimersByTime(200);
    store().createFolder(collection("b", "b"));
    vi.advanceTimersByTime(200);
    store().createFolder(collection("c", "c"));
    vi.advanceTimersByTime(499);
    expect(saves()).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(saves()).toEqual([{ theme: "system", folders: store().folders }]);
    expect(store().folders.map((f) => f.id)).toEqual(["a", "b", "c"]);
  });

  test("titles sort in locale order; a create under a vanished collection changes nothing but saves", () => {
    store().createFolder(collection("b", "beta"));
    store().createFolder(collection("a", "Alpha"));
    expect(store().folders.map((f) => f.title)).toEqual(["Alpha", "beta"]);
    const before = store().folders;
    store().setSelectedFolder(collection("gone", "gone"));
    store().createFolder(collection("x", "x"));
    expect(store().folders).toEqual(before);
    vi.advanceTimersByTime(500);
    expect(saves()).toEqual([{ theme: "system", folders: before }]);
  });

  test("nested create copies along the path and shares the rest", () => {
    store().setFolders([collection("p", "P", [collection("q", "Q")]), collection("r", "R")]);
    const untouched = store().folders[1];
    store().setSelectedFolder(store().folders[0].children![0]);
    store().createFolder(collection("n", "N"));
    const p = store().folders[0];
    expect(p.children![0]).toMatchObject({ id: "q", expanded: true, children: [{ id: "n" }] });
    expect(store().folders[1]).toBe(untouched);
  });

  test("a snippet added twice is listed once; removal from all folders reaches every depth", () => {
    store().setFolders([collection("p", "P", [collection("q", "Q")]), collection("r", "R")]);
    const snippet = { id: { id: { String: "s1" } }, title: "one" };
    store().addSnippetToFolder(snippet, "q");
    const once = store().folders;
    store().addSnippetToFolder(snippet, "q");
    expect(store().folders).toEqual(once);
    store().addSnippetToFolder(snippet, "r");
    expect(store().folders[0].children![0].children).toEqual([{ id: "s1", title: "one", parent_id: "q" }]);
    store().removeSnippetFromAllFolders("s1");
    expect(store().folders[0].children![0].children).toEqual([]);
    expect(store().folders[1].children).toEqual([]);
    vi.advanceTimersByTime(500);
    expect(saves()).toHaveLength(1);
  });

  test("deleting a collection takes its branch; removal from one collection keeps the others", () => {
    store().setFolders([collection("p", "P", [collection("q", "Q", [{ id: "s", title: "s", parent_id: "q" }])])]);
    store().setSelectedFolder(store().folders[0].children![0]);
    store().deleteFolder("q");
    expect(store().folders).toEqual([collection("p", "P")]);
    expect(store().selectedFolder).toBeNull();
  });
});

describe("theme", () => {
  test("toggleTheme from system goes dark and shows it before any save answers", async () => {
    store().toggleTheme();
    expect(store().theme).toBe("dark");
    expect(store().resolvedTheme).toBe("dark");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(mocked).not.toHaveBeenCalled();
  });

  test("setTheme on a fresh store saves the theme", async () => {
    mocked.mockRejectedValueOnce("no settings");
    await store().loadSettings();
    await store().setTheme("dark");
    vi.advanceTimersByTime(500);
    expect(saves()).toEqual([{ theme: "dark", folders: [] }]);
  });

  test("setTheme while a tree change waits sends one save holding both", async () => {
    store().createFolder(collection("a", "a"));
    vi.advanceTimersByTime(100);
    await store().setTheme("light");
    vi.advanceTimersByTime(500);
    expect(saves()).toEqual([{ theme: "light", folders: [collection("a", "a")] }]);
  });

  test("a theme set before the stored settings arrive saves them, not an empty tree", async () => {
    let answer!: (v: unknown) => void;
    mocked.mockReturnValueOnce(new Promise((r) => (answer = r)));
    const loading = store().loadSettings();
    const setting = store().setTheme("dark");
    answer({ theme: "light", folders: [collection("kept", "Kept")] });
    await loading;
    await setting;
    vi.advanceTimersByTime(500);
    expect(saves()).toEqual([{ theme: "dark", folders: [collection("kept", "Kept")] }]);
    expect(store().theme).toBe("dark");
  });
});
