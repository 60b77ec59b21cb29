import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { useLocation } from "react-router";
import { useWindowVirtualizer, windowScroll, type VirtualItem } from "@tanstack/react-virtual";
import type { Snippet } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useSnippetStore } from "@/store/snippets";
import { SnippetCard } from "./SnippetCard";

const COLUMN_CLASSES: Record<number, string> = {
  1: "grid-cols-1",
  2: "grid-cols-2",
  3: "grid-cols-3",
  4: "grid-cols-4",
};

export function columnClass(columns: number): string {
  return COLUMN_CLASSES[columns] ?? "grid-cols-1";
}

export function columnCount(columns: number): number {
  return COLUMN_CLASSES[columns] ? columns : 1;
}

// The grid's gap-4 and p-4, in pixels.
const GAP = 16;
const PAD = 16;
// Rows drawn beyond the window on each side: enough that the next card is
// already there when Tab moves on from the last one in view.
const OVERSCAN = 2;
// The page's first cards are drawn without them, and they follow in the
// next frame: the first frame holds only what the window shows.
let firstCardsDrawn = false;

// A first guess at a card's height before it is measured: the card without
// tags, one row of tags, and a Markdown document above the preview.
export function estimateCard(s: Snippet): number {
  let h = 256;
  if ((s.tags ?? []).length > 0) h += 22;
  if (s.language?.lang_id === "markdown") h += 32 + 28 * Math.min(40, (s.content ?? "").split("\n").length);
  return h;
}

// Where a grid was left: its list (by record key), columns, offset and
// measured rows, so that coming back from a snippet shows the same place.
type Place = { list: Snippet[]; columns: number; offset: number; margin: number; rows: VirtualItem[] };
const places = new Map<string, Place>();

// The same cards in the same order; a list whose snippets were edited
// meanwhile is still the same list.
function sameKeys(a: Snippet[], b: Snippet[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i].id.id.String !== b[i].id.id.String) return false;
  return true;
}

