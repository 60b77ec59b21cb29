import "./start";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import App from "./App";
import { invoke } from "./invoke";
import { loadPageEarly } from "./lib/loaders";
import { installOpener } from "./opener";
import { flushSettings, useSettingsStore, watchSystemTheme } from "./store/settings";
import { useSnippetStore } from "./store/snippets";
import { keepTreeTitles } from "./store/treeTitles";
import "./index.css";

installOpener();
keepTreeTitles();
// The settings read is the page's first command (sent by ./start).
void useSettingsStore.getState().loadSettings();
watchSystemTheme();
loadPageEarly();
// Reachable from the browser and window checks, which drive the page's own
// channel and stores rather than copies of them.
Object.assign(window, {
  __pinebox: { invoke, settings: useSettingsStore, snippets: useSnippetStore },
});

// The desktop window calls it before it closes, and waits for it.
Object.assign(window, { pineboxBeforeClose: flushSettings });

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
