// The collection tree's snippet entries carry a title, stored with the tree
// (so that any page reading the settings can draw them); it is kept to the
// snippet's own title, as the page last learned it: from the start's read,
// a collection's or a search's answer, a snippet opened or saved.
import { plainTitle } from "@/lib/title";
import type { Snippet } from "@/lib/types";
import { useSettingsStore } from "./settings";
import { useSnippetStore, type SnippetState } from "./snippets";

// A search's title is taken out of its marks only when the tree holds its
// snippet: an answer may list thousands, the tree a few.
const learned = new Map<string, { title: string; fromSearch: boolean }>();

function learn(list: readonly Snippet[], fromSearch: boolean): void {
  for (const s of list) learned.set(s.id.id.String, { title: s.title, fromSearch });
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
  const taught: [boolean, readonly Snippet[], boolean][] = [
    [all !== prev.lists.all, all, false],
    [collection !== prev.lists.collection, collection.snippets, false],
    [search !== prev.lists.search, search.snippets, true],
    [state.currentSnippet !== prev.currentSnippet, state.currentSnippet ? [state.currentSnippet] : [], false],
  ];
  let changed = false;
  for (const [differs, list, fromSearch] of taught)
    if (differs && list.length > 0) {
      learn(list, fromSearch);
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
