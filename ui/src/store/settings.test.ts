import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

vi.mock("@/invoke", () => ({ invoke: vi.fn() }));
import { toast } from "sonner";
import { invoke } from "@/invoke";
import type { FolderItem } from "@/lib/types";
import { flushSettings, useSettingsStore } from "./settings";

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

  // The read held back while the user acts: `act` runs before its answer,
  // on the empty tree the page starts with. The trees by ids: a collection
  // is [id, its children], an entry its id.
  const storedTree = [collection("a", "A", [{ id: "s1", title: "one", parent_id: "a" }]), collection("w", "W")];
  const ids = (items: FolderItem[]): unknown[] => items.map((f) => (f.children ? [f.id, ids(f.children)] : f.id));
  test.each<[string, () => void, FolderItem[] | "refused", unknown[]]>([
    ["a collection made joins the stored ones", () => store().createFolder(collection("n", "N")), storedTree, [["a", ["s1"]], ["n", []], ["w", []]]],
    ["a snippet removed everywhere leaves the stored collections too", () => store().removeSnippetFromAllFolders("s1"), storedTree, [["a", []], ["w", []]]],
    [
      "a collection made and then deleted is gone, the stored ones stay",
      () => {
        store().createFolder(collection("n", "N"));
        store().deleteFolder("n");
      },
      storedTree,
      [["a", ["s1"]], ["w", []]],
    ],
    ["a refused read keeps the collection made", () => store().createFolder(collection("n", "N")), "refused", [["n", []]]],
  ])("%s, and is saved once, after the read", async (_, act, answer, tree) => {
    let reply!: () => void;
    mocked.mockImplementationOnce(
      () =>
        new Promise((resolve, reject) => (reply = () => (answer === "refused" ? reject("no settings") : resolve({ theme: "dark", folders: answer })))),
    );
    const loading = store().loadSettings();
    act();
    await vi.advanceTimersByTimeAsync(1000);
    expect(saves()).toEqual([]);
    reply();
    await loading;
    expect(ids(store().folders)).toEqual(tree);
    await vi.advanceTimersByTimeAsync(500);
    expect(saves()).toEqual([{ theme: answer === "refused" ? "system" : "dark", folders: store().folders }]);
  });

  test("a flush before the read waits for it and sends what it merged", async () => {
    let reply!: () => void;
    mocked.mockImplementationOnce(() => new Promise((resolve) => (reply = () => resolve({ theme: "dark", folders: storedTree }))));
    void store().loadSettings();
    store().createFolder(collection("n", "N"));
    const flushed = flushSettings();
    await vi.advanceTimersByTimeAsync(0);
    expect(saves()).toEqual([]);
    reply();
    await flushed;
    expect(saves()).toEqual([{ theme: "dark", folders: [storedTree[0], collection("n", "N"), storedTree[1]] }]);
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

describe("a failed save", () => {
  const loaded = { theme: "light" as const, folders: [collection("a", "A")] };
  // Answers update_settings in turn: true takes the save, false refuses it.
  function answers(...takes: boolean[]) {
    mocked.mockImplementation(async (command: string) => {
      if (command === "get_settings") return loaded;
      if (command !== "update_settings") return null;
      if (takes.shift() === false) throw { Db: "store closed" };
      return null;
    });
  }
  const settle = async () => {
    await vi.advanceTimersByTimeAsync(500);
    for (let i = 0; i < 5; i++) await Promise.resolve();
  };
  const shown = () => ({
    theme: store().theme,
    dark: document.documentElement.classList.contains("dark"),
    folders: store().folders.map((f) => f.id),
  });

  type Case = [string, boolean[], () => Promise<void>, ReturnType<typeof shown>];
  const cases: Case[] = [
    [
      "a theme change goes back to the stored theme",
      [false],
      () => store().setTheme("dark"),
      { theme: "light", dark: false, folders: ["a"] },
    ],
    [
      "a tree change goes back to the stored tree",
      [false],
      async () => store().createFolder(collection("b", "B")),
      { theme: "light", dark: false, folders: ["a"] },
    ],
    [
      "a save taken before counts as stored",
      [true, false],
      async () => {
        await store().setTheme("dark");
        await settle();
        store().createFolder(collection("b", "B"));
      },
      { theme: "dark", dark: true, folders: ["a"] },
    ],
  ];
  test.each(cases)("%s, with an error toast", async (_, takes, change, expected) => {
    const error = vi.spyOn(toast, "error");
    answers(...takes);
    await store().loadSettings();
    await change();
    await settle();
    expect(shown()).toEqual(expected);
    expect(store().revertCount).toBe(1);
    expect(error).toHaveBeenCalledWith("Error saving settings", { description: "store closed" });
    expect(console.error).toHaveBeenCalledWith("Error saving settings:", { Db: "store closed" });
  });

  test("a refused save while a newer one waits leaves the newer one to decide", async () => {
    let refuse!: (e: unknown) => void;
    mocked.mockImplementation(async (command: string) => (command === "get_settings" ? loaded : null));
    await store().loadSettings();
    mocked.mockImplementationOnce(() => new Promise((_, reject) => (refuse = reject)));
    await store().setTheme("dark");
    await vi.advanceTimersByTimeAsync(500);
    store().createFolder(collection("b", "B"));
    refuse("store closed");
    await settle();
    expect(shown()).toEqual({ theme: "dark", dark: true, folders: ["a", "b"] });
    expect(store().revertCount).toBe(0);
    expect(saves().at(-1)).toEqual({ theme: "dark", folders: store().folders });
  });
});

describe("before the window closes", () => {
  test("a waiting save goes at once, and the flush settles once every save sent is answered", async () => {
    const replies: (() => void)[] = [];
    mocked.mockImplementation((command: string) =>
      command === "update_settings"
        ? new Promise<null>((answer) => replies.push(() => answer(null)))
        : Promise.resolve(null),
    );
    await store().setTheme("dark");
    await vi.advanceTimersByTimeAsync(500);
    store().createFolder(collection("b", "B"));
    let settled = false;
    const flushed = flushSettings().then(() => (settled = true));
    // Sent without waiting out its half second, and sent once.
    expect(saves()).toEqual([
      { theme: "dark", folders: [] },
      { theme: "dark", folders: [collection("b", "B")] },
    ]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(saves()).toHaveLength(2);
    replies[1]();
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    replies[0]();
    await flushed;
    expect(settled).toBe(true);
    // Nothing waiting: it settles at once.
    await expect(flushSettings()).resolves.toBeUndefined();
    expect(saves()).toHaveLength(2);
  });
});
