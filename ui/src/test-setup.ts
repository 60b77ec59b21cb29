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

import { afterAll, afterEach } from "vitest";
import { cleanup, configure } from "@testing-library/react";

afterEach(cleanup);
// The page saves its settings half a second after a change: a save that a
// file's last tests scheduled is sent, and answered by that file's mocks,
// before the file ends, not after its environment is gone.
afterAll(() => new Promise((resolve) => setTimeout(resolve, 600)));
// Waits for what a loaded machine renders late; a missing element still fails.
configure({ asyncUtilTimeout: 10000 });
