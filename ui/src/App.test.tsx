import { beforeEach, describe, expect, test, vi } from "vitest";
import { render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter } from "react-router";

vi.mock("@/invoke", () => ({ invoke: vi.fn() }));
import { invoke } from "@/invoke";
import { AppRoutes } from "./App";
import { loadPageEarly } from "./lib/loaders";
import { useSettingsStore } from "./store/settings";
import { useSnippetStore } from "./store/snippets";

const mocked = vi.mocked(invoke);
const initialSnippets = useSnippetStore.getState();
const commands = () => mocked.mock.calls.map(([c]) => c);

type Answers = Record<string, (() => unknown)[]>;
// Each command's answers in turn; the last one repeats.
function answer(answers: Answers) {
  const seen: Record<string, number> = {};
  mocked.mockImplementation(async (command: string) => {
    const list = answers[command];
    if (!list) throw `Command ${command} not found`;
    const i = Math.min(seen[command] ?? 0, list.length - 1);
    seen[command] = i + 1;
    return list[i]();
  });
}

function start(path = "/") {
  void useSettingsStore.getState().loadSettings();
  return render(
    <MemoryRouter initialEntries={[path]}>
      <AppRoutes />
    </MemoryRouter>,
  );
}

const python = { name: "Python", lang_id: "python" };
beforeEach(() => {
  mocked.mockReset();
  useSnippetStore.setState(initialSnippets, true);
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

describe("start-up", () => {
  test("first commands in order; an empty language answer initialises the languages", async () => {
    answer({
      get_settings: [() => ({ theme: "light", folders: [] })],
      get_all_languages: [() => [], () => [python, { name: "Python 3", lang_id: "python" }, { name: "C", lang_id: "c" }]],
      get_all_snippets: [() => []],
      get_all_tags: [() => [{ name: "z" }, { name: "a" }]],
      init_db: [() => null],
      get_os: [() => "linux"],
      initialize_languages: [() => null],
    });
    start();
    expect(commands().slice(0, 6)).toEqual([
      "get_settings",
      "get_all_languages",
      "get_all_snippets",
      "get_all_tags",
      "init_db",
      "get_os",
    ]);
    await waitFor(() => expect(useSnippetStore.getState().languageOptions).toHaveLength(2));
    expect(commands().slice(6)).toEqual(["initialize_languages", "get_all_languages"]);
    expect(useSnippetStore.getState().languageOptions).toEqual([
      { label: "C", value: "c" },
      { label: "Python", value: "python" },
    ]);
    await waitFor(() => expect(useSnippetStore.getState().os).toBe("linux"));
    expect(useSnippetStore.getState().tagOptions.map((o) => o.label)).toEqual(["a", "z"]);
    expect(console.warn).toHaveBeenCalledWith("No snippets found in DB.");
  });

  test("reads started before the first render are sent once, and their answers reach the page", async () => {
    const snippet = {
      id: { id: { String: "s1" }, tb: "snippet" },
      title: "First",
      language: python,
      tags: [],
      content: "print(1)",
      created_at: "2026-01-01T00:00:00Z",
    };
    answer({
      get_settings: [() => ({ theme: "light", folders: [] })],
      get_all_languages: [() => [python]],
      get_all_snippets: [() => [snippet]],
      get_all_tags: [() => []],
      init_db: [() => null],
      get_os: [() => "linux"],
    });
    loadPageEarly();
    start();
    await waitFor(() => expect(useSnippetStore.getState().lists.all).toHaveLength(1));
    await waitFor(() => expect(useSnippetStore.getState().os).toBe("linux"));
    const once = ["get_all_languages", "get_all_snippets", "get_all_tags", "init_db", "get_os"];
    for (const c of once) expect(commands().filter((x) => x === c), c).toHaveLength(1);
  });

  test("failing loaders leave the page usable", async () => {
    answer({});
    start();
    expect(await screen.findByLabelText("Toggle 2 columns")).toBeTruthy();
    await waitFor(() => expect(console.error).toHaveBeenCalledWith("Error loading tags:", "Command get_all_tags not found"));
    expect(console.error).toHaveBeenCalledWith("Error loading languages:", "Command get_all_languages not found");
    expect(console.error).toHaveBeenCalledWith("Error loading settings:", "Command get_settings not found");
    expect(useSnippetStore.getState().lists.all).toEqual([]);
    expect(useSnippetStore.getState().os).toBe("");
  });
});

describe("routes", () => {
  test.each([
    ["/nope", "404"],
    ["/snippet/new", "Create new Snippet"],
    ["/snippet/abc", "Snippet not found"],
    ["/folder/x", "Search..."],
    ["/settings", "Settings"],
  ])("%s shows %s beside the sidebar", async (path, text) => {
    answer({});
    start(path);
    const shown = (_c: string, el: Element | null) => el?.textContent === text || el?.getAttribute("placeholder") === text;
    expect((await screen.findAllByText(shown)).length).toBeGreaterThan(0);
    expect(screen.getByText("Application")).toBeTruthy();
  });
});
