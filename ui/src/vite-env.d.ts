/// <reference types="vite/client" />
declare module "monaco-editor/esm/vs/editor/edcore.main";
declare module "monaco-editor/esm/vs/basic-languages/monaco.contribution";
