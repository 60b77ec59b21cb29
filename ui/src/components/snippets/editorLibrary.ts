// The editor library is fetched and run once: when the page is first idle,
// or sooner if an editor asks for it.
import { layers } from "virtual:editor-layers";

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
// first editor opens without waiting for either: running and warming it
// takes a few hundred milliseconds, spent while the user looks at the cards
// rather than after a click. Each layer of the library runs, and each step
// of the warm-up, in an idle slice of its own, so that no one task holds up
// the page's input.
let started = false;
export function loadEditorLibraryWhenIdle(): void {
  if (started) return;
  started = true;
  // The page names the library's chunks without fetching them (see the page
  // build): fetched from here on, beside the slices.
  const chunks = document.getElementById("editor-chunks");
  if (chunks instanceof HTMLTemplateElement) {
    document.head.append(chunks.content.cloneNode(true));
    chunks.remove();
  }
  const idle = (then: () => void) =>
    typeof requestIdleCallback === "function" ? requestIdleCallback(then, { timeout: 2000 }) : setTimeout(then, 0);
  const slice = <T>(work: () => T | Promise<T>) =>
    new Promise<T>((resolve, reject) => idle(() => Promise.resolve().then(work).then(resolve, reject)));
  void (async () => {
    for (const layer of layers) await slice(layer);
    const steps = (await slice(loadEditorLibrary)).warmUp();
    while (!(await slice(() => steps.next().done)));
  })().catch(() => {});
}
