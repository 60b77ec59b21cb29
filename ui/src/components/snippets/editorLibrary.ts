// The editor library is one chunk, fetched once, the first time an editor or
// a highlighted preview asks for it.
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
