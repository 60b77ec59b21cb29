import { beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter } from "react-router";

vi.mock("@/invoke", () => ({ invoke: vi.fn(async () => null) }));
import { useSnippetStore } from "@/store/snippets";
import { previewText } from "./CodeEditor";
import { renderMarkdown } from "./MarkdownPreview";
import { MultiSelect } from "./MultiSelect";
import { SnippetForm } from "./SnippetForm";
import { columnClass } from "./SnippetGrid";
import { CodePreview, indentGuides } from "./preview";

beforeAll(() => {
  // cmdk and radix scroll; jsdom does not.
  Element.prototype.scrollIntoView ??= () => {};
  Element.prototype.hasPointerCapture ??= () => false;
});

const tags = ["alpha", "beta", "gamma", "delta"].map((t) => ({ label: t, value: t }));

function multi(defaultValue: string[] = [], options = tags) {
  const onValueChange = vi.fn();
  render(<MultiSelect options={options} defaultValue={defaultValue} onValueChange={onValueChange} allowAddNew />);
  return { onValueChange, last: () => onValueChange.mock.calls.at(-1)?.[0] };
}

// The trigger comes first; the icons on it that remove tags are buttons too.
const trigger = () => screen.getAllByRole("button")[0];
const panelOpen = () => screen.queryByPlaceholderText("Search...") !== null;

async function openPanel() {
  const user = userEvent.setup();
  await user.click(trigger());
  return { user, input: await screen.findByPlaceholderText("Search...") };
}

describe("MultiSelect", () => {
  test("four selected: three badges and a further badge that drops the others", async () => {
    const { last } = multi(["delta", "alpha", "gamma", "beta"]);
    expect(within(trigger()).getByText("delta")).toBeTruthy();
    expect(within(trigger()).queryByText("beta")).toBeNull();
    expect(within(trigger()).getByText("+ 1 more")).toBeTruthy();
    await userEvent.click(screen.getByLabelText("Remove the others"));
    expect(last()).toEqual(["delta", "alpha", "gamma"]);
    await userEvent.click(screen.getByLabelText("Remove delta"));
    expect(last()).toEqual(["alpha", "gamma"]);
    expect(screen.queryByPlaceholderText("Search...")).toBeNull();
  });

  // Panel closed and open: each icon does its one thing and the panel stays
  // as it was, from the keyboard as from a click.
  test.each([false, true])("the icons on the trigger, panel open: %s", async (open) => {
    const { last } = multi(["delta", "alpha", "gamma", "beta"]);
    const user = userEvent.setup();
    if (open) await openPanel();
    const press = async (label: string, how: "click" | "{Enter}" | " ") => {
      const icon = screen.getByRole("button", { name: label });
      if (how === "click") {
        await user.click(icon);
      } else {
        icon.focus();
        await user.keyboard(how);
      }
      expect(panelOpen()).toBe(open);
    };
    await press("Remove the others", "{Enter}");
    expect(last()).toEqual(["delta", "alpha", "gamma"]);
    await press("Remove alpha", " ");
    expect(last()).toEqual(["delta", "gamma"]);
    await press("Remove delta", "click");
    expect(last()).toEqual(["gamma"]);
    await press("Clear selection", "{Enter}");
    expect(last()).toEqual([]);
  });

  test("Enter adds a new tag once; Enter on an existing name changes nothing", async () => {
    const { onValueChange, last } = multi(["beta"]);
    const { user, input } = await openPanel();
    await user.type(input, "  new one {Enter}");
    expect(last()).toEqual(["beta", "new one"]);
    expect(input).toHaveProperty("value", "");
    await user.type(input, "alpha{Enter}");
    expect(onValueChange).toHaveBeenCalledTimes(1);
    expect(input).toHaveProperty("value", "alpha");
  });

  test("Backspace in an empty search drops the most recent tag", async () => {
    const { last } = multi(["gamma", "alpha"]);
    const { user } = await openPanel();
    await user.keyboard("{Backspace}");
    expect(last()).toEqual(["gamma"]);
  });

  test("choices come out in selection order; (Select All) on a full selection clears it", async () => {
    const { last } = multi([], tags.slice(0, 3));
    const { user } = await openPanel();
    for (const t of ["gamma", "alpha"]) await user.click(await screen.findByText(t));
    expect(last()).toEqual(["gamma", "alpha"]);
    await user.click(screen.getByText("(Select All)"));
    expect(last()).toEqual(["alpha", "beta", "gamma"]);
    await user.click(screen.getByText("(Select All)"));
    expect(last()).toEqual([]);
  });

  test("filtering ignores case and offers to add what is missing", async () => {
    multi();
    const { user, input } = await openPanel();
    await user.type(input, "GAM");
    expect(screen.getByText("gamma")).toBeTruthy();
    expect(screen.queryByText("beta")).toBeNull();
    await user.clear(input);
    await user.type(input, "zzz");
    expect(await screen.findByText('Add "zzz" as new tag')).toBeTruthy();
  });
});

