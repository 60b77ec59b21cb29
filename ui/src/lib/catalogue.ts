// Every back-end command: the arguments it takes and the answer it gives (the
// types `call` holds its callers to), and the page's table of the same, which
// the page reads at run time and a test holds to the back end's catalogue.
// Nothing here reaches the back end, so that what sends commands can read the
// table.
import type { Language, RecordId, Settings } from "./types";

// A snippet as the back end sends it, before the page's normalising.
export type SnippetRow = Record<string, any>;

export type NewSnippet = { title: string; content: string; language: Language; tags: string[] };
export type SnippetChange = NewSnippet & { updated_at: string };

export type None = Record<string, never>;

export interface Commands {
  init_db: { args: None; answer: null };
  run_query: { args: { query: string }; answer: unknown };
  search: { args: { query: string }; answer: SnippetRow[] };
  get_os: { args: None; answer: string };
  get_settings: { args: None; answer: Partial<Settings> | null };
  update_settings: { args: { settings: Settings }; answer: null };
  create_snippet: { args: { snippet: NewSnippet }; answer: SnippetRow };
  get_snippet: { args: { id: RecordId }; answer: SnippetRow | null };
  update_snippet: { args: { id: RecordId; snippet: SnippetChange }; answer: SnippetRow | null };
  delete_snippet: { args: { id: string }; answer: unknown };
  get_all_snippets: { args: None; answer: SnippetRow[] };
  get_multiple_snippets: { args: { ids: RecordId[] }; answer: (SnippetRow | null)[] };
  create_project: { args: { project: Record<string, unknown> }; answer: unknown };
  get_project: { args: { id: string }; answer: unknown };
  get_all_projects: { args: None; answer: unknown[] };
  create_tag: { args: { tag: string }; answer: null };
  get_all_tags: { args: None; answer: { name: string }[] };
  initialize_languages: { args: None; answer: null };
  get_all_languages: { args: None; answer: Language[] };
  delete_all_languages: { args: None; answer: null };
}

export type CommandName = keyof Commands;

// The back end's kinds of argument, each with the page's types of it.
type KindTypes = {
  Text: string;
  RecordId: RecordId;
  RecordIds: RecordId[];
  // A new snippet, and a change to one.
  Snippet: NewSnippet | SnippetChange;
  Project: Record<string, unknown>;
  Settings: Settings;
};
export type ArgKind = keyof KindTypes;

type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
// Whether T is one of the members of U.
type Among<T, U> = true extends (U extends unknown ? Same<T, U> : never) ? true : false;
// The kinds that have exactly T among their types: one for each type the
// commands take (a string is Text, never a record id).
type KindOf<T> = { [N in ArgKind]: Among<T, KindTypes[N]> extends true ? N : never }[ArgKind];

export type CatalogueEntry<K extends CommandName> = {
  // Each argument's kind, in the order the back end reads them. The keys are
  // the command's args type's: one left out or one more is a type error, and
  // a command that takes none takes no key.
  args: { [P in keyof Commands[K]["args"]]: KindOf<Commands[K]["args"][P]> };
  // Whether the command leaves every stored snippet as it was.
  keepsSnippets: boolean;
};
export type Catalogue = { [K in CommandName]: CatalogueEntry<K> };

export const catalogue: Catalogue = {
  init_db: { args: {}, keepsSnippets: true },
  run_query: { args: { query: "Text" }, keepsSnippets: false },
  search: { args: { query: "Text" }, keepsSnippets: true },
  get_os: { args: {}, keepsSnippets: true },
  get_settings: { args: {}, keepsSnippets: true },
  update_settings: { args: { settings: "Settings" }, keepsSnippets: true },
  create_snippet: { args: { snippet: "Snippet" }, keepsSnippets: false },
  get_snippet: { args: { id: "RecordId" }, keepsSnippets: true },
  update_snippet: { args: { id: "RecordId", snippet: "Snippet" }, keepsSnippets: false },
  delete_snippet: { args: { id: "Text" }, keepsSnippets: false },
  get_all_snippets: { args: {}, keepsSnippets: true },
  get_multiple_snippets: { args: { ids: "RecordIds" }, keepsSnippets: true },
  create_project: { args: { project: "Project" }, keepsSnippets: true },
  get_project: { args: { id: "Text" }, keepsSnippets: true },
  get_all_projects: { args: {}, keepsSnippets: true },
  create_tag: { args: { tag: "Text" }, keepsSnippets: true },
  get_all_tags: { args: {}, keepsSnippets: true },
  initialize_languages: { args: {}, keepsSnippets: true },
  get_all_languages: { args: {}, keepsSnippets: true },
  // Snippets are read with their language records.
  delete_all_languages: { args: {}, keepsSnippets: false },
};
