import {
  createContext,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type FocusEvent,
  type KeyboardEvent,
  type PointerEvent,
} from "react";
import { Check, Copy, Pencil, RotateCcw, Save } from "lucide-react";
import { toast } from "sonner";
import { editorLibrary, loadEditorLibrary } from "./editorLibrary";
import { MarkdownPreview } from "./MarkdownPreview";
import { Button } from "@/components/ui/button";
import { useFocusFollows } from "@/components/ui/closing-focus";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "@/components/ui/dialog";
import { saveSnippet } from "@/lib/api";
import { showError } from "@/lib/failure";
import type { Snippet } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useSettingsStore } from "@/store/settings";
import { useSnippetStore } from "@/store/snippets";

export const DEFAULT_CODE = "// Powered by Ambervale;";

// The editor's own loading text, in the editor's place.
function Loading({ height }: { height?: string }) {
  return (
    <section style={{ display: "flex", position: "relative", textAlign: "initial", width: "100%", height }}>
      <div style={{ display: "flex", height: "100%", width: "100%", justifyContent: "center", alignItems: "center" }}>
        Loading...
      </div>
    </section>
  );
}

// The editor comes with its library, on first use; once that is loaded an
// editor is drawn at once (a suspended component would wait for React's
// reveal throttle). A library that fails to load leaves its editors at the
// loading text; the toolbar still works.
function useEditorLibrary() {
  const [library, setLibrary] = useState(editorLibrary);
  useEffect(() => {
    if (library) return;
    let live = true;
    loadEditorLibrary().then(
      (loaded) => live && setLibrary(loaded),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [library]);
  return library;
}

// Copies the whole code, with the toast and a short-lived check mark.
export function CopyButton({ text }: { text: string }) {
  const [copied, setCopied] = useState(false);
  const copyTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(copyTimer.current), []);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text);
      toast.success("Code copied to clipboard");
      setCopied(true);
      clearTimeout(copyTimer.current);
      copyTimer.current = setTimeout(() => setCopied(false), 2000);
    } catch (error) {
      console.error("Error copying code:", error);
    }
  };
  return (
    <Button variant="ghost" size="icon" aria-label="Copy code" onClick={() => void copy()}>
      {copied ? <Check className={ICON_CLASS} /> : <Copy className={ICON_CLASS} />}
    </Button>
  );
}

const ICON_CLASS = "h-4 w-4 text-slate-500";

export function previewText(text: string, rows?: number): string {
  if (rows === undefined) return text;
  const lines = text.split("\n");
  return lines.length > rows ? lines.slice(0, rows).join("\n") + "\n..." : text;
}

const inEditor = (target: EventTarget | null) => target instanceof Element && target.closest(".monaco-editor") !== null;

// A key that changes the code: Tab indents from then on.
const edits = (e: KeyboardEvent) =>
  e.ctrlKey || e.metaKey
    ? e.key === "v" || e.key === "x"
    : !e.altKey && (e.key.length === 1 || e.key === "Enter" || e.key === "Backspace" || e.key === "Delete");

