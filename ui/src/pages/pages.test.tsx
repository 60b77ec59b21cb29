import { beforeEach, describe, expect, test, vi } from "vitest";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, Route, Routes } from "react-router";
import { Toaster } from "sonner";
import { SidebarProvider } from "@/components/ui/sidebar";

vi.mock("@/invoke", () => ({ invoke: vi.fn() }));
import { invoke } from "@/invoke";
import { useSettingsStore } from "@/store/settings";
import { shownSnippets, useSnippetStore } from "@/store/snippets";
import { snippet } from "@/test-fixtures";
import { HomePage } from "./HomePage";
import { SnippetDetailPage } from "./SnippetDetailPage";

const mocked = vi.mocked(invoke);

beforeEach(() => {
  mocked.mockReset();
  // A save a page scheduled (the settings wait half a second) may reach the
  // back end during the next test: it gets an answer like any other.
  mocked.mockImplementation(async () => null as never);
  for (const level of ["log", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

function at(path: string) {
  return render(
    <MemoryRouter initialEntries={["/", path]} initialIndex={1}>
      <Toaster />
      <SidebarProvider>
      <Routes>
        <Route path="/" element={<p>home</p>} />
        <Route path="/snippet/:id" element={<SnippetDetailPage />} />
        <Route path="/search" element={<HomePage />} />
      </Routes>
      </SidebarProvider>
    </MemoryRouter>,
  );
}

describe("delete", () => {
  test.each([
    [true, ["home"]],
    [false, ["Failed to delete snippet", "refused"]],
  ])("the back end answering %s", async (works, shown) => {
    mocked.mockImplementation(async (c: string) => {
      if (c === "delete_snippet" && !works) throw "refused";
      return null;
    });
    const tree = [{ id: "c", title: "C", children: [{ id: "k", title: "k", parent_id: "c" }] }];
    useSettingsStore.setState({ folders: tree });
    useSnippetStore.getState().setAll([snippet("k"), snippet("j")]);
    useSnippetStore.setState({ currentSnippet: snippet("k") });
    at("/snippet/k");
    await userEvent.click(screen.getByLabelText("Delete snippet"));
    await userEvent.click(await screen.findByText("Delete"));
    for (const text of shown) expect(await screen.findByText(text)).toBeTruthy();
    const keys = shownSnippets(useSnippetStore.getState()).map((s) => s.id.id.String);
    const entries = useSettingsStore.getState().folders[0].children!.length;
    // The current snippet is cleared as its page goes.
    const current = useSnippetStore.getState().currentSnippet?.id.id.String ?? null;
    expect([keys, entries, current]).toEqual(works ? [["j"], 0, null] : [["k", "j"], 1, "k"]);
    expect(mocked).toHaveBeenCalledWith("delete_snippet", { id: "k" });
  });
});

describe("search", () => {
  test("only the button searches, an empty query included; results keep their order and marks", async () => {
    const hits = [snippet("b", "<mark class='bg-orange-400'>x</mark>&lt;i&gt;"), snippet("a")];
    mocked.mockImplementation(async (c: string) => (c === "search" ? hits : []));
    useSnippetStore.getState().setAll([snippet("z")]);
    useSnippetStore.setState({ searchQuery: "" });
    at("/search");
    const user = userEvent.setup();
    await user.click(screen.getByPlaceholderText("Search..."));
    const box = await screen.findByPlaceholderText("Type your search...");
    await user.type(box, "{Enter}");
    expect(mocked).not.toHaveBeenCalledWith("search", expect.anything());
    await user.click(screen.getByRole("button", { name: "Search" }));
    expect(mocked).toHaveBeenCalledWith("search", { query: "" });
    await waitFor(() => expect(screen.queryByPlaceholderText("Type your search...")).toBeNull());
    const cards = Array.from(document.querySelectorAll("[data-snippet]")).map((c) => c.getAttribute("data-snippet"));
    expect(cards).toEqual(["b", "a"]);
    expect(document.querySelector("mark")?.textContent).toBe("x");
    expect(document.querySelector("i")).toBeNull();
  });

  test("a failed search closes the dialog, keeps the list and says why", async () => {
    mocked.mockImplementation(async (c: string) => {
      if (c === "search") throw "down";
      return [];
    });
    useSnippetStore.getState().setAll([snippet("z")]);
    useSnippetStore.setState({ searchQuery: "q" });
    at("/search");
    await userEvent.click(screen.getByPlaceholderText("Search..."));
    await userEvent.click(await screen.findByRole("button", { name: "Search" }));
    await waitFor(() => expect(screen.queryByPlaceholderText("Type your search...")).toBeNull());
    expect(shownSnippets(useSnippetStore.getState()).map((s) => s.id.id.String)).toEqual(["z"]);
    expect(console.error).toHaveBeenCalledWith("Error searching snippets", "down");
    expect(await screen.findByText("Error searching snippets")).toBeTruthy();
    expect(screen.getByText("down")).toBeTruthy();
  });
});
