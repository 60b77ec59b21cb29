/// <reference types="vite/client" />
declare module "monaco-editor/esm/vs/editor/edcore.main";
declare module "monaco-editor/esm/vs/basic-languages/monaco.contribution";

// The editor's own tokenizers and theme, as the previews use them.
declare module "monaco-editor/esm/vs/editor/common/languages" {
  export const TokenizationRegistry: {
    get(languageId: string): unknown;
    getOrCreate(languageId: string): Promise<unknown>;
  };
}
declare module "monaco-editor/esm/vs/editor/common/languages/language" {
  export const ILanguageService: unknown;
}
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
declare module "monaco-editor/esm/vs/editor/standalone/browser/standaloneServices" {
  export const StandaloneServices: {
    get(id: unknown): any;
  };
}
declare module "monaco-editor/esm/vs/editor/standalone/common/standaloneTheme" {
  export const IStandaloneThemeService: unknown;
}
