import { describe, expect, test } from "vitest";
import { vs, vs_dark } from "monaco-editor/esm/vs/editor/standalone/common/themes.js";
import { contrast, MIN_CONTRAST, readable, readableTheme } from "./editorThemes";

const rgb = (hex: string): [number, number, number] => {
  const h = hex.replace(/^#/, "");
  return [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16)) as [number, number, number];
};

describe("the page's editor themes", () => {
  test.each([
    // [colour, background, kept as it is]
    ["#000000", "#fffffe", true],
    ["#0000ff", "#fffffe", true],
    ["#319331", "#fffffe", false],
    ["#ff0000", "#fffffe", false],
    ["#d4d4d4", "#1e1e1e", true],
    ["#808080", "#1e1e1e", false],
    ["#ff0000", "#1e1e1e", false],
  ])("%s on %s: readable, and unchanged when it already was", (colour, background, kept) => {
    const made = readable(colour, background);
    expect(contrast(rgb(made), rgb(background))).toBeGreaterThanOrEqual(MIN_CONTRAST);
    expect(made === colour).toBe(kept);
    if (!kept) {
      // Away from the background, not past what is needed.
      const darker = contrast(rgb(background), [255, 255, 255]) < contrast(rgb(background), [0, 0, 0]);
      const sum = (c: number[]) => c.reduce((a, b) => a + b, 0);
      expect(sum(rgb(made)) < sum(rgb(colour))).toBe(darker);
      expect(contrast(rgb(made), rgb(background))).toBeLessThan(MIN_CONTRAST + 0.5);
    }
  });

  test("a translucent colour is judged as drawn on the background", () => {
    const made = readable("#FF1212CC", "#1e1e1e");
    expect(made).toMatch(/^#[0-9a-f]{6}$/);
    expect(contrast(rgb(made), rgb("#1e1e1e"))).toBeGreaterThanOrEqual(MIN_CONTRAST);
  });

  test.each([
    ["light", vs],
    ["dark", vs_dark],
  ])("every token and bracket colour of the %s theme reads at 4.5:1 on its background", (_name, data) => {
    const theme = readableTheme(data);
    const colours = [
      theme.foreground,
      ...theme.rules.flatMap((r) => (r.foreground ? [`#${r.foreground}`] : [])),
      ...theme.brackets,
      theme.unexpectedBracket,
    ];
    expect(colours.length).toBeGreaterThan(40);
    for (const c of colours) expect(contrast(rgb(c), rgb(theme.background)), c).toBeGreaterThanOrEqual(MIN_CONTRAST);
    // The rules are the stock ones, in their order, colours aside.
    expect(theme.rules.map((r) => r.token)).toEqual(data.rules.map((r) => r.token));
  });
});
