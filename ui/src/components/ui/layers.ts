import { flushSync } from "react-dom";

// The primitives' open layers (a dialog, the confirmation it opens, a list)
// learn which of them is on top, and so which one Escape closes, from an
// event that each answers with an update React runs a task later. Until then
// the layer below kept the Escape: an Escape pressed at once after the Enter
// that opened a confirmation closed the dialog under it, and left the
// confirmation open. The event is passed on before the next key instead, and
// its updates run at once.
const UPDATE = "dismissableLayer.update";
let passing = false;
let queued = false;
let watching = false;

export function keepLayersInStep() {
  if (watching) return;
  watching = true;
  // On the window, before the layers' own listeners on the document.
  window.addEventListener(
    UPDATE,
    (event) => {
      if (passing) return;
      event.stopImmediatePropagation();
      if (queued) return;
      queued = true;
      // Sent from a layer's effect, where React does not render at once.
      queueMicrotask(() => {
        queued = false;
        passing = true;
        try {
          flushSync(() => document.dispatchEvent(new CustomEvent(UPDATE)));
        } finally {
          passing = false;
        }
      });
    },
    true,
  );
}
