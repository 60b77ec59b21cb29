// Compiled with the page, never run: each marked line must fail to compile,
// which the compiler checks (an expected error that does not come is one).
import type { Catalogue } from "./catalogue";

type Update = Catalogue["update_snippet"];
export const exact: Update = { args: { id: "RecordId", snippet: "Snippet" }, keepsSnippets: false };
// @ts-expect-error a key of the command's args left out
export const missing: Update = { args: { snippet: "Snippet" }, keepsSnippets: false };
// @ts-expect-error a key the command's args do not have
export const more: Update = { args: { id: "RecordId", snippet: "Snippet", ids: "RecordIds" }, keepsSnippets: false };
// @ts-expect-error a kind the argument's type is not (a record id is no text)
export const kind: Update = { args: { id: "Text", snippet: "Snippet" }, keepsSnippets: false };
// @ts-expect-error an argument for a command that takes none
export const none: Catalogue["get_all_snippets"] = { args: { query: "Text" }, keepsSnippets: true };
// @ts-expect-error the snippets flag left out
export const flag: Catalogue["get_os"] = { args: {} };
// @ts-expect-error a command the page does not declare
export const command: Pick<Catalogue, "get_os"> = { get_os: { args: {}, keepsSnippets: true }, get_oss: { args: {} } };
