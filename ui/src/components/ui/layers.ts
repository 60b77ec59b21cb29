import { flushSync } from "react-dom";

// The primitives' open layers (a dialog, the confirmation it opens, a list)
// learn which of them is on top, and so which one Escape closes, from an
// event that each answers with an update React runs a task later. A key
// pressed before then met the layer below: an Escape pressed at once after
// the Enter that opened a confirmation closed the dialog under it, and left
// the confirmation open. So a key that comes while the layers have not caught
// up has them catch up first, before the layers' own listeners see it. Only
// such a key pays for it: a render running meanwhile (a list of results) is
// not cut short by one of the layers.
const UPDATE = "dismissableLayer.update";
let passing = false;
let behind = false;
let watching = false;

export function keepLayersInStep() {
  if (watching) return;
  watching = true;
  window.addEventListener(
    UPDATE,
    () => {
      if (!passing) behind = true;
    },
    true,
  );
  // On the window, before the layers' own listeners on the document.
  window.addEventListener(
    "keydown",
    () => {
      if (!behind) return;
      behind = false;
      passing = true;
      try {
        flushSync(() => document.dispatchEvent(new CustomEvent(UPDATE)));
      } finally {
        passing = false;
      }
    },
    true,
  );
}
