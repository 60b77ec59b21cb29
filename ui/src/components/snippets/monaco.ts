// The editor library, loaded the first time an editor is needed. It comes
// from the program's own assets: the package is bundled, its worker is built into this chunk and started from it when an
// editor first needs it, and each language's grammar is a chunk of its own,
// fetched on first use; nothing is fetched from elsewhere at run time. The
// editor core with the languages' highlighting, without the heavy language
// services and their workers.
import * as monaco from "monaco-editor/esm/vs/editor/edcore.main";
import "./editorGrammars";
import "monaco-editor/esm/vs/basic-languages/monaco.contribution";
import "./editorFind";
import editorWorker from "monaco-editor/esm/vs/editor/editor.worker?worker&inline";
import Editor, { loader } from "@monaco-editor/react";
import { FontMeasurements } from "monaco-editor/esm/vs/editor/browser/config/fontMeasurements.js";
import { BareFontInfo } from "monaco-editor/esm/vs/editor/common/config/fontInfo.js";
import { editorOptionsRegistry } from "monaco-editor/esm/vs/editor/common/config/editorOptions.js";
import { PixelRatio } from "monaco-editor/esm/vs/base/browser/browser.js";
import { vs, vs_dark } from "monaco-editor/esm/vs/editor/standalone/common/themes.js";
import { IContextKeyService } from "monaco-editor/esm/vs/platform/contextkey/common/contextkey.js";
import { bracketColours, readableTheme } from "./editorThemes";
import { READ_ONLY_OPTIONS } from "./editorOptions";

self.MonacoEnvironment = { getWorker: () => new editorWorker() };

loader.config({ monaco: monaco as never });

// The page's two themes under the names its editors ask for, with the
// colours the cards' previews draw; defined before the first editor is
// made (an editor given a theme not yet defined keeps the stock one).
let themesDefined = false;
export function defineThemes(): void {
  if (themesDefined) return;
  themesDefined = true;
  for (const [name, data] of [
    ["vs-light", vs],
    ["vs-dark", vs_dark],
  ] as const) {
    const theme = readableTheme(data);
    monaco.editor.defineTheme(name, { base: data.base, inherit: true, rules: theme.rules, colors: bracketColours(theme) });
  }
}

export default Editor;

// The editor's list of suggestions as a key meets it. `open`: the editor
// shows it (its entries, or its "Loading..." or "No suggestions"), and its
// own Escape closes it. `requested`: the user asked for it (Ctrl+Space) and
// it waits on its entries. `coming`: anything on its way, that one or the
// list the typing may bring once the editor's short delay has run, which
// nobody has seen yet. `close` drops whatever is open or coming.
type SuggestController = {
  model?: { state: number; cancel(): void; _triggerQuickSuggest?: { cancel(): void; _token: unknown } };
  cancelSuggestWidget(): void;
};
type Services = { get(id: unknown): { getContextKeyValue(key: string): unknown } };
// The editor's own services are not in its published types.
type SuggestEditor = {
  getContribution(id: string): unknown;
  invokeWithinContext<T>(fn: (services: Services) => T): T;
};
const IDLE = 0;
const MANUAL = 1;
export function suggestions(view: object) {
  const editor = view as SuggestEditor;
  const controller = editor.getContribution("editor.contrib.suggestController") as SuggestController | null;
  const model = controller?.model;
  const due = model?._triggerQuickSuggest;
  const state = model?.state ?? IDLE;
  const open = editor.invokeWithinContext((s) => s.get(IContextKeyService).getContextKeyValue("suggestWidgetVisible") === true);
  return {
    open,
    requested: state === MANUAL,
    coming: state !== IDLE || (due !== undefined && due._token !== -1),
    close() {
      due?.cancel();
      controller?.cancelSuggestWidget();
    },
  };
}
export type Suggestions = ReturnType<typeof suggestions>;

// The page's first editor pays once for the editor's services, its font
// measurements and its styles. A hidden editor made, drawn and dropped while
// the user reads the cards pays that instead, so that opening the first
// snippet costs what opening any other does. A step at a time, each short:
// the services, the font of the editor's default options measured as the
// editor measures it (the editor then finds it measured), the model, the
// editor, the locale data, its view of the model (drawn in the next frame),
// and its end.
export function* warmUp(): Generator<void, void, void> {
  const made = monaco.editor.getEditors().length > 0;
  defineThemes();
  if (made) return;
  yield;
  const defaults = { get: (id: number) => editorOptionsRegistry[id].validate(editorOptionsRegistry[id].defaultValue) };
  FontMeasurements.readFontInfo(BareFontInfo.createFromValidatedSettings(defaults, PixelRatio.value, false));
  yield;
  const place = document.createElement("div");
  place.style.cssText = "position:fixed;left:-10000px;top:0;width:400px;height:60px;visibility:hidden";
  place.setAttribute("aria-hidden", "true");
  document.body.appendChild(place);
  const model = monaco.editor.createModel("warm", "plaintext");
  let editor: ReturnType<typeof monaco.editor.create> | null = null;
  try {
    yield;
    // As the snippet's page makes its editor.
    editor = monaco.editor.create(place, { ...READ_ONLY_OPTIONS, automaticLayout: true, model: null });
    yield;
    // The first number format loads the locale data, which the editor's
    // highlighting of unusual characters asks for as a model is set.
    new Intl.NumberFormat().resolvedOptions();
    yield;
    editor!.setModel(model);
    yield;
    yield;
  } finally {
    editor?.dispose();
    model.dispose();
    place.remove();
  }
}
