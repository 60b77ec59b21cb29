// The editor library, loaded the first time an editor or a highlighted
// preview is needed. It comes from the program's own assets: the package is
// bundled, its worker is built into this chunk and started from it when an
// editor first needs it, and each language's grammar is a chunk of its own,
// fetched on first use; nothing is fetched from elsewhere at run time. The
// editor core with the languages' highlighting, without the heavy language
// services and their workers.
import * as monaco from "monaco-editor/esm/vs/editor/edcore.main";
import "monaco-editor/esm/vs/basic-languages/monaco.contribution";
import { TokenizationRegistry } from "monaco-editor/esm/vs/editor/common/languages";
import { ILanguageService } from "monaco-editor/esm/vs/editor/common/languages/language";
import { LineTokens } from "monaco-editor/esm/vs/editor/common/tokens/lineTokens";
import { TokenMetadata } from "monaco-editor/esm/vs/editor/common/encodedTokenAttributes";
import { StandaloneServices } from "monaco-editor/esm/vs/editor/standalone/browser/standaloneServices";
import { IStandaloneThemeService } from "monaco-editor/esm/vs/editor/standalone/common/standaloneTheme";
import editorWorker from "monaco-editor/esm/vs/editor/editor.worker?worker&inline";
import Editor, { loader } from "@monaco-editor/react";
import type { PreviewLine } from "./preview";

self.MonacoEnvironment = { getWorker: () => new editorWorker() };

loader.config({ monaco: monaco as never });

export default Editor;

type Tokenizer = {
  getInitialState(): unknown;
  tokenizeEncoded(line: string, hasEOL: boolean, state: unknown): { tokens: Uint32Array; endState: unknown };
  getLoadStatus?: () => { loaded: true } | { loaded: false; promise: Promise<void> };
};

const OPEN = "([{";
const CLOSE = ")]}";
// Token types of the encoded metadata: brackets count only in code, not in
// comments, strings or regular expressions.
const OTHER = 0;

// The editor's theme is one for the whole page; previews and editors follow
// the app's theme together. The theme service writes the token colour rules
// (the "mtk" classes) into the document; the classes a tokenizer hands out
// belong to the theme that was on when it ran.
function showTheme(theme: string) {
  const themes = StandaloneServices.get(IStandaloneThemeService);
  if (themes.getColorTheme().themeName !== theme) monaco.editor.setTheme(theme);
  themes.registerEditorContainer(document.body);
}

function loaded(support: Tokenizer): boolean {
  const status = support.getLoadStatus?.();
  return !status || status.loaded;
}

function plainLines(lines: string[]): PreviewLine[] {
  return lines.map((line) => (line === "" ? [] : [{ text: line, className: "mtk1" }]));
}

function tokenize(lines: string[], support: Tokenizer): PreviewLine[] {
  const codec = StandaloneServices.get(ILanguageService).languageIdCodec;
  let state = support.getInitialState();
  let depth = 0;
  const out: PreviewLine[] = [];
  for (const line of lines) {
    const result = support.tokenizeEncoded(line, true, state);
    state = result.endState;
    LineTokens.convertToEndOffset(result.tokens, line.length);
    const tokens = new LineTokens(result.tokens, line, codec);
    const runs: PreviewLine = [];
    for (let i = 0, n = tokens.getCount(); i < n; i++) {
      const start = tokens.getStartOffset(i);
      const end = tokens.getEndOffset(i);
      const className = tokens.getClassName(i);
      const metadata = tokens.getMetadata(i);
      if (TokenMetadata.getTokenType(metadata) !== OTHER || !TokenMetadata.containsBalancedBrackets(metadata)) {
        runs.push({ text: line.slice(start, end), className });
        continue;
      }
      // Brackets take the colour of their nesting depth, as the editor's
      // bracket pair colouring gives them.
      let from = start;
      for (let at = start; at < end; at++) {
        const c = line[at];
        const opening = OPEN.includes(c);
        if (!opening && !CLOSE.includes(c)) continue;
        if (at > from) runs.push({ text: line.slice(from, at), className });
        let bracket: number;
        if (opening) bracket = depth++;
        else bracket = depth > 0 ? --depth : -1;
        runs.push({ text: c, className, bracket });
        from = at + 1;
      }
      if (end > from) runs.push({ text: line.slice(from, end), className });
    }
    out.push(runs);
  }
  return out;
}

// The lines of a preview as the editor colours them in the given theme, when
// the language's grammar is at hand; null while it still has to load.
export function colorizeNow(lines: string[], languageId: string, theme: string): PreviewLine[] | null {
  showTheme(theme);
  if (!StandaloneServices.get(ILanguageService).isRegisteredLanguageId(languageId)) return plainLines(lines);
  const support = TokenizationRegistry.get(languageId) as Tokenizer | null;
  if (!support || !loaded(support)) return null;
  return tokenize(lines, support);
}

// The same, waiting for the language's grammar (and the grammars it embeds).
export async function colorize(lines: string[], languageId: string, theme: string): Promise<PreviewLine[]> {
  showTheme(theme);
  if (!StandaloneServices.get(ILanguageService).isRegisteredLanguageId(languageId)) return plainLines(lines);
  const support = (await TokenizationRegistry.getOrCreate(languageId)) as Tokenizer | null;
  if (!support) return plainLines(lines);
  for (;;) {
    const status = support.getLoadStatus?.();
    if (!status || status.loaded) break;
    await status.promise;
  }
  showTheme(theme);
  return tokenize(lines, support);
}
