// The editor's two themes as the page draws code in them, in the editor and
// in the cards' previews alike. The stock themes draw a few token kinds and
// bracket depths below the contrast that text needs on their background
// (4.5:1); those colours are moved in lightness alone, away from the
// background, just far enough. Every other colour is the stock one.

export const MIN_CONTRAST = 4.5;

type Rgb = [number, number, number];

// "#rgb", "#rrggbb" or "#rrggbbaa", with or without the "#".
function parseHex(text: string): { rgb: Rgb; alpha: number } {
  let hex = text.replace(/^#/, "");
  if (hex.length === 3) hex = [...hex].map((c) => c + c).join("");
  const n = (at: number) => parseInt(hex.slice(at, at + 2), 16);
  return { rgb: [n(0), n(2), n(4)], alpha: hex.length === 8 ? n(6) / 255 : 1 };
}

const toHex = (rgb: Rgb) => "#" + rgb.map((c) => c.toString(16).padStart(2, "0")).join("");

function luminance(rgb: Rgb): number {
  const [r, g, b] = rgb.map((c) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// WCAG's contrast ratio of two opaque colours.
export function contrast(a: Rgb, b: Rgb): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

function toHsl([r, g, b]: Rgb): [number, number, number] {
  const [rr, gg, bb] = [r / 255, g / 255, b / 255];
  const max = Math.max(rr, gg, bb);
  const min = Math.min(rr, gg, bb);
  const l = (max + min) / 2;
  if (max === min) return [0, 0, l];
  const d = max - min;
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  const h = max === rr ? (gg - bb) / d + (gg < bb ? 6 : 0) : max === gg ? (bb - rr) / d + 2 : (rr - gg) / d + 4;
  return [h / 6, s, l];
}

function fromHsl([h, s, l]: [number, number, number]): Rgb {
  if (s === 0) return [l, l, l].map((c) => Math.round(c * 255)) as Rgb;
  const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const p = 2 * l - q;
  const channel = (t: number) => {
    const u = t < 0 ? t + 1 : t > 1 ? t - 1 : t;
    if (u < 1 / 6) return p + (q - p) * 6 * u;
    if (u < 1 / 2) return q;
    if (u < 2 / 3) return p + (q - p) * (2 / 3 - u) * 6;
    return p;
  };
  return [channel(h + 1 / 3), channel(h), channel(h - 1 / 3)].map((c) => Math.round(c * 255)) as Rgb;
}

// The colour as drawn on the background (a translucent one blended over
// it), made readable there: the same hue and saturation, lighter on a dark
// background or darker on a light one, until the contrast is enough.
export function readable(colour: string, background: string): string {
  const bg = parseHex(background).rgb;
  const { rgb, alpha } = parseHex(colour);
  const drawn = rgb.map((c, i) => Math.round(c * alpha + bg[i] * (1 - alpha))) as Rgb;
  if (contrast(drawn, bg) >= MIN_CONTRAST) return alpha === 1 ? colour : toHex(drawn);
  const [h, s, l] = toHsl(drawn);
  const step = luminance(bg) > 0.18 ? -0.005 : 0.005;
  for (let next = l + step; next >= 0 && next <= 1; next += step) {
    const moved = fromHsl([h, s, next]);
    if (contrast(moved, bg) >= MIN_CONTRAST) return toHex(moved);
  }
  return step < 0 ? "#000000" : "#ffffff";
}

export type ThemeRule = { token: string; foreground?: string; background?: string; fontStyle?: string };
export type ThemeData = { base: string; rules: ThemeRule[]; colors: Record<string, string> };

// The bracket colours of the editor's bracket pair colouring, by depth, and
// the one of a closing bracket without its opening.
const BRACKETS: Record<string, { depths: string[]; unexpected: string }> = {
  vs: { depths: ["#0431FA", "#319331", "#7B3814"], unexpected: "#FF1212CC" },
  "vs-dark": { depths: ["#FFD700", "#DA70D6", "#179FFF"], unexpected: "#FF1212CC" },
};

export type ReadableTheme = {
  background: string;
  foreground: string;
  rules: ThemeRule[];
  brackets: string[];
  unexpectedBracket: string;
};

export function readableTheme(data: ThemeData): ReadableTheme {
  const background = data.colors["editor.background"];
  // Rules name their colours without "#".
  const rules = data.rules.map((rule) =>
    rule.foreground ? { ...rule, foreground: readable(rule.foreground, background).replace(/^#/, "") } : rule,
  );
  const brackets = BRACKETS[data.base] ?? BRACKETS.vs;
  return {
    background,
    foreground: readable(data.colors["editor.foreground"], background),
    rules,
    brackets: brackets.depths.map((c) => readable(c, background)),
    unexpectedBracket: readable(brackets.unexpected, background),
  };
}

// The same as the editor's theme colours for its bracket pair colouring.
export function bracketColours(theme: ReadableTheme): Record<string, string> {
  return {
    "editorBracketHighlight.foreground1": theme.brackets[0],
    "editorBracketHighlight.foreground2": theme.brackets[1],
    "editorBracketHighlight.foreground3": theme.brackets[2],
    "editorBracketHighlight.unexpectedBracket.foreground": theme.unexpectedBracket,
  };
}
