import * as React from "react";
import { keepLayersInStep } from "./layers";

// An overlay's content (a select's list, a popover's panel, a dialog) stays
// in the page while it fades out, with the focus still inside it, and the
// primitive gives the focus back only once it has gone. Keys pressed
// meanwhile went into the fading content: a Tab was swallowed or went round
// inside it, and once the content left with the focus, the next Tab started
// again from the page's top. So the focus goes back as soon as the content
// closes, and the fading content takes neither the focus nor the pointer.
// Opened again before it has gone, it is taken back as it is and takes the
// focus as on opening.

export function canTakeFocus(e: Element | null | undefined): e is HTMLElement {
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

// Nothing in particular holds the focus: what held it has left the page, or
// a close left it on the body, or a page keeps it while it has no control
// to give it to (see `holdFocus`).
export const lost = () => {
  const at = document.activeElement;
  return at === null || at === document.body || (at instanceof HTMLElement && at.hasAttribute(HOLDER));
};

// `holder` keeps the focus for the page when what held it has gone, so that
// Tab goes on inside it instead of from the window's top; the focus counts as
// lost while it is there, and whatever places it later may take it.
const HOLDER = "data-focus-holder";
export function holdFocus(holder: HTMLElement) {
  holder.tabIndex = -1;
  holder.setAttribute(HOLDER, "");
  holder.focus({ preventScroll: true });
  holder.addEventListener(
    "blur",
    () => {
      holder.removeAttribute("tabindex");
      holder.removeAttribute(HOLDER);
    },
    { once: true },
  );
}

// The focus is somewhere the user put it: not nowhere, and not in `content`.
export function movedOn(content: EventTarget | null) {
  return !lost() && !(content instanceof Node && content.contains(document.activeElement));
}

// What Tab stops at, in the page's order. The primitives' focus guards, at
// the body's two ends while an overlay is open, only send the focus back
// into it.
export const STOPS = 'a[href], button, input:not([type="hidden"]), select, textarea, [tabindex], [contenteditable="true"]';
export function tabStops(root: ParentNode = document): HTMLElement[] {
  return [...root.querySelectorAll(STOPS)].filter(
    (e): e is HTMLElement => canTakeFocus(e) && e.tabIndex >= 0 && !e.hasAttribute("data-radix-focus-guard"),
  );
}

// Where the focus goes as content opens: a field that asks for it, else the
// first stop that is not a link, else the content itself, as the primitives
// place it on opening. Content that leads on by its links (the sidebar's
// sheet) opens on its first stop, link or not, however soon after it closed.
export function focusInto(content: HTMLElement, links = false) {
  const wanted = content.querySelector("[autofocus]");
  (canTakeFocus(wanted) ? wanted : (tabStops(content).find((e) => links || e.tagName !== "A") ?? content)).focus();
}

// The keys held down. An Enter or a Space that closed the content (a pick, a
// confirmation) is still down as the focus goes back: a button given the
// focus would take the rest of that press (the Enter's keypress, the Space's
// release) as a press of its own and open the content again. The rest of the
// press is kept from the page.
const down = new Set<string>();
const ACTIVATING = ["Enter", " "];
function watchKeys() {
  if (watchingKeys) return;
  watchingKeys = true;
  window.addEventListener("keydown", (e) => down.add(e.key), true);
  window.addEventListener("keyup", (e) => down.delete(e.key), true);
  window.addEventListener("blur", () => down.clear());
}
let watchingKeys = false;
function swallowPressesHeld() {
  for (const key of ACTIVATING.filter((k) => down.has(k))) {
    const keep = (e: KeyboardEvent) => {
      if (e.key !== key) return;
      e.preventDefault();
      e.stopPropagation();
      if (e.type === "keyup") stop();
    };
    const stop = () => {
      window.removeEventListener("keypress", keep, true);
      window.removeEventListener("keyup", keep, true);
      window.removeEventListener("blur", stop);
    };
    window.addEventListener("keypress", keep, true);
    window.addEventListener("keyup", keep, true);
    window.addEventListener("blur", stop);
  }
}

// A ref for the content: `back` places the focus as it closes (called while
// the focus is in the content or nowhere), `into` as it opens again.
export function useClosingFocus(back: () => void, into: (content: HTMLElement) => void = focusInto) {
  const handlers = React.useRef({ back, into });
  handlers.current = { back, into };
  return React.useCallback((content: HTMLElement | null) => {
    if (!content) return;
    watchKeys();
    keepLayersInStep();
    let state = content.dataset.state;
    const observer = new MutationObserver(() => {
      const now = content.dataset.state;
      if (now === state || !content.isConnected) return;
      state = now;
      if (now === "closed") {
        if (content.contains(document.activeElement) || lost()) {
          swallowPressesHeld();
          handlers.current.back();
        }
        content.inert = true;
      } else if (now === "open") {
        content.inert = false;
        if (!content.contains(document.activeElement)) handlers.current.into(content);
      }
    });
    observer.observe(content, { attributes: true, attributeFilter: ["data-state"] });
    return () => observer.disconnect();
  }, []);
}

// One ref from several, the same while they are: a new one at each render
// would be let go and taken again each time, and the watch above with it.
export function useMergedRefs<T>(...refs: (React.Ref<T> | undefined)[]): React.RefCallback<T> {
  // eslint-disable-next-line react-hooks/exhaustive-deps
  return React.useCallback(mergeRefs(...refs), refs);
}

function mergeRefs<T>(...refs: (React.Ref<T> | undefined)[]): React.RefCallback<T> {
  return (value) => {
    const cleanups = refs.map((ref) => {
      if (typeof ref === "function") return ref(value);
      if (ref) ref.current = value;
      return undefined;
    });
    return () =>
      refs.forEach((ref, i) => {
        const cleanup = cleanups[i];
        if (typeof cleanup === "function") cleanup();
        else if (typeof ref === "function") ref(null);
        else if (ref) ref.current = null;
      });
  };
}

// A control that swaps itself for another as it acts (Edit for the form it
// opens, a tag's remove icon for nothing) takes the focus with it: once
// `shown` has changed, a focus left nowhere goes to `to`.
export function useFocusFollows(shown: unknown, to: () => HTMLElement | null | undefined) {
  const was = React.useRef(shown);
  React.useLayoutEffect(() => {
    if (Object.is(was.current, shown)) return;
    was.current = shown;
    if (lost()) to()?.focus();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shown]);
}
