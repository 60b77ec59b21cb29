// Filing a snippet into a collection from the keyboard: the card's drag
// handle, Space or Enter, the arrow keys, Space or Enter again; Escape
// cancels. The arrows move the dragged card from collection row to
// collection row, so that the keys reach every collection in a few presses
// wherever the page is scrolled: moved by steps of a few pixels, as the
// stock keyboard sensor moves it, the card had to cross the page to reach
// the sidebar, and while the page could scroll the steps scrolled it
// instead, which brought the sidebar's rows, fixed in the window, no nearer.
import {
  type Announcements,
  type ClientRect,
  type CollisionDetection,
  type DroppableContainer,
  type ScreenReaderInstructions,
  type SensorInstance,
  type SensorProps,
  type UniqueIdentifier,
} from "@dnd-kit/core";
import type { KeyboardEvent as ReactKeyboardEvent, PointerEvent as ReactPointerEvent } from "react";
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

// The row the keys last brought the card to; none when the card was just
// picked up or sent back past the last row. Read by the detection below: a
// card picked up by the keys is over no collection until an arrow takes it
// to one, wherever it stands (on a phone the panel comes out over it).
let keyedRow: UniqueIdentifier | null = null;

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
    keyedRow = null;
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
      keyedRow = row.id;
    } else if (arrow === "ArrowRight") {
      // Away from the collections, past the last: back where it began.
      to = { x: at.x - this.translate.x, y: at.y - this.translate.y };
      keyedRow = null;
    } else return;
    this.translate = { x: this.translate.x + to.x - at.x, y: this.translate.y + to.y - at.y };
    this.props.onMove(this.translate);
  }
}

// A press on a card's handle is only a press until the pointer has moved a
// few pixels from it, or a finger has rested on it a moment: a click or a
// tap on the handle carries nothing, and the collections do not come out
// for it. Once carried, the card follows the pointer; Escape, a resize or
// the window hidden cancels.
const MOVE_PX = 5;
const HOLD_MS = 300;
// As the card is picked up the collections come out, on a phone and beside
// a collapsed rail, under the pointer itself: the row that appears there was
// never aimed at. The card is over no collection until the pointer has been
// carried this far from the press, so a pick-up let go where it began (a
// finger's rest and lift, a slip) puts the card back.
const AWAY_PX = 12;
let carriedAway = false;
const prevent = (e: Event) => e.preventDefault();
// The click that ends a drag is the drag's, not the control's under it: a
// collection row would open or close, a link would lead the web view away.
const keep = (e: Event) => {
  e.preventDefault();
  e.stopPropagation();
};

export class HandlePointerSensor implements SensorInstance {
  autoScrollEnabled = true;
  static activators = [
    {
      eventName: "onPointerDown" as const,
      handler: ({ nativeEvent: e }: ReactPointerEvent) => e.isPrimary && e.button === 0,
    },
  ];

  private from: Point;
  private carried = false;
  private hold: ReturnType<typeof setTimeout> | null = null;
  private doc: Document;

  constructor(private props: SensorProps<object>) {
    const press = props.event as PointerEvent;
    this.from = { x: press.clientX, y: press.clientY };
    this.doc = (press.target as Node | null)?.ownerDocument ?? document;
    for (const [target, type, listener, options] of this.listeners()) target.addEventListener(type, listener, options);
    if (press.pointerType === "touch") this.hold = setTimeout(this.carry, HOLD_MS);
  }

  // What the press listens to until it ends, added and taken off as one.
  // On the document: the handle may leave the page under a long drag.
  private listeners(): [EventTarget, string, EventListener, AddEventListenerOptions?][] {
    return [
      [this.doc, "pointermove", this.onMove as EventListener, { passive: false }],
      [this.doc, "pointerup", this.onUp],
      [this.doc, "pointercancel", this.onCancel],
      [this.doc, "keydown", this.onKey as EventListener],
      [this.doc, "visibilitychange", this.onCancel],
      [window, "resize", this.onCancel],
      [window, "dragstart", prevent],
      // A finger's long press would open the context menu.
      [window, "contextmenu", prevent],
    ];
  }

  private clearSelection = () => this.doc.getSelection()?.removeAllRanges();

