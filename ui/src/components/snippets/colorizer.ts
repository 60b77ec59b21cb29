// The cards' highlighter: the editor's own Monarch tokenizer, grammars and
// theme rules, without the editor itself, so that a preview is coloured as
// the snippet's editor colours it long before the editor library (a much
// larger chunk) is fetched and run. Each grammar is a small chunk of its
// own, fetched on first use.
import { languages as table } from "virtual:preview-languages";
import { TokenizationRegistry } from "virtual:preview-registry";
import { MonarchTokenizer } from "monaco-editor/esm/vs/editor/standalone/common/monarch/monarchLexer.js?preview";
import { compile } from "monaco-editor/esm/vs/editor/standalone/common/monarch/monarchCompile.js";
import { TokenTheme, generateTokensCSSForColorMap } from "monaco-editor/esm/vs/editor/common/languages/supports/tokenization.js";
import { vs, vs_dark } from "monaco-editor/esm/vs/editor/standalone/common/themes.js?preview";
import { LineTokens } from "monaco-editor/esm/vs/editor/common/tokens/lineTokens";
import { TokenMetadata } from "monaco-editor/esm/vs/editor/common/encodedTokenAttributes";
import type { PreviewLine } from "./preview";
import { readableTheme, type ReadableTheme } from "./editorThemes";

type Tokenizer = {
  getInitialState(): unknown;
  tokenizeEncoded(line: string, hasEOL: boolean, state: unknown): { tokens: Uint32Array; endState: unknown };
  getLoadStatus?: () => { loaded: true } | { loaded: false; promise: Promise<void> };
};

// The editor's language ids as numbers in the tokens' metadata; 0 and 1 are
// its null and plain-text languages.
const codec = (() => {
  const names = ["vs.editor.nullLanguage", "plaintext"];
  const numbers = new Map(names.map((n, i) => [n, i]));
  return {
    encodeLanguageId: (id: string) => {
      if (!numbers.has(id)) numbers.set(id, names.push(id) - 1);
      return numbers.get(id)!;
    },
    decodeLanguageId: (n: number) => names[n] ?? names[0],
  };
})();

// The languages the editor knows, by id, by name (any case) and by mime type,
// as its language registry answers for embedded languages.
const byId = new Map(table.map((l) => [l.id, l]));
const byName = new Map<string, string>();
const byMime = new Map<string, string>();
for (const l of table) {
  for (const alias of l.aliases.length > 0 ? l.aliases : [l.id]) byName.set(alias.toLowerCase(), l.id);
  for (const mime of l.mimetypes) byMime.set(mime, l.id);
}
byName.set("plain text", "plaintext").set("text", "plaintext");
byMime.set("text/plain", "plaintext");
const registered = (id: string) => id === "plaintext" || byId.has(id);

const languageService = {
  languageIdCodec: codec,
  isRegisteredLanguageId: registered,
  getLanguageIdByLanguageName: (name: string) => byName.get(name.toLowerCase()) ?? null,
  getLanguageIdByMimeType: (mime: string) => (mime ? (byMime.get(mime) ?? null) : null),
  requestBasicLanguageFeatures: () => {},
};

// The page's two themes' token rules, as the editor's theme service builds
// them: the editor's own colours as the default rule, then the theme's
// rules. One theme at a time, as in the editor: tokenizers read the current
// one.
const THEMES: Record<string, ReadableTheme> = { vs: readableTheme(vs), "vs-dark": readableTheme(vs_dark) };
const tokenThemes = new Map<string, unknown>();
let current = "vs";
function tokenTheme(name: string) {
  let theme = tokenThemes.get(name);
  if (!theme) {
    const data = THEMES[name] ?? THEMES.vs;
    const base = { token: "", foreground: data.foreground, background: data.background };
    theme = TokenTheme.createFromRawTokenTheme([base, ...data.rules], []);
    tokenThemes.set(name, theme);
    // The colour classes, for this theme's previews only (the editor writes
    // its own for the page), and the bracket colours after them, which win
    // over a bracket's token colour as in the editor. The editor's rules
    // begin with an empty line, which would join the first two selectors.
    const scope = `.code-preview.${name}`;
    const style = document.createElement("style");
    style.dataset.previewTheme = name;
    style.textContent = [
      ...generateTokensCSSForColorMap((theme as { getColorMap(): unknown[] }).getColorMap())
        .split("\n")
        .filter((rule: string) => rule.trim() !== "")
        .map((rule: string) => `${scope} ${rule}`),
      ...data.brackets.map((colour, depth) => `${scope} .bracket-${depth} { color: ${colour}; }`),
      `${scope} .bracket-unexpected { color: ${data.unexpectedBracket}; }`,
    ].join("\n");
    document.head.appendChild(style);
  }
  return theme;
}
const themeService = { getColorTheme: () => ({ tokenTheme: tokenTheme(current) }) };
const configuration = {
  getValue: () => 20000,
  onDidChangeConfiguration: () => ({ dispose() {} }),
};

// Each language's tokenizer is made when first asked for, once its grammar
// chunk is in.
for (const l of table) {
  let made: Promise<Tokenizer> | null = null;
  TokenizationRegistry.registerFactory(l.id, {
    get tokenizationSupport() {
      made ??= l
        .load()
        .then(
          (grammar) =>
            new MonarchTokenizer(languageService, themeService, l.id, compile(l.id, grammar.language), configuration) as unknown as Tokenizer,
        );
      return made;
    },
    dispose() {},
  });
}

const OPEN = "([{";
const CLOSE = ")]}";
// Token types of the encoded metadata: brackets count only in code, not in
// comments, strings or regular expressions.
const OTHER = 0;

function loaded(support: Tokenizer): boolean {
  const status = support.getLoadStatus?.();
  return !status || status.loaded;
}

function plainLines(lines: string[]): PreviewLine[] {
  return lines.map((line) => (line === "" ? [] : [{ text: line, className: "mtk1" }]));
}

function tokenize(lines: string[], support: Tokenizer): PreviewLine[] {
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
  current = theme;
  if (!registered(languageId)) return plainLines(lines);
  const support = TokenizationRegistry.get(languageId) as Tokenizer | null;
  if (!support) return TokenizationRegistry.isResolved(languageId) ? plainLines(lines) : null;
  if (!loaded(support)) return null;
  const out = tokenize(lines, support);
  // A language the lines embed is known only once they are tokenized; if
  // its grammar is still to come, these runs lack its colours.
  return loaded(support) ? out : null;
}

// The same, waiting for the language's grammar (and the grammars it embeds).
export async function colorize(lines: string[], languageId: string, theme: string): Promise<PreviewLine[]> {
  if (!registered(languageId)) return plainLines(lines);
  const support = (await TokenizationRegistry.getOrCreate(languageId)) as Tokenizer | null;
  if (!support) return plainLines(lines);
  for (;;) {
    for (;;) {
      const status = support.getLoadStatus?.();
      if (!status || status.loaded) break;
      await status.promise;
    }
    current = theme;
    const out = tokenize(lines, support);
    // Again once the grammars of the languages these lines embed are in.
    if (loaded(support)) return out;
  }
}
