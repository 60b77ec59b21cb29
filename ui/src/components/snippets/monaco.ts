// The editor library, loaded the first time an editor is needed. It comes
// from the program's own assets: the package is bundled, its worker is built into this chunk and started from it when an
// editor first needs it, and each language's grammar is a chunk of its own,
// fetched on first use; nothing is fetched from elsewhere at run time. The
// editor core with the languages' highlighting, without the heavy language
// services and their workers.
import * as monaco from "monaco-editor/esm/vs/editor/edcore.main";
import "monaco-editor/esm/vs/basic-languages/monaco.contribution";
import editorWorker from "monaco-editor/esm/vs/editor/editor.worker?worker&inline";
import Editor, { loader } from "@monaco-editor/react";

self.MonacoEnvironment = { getWorker: () => new editorWorker() };

loader.config({ monaco: monaco as never });

export default Editor;
