import * as React from "react";

// Where the focus goes when a dialog or sheet closes. These have no trigger
// of their own (a shortcut, a button elsewhere opens them), so the
// primitive's return would drop the focus on the page's body, where Tab
// starts again at the top. The content gives the focus back to what held it
// when it opened, unless the caller's own close handler has placed it.
//
// A confirmed dialog may take that control away with it: a delete leaves its
// page, a revert ends the edit its button belonged to. The focus then goes to
// the dialog's landing, the place the user is left on. The landing may not be
// drawn yet when the dialog closes (the page a delete goes back to), and a
// control given the focus back may leave the page just after (the snippet
// page a delete then leaves): in both cases the focus goes to the landing as
// soon as it is drawn, while the focus has gone nowhere else meanwhile.

// Finds the landing, or nothing while it is not drawn.
export type Landing = () => Element | null | undefined;

// Elements mark themselves as a landing of a kind with data-landing; the
// first of them the user can see is the landing, else the first on the page.
export function landingNamed(name: string): Landing {
  return () => {
    const marked = [...document.querySelectorAll(`[data-landing="${name}"]`)].filter(canTakeFocus);
    return marked.find(inSight) ?? marked[0];
  };
}

function canTakeFocus(e: Element | null | undefined): e is HTMLElement {
  return (
    e instanceof HTMLElement &&
    e !== document.body &&
    e.isConnected &&
    !e.matches(":disabled") &&
    e.closest("[inert]") === null &&
    e.getClientRects().length > 0 &&
    getComputedStyle(e).visibility !== "hidden"
  );
}

// Inside the window and not under something else (a sticky header).
function inSight(e: Element): boolean {
  const r = e.getBoundingClientRect();
  if (r.top < 0 || r.left < 0 || r.bottom > window.innerHeight || r.right > window.innerWidth) return false;
  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return hit !== null && e.contains(hit);
}

// Nothing holds the focus: what held it has left the page, or a close left
// it on the body.
const lost = () => document.activeElement === null || document.activeElement === document.body;

// One wait at a time, for the last dialog closed: it watches the page's
// changes until `settled` says it is done, and ends when the user moves the
// focus or presses the pointer first, or after kWaitMs (a page with no
// landing would be watched until the user acts).
const kWaitMs = 30000;
let stopWaiting: (() => void) | null = null;
function waitFor(settled: () => boolean, keepFor?: HTMLElement) {
  stopWaiting?.();
  const timer = setTimeout(() => stop(), kWaitMs);
  const observer = new MutationObserver(() => {
    if (settled()) stop();
  });
  const moved = (event: Event) => {
    if (event.target !== keepFor) stop();
  };
  // The control given the focus back gives it up: to the body, by the user
  // (a click on the page), or because it left the page, which the next change
  // shows.
  const left = () =>
    queueMicrotask(() => {
      if (keepFor?.isConnected) stop();
      else if (settled()) stop();
    });
  const stop = () => {
    clearTimeout(timer);
    observer.disconnect();
    document.removeEventListener("focusin", moved, true);
    document.removeEventListener("pointerdown", stop, true);
    keepFor?.removeEventListener("focusout", left);
    if (stopWaiting === stop) stopWaiting = null;
  };
  stopWaiting = stop;
  observer.observe(document.documentElement, { childList: true, subtree: true });
  document.addEventListener("focusin", moved, true);
  document.addEventListener("pointerdown", stop, true);
  keepFor?.addEventListener("focusout", left);
}

// Gives the focus to the landing, now or once it is drawn.
function land(landing: Landing | undefined) {
  stopWaiting?.();
  if (!landing) return;
  const now = landing();
  if (canTakeFocus(now)) {
    now.focus();
    return;
  }
  waitFor(() => {
    if (!lost()) return true;
    const found = landing();
    if (!canTakeFocus(found)) return false;
    found.focus();
    return true;
  });
}

function RememberFocus({ into }: { into: React.RefObject<Element | null> }) {
  // Read as the content first renders: before it, or a field in it with
  // autoFocus, takes the focus.
  React.useState(() => {
    into.current = document.activeElement;
  });
  return null;
}

// `remember` goes inside the content; `giveBack` is its close handler.
export function useFocusReturn(onCloseAutoFocus?: (event: Event) => void, landing?: Landing) {
  const opener = React.useRef<Element | null>(null);
  const remember = <RememberFocus into={opener} />;
  const giveBack = (event: Event) => {
    onCloseAutoFocus?.(event);
    const held = opener.current;
    opener.current = null;
    // Placed by the caller, or opened from the page itself: the focus stays
    // where it is.
    if (event.defaultPrevented || held === null || held === document.body) return;
    event.preventDefault();
    if (!canTakeFocus(held)) {
      land(landing);
      return;
    }
    held.focus();
    if (landing)
      waitFor(() => {
        if (held.isConnected) return false;
        // Gone with the focus still on it: the landing takes it; gone once
        // the focus was elsewhere: nothing to do.
        if (lost()) land(landing);
        return true;
      }, held);
  };
  return { remember, giveBack };
}
