import { useLayoutEffect, type RefObject } from "react";

// Toasts stand above the buttons at the window's lower right: the floating
// new-snippet button (4.25rem high with its margin) always, and a form's
// submit bar while one is shown, as high as it is at the window's width (at
// a phone's width the code editor's Tab hint beside the button takes three
// lines). So the toast of one create never covers the button of the next,
// nor the Update button of a form opened at once.
const ROOM = "--toast-room";
export const TOAST_OFFSET = { bottom: `max(5.25rem, var(${ROOM}, 0px))` };

// Keeps toasts above `bar`, a bar that sticks `stuckAt` above the window's
// foot, while it is shown: its height, where it sticks and as much again
// between the two.
export function useToastsAbove(bar: RefObject<HTMLElement | null>, stuckAt: string) {
  useLayoutEffect(() => {
    const el = bar.current;
    if (!el) return;
    const root = document.documentElement.style;
    const fit = () => root.setProperty(ROOM, `calc(${el.offsetHeight}px + 2 * ${stuckAt})`);
    fit();
    const watch = new ResizeObserver(fit);
    watch.observe(el);
    return () => {
      watch.disconnect();
      root.removeProperty(ROOM);
    };
  }, [bar, stuckAt]);
}
