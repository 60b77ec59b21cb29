// The editor library is one chunk, fetched and run once: when the page is
// first idle, or sooner if an editor asks for it.
type Library = typeof import("./monaco");

let pending: Promise<Library> | null = null;
let ready: Library | null = null;

export function loadEditorLibrary(): Promise<Library> {
  pending ??= import("./monaco").then(
    (library) => (ready = library),
    (error) => {
      console.error("Monaco initialization: error:", error);
      throw error;
    },
  );
  return pending;
}

// The library when it has loaded, else null.
export function editorLibrary(): Library | null {
  return ready;
}

// Loads the library once the page is idle, so that the first editor opens
// without waiting for it: fetching and running it takes a few hundred
// milliseconds, spent while the user looks at the cards rather than after a
// click.
let started = false;
export function loadEditorLibraryWhenIdle(): void {
  if (started) return;
  started = true;
  const load = () => void loadEditorLibrary().catch(() => {});
  if (typeof requestIdleCallback === "function") requestIdleCallback(load, { timeout: 2000 });
  else setTimeout(load, 0);
}
