import { describe, expect, test } from "vitest";
import { render, renderHook } from "@testing-library/react";
import { useForm } from "react-hook-form";
import { Badge } from "@/components/ui/badge";
import { Button, buttonVariants } from "@/components/ui/button";
import { Form, FormField, FormItem, FormMessage } from "@/components/ui/form";
import { useSidebar } from "@/components/ui/sidebar";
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

  test("useSidebar outside its provider throws its text", () => {
    expect(() => renderHook(() => useSidebar())).toThrow("useSidebar must be used within a SidebarProvider.");
  });
});
