import { describe, expect, test, vi } from "vitest";
import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { useForm } from "react-hook-form";
import { Badge } from "@/components/ui/badge";
import { Button, buttonVariants } from "@/components/ui/button";
import { Form, FormField, FormItem, FormMessage } from "@/components/ui/form";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { useSidebar } from "@/components/ui/sidebar";
import { ToggleGroup, ToggleGroupItem } from "@/components/ui/toggle-group";
import { cn } from "@/lib/utils";

describe("kit", () => {
  test("cn drops empty values and lets the caller's class win", () => {
    expect(cn("a", false, null, "", undefined, ["b", { c: true, d: false }])).toBe("a b c");
    expect(cn("h-9 px-4", "h-12")).toBe("px-4 h-12");
    const { getByRole } = render(<Button className="h-12">x</Button>);
    const classes = getByRole("button").className.split(" ");
    expect(classes).toContain("h-12");
    expect(classes).not.toContain("h-9");
    expect(classes).toContain("bg-primary");
  });

  test("variant defaults: a bare Button is default at the default size; defaultNoHover has no hover class", () => {
    expect(buttonVariants()).toBe(buttonVariants({ variant: "default", size: "default" }));
    expect(buttonVariants()).toContain("h-9");
    const { getByText } = render(<Badge variant="defaultNoHover">b</Badge>);
    expect(getByText("b").className).not.toMatch(/hover:/);
    expect(getByText("b").className).toContain("bg-primary");
  });

  test("FormMessage without an error or children renders nothing; with children it shows them", () => {
    function Field({ text }: { text?: string }) {
      const form = useForm({ defaultValues: { title: "" } });
      return (
        <Form {...form}>
          <FormField
            control={form.control}
            name="title"
            render={() => (
              <FormItem data-testid="item">
                <FormMessage>{text}</FormMessage>
              </FormItem>
            )}
          />
        </Form>
      );
    }
    expect(render(<Field />).getByTestId("item").innerHTML).toBe("");
    expect(render(<Field text="hint" />).getAllByTestId("item")[1].textContent).toBe("hint");
  });

  // The list leaves the page as it closes (jsdom runs no animation) and
  // gives the focus back a task later: a field the user went to meanwhile
  // keeps it.
  test.each([
    ["the focus stays in the closed list", null, "trigger"],
    ["the user clicks into another field first", "other", "other"],
  ])("a select closed by choosing: %s", (_, meanwhile, holder) => {
    // The list scrolls its chosen item into view; jsdom does not scroll.
    Element.prototype.scrollIntoView ??= () => {};
    vi.useFakeTimers();
    try {
      render(
        <>
          <Select>
            <SelectTrigger aria-label="trigger">
              <SelectValue placeholder="Pick" />
            </SelectTrigger>
            <SelectContent>
              <SelectItem value="a">A</SelectItem>
            </SelectContent>
          </Select>
          <input aria-label="other" />
        </>,
      );
      fireEvent.keyDown(screen.getByLabelText("trigger"), { key: "Enter" });
      act(() => vi.runAllTimers());
      fireEvent.keyDown(screen.getByRole("option"), { key: "Enter" });
      expect(screen.queryByRole("listbox")).toBeNull();
      if (meanwhile) screen.getByLabelText(meanwhile).focus();
      act(() => vi.runAllTimers());
      expect(document.activeElement).toBe(screen.getByLabelText(holder));
    } finally {
      vi.useRealTimers();
    }
  });

  // The primitives move the focus a task later, so an Enter or a Space
  // pressed at once acted on the item being left; the kit moves it with the
  // key. No timer runs here between the key and the check.
  test.each([
    [
      "a select's list",
      () => {
        Element.prototype.scrollIntoView ??= () => {};
        vi.useFakeTimers();
        render(
          <Select>
            <SelectTrigger aria-label="trigger">
              <SelectValue placeholder="Pick" />
            </SelectTrigger>
            <SelectContent>
              {["a", "b", "c"].map((v) => (
                <SelectItem key={v} value={v}>
                  {v.toUpperCase()}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>,
        );
        fireEvent.keyDown(screen.getByLabelText("trigger"), { key: "Enter" });
        act(() => vi.runAllTimers());
        vi.useRealTimers();
        // jsdom places nothing, so the list does not focus its first option.
        screen.getAllByRole("option")[0].focus();
        return () => screen.getAllByRole("option");
      },
      [
        ["ArrowDown", 1],
        ["ArrowDown", 2],
        ["ArrowDown", 2],
        ["Home", 0],
        ["End", 2],
        ["ArrowUp", 1],
      ],
    ],
    [
      "a toggle group",
      () => {
        render(
          <ToggleGroup type="single" defaultValue="1">
            {["1", "2", "3"].map((v) => (
              <ToggleGroupItem key={v} value={v} aria-label={v}>
                {v}
              </ToggleGroupItem>
            ))}
          </ToggleGroup>,
        );
        screen.getByLabelText("1").focus();
        return () => screen.getAllByRole("radio");
      },
      [
        ["ArrowRight", 1],
        ["ArrowRight", 2],
        ["ArrowRight", 0],
        ["ArrowLeft", 2],
        ["Home", 0],
        ["End", 2],
      ],
    ],
  ] as const)("arrow keys in %s move the focus with the key", (_, show, moves) => {
    const items = show();
    for (const [key, to] of moves) {
      fireEvent.keyDown(document.activeElement!, { key });
      expect([key, items().indexOf(document.activeElement as HTMLElement)]).toEqual([key, to]);
    }
  });

  // As with the arrows, the primitive moved to the option a letter names a
  // task later, so a letter or an Enter typed at once went from, or picked,
  // the option being left.
  test("letters typed in a select's list move the focus with the key; a run of them is one search", () => {
    Element.prototype.scrollIntoView ??= () => {};
    vi.useFakeTimers();
    try {
      const names = ["C", "C#", "C++", "R", "Ruby", "Rust", "Shell Script", "SQL"];
      render(
        <Select>
          <SelectTrigger aria-label="trigger">
            <SelectValue placeholder="Pick" />
          </SelectTrigger>
          <SelectContent>
            {names.map((n) => (
              <SelectItem key={n} value={n}>
                {n}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>,
      );
      fireEvent.keyDown(screen.getByLabelText("trigger"), { key: "Enter" });
      act(() => vi.runAllTimers());
      // jsdom places nothing, so the list does not focus its first option.
      screen.getAllByRole("option")[0].focus();
      const focused = () => document.activeElement?.textContent;
      for (const [key, to] of [
        ["R", "R"],
        ["u", "Ruby"],
        ["s", "Rust"],
        // A second's pause ends the search; one letter goes on to the next
        // option it starts, and so does the same letter again.
        [1000, "Rust"],
        ["r", "R"],
        ["r", "Ruby"],
        // Another key ends it too; a space inside a run is no pick.
        ["ArrowDown", "Rust"],
        ["s", "Shell Script"],
        ["h", "Shell Script"],
        [" ", "Shell Script"],
        ["s", "Shell Script"],
      ] as const) {
        if (typeof key === "number") act(() => vi.advanceTimersByTime(key));
        else fireEvent.keyDown(document.activeElement!, { key });
        expect([key, focused()]).toEqual([key, to]);
      }
      expect(screen.getByRole("listbox")).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });

  // The run's pause is the user's: a key typed 150 ms after the one before
  // goes on with the search however late the page comes to it.
  test("a letter the page comes to a second late, typed 150 ms after the one before, goes on with the search", () => {
    Element.prototype.scrollIntoView ??= () => {};
    vi.useFakeTimers();
    try {
      render(
        <Select>
          <SelectTrigger aria-label="trigger">
            <SelectValue placeholder="Pick" />
          </SelectTrigger>
          <SelectContent>
            {["C", "R", "Ruby", "Rust"].map((n) => (
              <SelectItem key={n} value={n}>
                {n}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>,
      );
      fireEvent.keyDown(screen.getByLabelText("trigger"), { key: "Enter" });
      act(() => vi.runAllTimers());
      screen.getAllByRole("option")[0].focus();
      const typedAt = (key: string, timeStamp: number) => {
        const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
        Object.defineProperty(event, "timeStamp", { value: timeStamp });
        fireEvent(document.activeElement!, event);
        return document.activeElement?.textContent;
      };
      const t = Date.now();
      expect(typedAt("R", t)).toBe("R");
      act(() => vi.advanceTimersByTime(1500));
      expect(typedAt("u", t + 150)).toBe("Ruby");
    } finally {
      vi.useRealTimers();
    }
  });

  test("useSidebar outside its provider throws its text", () => {
    expect(() => renderHook(() => useSidebar())).toThrow("useSidebar must be used within a SidebarProvider.");
  });
});
