import { create } from "zustand";
import { call } from "@/lib/commands";
import { showError } from "@/lib/failure";
import type { FolderItem, Settings, Theme } from "@/lib/types";

export const DEFAULT_FOLDERS: FolderItem[] = [{ id: "root", title: "Root", expanded: true, children: [] }];

// One pending save for the whole page; a newer request replaces it.
let saveTimer: ReturnType<typeof setTimeout> | null = null;
let waiting: Settings | null = null;
// Every save sent, settled once each of them is answered.
let answered: Promise<void> = Promise.resolve();
// Saves sent, and the newest one the back end took.
let sent = 0;
let taken = 0;
// The settings the back end holds as far as the page knows: read at load or
// taken by a save. None while neither happened (a store that never saved
// any), when the page shows the theme and tree it starts with.
let stored: Settings | null = null;

type TreeChange = (tree: FolderItem[]) => FolderItem[];
// What the user did while the stored settings were still being read: the
// page is the user's from its first frame, on the tree it starts with. Each
// tree change is kept as made, to be made again on the tree read; none while
// no read is under way.
let unread: { changes: TreeChange[]; themeChosen: boolean } | null = null;

export function saveSettings(settings: Settings): void {
  console.log("Saving settings:", settings);
  if (saveTimer !== null) clearTimeout(saveTimer);
  waiting = settings;
  saveTimer = setTimeout(sendWaiting, 500);
}

function sendWaiting(): void {
  saveTimer = null;
  // Sent before the read, it would store the tree the page began with over
  // the one stored; the read's end saves again, with both.
  if (unread) return;
  const settings = waiting!;
  waiting = null;
  const save = ++sent;
  const reply = call("update_settings", { settings }).then(
    () => {
      if (save <= taken) return;
      taken = save;
      stored = settings;
    },
    (error) => {
      console.error("Error saving settings:", error);
      showError("Error saving settings", error);
      // A newer save, waiting or under way, carries the whole settings
      // again and decides what is shown.
      if (save === sent && saveTimer === null) showStored();
    },
  );
  answered = Promise.all([answered, reply]).then(() => undefined);
}

// Sends a waiting save at once; settles when every save sent is answered.
// The window asks it before it closes, so the last half second's change is
// kept.
export function flushSettings(): Promise<void> {
  if (unread) return settingsRead.then(flushSettings);
  if (saveTimer !== null) {
    clearTimeout(saveTimer);
    sendWaiting();
  }
  return answered;
}

// Puts back what the back end holds, so the page never shows settings that
// were not saved.
function showStored(): void {
  const { theme, folders } = stored ?? { theme: "system" as Theme, folders: [] };
  useSettingsStore.setState((s) => ({ theme, folders, revertCount: s.revertCount + 1 }));
  useSettingsStore.getState().resolveSystemTheme();
}

const byTitle = (items: FolderItem[]) => [...items].sort((a, b) => a.title.localeCompare(b.title));
const isCollection = (item: FolderItem) => Array.isArray(item.children);

// Copies the nodes on the path to each match; unchanged subtrees are shared.
function replaceWhere(
  nodes: FolderItem[],
  match: (n: FolderItem) => boolean,
  replace: (n: FolderItem) => FolderItem,
): FolderItem[] {
  let changed = false;
  const out = nodes.map((n) => {
    if (match(n)) {
      changed = true;
      return replace(n);
    }
    if (n.children && n.children.length > 0) {
      const children = replaceWhere(n.children, match, replace);
      if (children !== n.children) {
        changed = true;
        return { ...n, children };
      }
    }
    return n;
  });
  return changed ? out : nodes;
}

function removeWhere(nodes: FolderItem[], match: (n: FolderItem) => boolean): FolderItem[] {
  let changed = false;
  const out: FolderItem[] = [];
  for (const n of nodes) {
    if (match(n)) {
      changed = true;
      continue;
    }
    if (n.children && n.children.length > 0) {
      const children = removeWhere(n.children, match);
      if (children !== n.children) {
        changed = true;
        out.push({ ...n, children });
        continue;
      }
    }
    out.push(n);
  }
  return changed ? out : nodes;
}

// Removes entries with that id from the children of every collection; the
// top level itself is left alone.
function removeFromChildren(nodes: FolderItem[], key: string): FolderItem[] {
  let changed = false;
  const out = nodes.map((n) => {
    if (!n.children || n.children.length === 0) return n;
    const kept = n.children.filter((c) => c.id !== key);
    const children = removeFromChildren(kept, key);
    if (children === n.children) return n;
    changed = true;
    return { ...n, children };
  });
  return changed ? out : nodes;
}

type SnippetRef = { id: { id: { String: string } }; title: string };

export interface SettingsState {
  theme: Theme;
  resolvedTheme: "light" | "dark";
  folders: FolderItem[];
  folderDialogOpen: boolean;
  folderDialogMode: "create" | "edit";
  selectedFolder: FolderItem | null;
  // Counts the times a failed save put the stored settings back on screen.
  revertCount: number;
  setTheme: (theme: Theme) => Promise<void>;
  toggleTheme: () => void;
  resolveSystemTheme: () => void;
  loadSettings: () => Promise<void>;
  setFolders: (folders: FolderItem[]) => void;
  setFolderDialogOpen: (open: boolean) => void;
  setFolderDialogMode: (mode: "create" | "edit") => void;
  setSelectedFolder: (item: FolderItem | null) => void;
  createFolder: (item: FolderItem) => void;
  updateFolder: (item: FolderItem) => void;
  deleteFolder: (id: string) => void;
  addSnippetToFolder: (snippet: SnippetRef, collectionId: string) => void;
  removeSnippetFromFolder: (key: string, collectionId: string) => void;
  removeSnippetFromAllFolders: (key: string) => void;
  retitleSnippets: (titleOf: (key: string) => string | undefined) => void;
}