// The cards of the list, in list order, in rows of `columns`; only the rows
// near the window are in the page, the rest stand as padding of their
// measured (or estimated) height.
export function SnippetGrid({ snippets }: { snippets: Snippet[] }) {
  const setting = useSnippetStore((s) => s.columns);
  const columns = columnCount(setting);
  const { pathname } = useLocation();
  const grid = useRef<HTMLDivElement>(null);
  const [restored] = useState(() => {
    const p = places.get(pathname);
    return p && p.columns === columns && sameKeys(p.list, snippets) ? p : null;
  });
  const [margin, setMargin] = useState(restored?.margin ?? 0);
  const [overscan, setOverscan] = useState(firstCardsDrawn ? OVERSCAN : 0);

  const rows = Math.ceil(snippets.length / columns);
  const getItemKey = useCallback((row: number) => `${columns}:${snippets[row * columns].id.id.String}`, [snippets, columns]);
  const estimateSize = useCallback(
    (row: number) => {
      let h = 0;
      for (let i = row * columns; i < Math.min(snippets.length, (row + 1) * columns); i++)
        h = Math.max(h, estimateCard(snippets[i]));
      return h;
    },
    [snippets, columns],
  );

  // The virtualizer's first scroll, as it mounts, is to the offset it has
  // just read from the window (or the restored one, which the grid scrolls
  // to itself below): a move to where the window is, which would only lay
  // the page out in the middle of drawing it.
  const mounted = useRef(false);
  const virtualizer = useWindowVirtualizer({
    count: rows,
    estimateSize,
    getItemKey,
    overscan,
    gap: GAP,
    paddingStart: PAD,
    paddingEnd: PAD,
    scrollMargin: margin,
    initialOffset: restored ? restored.offset : () => window.scrollY,
    initialMeasurementsCache: restored?.rows ?? [],
    // The window's size from the start, so that the first render already
    // draws the cards in view.
    initialRect: { width: window.innerWidth, height: window.innerHeight },
    scrollToFn: (offset, options, instance) => {
      if (!mounted.current) {
        mounted.current = true;
        return;
      }
      windowScroll(offset, options, instance);
    },
  });

  // The grid's place in the document: the header, a collection's heading or
  // the playground's form stand above it.
  useLayoutEffect(() => {
    const el = grid.current;
    if (!el) return;
    const top = Math.round(el.getBoundingClientRect().top + window.scrollY);
    if (top !== margin) setMargin(top);
  });

  // Back at a list left for a snippet: the same offset.
  useLayoutEffect(() => {
    if (restored) window.scrollTo(0, restored.offset);
  }, [restored]);

  // Each row is measured by its first card, which the grid stretches to the
  // row's height. Cards that left the page are let go of, or the measuring
  // would keep every card ever shown.
  const items = virtualizer.getVirtualItems();
  useLayoutEffect(() => {
    const el = grid.current;
    if (!el) return;
    let child = 0;
    for (const item of items) {
      const first = el.children[child] as HTMLElement | undefined;
      if (!first) break;
      first.dataset.index = String(item.index);
      virtualizer.measureElement(first);
      child += Math.min(columns, snippets.length - item.index * columns);
    }
    virtualizer.measureElement(null);
  });

  // Remember the place as the grid leaves the page: the window's offset is
  // read before the next page replaces the grid and shrinks the document.
  const place = useRef<(Omit<Place, "offset"> & { path: string }) | null>(null);
  useLayoutEffect(() => {
    place.current = { path: pathname, list: snippets, columns, margin, rows: virtualizer.measurementsCache };
  });
  useLayoutEffect(
    () => () => {
      if (!place.current) return;
      const { path, ...rest } = place.current;
      places.set(path, { ...rest, offset: window.scrollY });
    },
    [],
  );

  const drawn = items.length > 0;
  useEffect(() => {
    if (!drawn || overscan === OVERSCAN) return;
    firstCardsDrawn = true;
    const frame = requestAnimationFrame(() => setOverscan(OVERSCAN));
    return () => cancelAnimationFrame(frame);
  }, [drawn, overscan]);

  // A fling: the window moved a window height or more for this drawing and
  // for the one before, with no frame of rest between. No card would stay in
  // view for a frame, so none is drawn (the page keeps its height) until the
  // window has rested for two frames. Drawing them only kept the page's thread
  // and the browser's raster busy behind the window, and on a busy machine
  // Chromium's raster could then stop for good. A single jump draws at once.
  const offset = virtualizer.scrollOffset ?? 0;
  const drawnAt = useRef({ offset, big: false });
  const big = Math.abs(offset - drawnAt.current.offset) >= window.innerHeight;
  const flinging = big && drawnAt.current.big;
  const [, rest] = useState(0);
  useLayoutEffect(() => {
    drawnAt.current = { offset, big };
    if (!big) return;
    // Two frames without a new drawing: the window has come to rest, and
    // the grid is drawn again as after a small move.
    let frame = requestAnimationFrame(() => (frame = requestAnimationFrame(() => rest((n) => n + 1))));
    return () => cancelAnimationFrame(frame);
  });

  const total = virtualizer.getTotalSize();
  // The rows not drawn keep their room, so the page is as tall as the list.
  const before = items.length > 0 ? items[0].start - margin : PAD;
  const after = items.length > 0 ? total - (items[items.length - 1].end - margin) : Math.max(PAD, total - PAD);
  const shown: Snippet[] = [];
  if (!flinging)
    for (const item of items)
      for (let i = item.index * columns; i < Math.min(snippets.length, (item.index + 1) * columns); i++)
        shown.push(snippets[i]);

  return (
    <div
      ref={grid}
      className={cn("grid", columnClass(setting), "gap-4 p-4")}
      style={{ paddingTop: before, paddingBottom: flinging ? Math.max(PAD, total - before) : after }}
    >
      {shown.map((s) => (
        <SnippetCard key={s.id.id.String} snippet={s} />
      ))}
    </div>
  );
}
