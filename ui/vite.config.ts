import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The page is served from the program's own tables: no module preload
    // polyfill script, no split chunks.
    modulePreload: { polyfill: false },
    rollupOptions: { output: { manualChunks: undefined } },
  },
});
