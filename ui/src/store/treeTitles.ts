// The collection tree's snippet entries carry a title, stored with the tree
// (so that any page reading the settings can draw them); it is kept to the
// snippet's own title, as the page last learned it: from the start's read,
// a collection's or a search's answer, a snippet opened or saved.
import { isSearchResult, plainTitle } from "@/lib/title";
import type { Snippet } from "@/lib/types";
import { useSettingsStore } from "./settings";
import { useSnippetStore, type SnippetState } from "./snippets";

// A search's title is taken out of its marks only when the tree holds its
// snippet: an answer may list thousands, the tree a few. Only the search's
// own answers carry marks: a snippet saved since stands in the search's list
// as typed, and "&amp;" in it is the user's text.
const learned = new Map<string, { title: string; fromSearch: boolean }>();

function learn(list: readonly Snippet[]): void {
  for (const s of list) learned.set(s.id.id.String, { title: s.title, fromSearch: isSearchResult(s) });
}

function titleOf(key: string): string | undefined {
  const t = learned.get(key);
  return t === undefined ? undefined : plainTitle(t.title, t.fromSearch);
}

const retitle = () => useSettingsStore.getState().retitleSnippets(titleOf);

// Only the lists that changed teach anything: a list read earlier may hold a
// title that a later answer has changed since.
function learnChanges(state: SnippetState, prev: SnippetState): boolean {
  const { all, collection, search } = state.lists;
  const taught: [boolean, readonly Snippet[]][] = [
    [all !== prev.lists.all, all],
    [collection !== prev.lists.collection, collection.snippets],
    [search !== prev.lists.search, search.snippets],
    [state.currentSnippet !== prev.currentSnippet, state.currentSnippet ? [state.currentSnippet] : []],
  ];
  let changed = false;
  for (const [differs, list] of taught)
    if (differs && list.length > 0) {
      learn(list);
      changed = true;
    }
  return changed;
}

export function keepTreeTitles(): () => void {
  const lists = useSnippetStore.subscribe((state, prev) => {
    if (learnChanges(state, prev)) retitle();
  });
  // The tree read after the lists answered. Not the tree a failed save put
  // back: saving it again would only fail again.
  const tree = useSettingsStore.subscribe((state, prev) => {
    if (state.folders !== prev.folders && state.revertCount === prev.revertCount && learned.size > 0) retitle();
  });
  return () => {
    lists();
    tree();
    learned.clear();
  };
}
