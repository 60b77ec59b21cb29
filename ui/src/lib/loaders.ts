import { getAllLanguages, getAllSnippets, getAllTagNames, initializeLanguages, toSnippet } from "./api";
import { call } from "@/lib/commands";
import { isCurrent, markAnswer, markRead } from "./changes";
import { askList, folderRoute, isLastAsked, useSnippetStore } from "@/store/snippets";
import { showError } from "./failure";
import { markSearchResults } from "./title";
import type { Language, Option, Snippet } from "./types";

export async function loadLanguages(): Promise<void> {
  try {
    let languages: Language[] | null = await getAllLanguages();
    if (!languages || languages.length === 0) {
      console.warn("No languages found in DB. Initializing languages.");
      await initializeLanguages();
      languages = await getAllLanguages();
      if (!languages || languages.length === 0) {
        console.error("Failed to load languages after initialization.");
        return;
      }
    }
    const seen = new Set<string>();
    const options: Option[] = [];
    for (const l of languages) {
      if (seen.has(l.lang_id)) continue;
      seen.add(l.lang_id);
      options.push({ label: l.name, value: l.lang_id });
    }
    useSnippetStore.getState().setLanguageOptions(options);
    console.log("Languages loaded:", options);
  } catch (error) {
    console.error("Error loading languages:", error);
    showError("Error loading languages", error);
  }
}

const showListError = (error: unknown) => showError("Error getting all snippets", error);

export async function loadSnippets(): Promise<void> {
  try {
    const asked = askList("/", "all");
    const mark = markRead();
    const snippets = await getAllSnippets(showListError);
    if (!snippets || snippets.length === 0) {
      console.warn("No snippets found in DB.");
      return;
    }
    if (isLastAsked(asked)) useSnippetStore.getState().setAll(snippets, markAnswer(mark));
    console.log("Snippets loaded:", snippets);
  } catch (error) {
    console.error("Error loading snippets:", error);
  }
}

// The Home entry: all snippets, read again only when the page's copy may
// differ from the back end's (at a hundred thousand snippets the read takes
// seconds); the copy stays whole while a search or a collection is shown.
export async function showAllSnippets(): Promise<void> {
  const asked = askList("/", "all");
  const store = useSnippetStore.getState();
  if (isCurrent(store.allMark)) {
    store.showAll();
    return;
  }
  const mark = markRead();
  const list = await getAllSnippets(showListError);
  if (list && isLastAsked(asked)) useSnippetStore.getState().setAll(list, markAnswer(mark));
}

// A collection opened by the user; its page reads the list (pages/HomePage).
export function askCollection(id: string): void {
  askList(folderRoute(id), "collection", { id });
}

// The results in the back end's order, or null when the search failed.
export async function searchSnippets(query: string): Promise<Snippet[] | null> {
  try {
    const answer = await call("search", { query });
    return markSearchResults(Array.isArray(answer) ? answer.map(toSnippet) : []);
  } catch (error) {
    console.error("Error searching snippets", error);
    showError("Error searching snippets", error);
    return null;
  }
}

// After a snippet was made while a search's list is shown: the list is what
// the search finds, so the search is asked again with its text, and its
// answer taken while nothing was asked since. Whether the new snippet is
// found is the back end's to say (its matching and its ranking). A list
// asked for and not yet answered (another search, Home, a collection) is
// sent before the snippet was made, and replaces the shown one anyway.
export async function searchAgain(): Promise<void> {
  const { shown, lists, asked } = useSnippetStore.getState();
  const { query } = lists.search;
  if (shown !== "search" || asked.list !== "search" || asked.query !== query) return;
  const found = await searchSnippets(query);
  if (found && isLastAsked(asked.n)) useSnippetStore.getState().setSearch(query, found);
}

export async function loadTags(): Promise<void> {
  try {
    const options = (await getAllTagNames()).map((name) => ({ label: name, value: name }));
    useSnippetStore.getState().setTagOptions(options);
    console.log("Tags loaded:", options);
  } catch (error) {
    console.error("Error loading tags:", error);
    showError("Error loading tags", error);
  }
}

export async function loadAllData(): Promise<void> {
  await Promise.all([loadLanguages(), loadSnippets(), loadTags()]);
}

export async function initDatabase(): Promise<void> {
  await call("init_db");
}

export async function loadOs(setOs: (os: string) => void): Promise<void> {
  const os = await call("get_os");
  console.log("os", os);
  setOs(os);
}

// The page's first reads, for the layout that shows them.
export function loadPage(): void {
  void loadAllData();
  initDatabase().catch(() => {});
  loadOs(useSnippetStore.getState().setOs).catch(() => {});
}

// The page's entry starts its first reads before the first render, so that
// the back end answers while the frame is drawn (over 100 ms at a thousand
// snippets) rather than after it; the layout then takes them as started.
let startedEarly = false;
export function loadPageEarly(): void {
  startedEarly = true;
  loadPage();
}
export function takeEarlyLoad(): boolean {
  const was = startedEarly;
  startedEarly = false;
  return was;
}
