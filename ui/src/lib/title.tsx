import { Fragment, type ReactNode } from "react";

// The back end's highlight marks, exactly as it writes them.
export const MARK_OPEN = "<mark class='bg-orange-400'>";
export const MARK_CLOSE = "</mark>";

const ENTITIES: Record<string, string> = { "&lt;": "<", "&gt;": ">", "&quot;": '"', "&#39;": "'", "&amp;": "&" };

// One pass, so "&amp;lt;" decodes to "&lt;" and not further.
export function decodeEntities(text: string): string {
  return text.replace(/&(?:lt|gt|quot|#39|amp);/g, (e) => ENTITIES[e]);
}

export type TitleRun = { text: string; marked: boolean };

// A search result's title is escaped outside the marks; anything else is
// plain text as typed.
export function titleRuns(title: string, fromSearch: boolean): TitleRun[] {
  if (!fromSearch) return [{ text: title, marked: false }];
  const runs: TitleRun[] = [];
  let rest = title;
  while (rest.length > 0) {
    const open = rest.indexOf(MARK_OPEN);
    const close = open < 0 ? -1 : rest.indexOf(MARK_CLOSE, open + MARK_OPEN.length);
    if (open < 0 || close < 0) {
      runs.push({ text: decodeEntities(rest), marked: false });
      break;
    }
    if (open > 0) runs.push({ text: decodeEntities(rest.slice(0, open)), marked: false });
    runs.push({ text: decodeEntities(rest.slice(open + MARK_OPEN.length, close)), marked: true });
    rest = rest.slice(close + MARK_CLOSE.length);
  }
  return runs;
}

export function plainTitle(title: string, fromSearch: boolean): string {
  return titleRuns(title, fromSearch)
    .map((r) => r.text)
    .join("");
}

// Text nodes and <mark> elements only: no title ever reaches the page as HTML.
export function Title({ title, fromSearch }: { title: string; fromSearch: boolean }): ReactNode {
  return titleRuns(title, fromSearch).map((r, i) =>
    r.marked ? <mark key={i}>{r.text}</mark> : <Fragment key={i}>{r.text}</Fragment>,
  );
}

// Which snippet objects came from a search: an object replaced since (an
// update, a reload) no longer counts, so its title shows as typed.
const searchHits = new WeakSet<object>();
export function markSearchResults<T extends object>(list: T[]): T[] {
  for (const s of list) searchHits.add(s);
  return list;
}
export function isSearchResult(s: object): boolean {
  return searchHits.has(s);
}
