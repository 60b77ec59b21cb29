import { create } from "zustand";
import { markOwnChange, type ListMark } from "@/lib/changes";
import { newestFirst } from "@/lib/order";
import type { Option, Snippet } from "@/lib/types";

const byLabel = (options: Option[]) => options.sort((a, b) => a.label.localeCompare(b.label));

// The server's lists, each as the answer that last filled it.
export interface Lists {
  all: Snippet[];
  collection: { id: string; snippets: Snippet[] };
  search: { query: string; snippets: Snippet[] };
}
export type ListName = keyof Lists;

export interface SnippetState {
  os: string;
  lists: Lists;
  // Whether the whole list still matches the back end (lib/changes).
  allMark: ListMark;
  // The list the snippet pages show: the one last filled.
  shown: ListName;
  asked: Ask;
  currentSnippet: Snippet | null;
  searchQuery: string;
  selectedLanguages: string[];
  selectedTags: string[];
  columns: number;
  languageOptions: Option[];
  tagOptions: Option[];
  selectedSnippet: Snippet | null;
  addTagDialogOpen: boolean;
  setOs: (os: string) => void;
  setAll: (snippets: Snippet[], mark?: ListMark) => void;
  showAll: () => void;
  setCollection: (id: string, snippets: Snippet[]) => void;
  setSearch: (query: string, snippets: Snippet[]) => void;
  addSnippet: (snippet: Snippet) => void;
  removeSnippet: (key: string) => void;
  updateSnippet: (snippet: Snippet) => void;
  setCurrentSnippet: (snippet: Snippet | null) => void;
  setSearchQuery: (query: string) => void;
  setSelectedLanguages: (values: string[]) => void;
  setSelectedTags: (values: string[]) => void;
  setColumns: (columns: number) => void;
  setLanguageOptions: (options: Option[]) => void;
  setTagOptions: (options: Option[]) => void;
  setSelectedSnippet: (snippet: Snippet | null) => void;
  setAddTagDialogOpen: (open: boolean) => void;
  resetFilters: () => void;
}

// What the user last asked the list page to show: Home, a collection or a
// search with its text, counted, with the route it was asked on. An answer
// is shown only when nothing was asked after it (the back end may answer an
// earlier ask after a later one); and a list page drawn again on the same
// route (coming back from a snippet) shows this ask rather than asking anew.
export interface Ask {
  n: number;
  at: string;
  list: ListName;
  id: string;
  query: string;
}
const NOTHING_ASKED: Ask = { n: 0, at: "/", list: "all", id: "", query: "" };
let listsAsked = 0;

export const folderRoute = (id: string) => `/folder/${id}`;

export function askList(at: string, list: ListName, what: { id?: string; query?: string } = {}): number {
  const asked: Ask = { n: ++listsAsked, at, list, id: what.id ?? "", query: what.query ?? "" };
  // The field says what the list is: the search's text, or nothing.
  useSnippetStore.setState({ asked, searchQuery: asked.query });
  return asked.n;
}
export const isLastAsked = (asked: number) => asked === useSnippetStore.getState().asked.n;

export function shownSnippets(state: Pick<SnippetState, "lists" | "shown">): Snippet[] {
  return state.shown === "all" ? state.lists.all : state.lists[state.shown].snippets;
}

const keyOf = (s: Snippet) => s.id.id.String;

// Each list keeps its identity where the change does not touch it, so a page
// showing another list is not drawn again.
function eachList(lists: Lists, change: (list: Snippet[]) => Snippet[]): Lists {
  const all = change(lists.all);
  const collection = change(lists.collection.snippets);
  const search = change(lists.search.snippets);
  return {
    all,
    collection: collection === lists.collection.snippets ? lists.collection : { ...lists.collection, snippets: collection },
    search: search === lists.search.snippets ? lists.search : { ...lists.search, snippets: search },
  };
}

function replaced(list: Snippet[], snippet: Snippet): Snippet[] {
  const key = keyOf(snippet);
  return list.some((s) => keyOf(s) === key) ? list.map((s) => (keyOf(s) === key ? snippet : s)) : list;
}

// At the end; in its place when a read answered after the create holds it
// already.
function added(list: Snippet[], snippet: Snippet): Snippet[] {
  const key = keyOf(snippet);
  return list.some((s) => keyOf(s) === key) ? replaced(list, snippet) : [...list, snippet];
}

function without(list: Snippet[], key: string): Snippet[] {
  return list.some((s) => keyOf(s) === key) ? list.filter((s) => keyOf(s) !== key) : list;
}

export const useSnippetStore = create<SnippetState>()((set) => ({
  os: "",
  lists: { all: [], collection: { id: "", snippets: [] }, search: { query: "", snippets: [] } },
  allMark: null,
  shown: "all",
  asked: NOTHING_ASKED,
  currentSnippet: null,
  searchQuery: "",
  selectedLanguages: [],
  selectedTags: [],
  columns: 2,
  languageOptions: [],
  tagOptions: [],
  selectedSnippet: null,
  addTagDialogOpen: false,
  setOs: (os) => set({ os }),
  setAll: (all, mark = null) => set((state) => ({ lists: { ...state.lists, all }, allMark: mark, shown: "all" })),
  // The whole list as kept, in the order a read of it gives: a snippet
  // created meanwhile was added at its end.
  showAll: () => set((state) => ({ lists: { ...state.lists, all: newestFirst(state.lists.all) }, shown: "all" })),
  setCollection: (id, snippets) =>
    set((state) => ({ lists: { ...state.lists, collection: { id, snippets } }, shown: "collection" })),
  setSearch: (query, snippets) =>
    set((state) => ({ lists: { ...state.lists, search: { query, snippets } }, shown: "search" })),
  // A new snippet joins the whole list; a collection holds only what was
  // filed in it, and a search only what it finds, which the search asked
  // again says (lib/loaders). These three take the answer of the page's own
  // change into every list that holds the snippet.
  addSnippet: (snippet) =>
    set((state) => ({ lists: { ...state.lists, all: added(state.lists.all, snippet) }, allMark: markOwnChange(state.allMark) })),
  removeSnippet: (key) =>
    set((state) => ({ lists: eachList(state.lists, (list) => without(list, key)), allMark: markOwnChange(state.allMark) })),
  updateSnippet: (snippet) =>
    set((state) => ({
      lists: eachList(state.lists, (list) => replaced(list, snippet)),
      allMark: markOwnChange(state.allMark),
      selectedSnippet: state.selectedSnippet && keyOf(state.selectedSnippet) === keyOf(snippet) ? snippet : state.selectedSnippet,
    })),
  setCurrentSnippet: (currentSnippet) => set({ currentSnippet }),
  setSearchQuery: (searchQuery) => set({ searchQuery }),
  setSelectedLanguages: (selectedLanguages) => set({ selectedLanguages }),
  setSelectedTags: (selectedTags) => set({ selectedTags }),
  setColumns: (columns) => set({ columns }),
  setLanguageOptions: (options) => set({ languageOptions: byLabel(options) }),
  setTagOptions: (options) => set({ tagOptions: byLabel(options) }),
  setSelectedSnippet: (selectedSnippet) => set({ selectedSnippet }),
  setAddTagDialogOpen: (addTagDialogOpen) => set({ addTagDialogOpen }),
  resetFilters: () => set({ searchQuery: "", selectedLanguages: [], selectedTags: [] }),
}));
