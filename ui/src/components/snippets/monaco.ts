// The editor library comes from the program's own assets: the package is
// bundled and its worker is built into the page script, so nothing is
// fetched from elsewhere at run time. The editor core with the languages'
// highlighting, without the heavy language services and their workers,
// keeps the page script small enough to start quickly.
import * as monaco from "monaco-editor/esm/vs/editor/edcore.main";
import "monaco-editor/esm/vs/basic-languages/monaco.contribution";
import editorWorker from "monaco-editor/esm/vs/editor/editor.worker?worker&inline";
import Editor, { loader } from "@monaco-editor/react";

self.MonacoEnvironment = { getWorker: () => new editorWorker() };

loader.config({ monaco: monaco as never });

export default Editor;
