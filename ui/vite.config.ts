import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

const EDITOR = fileURLToPath(new URL("./node_modules/monaco-editor/esm/vs/", import.meta.url));
const LANGUAGES = join(EDITOR, "basic-languages");
const TABLE = "\0preview-languages";
const CORE = "\0preview-grammar-core";
const REGISTRY = "\0preview-registry";
const COLOURS = "\0preview-colour-ids";

// The editor's language list: ids, names and mime types, and where each
// grammar is, read from the language package's registrations.
function languageTable(): string {
  const rows: string[] = [];
  for (const folder of readdirSync(LANGUAGES).sort()) {
    const file = join(LANGUAGES, folder, `${folder}.contribution.js`);
    if (!existsSync(file)) continue;
    const found: { id: string; aliases?: string[]; mimetypes?: string[]; loader: () => unknown }[] = [];
    new Function("registerLanguage", readFileSync(file, "utf8").replace(/^import .*$/gm, ""))((d: never) => found.push(d));
    for (const d of found) {
      const module = /import\("\.\/([\w.-]+)"\)/.exec(String(d.loader));
      if (!module) throw new Error(`no grammar module for ${d.id} in ${file}`);
      const path = JSON.stringify(`${join(LANGUAGES, folder, module[1])}?grammar`);
      rows.push(
        `{ id: ${JSON.stringify(d.id)}, aliases: ${JSON.stringify(d.aliases ?? [])}, ` +
          `mimetypes: ${JSON.stringify(d.mimetypes ?? [])}, load: () => import(${path}) }`,
      );
    }
  }
  return `export const languages = [\n${rows.join(",\n")}\n];\n`;
}

// The previews' highlighter is the editor's own tokenizer and grammars
// without the editor: the grammars are taken a second time ("?grammar")
// with the one editor value they read (the indent actions of their
// configuration) given by a stand-in, the tokenizer ("?preview") with a
// tokenizer registry of its own, so that the previews' grammars never meet
// the editor's, and the themes' rules ("?preview") without the editor's
// colour registry.
function previewHighlighter(): Plugin {
  return {
    name: "preview-highlighter",
    enforce: "pre",
    async resolveId(source, importer) {
      if (source === "virtual:preview-languages") return TABLE;
      if (source === "virtual:preview-registry") return REGISTRY;
      const query = /\?(grammar|preview)$/.exec(source);
      if (query) {
        const plain = source.slice(0, query.index);
        if (plain.startsWith("/")) return source;
        const found = await this.resolve(plain, importer, { skipSelf: true });
        return found ? found.id + query[0] : null;
      }
      if (!importer) return null;
      if (importer.endsWith("?grammar")) {
        if (source.endsWith("/editor/editor.api.js")) return CORE;
        if (source.startsWith(".")) return `${resolve(dirname(importer.slice(0, -"?grammar".length)), source)}?grammar`;
      }
      if (importer.endsWith("monarchLexer.js?preview") && source.endsWith("/common/languages.js")) return REGISTRY;
      // The themes' rules name the colours they set by id; the ids are all
      // the previews need of the colour registries.
      if (importer.endsWith("themes.js?preview") && /ColorRegistry\.js$|colorRegistry\.js$/.test(source)) return COLOURS;
      return null;
    },
    load(id) {
      if (id === TABLE) return languageTable();
      if (id === COLOURS)
        return (
          'export const editorBackground = "editor.background", editorForeground = "editor.foreground", ' +
          'editorInactiveSelection = "editor.inactiveSelectionBackground", ' +
          'editorSelectionHighlight = "editor.selectionHighlightBackground", ' +
          'editorIndentGuide1 = "editorIndentGuide.background1", ' +
          'editorActiveIndentGuide1 = "editorIndentGuide.activeBackground1";\n'
        );
      if (id === CORE) return "export const languages = { IndentAction: { None: 0, Indent: 1, IndentOutdent: 2, Outdent: 3 } };\n";
      if (id === REGISTRY) {
        const languages = JSON.stringify(join(EDITOR, "editor/common/languages.js"));
        const registry = JSON.stringify(join(EDITOR, "editor/common/tokenizationRegistry.js"));
        return (
          `export { Token, TokenizationResult, EncodedTokenizationResult } from ${languages};\n` +
          `import { TokenizationRegistry as Registry } from ${registry};\n` +
          `export const TokenizationRegistry = new Registry();\n`
        );
      }
      const query = /\?(grammar|preview)$/.exec(id);
      if (query) return readFileSync(id.slice(0, query.index), "utf8");
      return null;
    },
  };
}

