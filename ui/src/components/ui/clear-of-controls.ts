import { STOPS } from "./closing-focus";

type Box = { left: number; top: number; right: number; bottom: number };
const GAP = 2;

// Where a label `width` × `height` to the right of `beside` (from `left`)
// stands over no control outside `own`: the top nearest the one centring it
// on `beside` that keeps it clear of every control it would reach across,
// inside the window, with its middle still beside `beside`; null when there
// is none. A collapsed sidebar's tooltip would otherwise lie on the page
// header's first buttons, and a click meant for them would land on it; moved
// further, it would stand beside another entry and name the wrong one.
export function clearTop(beside: Box, left: number, width: number, height: number, own: Element): number | null {
  const centred = (beside.top + beside.bottom - height) / 2;
  const right = left + width;
  const blocked: [number, number][] = [];
  for (const e of document.querySelectorAll<HTMLElement>(STOPS)) {
    if (e.tabIndex < 0 || own.contains(e)) continue;
    const r = e.getBoundingClientRect();
    if (r.width === 0 || r.height === 0 || r.right <= left || r.left >= right) continue;
    blocked.push([r.top - GAP, r.bottom + GAP]);
  }
  const free = (top: number) =>
    top >= 0 && top + height <= window.innerHeight && blocked.every(([a, b]) => top + height <= a || top >= b);
  const besideIt = (top: number) => top + height / 2 >= beside.top && top + height / 2 <= beside.bottom;
  const candidates = [centred, ...blocked.flatMap(([a, b]) => [a - height, b])].filter((t) => free(t) && besideIt(t));
  if (candidates.length === 0) return null;
  return candidates.reduce((best, top) => (Math.abs(top - centred) < Math.abs(best - centred) ? top : best));
}
