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

// Loads the library once the page is idle, and then warms it, so that the
// first editor opens without waiting for either: fetching, running and
// warming it takes a few hundred milliseconds, spent while the user looks at
// the cards rather than after a click.
let started = false;
export function loadEditorLibraryWhenIdle(): void {
  if (started) return;
  started = true;
  const idle = (then: () => void) =>
    typeof requestIdleCallback === "function" ? requestIdleCallback(then, { timeout: 2000 }) : setTimeout(then, 0);
  // Run and warmed in two idle slices rather than one long task.
  idle(() => void loadEditorLibrary().then((library) => idle(library.warmUp), () => {}));
}