// What Tab does in an editor that takes code. Reached from the keyboard,
// Tab and Shift+Tab go on to the next or previous control, so that the page
// can be crossed by Tab alone; once the code is clicked or typed in, Tab
// indents, and Escape gives Tab back to the page. A hint says which, while
// the editor has the focus. A read-only editor leaves Tab to the page anyway,
// and says nothing.
function useTabMode(writable: boolean) {
  const [focused, setFocused] = useState(false);
  const [indents, setIndents] = useState(false);
  const indenting = useRef(false);
  const pointed = useRef(false);
  const setMode = (on: boolean) => {
    indenting.current = on;
    setIndents(on);
  };
  // On the box around the editor: the handlers see the key before the
  // editor does, and a Tab it never sees moves the focus.
  const handlers = {
    onPointerDownCapture: (e: PointerEvent) => {
      if (!inEditor(e.target)) return;
      pointed.current = true;
      setMode(true);
    },
    onFocus: (e: FocusEvent<HTMLElement>) => {
      if (!inEditor(e.target) || inEditor(e.relatedTarget)) return;
      // Reached from the keyboard, the focus goes to the code. Once the
      // editor has made its list of suggestions, that list is the last stop
      // inside it, so Shift+Tab from the control after would land there and
      // the letters typed next would go nowhere.
      const code = e.currentTarget.querySelector<HTMLElement>(".monaco-editor textarea.inputarea");
      if (!pointed.current && code && e.target !== code) code.focus();
      setFocused(true);
      if (!pointed.current) setMode(false);
      pointed.current = false;
    },
    onBlur: (e: FocusEvent) => {
      if (!inEditor(e.target) || inEditor(e.relatedTarget)) return;
      setFocused(false);
      // A press in the editor while it had the focus brought no focus event
      // to read it: the next focus comes afresh.
      pointed.current = false;
    },
    onKeyDownCapture: (e: KeyboardEvent) => {
      if (!writable || !inEditor(e.target)) return;
      if (e.key === "Tab" && !e.ctrlKey && !e.altKey && !e.metaKey) {
        if (!indenting.current) e.stopPropagation();
      } else if (e.key === "Escape") {
        setMode(false);
      } else if (edits(e)) {
        if (!indenting.current) setMode(true);
      }
    },
  };
  const hint = !writable || !focused ? null : indents ? CODE_TAB_HINTS.indents : CODE_TAB_HINTS.moves;
  return { handlers, hint };
}

const CODE_TAB_HINTS = {
  indents: "Tab indents. Press Esc, then Tab, to go to the next field.",
  moves: "Tab goes to the next field. Once you type in the code, Tab indents.",
};

// Where the hint of an editor inside goes instead of under the editor: a
// form with a submit bar that sticks to the window's foot shows it there,
// beside its button.
export const CodeTabHintOutlet = createContext<((hint: string | null) => void) | null>(null);

// The hint, in a room as high as its longest text at its width, kept while
// the hint is away: a press on a button beside or below it takes the focus
// from the editor, and were the room to go with the hint, the button would
// slip from under the pointer before the release.
export function CodeTabHint({ hint, className }: { hint: string | null; className?: string }) {
  return (
    <div className={cn("pointer-events-none grid text-[0.8rem]", className)}>
      {Object.values(CODE_TAB_HINTS).map((text) => (
        <span key={text} aria-hidden="true" className="invisible col-start-1 row-start-1 px-2">
          {text}
        </span>
      ))}
      <p
        aria-live="polite"
        className="col-start-1 row-start-1 self-center justify-self-start rounded bg-background px-2 text-muted-foreground empty:px-0"
      >
        {hint}
      </p>
    </div>
  );
}

export type CodeEditorProps = {
  language?: string;
  snippet?: Snippet;
  value?: string;
  options?: Record<string, unknown>;
  height?: string;
  onChange: (text: string) => void;
  editable?: boolean;
  previewRows?: number;
};

