import { invoke } from "./invoke";

const schemes = new Set(["http:", "https:", "mailto:", "tel:"]);

// External links open in the system's default application instead of
// navigating the page away; every other click keeps its default.
export function onLinkClick(event: MouseEvent): void {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
  const target = event.target instanceof Element ? event.target.closest("a") : null;
  if (!target || !target.href) return;
  const newContext = target.target === "_blank" || event.ctrlKey || event.shiftKey;
  if (!newContext) return;
  let url: URL;
  try {
    url = new URL(target.href, window.location.href);
  } catch {
    return;
  }
  if (url.origin === window.location.origin || !schemes.has(url.protocol)) return;
  event.preventDefault();
  invoke("plugin:opener|open_url", { url: target.href }).catch((error) =>
    console.error("Error opening link:", error),
  );
}

export function installOpener(): void {
  document.addEventListener("click", onLinkClick);
}
