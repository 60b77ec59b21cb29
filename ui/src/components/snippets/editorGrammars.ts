// Each language's grammar is a chunk of its own, fetched when an editor
// first shows the language. One that cannot be fetched (the program's server
// gone, say) would fail inside the editor with nothing said but two uncaught
// errors: instead the page says so once, and the code shows as plain text.
// Imported before the languages register, so that each registers with its
// loader wrapped.
import * as monaco from "monaco-editor/esm/vs/editor/edcore.main";
import { showError } from "@/lib/failure";

type Registration = { id: string; aliases?: string[]; loader?: () => Promise<unknown> };

// No tokenizer and no configuration: the editor's plain text.
const PLAIN = { conf: {}, language: null };

const register: (def: Registration) => void = monaco.languages.register;
monaco.languages.register = (def: Registration) => {
  const load = def.loader;
  if (load)
    def.loader = () =>
      load().catch((error: unknown) => {
        showError(`Failed to load the highlighting for ${def.aliases?.[0] ?? def.id}`, error);
        return PLAIN;
      });
  register.call(monaco.languages, def);
};
