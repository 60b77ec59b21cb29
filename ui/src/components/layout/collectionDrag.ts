// Filing a snippet into a collection from the keyboard: the card's drag
// handle, Space or Enter, the arrow keys, Space or Enter again; Escape
// cancels. The arrows move the dragged card from collection row to
// collection row, so that the keys reach every collection in a few presses
// wherever the page is scrolled: moved by steps of a few pixels, as the
// stock keyboard sensor moves it, the card had to cross the page to reach
// the sidebar, and while the page could scroll the steps scrolled it
// instead, which brought the sidebar's rows, fixed in the window, no nearer.
import {
  rectIntersection,
  type Announcements,
  type ClientRect,
  type CollisionDetection,
  type DroppableContainer,
  type ScreenReaderInstructions,
  type SensorInstance,
  type SensorProps,
} from "@dnd-kit/core";
import type { KeyboardEvent as ReactKeyboardEvent } from "react";
import { plainTitle } from "@/lib/title";
import type { Snippet } from "@/lib/types";

const START = ["Space", "Enter"];
const END = ["Space", "Enter"];
const CANCEL = ["Escape"];
const ARROWS = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] } as const;
type Arrow = keyof typeof ARROWS;

type Point = { x: number; y: number };
const centre = (r: { left: number; top: number; width: number; height: number }): Point => ({
  x: r.left + r.width / 2,
  y: r.top + r.height / 2,
});

// The rows that take a drop, as they stand in the window now.
function rows(containers: DroppableContainer[]) {
  return containers.flatMap((c) => {
    const node = c.node.current;
    if (c.disabled || !node) return [];
    const rect = node.getBoundingClientRect();
    return rect.width > 0 && rect.height > 0 ? [{ id: c.id, node, rect }] : [];
  });
}

// The row nearest to `from` on the arrow's side: mostly along the arrow,
// little across it.
function nextRow(arrow: Arrow, from: Point, candidates: ReturnType<typeof rows>) {
  const [dx, dy] = ARROWS[arrow];
  let best: (typeof candidates)[number] | null = null;
  let bestCost = Infinity;
  for (const row of candidates) {
    const at = centre(row.rect);
    const along = (at.x - from.x) * dx + (at.y - from.y) * dy;
    if (along < 1) continue;
    const across = Math.abs((at.x - from.x) * dy) + Math.abs((at.y - from.y) * dx);
    const cost = along + 2 * across;
    if (cost < bestCost) {
      best = row;
      bestCost = cost;
    }
  }
  return best;
}

// Brings a row into its own scrolling list (the sidebar's), never the page:
// the page's scroll would move the dragged card's measure off the card.
function bringIntoList(row: HTMLElement) {
  for (let e = row.parentElement; e; e = e.parentElement) {
    const y = getComputedStyle(e).overflowY;
    if ((y === "auto" || y === "scroll" || y === "hidden") && e.scrollHeight > e.clientHeight) {
      const list = e.getBoundingClientRect();
      const r = row.getBoundingClientRect();
      if (r.top < list.top) e.scrollTop -= list.top - r.top;
      else if (r.bottom > list.bottom) e.scrollTop += r.bottom - list.bottom;
      return;
    }
  }
}

export class CollectionKeyboardSensor implements SensorInstance {
  // The page is never scrolled under a keyboard drag (see above).
  autoScrollEnabled = false;
  static activators = [
    {
      eventName: "onKeyDown" as const,
      handler: (
        event: ReactKeyboardEvent,
        _options: object,
        { active }: { active: { activatorNode: { current: HTMLElement | null } } },
      ) => {
        if (!START.includes(event.nativeEvent.code) || event.nativeEvent.repeat) return false;
        const activator = active.activatorNode.current;
        if (activator && event.target !== activator) return false;
        event.preventDefault();
        return true;
      },
    },
  ];

  private translate: Point = { x: 0, y: 0 };

  constructor(private props: SensorProps<object>) {
    // From now on, in the window's capture phase, before the page's own
    // keys; the key that started the drag is still on its way and is left.
    window.addEventListener("keydown", this.onKey, true);
    window.addEventListener("resize", this.onCancel);
    document.addEventListener("visibilitychange", this.onCancel);
    props.onStart({ x: 0, y: 0 });
  }

