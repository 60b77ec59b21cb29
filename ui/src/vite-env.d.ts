/// <reference types="vite/client" />
declare module "monaco-editor/esm/vs/editor/edcore.main";
declare module "monaco-editor/esm/vs/basic-languages/monaco.contribution";

// The editor's own token classes, as the previews read them.
declare module "monaco-editor/esm/vs/editor/common/tokens/lineTokens" {
  export class LineTokens {
    constructor(tokens: Uint32Array, text: string, decoder: unknown);
    static convertToEndOffset(tokens: Uint32Array, lineTextLength: number): void;
    getCount(): number;
    getStartOffset(tokenIndex: number): number;
    getEndOffset(tokenIndex: number): number;
    getMetadata(tokenIndex: number): number;
    getClassName(tokenIndex: number): string;
  }
}
declare module "monaco-editor/esm/vs/editor/common/encodedTokenAttributes" {
  export const TokenMetadata: {
    getTokenType(metadata: number): number;
    containsBalancedBrackets(metadata: number): boolean;
  };
}
// What the editor's warm-up measures ahead of the first editor.
declare module "monaco-editor/esm/vs/editor/browser/config/fontMeasurements.js" {
  export const FontMeasurements: { readFontInfo(bareFontInfo: unknown): unknown };
}
declare module "monaco-editor/esm/vs/editor/common/config/fontInfo.js" {
  export const BareFontInfo: {
    createFromValidatedSettings(options: { get(id: number): unknown }, pixelRatio: number, ignoreEditorZoom: boolean): unknown;
  };
}
declare module "monaco-editor/esm/vs/editor/common/config/editorOptions.js" {
  export const editorOptionsRegistry: { defaultValue: unknown; validate(value: unknown): unknown }[];
}
declare module "monaco-editor/esm/vs/platform/contextkey/common/contextkey.js" {
  export const IContextKeyService: unknown;
}
declare module "monaco-editor/esm/vs/base/browser/browser.js" {
  export const PixelRatio: { readonly value: number };
}
// The previews' highlighter (see vite.config.ts): the editor's tokenizer,
// grammars and theme rules without the editor.
declare module "virtual:preview-languages" {
  export const languages: {
    id: string;
    aliases: string[];
    mimetypes: string[];
    load(): Promise<{ language: unknown }>;
  }[];
}
// The editor library's layers, lowest first (see vite.config.ts).
declare module "virtual:editor-layers" {
  export const layers: (() => Promise<unknown>)[];
}
// The back end's command catalogue, for the page's tests (see vite.config.ts):
// each command's name and its arguments' keys and kinds, in order.
declare module "virtual:back-end-catalogue" {
  const commands: { name: string; args: [string, string][] }[];
  export default commands;
}
declare module "virtual:preview-registry" {
  export const TokenizationRegistry: {
    get(languageId: string): unknown;
    getOrCreate(languageId: string): Promise<unknown>;
    isResolved(languageId: string): boolean;
    registerFactory(languageId: string, factory: { readonly tokenizationSupport: Promise<unknown>; dispose(): void }): unknown;
  };
}
declare module "monaco-editor/esm/vs/editor/standalone/common/monarch/monarchLexer.js?preview" {
  export class MonarchTokenizer {
    constructor(languageService: unknown, themeService: unknown, languageId: string, lexer: unknown, configuration: unknown);
  }
}
declare module "monaco-editor/esm/vs/editor/standalone/common/monarch/monarchCompile.js" {
  export function compile(languageId: string, json: unknown): unknown;
}
declare module "monaco-editor/esm/vs/editor/common/languages/supports/tokenization.js" {
  export const TokenTheme: { createFromRawTokenTheme(rules: unknown[], colors: string[]): { getColorMap(): unknown[] } };
  export function generateTokensCSSForColorMap(colorMap: unknown[]): string;
}
declare module "monaco-editor/esm/vs/editor/standalone/common/themes.js?preview" {
  type Theme = import("./components/snippets/editorThemes").ThemeData;
  export const vs: Theme;
  export const vs_dark: Theme;
}
// The editor's stock themes, which the page's own are made from.
declare module "monaco-editor/esm/vs/editor/standalone/common/themes.js" {
  type Theme = import("./components/snippets/editorThemes").ThemeData;
  export const vs: Theme;
  export const vs_dark: Theme;
}
