// Every back-end command, with the arguments it takes and the answer it
// gives. The page reaches the back end through `call`, so a misspelt name
// or argument is a type error here rather than a refusal at run time; a
// test checks the names and argument keys against the back end's catalogue.
import { takeSent } from "@/firstReads";
import { invoke } from "@/invoke";
import type { Language, RecordId, Settings } from "./types";

// A snippet as the back end sends it, before the page's normalising.
export type SnippetRow = Record<string, any>;

export type NewSnippet = { title: string; content: string; language: Language; tags: string[] };
export type SnippetChange = NewSnippet & { updated_at: string };

type None = Record<string, never>;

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

// Each command's argument keys, in the catalogue's order: the runtime copy of
// the types above that the catalogue test reads. The compiler holds it to
// the types, key for key.
type Keys<K extends CommandName> = readonly (keyof Commands[K]["args"])[];
export const commandArgs: { [K in CommandName]: Keys<K> } = {
  init_db: [],
  run_query: ["query"],
  search: ["query"],
  get_os: [],
  get_settings: [],
  update_settings: ["settings"],
  create_snippet: ["snippet"],
  get_snippet: ["id"],
  update_snippet: ["id", "snippet"],
  delete_snippet: ["id"],
  get_all_snippets: [],
  get_multiple_snippets: ["ids"],
  create_project: ["project"],
  get_project: ["id"],
  get_all_projects: [],
  create_tag: ["tag"],
  get_all_tags: [],
  initialize_languages: [],
  get_all_languages: [],
  delete_all_languages: [],
};

export function call<K extends CommandName>(
  name: K,
  ...args: Commands[K]["args"] extends None ? [] : [Commands[K]["args"]]
): Promise<Commands[K]["answer"]> {
  // A start-up read already on its way.
  if (args.length === 0) {
    const sent = takeSent(name);
    if (sent) return sent as Promise<Commands[K]["answer"]>;
  }
  return invoke<Commands[K]["answer"]>(name, (args[0] ?? {}) as Record<string, unknown>);
}

// For the developer pages, which send what they are given, wrong shapes
// included, to see what the back end answers.
export function send(name: CommandName, args: Record<string, unknown> = {}): Promise<unknown> {
  return invoke(name, args);
}
