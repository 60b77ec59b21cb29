import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import App from "./App";
import { invoke } from "./invoke";
import { installOpener } from "./opener";
import "./index.css";

installOpener();
// Reachable from the browser and window checks, which drive the page's own
// channel rather than a copy of it.
Object.assign(window, { __pinebox: { invoke } });

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