// The editor library's modules in layers, each lower one imported by none
// above it: a chunk each, which the idle load runs one slice at a time
// rather than in one long task (loaded on demand, the library runs them
// all at once). The modules the previews' highlighter shares with the
// library stay in a chunk of their own, so that the previews never load a
// layer.
// Each layer with a module of it that the idle load imports to run it.
const EDITOR_LAYERS: [string, RegExp, string][] = [
  ["editor-base", /\/esm\/vs\/(base\/|[\w.-]+\.js$)/, "base/browser/dom.js"],
  ["editor-platform", /\/esm\/vs\/platform\//, "platform/instantiation/common/instantiationService.js"],
  ["editor-common", /\/esm\/vs\/editor\/common\//, "editor/common/model/textModel.js"],
  ["editor-browser", /\/esm\/vs\/editor\/browser\//, "editor/browser/widget/codeEditorWidget.js"],
  // The contributions' modules that other contributions build on, and what
  // those import (found from the graph, see editorChunk), then the rest.
  ["editor-contrib-base", /^$/, "editor/contrib/peekView/browser/peekView.js"],
  ["editor-contrib", /\/esm\/vs\/editor\/contrib\//, "editor/contrib/multicursor/browser/multicursor.js"],
];
const LAYERS = "\0editor-layers";

function editorLayers(): Plugin {
  return {
    name: "editor-layers",
    resolveId: (source) => (source === "virtual:editor-layers" ? LAYERS : null),
    load(id) {
      if (id !== LAYERS) return null;
      const rows = EDITOR_LAYERS.map(([, , module]) => `() => import(${JSON.stringify(join(EDITOR, module))})`);
      return `export const layers = [\n${rows.join(",\n")}\n];\n`;
    },
    // Each layer's module is where the idle load expects it, or a slice
    // would run another layer, or two.
    generateBundle(_options, bundle) {
      for (const [name, , module] of EDITOR_LAYERS) {
        const chunk = Object.values(bundle).find((c) => c.type === "chunk" && c.name === name);
        if (chunk?.type !== "chunk" || !chunk.moduleIds.includes(join(EDITOR, module)))
          throw new Error(`the editor layer ${name} does not hold ${module}`);
      }
    },
  };
}

type ModuleInfo = { importedIds: readonly string[] } | null;
let previewShared: Set<string> | null = null;
let contribBase: Set<string> | null = null;

const CONTRIB = /\/esm\/vs\/editor\/contrib\/([^/]+)\//;
// The closure of `from` through imports that `follow` accepts.
function closure(from: Iterable<string>, getModuleInfo: (id: string) => ModuleInfo, follow: (id: string) => boolean) {
  const found = new Set<string>();
  const stack = [...from];
  while (stack.length > 0) {
    const next = stack.pop()!;
    if (found.has(next) || !follow(next)) continue;
    found.add(next);
    stack.push(...(getModuleInfo(next)?.importedIds ?? []));
  }
  return found;
}
function editorChunk(
  id: string,
  getModuleInfo: (id: string) => ModuleInfo,
  getModuleIds: () => IterableIterator<string>,
): string | undefined {
  if (!id.includes("/node_modules/monaco-editor/esm/vs/") || id.includes("?")) return undefined;
  if (!previewShared) {
    const colorizer = fileURLToPath(new URL("./src/components/snippets/colorizer.ts", import.meta.url));
    previewShared = closure(getModuleInfo(colorizer)?.importedIds ?? [], getModuleInfo, () => true);
  }
  if (previewShared.has(id)) return "preview-core";
  if (!contribBase) {
    // The modules of a contribution that another contribution imports.
    const shared: string[] = [];
    for (const m of getModuleIds()) {
      const folder = CONTRIB.exec(m)?.[1];
      if (!folder) continue;
      for (const dep of getModuleInfo(m)?.importedIds ?? []) {
        const other = CONTRIB.exec(dep)?.[1];
        if (other && other !== folder) shared.push(dep);
      }
    }
    contribBase = closure(shared, getModuleInfo, (m) => CONTRIB.test(m) && !previewShared!.has(m));
  }
  if (contribBase.has(id)) return "editor-contrib-base";
  return EDITOR_LAYERS.find(([, path]) => path.test(id))?.[0];
}

// The editor library's chunks, named in the page as low-priority module
// preloads inside a template, which fetches nothing: the page moves them
// into its head once its first cards are drawn, so that the browser fetches
// and compiles them then, off the page's thread, rather than beside the page
// script and the first answers; the idle slices then only run them.
function preloadEditor(): Plugin {
  return {
    name: "preload-editor",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, ctx) {
        const chunks = Object.values(ctx.bundle ?? {}).filter((c) => c.type === "chunk");
        const library = chunks.find((c) => c.moduleIds.some((id) => id.endsWith("/components/snippets/monaco.ts")));
        if (!library) throw new Error("no chunk holds the editor library");
        const files: string[] = [];
        const add = (file: string) => {
          const chunk = chunks.find((c) => c.fileName === file);
          if (files.includes(file) || chunk?.isEntry) return;
          for (const dep of chunk?.imports ?? []) add(dep);
          files.push(file);
        };
        add(library.fileName);
        return [
          {
            tag: "template",
            attrs: { id: "editor-chunks" },
            children: files.map((file) => ({
              tag: "link",
              attrs: { rel: "modulepreload", href: `/${file}`, fetchpriority: "low", crossorigin: true },
            })),
            injectTo: "body",
          },
        ];
      },
    },
  };
}

// The back end's command catalogue as its driver prints it, for the page's
// check of its own command table; ctest names the driver. A test run without
// it fails to load the check.
const CATALOGUE = "\0back-end-catalogue";
function backEndCatalogue(): Plugin {
  return {
    name: "back-end-catalogue",
    apply: "serve",
    resolveId: (source) => (source === "virtual:back-end-catalogue" ? CATALOGUE : null),
    load(id) {
      if (id !== CATALOGUE) return null;
      const driver = process.env.PINEBOX_CATALOGUE_DRIVER;
      if (!driver) throw new Error("PINEBOX_CATALOGUE_DRIVER is not set: it names the built app_catalogue_driver");
      return `export default ${execFileSync(driver, { encoding: "utf8" })};\n`;
    },
  };
}

export default defineConfig({
  plugins: [react(), previewHighlighter(), editorLayers(), preloadEditor(), backEndCatalogue()],
  resolve: { alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) } },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The page is served from the program's own tables: no module preload
    // polyfill script.
    modulePreload: { polyfill: false },
    // The page script holds the page; the editor library is chunks of its
    // own, preloaded and run once the page is idle, and each of the editor's
    // languages another; the previews' highlighter and its grammars are
    // chunks too.
    // One stylesheet holds the page's and the editor's styles.
    cssCodeSplit: false,
    chunkSizeWarningLimit: 4096,
    rollupOptions: {
      output: {
        manualChunks: (id, { getModuleInfo, getModuleIds }) => editorChunk(id, getModuleInfo, getModuleIds),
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
    alias: [
      { find: /^\.\/monaco$/, replacement: fileURLToPath(new URL("./src/test-monaco.tsx", import.meta.url)) },
      { find: /^virtual:editor-layers$/, replacement: fileURLToPath(new URL("./src/test-monaco.tsx", import.meta.url)) },
      { find: /^\.\/colorizer$/, replacement: fileURLToPath(new URL("./src/test-monaco.tsx", import.meta.url)) },
    ],
  },
});
