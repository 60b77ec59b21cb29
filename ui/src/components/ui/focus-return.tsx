import * as React from "react";
import { canTakeFocus, focusInto, lost, useClosingFocus } from "./closing-focus";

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

// Inside the window and not under something else (a sticky header).
function inSight(e: Element): boolean {
  const r = e.getBoundingClientRect();
  if (r.top < 0 || r.left < 0 || r.bottom > window.innerHeight || r.right > window.innerWidth) return false;
  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return hit !== null && e.contains(hit);
}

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
  // A page holding the focus for want of a control has not moved it.
  const moved = () => {
    if (document.activeElement !== keepFor && !lost()) stop();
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

// `remember` goes inside the content, `closing` is the content's ref and
// `giveBack` its close handler. The focus goes back as the content closes
// (see ./closing-focus); once it has gone, only a focus left nowhere is given
// back again.
// With `landFirst` true as it closes, the focus goes to the landing, not
// back (a choice in the content took the user to another page).
// With `links`, the content opens on its first stop even when that is a link.
export function useFocusReturn(
  onCloseAutoFocus?: (event: Event) => void,
  landing?: Landing,
  landFirst?: () => boolean,
  links = false,
) {
  const opener = React.useRef<Element | null>(null);
  const remember = <RememberFocus into={opener} />;
  // Opened from the page itself: nothing to give the focus back to.
  const place = () => {
    if (landFirst?.()) {
      land(landing);
      return;
    }
    const held = opener.current;
    if (held === null || held === document.body) return;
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
  const closing = useClosingFocus(place, (content) => {
    opener.current = document.activeElement;
    focusInto(content, links);
  });
  // What opened it stays known until it opens again: the late return of one
  // closing may come once it has opened anew (Ctrl+K, Escape, Ctrl+K).
  const giveBack = (event: Event) => {
    onCloseAutoFocus?.(event);
    const held = opener.current;
    // Placed by the caller, or opened from the page itself: the focus stays
    // where it is.
    if (event.defaultPrevented || ((held === null || held === document.body) && !landFirst?.())) return;
    event.preventDefault();
    if (lost()) place();
  };
  return { remember, closing, giveBack };
}