  private detach() {
    window.removeEventListener("keydown", this.onKey, true);
    window.removeEventListener("resize", this.onCancel);
    document.removeEventListener("visibilitychange", this.onCancel);
  }

  private onCancel = () => {
    this.detach();
    this.props.onCancel();
  };

  private onKey = (event: KeyboardEvent) => {
    if (event === this.props.event) return;
    const take = () => {
      event.preventDefault();
      event.stopPropagation();
    };
    if (END.includes(event.code)) {
      take();
      if (event.repeat) return;
      this.detach();
      this.props.onEnd();
    } else if (CANCEL.includes(event.code)) {
      take();
      this.onCancel();
    } else if (event.code in ARROWS) {
      take();
      this.move(event.code as Arrow);
    }
  };

  private move(arrow: Arrow) {
    const { collisionRect, droppableContainers } = this.props.context.current;
    if (!collisionRect) return;
    const at = centre(collisionRect);
    const row = nextRow(arrow, at, rows(droppableContainers.getEnabled()));
    let to: Point;
    if (row) {
      bringIntoList(row.node);
      to = centre(row.node.getBoundingClientRect());
    } else if (arrow === "ArrowRight") {
      // Away from the collections, past the last: back where it began.
      to = { x: at.x - this.translate.x, y: at.y - this.translate.y };
    } else return;
    this.translate = { x: this.translate.x + to.x - at.x, y: this.translate.y + to.y - at.y };
    this.props.onMove(this.translate);
  }
}

// The collection a drag is over: the row under the pointer or the finger,
// else under the middle of the dragged card (where the keyboard's arrows put
// it); failing both, for a pointer, the row the card overlaps most. The
// card follows the pointer by its handle, so a title of two or three lines
// covers the row above the pointer more than the row under it: the overlap
// alone would name the wrong one. The rows' rectangles are read as they
// stand now: the sidebar's list may have scrolled, and the collections come
// out only once a card is carried.
export const collectionUnder: CollisionDetection = (args) => {
  const live = rows(args.droppableContainers);
  const at = args.pointerCoordinates ?? centre(args.collisionRect);
  const holds = (r: ClientRect) => at.x >= r.left && at.x <= r.right && at.y >= r.top && at.y <= r.bottom;
  const row = live.find((r) => holds(r.rect));
  if (row) return [{ id: row.id, data: { droppableContainer: args.droppableContainers.find((c) => c.id === row.id), value: 1 } }];
  if (!args.pointerCoordinates) return [];
  return rectIntersection({ ...args, droppableRects: new Map(live.map((r) => [r.id, r.rect])) });
};

// What a screen reader is told of a drag, by the snippet's and the
// collection's titles.
type Named = { data: { current?: Record<string, unknown> } } | null;
const snippetTitle = (active: Named) => {
  const data = active?.data.current as { snippet?: Snippet; fromSearch?: boolean } | undefined;
  return data?.snippet ? `"${plainTitle(data.snippet.title, !!data.fromSearch)}"` : "";
};
const collectionTitle = (over: Named) => `"${String(over?.data.current?.title ?? "")}"`;

export const announcements: Announcements = {
  onDragStart: ({ active }) => `Picked up snippet ${snippetTitle(active)}.`,
  onDragOver: ({ active, over }) =>
    over
      ? `Snippet ${snippetTitle(active)} is over collection ${collectionTitle(over)}.`
      : `Snippet ${snippetTitle(active)} is over no collection.`,
  onDragEnd: ({ active, over }) =>
    over
      ? `Snippet ${snippetTitle(active)} was dropped on collection ${collectionTitle(over)}.`
      : `Snippet ${snippetTitle(active)} was dropped on no collection.`,
  onDragCancel: ({ active }) => `Moving snippet ${snippetTitle(active)} was cancelled.`,
};

export const screenReaderInstructions: ScreenReaderInstructions = {
  draggable:
    "To put a snippet into a collection, press Space or Enter on its drag handle: the collections then stand open beside the page, also where the sidebar is collapsed or hidden. The arrow keys move it from collection to collection; Space or Enter drops it on the one it is over, and Escape cancels.",
};
