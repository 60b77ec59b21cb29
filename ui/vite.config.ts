import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  resolve: { alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) } },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The page is served from the program's own tables: no module preload
    // polyfill script.
    modulePreload: { polyfill: false },
    // The page script holds the page; the editor library is a chunk of its
    // own, fetched when first needed, and each of the editor's languages
    // another. One stylesheet holds the page's and the editor's styles.
    cssCodeSplit: false,
    chunkSizeWarningLimit: 4096,
    rollupOptions: {
      output: {
        assetFileNames: (asset) =>
          asset.names?.includes("style.css") ? "assets/index-[hash][extname]" : "assets/[name]-[hash][extname]",
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["./src/test-setup.ts"],
    // The suite runs beside the engine's tests on CI machines of two cores,
    // where a page test's clicks and renders can take seconds.
    testTimeout: 30000,
    alias: [{ find: /^\.\/monaco$/, replacement: fileURLToPath(new URL("./src/test-monaco.tsx", import.meta.url)) }],
  },
});
