import { describe, expect, test, vi } from "vitest";
import { render } from "@testing-library/react";
import type { DragEndEvent } from "@dnd-kit/core";

vi.mock("@/invoke", () => ({ invoke: vi.fn(async () => null) }));
import { handleDragEnd } from "@/components/layout/AppSidebar";
import { useSettingsStore } from "@/store/settings";
import { Title } from "./title";

// Each child node of the rendered title: [tag or "#text", text].
function nodes(title: string, fromSearch: boolean) {
  const { container } = render(
    <span>
      <Title title={title} fromSearch={fromSearch} />
    </span>,
  );
  const span = container.firstElementChild!;
  return Array.from(span.childNodes).map((n) => [n.nodeType === 3 ? "#text" : n.nodeName.toLowerCase(), n.textContent]);
}

describe("titles", () => {
  test.each<[string, boolean, [string, string][]]>([
    ["x<mark class='bg-orange-400'>ab</mark>y", true, [["#text", "x"], ["mark", "ab"], ["#text", "y"]]],
    ["&lt;b&gt;w&lt;/b&gt;", true, [["#text", "<b>w</b>"]]],
    ["&amp;", false, [["#text", "&amp;"]]],
    ["<b>w</b>", false, [["#text", "<b>w</b>"]]],
    // The entities decode once, inside and outside the marks.
    ["&amp;lt;<mark class='bg-orange-400'>&quot;&#39;</mark>", true, [["#text", "&lt;"], ["mark", `"'`]]],
    // Only the exact mark counts; anything else stays literal.
    ["<mark>a</mark><mark class='bg-orange-400'>b", true, [["#text", "<mark>a</mark><mark class='bg-orange-400'>b"]]],
    ["&lt;img src=x onerror=alert(1)&gt;", true, [["#text", "<img src=x onerror=alert(1)>"]]],
  ])("%s (from a search: %s)", (title, fromSearch, want) => {
    expect(nodes(title, fromSearch)).toEqual(want);
    expect(document.querySelector("img, b")).toBeNull();
  });

  test("a dragged search result is stored in the collection with its plain title", () => {
    useSettingsStore.setState({ folders: [{ id: "c1", title: "C", expanded: false, children: [] }] });
    const snippet = { id: { id: { String: "k1" }, tb: "snippets" }, title: "&lt;<mark class='bg-orange-400'>img</mark>&gt;" };
    const event = { active: { id: "k1", data: { current: { snippet, fromSearch: true } } }, over: { id: "c1" } };
    vi.spyOn(console, "log").mockImplementation(() => {});
    handleDragEnd(event as unknown as DragEndEvent);
    handleDragEnd(event as unknown as DragEndEvent);
    expect(useSettingsStore.getState().folders[0].children).toEqual([{ id: "k1", title: "<img>", parent_id: "c1" }]);
  });
});