export function CodeEditor({
  language = "txt",
  snippet,
  value,
  options = {},
  height = "90vh",
  onChange,
  editable = false,
  previewRows,
}: CodeEditorProps) {
  const currentSnippet = useSnippetStore((s) => s.currentSnippet);
  const resolvedTheme = useSettingsStore((s) => s.resolvedTheme);
  const initial = () => snippet?.content ?? currentSnippet?.content ?? (value ? value : DEFAULT_CODE);
  const [text, setText] = useState(initial);
  const [saved, setSaved] = useState(initial);
  const [editing, setEditing] = useState(false);
  const [revertOpen, setRevertOpen] = useState(false);
  // Reverted, the edit ends and its buttons go: the focus goes to the Edit
  // button that takes their place.
  const editButton = useRef<HTMLButtonElement>(null);
  // Edit gives way to Save and Revert, and Save back to Edit: the focus goes
  // to the button in its place.
  const saveButton = useRef<HTMLButtonElement>(null);
  useFocusFollows(editing, () => (editing ? saveButton : editButton).current);

  useEffect(() => {
    const t = initial();
    setText(t);
    setSaved(t);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [snippet, currentSnippet]);

  const langId = snippet?.language?.lang_id ?? currentSnippet?.language?.lang_id ?? language;
  const shown = useMemo(() => previewText(text, previewRows), [text, previewRows]);
  const editorOptions = editable ? { ...options, readOnly: !editing } : options;
  const writable = !editorOptions.readOnly;
  const library = useEditorLibrary();
  const tabMode = useTabMode(writable);
  const outlet = useContext(CodeTabHintOutlet);
  useLayoutEffect(() => outlet?.(tabMode.hint), [outlet, tabMode.hint]);
  useLayoutEffect(() => () => outlet?.(null), [outlet]);

  const save = async () => {
    const current = useSnippetStore.getState().currentSnippet;
    if (!current) {
      toast.error("No snippet found to save");
      return;
    }
    try {
      let failure: unknown;
      const answer = await saveSnippet({ ...current, content: text }, (error) => (failure = error));
      if (!answer) {
        showError("Failed to save code", failure);
        return;
      }
      toast.success("Code saved successfully");
      setSaved(text);
      setEditing(false);
      const store = useSnippetStore.getState();
      store.updateSnippet(answer);
      store.setCurrentSnippet(answer);
    } catch (error) {
      console.error("Error saving code:", error);
      showError("Failed to save code", error);
    }
  };

  const iconClass = ICON_CLASS;
  return (
    <div className="relative">
      {langId === "markdown" && <MarkdownPreview value={text} />}
      <pre
        className="mt-2 p-2 bg-gray-100 dark:bg-gray-900 text-gray-100 text-sm rounded overflow-hidden leading-tight text-ellipsis"
        {...tabMode.handlers}
      >
        {library ? (
          <library.default
            beforeMount={library.defineThemes}
            height={height}
            language={langId}
            theme={resolvedTheme === "light" ? "vs-light" : "vs-dark"}
            options={{ ...editorOptions, automaticLayout: true }}
            value={shown}
            loading="Loading..."
            onChange={(v) => {
              const next = v ?? "";
              setText(next);
              onChange(next);
            }}
          />
        ) : (
          <Loading height={height} />
        )}
      </pre>
      {/* In sight at the window's foot while the editor runs below it. */}
      {writable && !outlet && <CodeTabHint hint={tabMode.hint} className="sticky bottom-0 mt-1" />}
      <div className="absolute right-6 top-2 flex gap-2">
        {editable && !editing && (
          <Button
            ref={editButton}
            variant="ghost"
            size="icon"
            aria-label="Edit code"
            onClick={() => {
              setSaved(text);
              setEditing(true);
            }}
          >
            <Pencil className={iconClass} />
          </Button>
        )}
        {editable && editing && (
          <>
            <Button ref={saveButton} variant="ghost" size="icon" aria-label="Save code" onClick={() => void save()}>
              <Save className={iconClass} />
            </Button>
            <Button variant="ghost" size="icon" aria-label="Revert changes" onClick={() => setRevertOpen(true)}>
              <RotateCcw className={iconClass} />
            </Button>
          </>
        )}
        <CopyButton text={text} />
      </div>
      <Dialog open={revertOpen} onOpenChange={setRevertOpen}>
        <DialogContent landing={() => editButton.current}>
          <DialogHeader>
            <DialogTitle>Revert Changes</DialogTitle>
            <DialogDescription>
              Are you sure you want to revert your changes? All unsaved changes will be lost.
            </DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button variant="outline" onClick={() => setRevertOpen(false)}>
              Continue Editing
            </Button>
            <Button
              onClick={() => {
                setText(saved);
                setEditing(false);
                setRevertOpen(false);
              }}
            >
              Revert Changes
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </div>
  );
}