describe("SnippetForm", () => {
  const python = { label: "Python", value: "python" };
  beforeEach(() => {
    useSnippetStore.setState({ languageOptions: [python, { label: "Blank", value: " " }], tagOptions: [], currentSnippet: null });
  });

  function form() {
    const submit = vi.fn();
    render(
      <MemoryRouter>
        <SnippetForm submitButtonText="Go" onSubmitHandle={submit} />
      </MemoryRouter>,
    );
    return submit;
  }

  test("an empty title and no language: both messages, focus on the title, no submit", async () => {
    const submit = form();
    await userEvent.click(screen.getByText("Go"));
    expect(await screen.findByText("Title is required")).toBeTruthy();
    expect(screen.getByText("Required")).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByLabelText("Title"));
    expect(submit).not.toHaveBeenCalled();
  });

  test("Shift+Tab back into the code editor lands in the code, not on the list of suggestions it keeps after it", async () => {
    form();
    const code = (await screen.findByTestId("editor")) as HTMLTextAreaElement;
    const user = userEvent.setup();
    code.focus();
    await user.keyboard("zz{Escape}");
    screen.getByRole("button", { name: /copy/i }).focus();
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(code);
    await user.keyboard("q");
    expect(code.value.startsWith("zzq")).toBe(true);
  });

  test("one blank is a title; the values hold the schema's keys only", async () => {
    const submit = vi.fn();
    const snippet = {
      id: { id: { String: "k" }, tb: "snippets" },
      title: "x",
      language: { name: "Python", lang_id: "python" },
      tags: ["t"],
      content: "",
      created_at: new Date(),
    };
    render(
      <MemoryRouter>
        <SnippetForm submitButtonText="Go" onSubmitHandle={submit} snippet={snippet} />
      </MemoryRouter>,
    );
    const title = screen.getByLabelText("Title");
    await userEvent.clear(title);
    await userEvent.type(title, " ");
    await userEvent.click(screen.getByText("Go"));
    await waitFor(() => expect(submit).toHaveBeenCalled());
    expect(submit.mock.calls[0][0]).toEqual({ title: " ", language: snippet.language, tags: ["t"], content: "" });
  });
});

describe("cards and previews", () => {
  test.each([
    [6, "1\n2\n3\n4\n5\n..."],
    [5, "1\n2\n3\n4\n5"],
    [1, "1"],
  ])("%i lines in a five-row preview", (n, want) => {
    const text = Array.from({ length: n }, (_, i) => String(i + 1)).join("\n");
    expect(previewText(text, 5)).toBe(want);
    expect(previewText(text)).toBe(text);
  });

  test.each([
    [1, "grid-cols-1"],
    [4, "grid-cols-4"],
    [0, "grid-cols-1"],
    [5, "grid-cols-1"],
    [2.5, "grid-cols-1"],
  ])("%d columns render %s", (n, want) => {
    expect(columnClass(n)).toBe(want);
  });

  test.each([
    [["a", "  b", "    c", "", "  d", "e"], 2, [0, 1, 2, 1, 1, 0]],
    [["\tx", "\t\ty", "z"], 4, [1, 2, 0]],
    [["a", "b"], 0, [0, 0]],
    [["   x", "", ""], 3, [1, 0, 0]],
  ])("indent guides of %j: unit %i, levels %j", (lines, unit, levels) => {
    expect(indentGuides(lines)).toEqual({ unit, levels });
  });

  test("a preview shows code as text, markup and all, one line per line", async () => {
    const code = '<img src=x onerror="alert(1)">\n<script>alert(2)</script>\n\nend';
    const { container } = render(<CodePreview text={code} languageId="html" height="9rem" />);
    await waitFor(() => expect(container.querySelector('[data-code-preview="coloured"]')).not.toBeNull());
    expect(container.querySelector("img, script")).toBeNull();
    const lines = [...container.querySelectorAll(".code-preview-line")].map((l) => l.textContent);
    expect(lines).toEqual(code.split("\n"));
    expect([...container.querySelectorAll(".code-preview-number")].map((n) => n.textContent)).toEqual(["1", "2", "3", "4"]);
  });

  test("Markdown keeps its markup and loses scripts and handlers", () => {
    const html = renderMarkdown('# Hi\n\n<script>alert(1)</script>\n\n<img src="x" onerror="alert(1)">\n\n*em*');
    expect(html).toContain("<h1>Hi</h1>");
    expect(html).toContain("<em>em</em>");
    expect(html).not.toMatch(/script|onerror/);
  });
});
