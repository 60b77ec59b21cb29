import { memo, useEffect, useMemo, useState } from "react";
import { useSettingsStore } from "@/store/settings";
import { loadEditorLibraryWhenIdle } from "./editorLibrary";

// The highlighter is a chunk of its own, fetched with the first preview.
type Colorizer = typeof import("./colorizer");
let colorizerPending: Promise<Colorizer> | null = null;
let colorizerReady: Colorizer | null = null;
function loadColorizer(): Promise<Colorizer> {
  colorizerPending ??= import("./colorizer").then((c) => (colorizerReady = c));
  return colorizerPending;
}

// A run of one line's text with the editor's token classes; `bracket` is a
// bracket's nesting depth (-1 for a closing one without its opening).
export type PreviewRun = { text: string; className: string; bracket?: number };
export type PreviewLine = PreviewRun[];

const TAB = 4;
// The editor draws no more of a line than this.
const LINE_CUT = 10000;

// The editor's own line split.
export function splitLines(text: string): string[] {
  return text.split(/\r\n|\r|\n/);
}

function indentOf(line: string): number | null {
  let col = 0;
  for (const c of line) {
    if (c === " ") col += 1;
    else if (c === "\t") col += TAB - (col % TAB);
    else return col;
  }
  return null; // blank
}

// How many indent guides each line shows: one per indent step before its
// text, a blank line taking the smaller of its neighbours', as the editor
// draws them.
export function indentGuides(lines: string[]): { unit: number; levels: number[] } {
  const indents = lines.map(indentOf);
  const steps = indents.filter((i): i is number => i !== null && i > 0);
  const unit = steps.length > 0 ? Math.min(8, ...steps) : 0;
  if (unit === 0) return { unit, levels: lines.map(() => 0) };
  const own = indents.map((i) => (i === null ? null : Math.floor(i / unit)));
  const levels = own.map((level, at) => {
    if (level !== null) return level;
    let before = 0;
    for (let i = at - 1; i >= 0; i--)
      if (own[i] !== null) {
        before = own[i]!;
        break;
      }
    let after = 0;
    for (let i = at + 1; i < own.length; i++)
      if (own[i] !== null) {
        after = own[i]!;
        break;
      }
    return Math.min(before, after);
  });
  return { unit, levels };
}

// Colourings already made, so a card that scrolls back into view shows its
// colours at once.
const made = new Map<string, PreviewLine[]>();
const KEPT = 2000;

function remember(key: string, lines: PreviewLine[]) {
  if (made.size >= KEPT) made.delete(made.keys().next().value!);
  made.set(key, lines);
}

function colouredNow(key: string, lines: string[], languageId: string, theme: string): PreviewLine[] | null {
  const known = made.get(key);
  if (known) return known;
  const now = colorizerReady?.colorizeNow(lines, languageId, theme) ?? null;
  if (now) remember(key, now);
  return now;
}

function runClass(run: PreviewRun): string {
  if (run.bracket === undefined) return run.className;
  return `${run.className} ${run.bracket < 0 ? "bracket-unexpected" : `bracket-${run.bracket % 3}`}`;
}

// A read-only view of code with the editor's look and colouring, built as
// text nodes: no editor instance behind it.
export const CodePreview = memo(function CodePreview({
  text,
  languageId,
  height,
}: {
  text: string;
  languageId: string;
  height: string;
}) {
  const resolvedTheme = useSettingsStore((s) => s.resolvedTheme);
  const theme = resolvedTheme === "light" ? "vs" : "vs-dark";
  const lines = useMemo(() => splitLines(text).map((l) => (l.length > LINE_CUT ? l.slice(0, LINE_CUT) : l)), [text]);
  const guides = useMemo(() => indentGuides(lines), [lines]);
  const key = `${theme}\u0000${languageId}\u0000${text}`;
  const [late, setLate] = useState<{ key: string; lines: PreviewLine[] } | null>(null);
  const coloured = late?.key === key ? late.lines : colouredNow(key, lines, languageId, theme);
  // The highlighter's fetch starts with the first preview drawn, so that it
  // loads while the page lays out and paints the cards.
  if (!coloured) void loadColorizer().catch(() => {});

  useEffect(() => {
    if (coloured) {
      loadEditorLibraryWhenIdle();
      return;
    }
    let live = true;
    loadColorizer()
      .then((colorizer) => colorizer.colorize(lines, languageId, theme))
      .then((result) => {
        remember(key, result);
        if (live) setLate({ key, lines: result });
      })
      .catch(() => {});
    return () => {
      live = false;
    };
    // The key holds everything the colouring depends on.
  }, [key, coloured === null]);

  return (
    <div
      data-code-preview={coloured ? "coloured" : "plain"}
      className={`code-preview ${theme}`}
      style={{ height }}
    >
      <div className="code-preview-margin" aria-hidden="true">
        {lines.map((_, i) => (
          <div key={i} className={i === 0 ? "code-preview-number code-preview-number-active" : "code-preview-number"}>
            {i + 1}
          </div>
        ))}
      </div>
      {/* A box that scrolls is a tab stop of its own in the browser; the
          preview's is not one: the snippet's page shows the whole code. */}
      <div className="code-preview-scroll" tabIndex={-1}>
        <div className="code-preview-lines">
          {lines.map((line, i) => (
            <div key={i} className="code-preview-line">
              {Array.from({ length: guides.levels[i] }, (_, g) => (
                <span
                  key={`g${g}`}
                  className="code-preview-guide"
                  style={{ left: `${g * guides.unit}ch`, width: `${guides.unit}ch` }}
                />
              ))}
              {coloured
                ? coloured[i]?.map((run, r) => (
                    <span key={r} className={runClass(run)}>
                      {run.text}
                    </span>
                  ))
                : line}
            </div>
          ))}
        </div>
      </div>
      <div className="code-preview-ruler" aria-hidden="true" />
    </div>
  );
});