  private carry = () => {
    if (this.carried) return;
    this.carried = true;
    carriedAway = false;
    this.stopHold();
    this.doc.addEventListener("click", keep, { capture: true });
    this.clearSelection();
    this.doc.addEventListener("selectionchange", this.clearSelection);
    this.props.onStart(this.from);
  };

  private stopHold() {
    if (this.hold !== null) clearTimeout(this.hold);
    this.hold = null;
  }

  private detach() {
    this.stopHold();
    for (const [target, type, listener] of this.listeners()) target.removeEventListener(type, listener);
    // The release's click comes after the release.
    setTimeout(() => {
      this.doc.removeEventListener("click", keep, { capture: true });
      this.doc.removeEventListener("selectionchange", this.clearSelection);
    }, 50);
  }

  private onMove = (event: PointerEvent) => {
    const at = { x: event.clientX, y: event.clientY };
    const moved = Math.hypot(at.x - this.from.x, at.y - this.from.y);
    if (!this.carried) {
      if (moved < MOVE_PX) return;
      this.carry();
    }
    if (moved >= AWAY_PX) carriedAway = true;
    if (event.cancelable) event.preventDefault();
    this.props.onMove(at);
  };

  private finish(end: () => void) {
    this.detach();
    if (!this.carried) this.props.onAbort(this.props.active);
    end();
  }

  private onUp = () => this.finish(this.props.onEnd);
  private onCancel = () => this.finish(this.props.onCancel);
  private onKey = (event: KeyboardEvent) => {
    if (event.code === "Escape") this.onCancel();
  };
}

// Across a gap between two rows of the tree (2 px between a collection
// and its first child, 8 px between siblings) the nearer row takes the drop.
const NEAR_PX = 8;
const distance = (p: Point, r: ClientRect) =>
  Math.hypot(Math.max(r.left - p.x, 0, p.x - r.right), Math.max(r.top - p.y, 0, p.y - r.bottom));

// The collection a drag is over. For a pointer or a finger: none until it
// has been carried away from the press (above); then the row under it; over
// a snippet's entry in the tree, the collection that holds the entry; in a
// gap of the tree, the nearest row or entry a few pixels away; over anything
// else (the tree's heading, the blank panel, the page) none, so that letting
// go there gives the drag up. The card follows the pointer by its handle, so
// where the card lies says less than where the pointer is: a title of
// several lines covers the rows above the pointer. For the keys: the row the
// arrows brought the card to. The rows' rectangles are read as they stand
// now: the sidebar's list may have scrolled, and the collections come out
// only once a card is carried.
export const collectionUnder: CollisionDetection = (args) => {
  const live = rows(args.droppableContainers);
  const on = (id: UniqueIdentifier | null | undefined) => {
    const row = id == null ? undefined : live.find((r) => r.id === id);
    if (!row) return [];
    return [{ id: row.id, data: { droppableContainer: args.droppableContainers.find((c) => c.id === row.id), value: 1 } }];
  };
  const at = args.pointerCoordinates;
  if (!at) return on(keyedRow);
  if (!carriedAway) return [];
  const holds = (r: ClientRect) => at.x >= r.left && at.x <= r.right && at.y >= r.top && at.y <= r.bottom;
  const row = live.find((r) => holds(r.rect));
  if (row) return on(row.id);
  // What stands under the pointer in the sidebar, the carried card aside.
  const under = document.elementsFromPoint(at.x, at.y).find((e) => e.closest('[data-sidebar="sidebar"]'));
  const entry = under?.closest<HTMLElement>("[data-entry-of]");
  if (entry) return on(entry.dataset.entryOf);
  const tree = under?.closest("[data-collection-tree]");
  if (!tree) return [];
  let best: UniqueIdentifier | undefined;
  let bestDistance = NEAR_PX;
  const consider = (id: UniqueIdentifier | undefined, rect: ClientRect) => {
    const d = distance(at, rect);
    if (id !== undefined && d <= bestDistance) {
      best = id;
      bestDistance = d;
    }
  };
  for (const r of live) consider(r.id, r.rect);
  for (const e of tree.querySelectorAll<HTMLElement>("[data-entry-of]")) consider(e.dataset.entryOf, e.getBoundingClientRect());
  return on(best);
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
