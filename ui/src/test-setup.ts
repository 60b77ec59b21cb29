// jsdom has no media queries; the page asks for two.
if (!window.matchMedia) {
  Object.defineProperty(window, "matchMedia", {
    writable: true,
    value: (query: string) => ({
      matches: false,
      media: query,
      onchange: null,
      addEventListener: () => {},
      removeEventListener: () => {},
      addListener: () => {},
      removeListener: () => {},
      dispatchEvent: () => false,
    }),
  });
}

// jsdom lays nothing out, so it has no ResizeObserver; the page's measures
// (the search field's room for its hint, radix's and cmdk's sizes) see none.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;
// Nor has a range any boxes (the snippet page measures its tags' text).
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;

import { afterEach } from "vitest";
import { cleanup, configure } from "@testing-library/react";

afterEach(cleanup);
// Waits for what a loaded machine renders late; a missing element still fails.
configure({ asyncUtilTimeout: 10000 });