// Settles when the stored settings have been read (or could not be), so a
// theme change made before that never writes an empty tree over them.
let settingsRead: Promise<void> = Promise.resolve();

export const useSettingsStore = create<SettingsState>()((set, get) => {
  // Every tree change: the new tree is saved with the current theme. With
  // `unlessSame`, one that changes nothing is neither saved nor kept.
  const changeTree = (change: TreeChange, extra: Partial<SettingsState> = {}, unlessSame = false) => {
    const next = change(get().folders);
    if (unlessSame && next === get().folders) return;
    unread?.changes.push(change);
    saveSettings({ theme: get().theme, folders: next });
    set({ folders: next, ...extra });
  };

  return {
    theme: "system",
    resolvedTheme: "light",
    folders: [],
    folderDialogOpen: false,
    folderDialogMode: "create",
    selectedFolder: null,
    revertCount: 0,

    // Saves the store's own settings once they are read: a fresh store,
    // whose read fails, still gets the theme, and a waiting tree change goes
    // out with it.
    setTheme: async (theme) => {
      set({ theme });
      get().resolveSystemTheme();
      if (unread) unread.themeChosen = true;
      await settingsRead;
      saveSettings({ theme: get().theme, folders: get().folders });
    },
    toggleTheme: () => {
      void get().setTheme(get().theme === "dark" ? "light" : "dark");
    },
    resolveSystemTheme: () => {
      const { theme } = get();
      const resolved =
        theme === "system" ? (window.matchMedia?.("(prefers-color-scheme: dark)").matches ? "dark" : "light") : theme;
      set({ resolvedTheme: resolved });
      document.documentElement.classList.toggle("dark", resolved === "dark");
    },
    // The read never undoes what the user did meanwhile: the tree read takes
    // the user's changes, in order, a theme chosen stays, and the outcome is
    // saved. A failed read leaves the user's tree and theme as they are.
    loadSettings: () => {
      unread ??= { changes: [], themeChosen: false };
      settingsRead = (async () => {
        let read: Partial<Settings> | null = null;
        try {
          read = (await call("get_settings")) ?? {};
          console.log("Loaded settings:", read);
        } catch (error) {
          console.error("Error loading settings:", error);
        }
        const done = unread ?? { changes: [], themeChosen: false };
        unread = null;
        if (read) {
          const theme = read.theme ?? get().theme;
          const folders = read.folders ?? DEFAULT_FOLDERS;
          stored = { theme, folders };
          set({
            theme: done.themeChosen ? get().theme : theme,
            folders: done.changes.reduce((tree, change) => change(tree), folders),
          });
          get().resolveSystemTheme();
        }
        if (done.changes.length > 0 || done.themeChosen) saveSettings({ theme: get().theme, folders: get().folders });
      })();
      return settingsRead;
    },
    setFolders: (folders) => changeTree(() => folders),
    setFolderDialogOpen: (open) => set({ folderDialogOpen: open }),
    setFolderDialogMode: (mode) => set({ folderDialogMode: mode }),
    setSelectedFolder: (item) => set({ selectedFolder: item }),

    createFolder: (item) => {
      const { selectedFolder } = get();
      changeTree((tree) =>
        selectedFolder
          ? replaceWhere(
              tree,
              (n) => n.id === selectedFolder.id,
              (n) => ({ ...n, expanded: true, children: byTitle([...(n.children ?? []), item]) }),
            )
          : byTitle([...tree, item]),
      );
    },
    updateFolder: (item) => changeTree((tree) => replaceWhere(tree, (n) => n.id === item.id, () => item)),
    deleteFolder: (id) =>
      changeTree(
        (tree) => removeWhere(tree, (n) => n.id === id),
        get().selectedFolder?.id === id ? { selectedFolder: null } : {},
      ),
    addSnippetToFolder: (snippet, collectionId) => {
      console.log("Adding snippet to folder", snippet, collectionId);
      const key = snippet.id.id.String;
      changeTree((tree) =>
        replaceWhere(
          tree,
          (n) => n.id === collectionId,
          (n) =>
            (n.children ?? []).some((c) => c.id === key)
              ? n
              : {
                  ...n,
                  expanded: true,
                  children: byTitle([...(n.children ?? []), { id: key, title: snippet.title, parent_id: collectionId }]),
                },
        ),
      );
    },
    removeSnippetFromFolder: (key, collectionId) => {
      console.log("Removing snippet from folder", key, collectionId);
      changeTree((tree) =>
        replaceWhere(
          tree,
          (n) => n.id === collectionId,
          (n) => (isCollection(n) ? { ...n, children: n.children!.filter((c) => c.id !== key) } : n),
        ),
      );
    },
    removeSnippetFromAllFolders: (key) => {
      console.log("Removing snippet from all folders", key);
      changeTree((tree) => removeFromChildren(tree, key));
    },
    // Each entry keeps its place; saved only when a title changed.
    retitleSnippets: (titleOf) =>
      changeTree(
        (tree) =>
          replaceWhere(
            tree,
            (n) => {
              if (isCollection(n)) return false;
              const title = titleOf(n.id);
              return title !== undefined && title !== n.title;
            },
            (n) => ({ ...n, title: titleOf(n.id)! }),
          ),
        {},
        true,
      ),
  };
});

// With "system", the shown theme follows the system's appearance.
export function watchSystemTheme(): void {
  window.matchMedia?.("(prefers-color-scheme: dark)").addEventListener?.("change", () => {
    if (useSettingsStore.getState().theme === "system") useSettingsStore.getState().resolveSystemTheme();
  });
}
