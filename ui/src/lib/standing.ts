import { useLayoutEffect, type RefObject } from "react";

// What sticks or floats over the page (a page's header, a form's bar, an
// editor's hint, the toasts), each declared where it is drawn. Whatever must
// keep clear of them (the line being typed) reads this list, not every
// element of the page, whose size grows with the sidebar's tree.
type Stander = () => Iterable<Element>;
const standers = new Set<Stander>();

// Keeps `ref`'s element on the list while it is drawn; with `parts`, the
// elements inside it that match `parts` stand over the page instead (the
// toaster's toasts, which come and go).
export function useStandsOver(ref: RefObject<HTMLElement | null>, parts?: string) {
  useLayoutEffect(() => {
    const e = ref.current;
    if (!e) return;
    const stander: Stander = parts ? () => e.querySelectorAll(parts) : () => [e];
    standers.add(stander);
    return () => {
      standers.delete(stander);
    };
  }, [ref, parts]);
}

// Every element standing over the page now.
export function standingOver(): HTMLElement[] {
  const found: HTMLElement[] = [];
  for (const stander of standers)
    for (const e of stander()) if (e instanceof HTMLElement && e.isConnected) found.push(e);
  return found;
}
