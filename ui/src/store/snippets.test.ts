import { beforeEach, describe, expect, test } from "vitest";
import type { Snippet } from "@/lib/types";
import { snippet } from "@/test-fixtures";
import { shownSnippets, useSnippetStore } from "./snippets";

const initial = useSnippetStore.getState();
const keys = (list: Snippet[]) => list.map((s) => `${s.id.id.String}:${s.title}`);
const store = () => useSnippetStore.getState();

beforeEach(() => useSnippetStore.setState(initial, true));

function fill() {
  store().setAll([snippet("a"), snippet("b"), snippet("c")]);
  store().setCollection("folder", [snippet("c"), snippet("a")]);
  store().setSearch("q", [snippet("b"), snippet("c")]);
}

describe("the server's lists", () => {
  test("each answer fills its own list and is the one shown", () => {
    fill();
    const { lists } = store();
    expect([keys(lists.all), lists.collection.id, keys(lists.collection.snippets), lists.search.query]).toEqual([
      ["a:a", "b:b", "c:c"],
      "folder",
      ["c:c", "a:a"],
      "q",
    ]);
    const shown: [() => void, string[]][] = [
      [() => store().setCollection("folder", lists.collection.snippets), ["c:c", "a:a"]],
      [() => store().setAll(lists.all), ["a:a", "b:b", "c:c"]],
      [() => store().setSearch("q", lists.search.snippets), ["b:b", "c:c"]],
    ];
    for (const [fillIt, want] of shown) {
      fillIt();
      expect(keys(shownSnippets(store()))).toEqual(want);
    }
  });

  test("a save changes the snippet in every list that holds it, in place, and no other list", () => {
    fill();
    const before = store().lists;
    store().setSelectedSnippet(snippet("a"));
    store().updateSnippet(snippet("a", "saved"));
    const { lists, selectedSnippet } = store();
    expect(keys(lists.all)).toEqual(["a:saved", "b:b", "c:c"]);
    expect(keys(lists.collection.snippets)).toEqual(["c:c", "a:saved"]);
    expect(lists.search).toBe(before.search);
    expect(selectedSnippet?.title).toBe("saved");
    store().updateSnippet(snippet("c", "again"));
    expect([keys(store().lists.collection.snippets), keys(store().lists.search.snippets)]).toEqual([
      ["c:again", "a:saved"],
      ["b:b", "c:again"],
    ]);
  });

  test("a delete leaves every list; a new snippet joins the end of all, and neither a collection's list nor a search's, shown or not", () => {
    fill();
    store().removeSnippet("c");
    const { lists } = store();
    expect([keys(lists.all), keys(lists.collection.snippets), keys(lists.search.snippets)]).toEqual([
      ["a:a", "b:b"],
      ["a:a"],
      ["b:b"],
    ]);
    store().addSnippet(snippet("n"));
    expect([keys(store().lists.all), keys(store().lists.collection.snippets), keys(shownSnippets(store()))]).toEqual([
      ["a:a", "b:b", "n:n"],
      ["a:a"],
      ["b:b"],
    ]);
    store().setAll(store().lists.all);
    store().addSnippet(snippet("m"));
    expect([keys(shownSnippets(store())), keys(store().lists.search.snippets)]).toEqual([
      ["a:a", "b:b", "n:n", "m:m"],
      ["b:b"],
    ]);
  });

  test("all snippets shown again are newest first, a snippet made meanwhile included; one a read already holds is not added twice", () => {
    const at = (key: string, ms: number) => ({ ...snippet(key), created_at: new Date(ms) });
    store().setAll([at("c", 30), at("b", 20), at("a", 20)]);
    const kept = store().lists.all;
    store().setSearch("q", [at("b", 20)]);
    store().showAll();
    expect(store().shown).toBe("all");
    expect(store().lists.all).toBe(kept);
    store().setSearch("q", [at("b", 20)]);
    store().addSnippet(at("n", 40));
    store().addSnippet({ ...at("n", 40), title: "again" });
    expect(keys(store().lists.search.snippets)).toEqual(["b:b"]);
    store().showAll();
    // Equal times keep their order.
    expect(keys(shownSnippets(store()))).toEqual(["n:again", "c:c", "b:b", "a:a"]);
  });

  test("page state does not touch the lists", () => {
    fill();
    const { lists } = store();
    store().setCurrentSnippet(snippet("a"));
    store().setSearchQuery("other");
    store().setColumns(3);
    store().resetFilters();
    expect(store().lists).toBe(lists);
    expect(store().shown).toBe("search");
  });
});
