import chunk from "virtual:editor-chunk";

// The editor library is one chunk, fetched once, the first time an editor
// asks for it.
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

// Fetches and compiles the library's chunk, once the page is idle, without
// running it, so that the first editor only has to run it. Running it holds
// the page's one thread for a while, which a quiet page keeps for its user.
let fetched = false;
export function prefetchEditorLibrary(): void {
  if (fetched || !chunk) return;
  fetched = true;
  const fetch = () => {
    if (pending) return;
    const link = document.createElement("link");
    link.rel = "modulepreload";
    link.href = chunk!;
    document.head.appendChild(link);
  };
  if (typeof requestIdleCallback === "function") requestIdleCallback(fetch, { timeout: 2000 });
  else setTimeout(fetch, 0);
}
