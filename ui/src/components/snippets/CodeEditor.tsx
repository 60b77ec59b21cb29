import {
  createContext,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useId,
  useRef,
  useState,
  type FocusEvent,
  type KeyboardEvent,
  type PointerEvent,
  type Ref,
} from "react";
import { Check, Copy, Pencil, RotateCcw, Save } from "lucide-react";
import { toast } from "sonner";
import { editorLibrary, loadEditorLibrary } from "./editorLibrary";
import type { Suggestions } from "./monaco";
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
import { standingOver, useStandsOver } from "@/lib/standing";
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
// The code's own text field, not a box of the editor's (its find box, go to
// line, the command palette): only keys typed into the code change the code.
const CODE_FIELD = ".monaco-editor textarea.inputarea";
const inCode = (target: EventTarget | null) => target instanceof Element && target.matches(CODE_FIELD);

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
function useTabMode(writable: boolean, suggestions: () => Suggestions | null) {
  const [focused, setFocused] = useState(false);
  const [indents, setIndents] = useState(false);
  const indenting = useRef(false);
  const pointed = useRef(false);
  // While the editor takes an Escape, a box of its own that closes (the find
  // box) may drop the focus to nowhere before the editor takes it back: that
  // is no leaving and no coming back.
  const escaping = useRef(false);
  const within = (e: FocusEvent) => inEditor(e.relatedTarget) || (e.relatedTarget === null && escaping.current);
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
      if (!inEditor(e.target) || within(e)) return;
      // Reached from the keyboard, the focus goes to the code. Once the
      // editor has made its list of suggestions, that list is the last stop
      // inside it, so Shift+Tab from the control after would land there and
      // the letters typed next would go nowhere.
      const code = e.currentTarget.querySelector<HTMLElement>(CODE_FIELD);
      if (!pointed.current && code && e.target !== code) code.focus();
      setFocused(true);
      if (!pointed.current) setMode(false);
      pointed.current = false;
    },
    onBlur: (e: FocusEvent) => {
      if (!inEditor(e.target) || within(e)) return;
      setFocused(false);
      // A press in the editor while it had the focus brought no focus event
      // to read it: the next focus comes afresh.
      pointed.current = false;
    },
    onKeyDownCapture: (e: KeyboardEvent) => {
      if (!writable || !inEditor(e.target)) return;
      if (e.key === "Escape") {
        escaping.current = true;
        setTimeout(() => (escaping.current = false), 0);
        // The Escape is the list's only when the editor shows it (its own
        // Escape closes it and stops there), or when the user asked for it
        // and it is still to come: that one closes here as it would open.
        // Otherwise the Escape goes on and gives Tab back, and the list the
        // typing may bring a moment later, which nobody has seen, is
        // dropped, so that none shows after the Escape.
        const list = inCode(e.target) ? suggestions() : null;
        if (list && !list.open && list.coming) {
          list.close();
          if (list.requested) {
            e.preventDefault();
            e.stopPropagation();
          }
        }
      } else if (!inCode(e.target)) {
        // A box of the editor's own takes its keys as it does: the word
        // typed into the find box is no edit of the code.
      } else if (e.key === "Tab" && !e.ctrlKey && !e.altKey && !e.metaKey) {
        // Tab goes on to the page: a list of suggestions open or on its way
        // (asked for by Ctrl+Space, which is no edit) goes first, or the Tab
        // would land in it.
        if (!indenting.current) {
          const list = suggestions();
          if (list?.coming || list?.open) list.close();
          e.stopPropagation();
        }
      } else if (edits(e)) {
        if (!indenting.current) setMode(true);
      }
    },
    // An Escape the editor takes for itself (closing its suggestions, its
    // find box, a parameter hint; ending a selection) stops at the editor and
    // never comes here: it leaves Tab as it was. One that comes through found
    // nothing of the editor's own open, and gives Tab back to the page.
    onKeyDown: (e: KeyboardEvent) => {
      if (writable && e.key === "Escape" && inEditor(e.target)) setMode(false);
    },
  };
  const hint = !writable || !focused ? null : indents ? CODE_TAB_HINTS.indents : CODE_TAB_HINTS.moves;
  return { handlers, hint };
}

// Keeps the line being typed clear of whatever stands over the editor: the
// form's bar and the hint that stick to the window's foot, a header stuck
// to its top, the toasts, the window's edges. The browser brings the
// editor's text field into the window as it moves with the caret, but not
// out from under those.
type CodeView = {
  getDomNode(): HTMLElement | null;
  getPosition(): { lineNumber: number; column: number } | null;
  getScrolledVisiblePosition(p: { lineNumber: number; column: number }): { top: number; left: number; height: number } | null;
};
type EditorView = CodeView & {
  hasTextFocus(): boolean;
  onDidFocusEditorText(f: () => void): unknown;
  onDidChangeCursorPosition(f: () => void): unknown;
  onDidDispose(f: () => void): unknown;
};

function scroller(from: HTMLElement): { by(dy: number): boolean } {
  for (let e = from.parentElement; e; e = e.parentElement) {
    const y = getComputedStyle(e).overflowY;
    if ((y === "auto" || y === "scroll") && e.scrollHeight > e.clientHeight) {
      return { by: (dy) => { const was = e.scrollTop; e.scrollTop += dy; return e.scrollTop !== was; } };
    }
  }
  return { by: (dy) => { const was = window.scrollY; window.scrollBy({ top: dy, behavior: "instant" }); return window.scrollY !== was; } };
}

const CLEAR_PX = 4;
export function keepCaretClear(view: CodeView) {
  const node = view.getDomNode();
  const at = view.getPosition();
  if (!node || !at) return;
  const scroll = scroller(node);
  const over = standingOver().filter((e) => !e.contains(node) && !node.contains(e));
  // A move lets the stuck elements settle where they stick, so it is read
  // again once, and at most three times in all.
  for (let tries = 0; tries < 3; tries++) {
    const caret = view.getScrolledVisiblePosition(at);
    if (!caret) return;
    const box = node.getBoundingClientRect();
    const top = box.top + caret.top;
    const bottom = top + caret.height;
    let above = 0;
    let below = window.innerHeight;
    // How far one stuck to the window's foot reaches past it: held by its
    // box no higher than the editor's toolbar (the editor's own hint), it is
    // cut by the foot until the page scrolls it up.
    let cut = 0;
    for (const e of over) {
      const r = e.getBoundingClientRect();
      if (r.width === 0 || r.height === 0 || getComputedStyle(e).visibility === "hidden") continue;
      // Only what lies over the editor's box counts.
      if (r.right <= box.left || r.left >= box.right || r.bottom <= box.top || r.top >= box.bottom) continue;
      if ((r.top + r.bottom) / 2 < window.innerHeight / 2) above = Math.max(above, r.bottom);
      // One held below the window's foot by its box (an editor's own hint,
      // the editor low in the window) rises with the scroll until it sticks
      // there: the line is cleared of where it will stick.
      else {
        below = Math.min(below, r.top, window.innerHeight - r.height);
        cut = Math.max(cut, r.bottom - window.innerHeight);
      }
    }
    // The line first; then what is cut off at the foot, as far as the line
    // stays clear of what stands at the top.
    const dy =
      bottom > below
        ? bottom - below + CLEAR_PX
        : top < above
          ? top - above - CLEAR_PX
          : cut > 0
            ? Math.max(0, Math.min(cut + CLEAR_PX, top - above - CLEAR_PX))
            : 0;
    if (dy === 0 || !scroll.by(dy)) return;
  }
}

const CODE_TAB_HINTS = {
  indents: "Tab indents. Press Esc, then Tab, to go to the next field.",
  moves: "Tab goes to the next field. Once you type in the code, Tab indents.",
};

// Where the hint of an editor inside goes instead of under the editor: a
// form with a submit bar that sticks to the window's foot shows it there,
// beside its button.
// The outlet also names the hint's text, which the editor's text field is
// described by.
export const CodeTabHintOutlet = createContext<{ show: (hint: string | null) => void; id: string } | null>(null);

// The hint, in a room as high as its longest text at its width, kept while
// the hint is away: a press on a button beside or below it takes the focus
// from the editor, and were the room to go with the hint, the button would
// slip from under the pointer before the release.
export function CodeTabHint({
  hint,
  id,
  className,
  ref,
}: {
  hint: string | null;
  id: string;
  className?: string;
  ref?: Ref<HTMLDivElement>;
}) {
  return (
    <div ref={ref} className={cn("pointer-events-none grid text-[0.8rem]", className)}>
      {Object.values(CODE_TAB_HINTS).map((text) => (
        <span key={text} aria-hidden="true" className="invisible col-start-1 row-start-1 px-2">
          {text}
        </span>
      ))}
      <p
        id={id}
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
  const tabMode = useTabMode(writable, () => (library && view.current ? library.suggestions(view.current) : null));
  const outlet = useContext(CodeTabHintOutlet);
  useLayoutEffect(() => outlet?.show(tabMode.hint), [outlet, tabMode.hint]);
  useLayoutEffect(() => () => outlet?.show(null), [outlet]);
  const ownHintId = useId();
  const ownHint = useRef<HTMLDivElement>(null);
  useStandsOver(ownHint);
  const hintId = writable ? (outlet?.id ?? ownHintId) : null;
  const view = useRef<EditorView | null>(null);
  const writableNow = useRef(writable);
  writableNow.current = writable;
  // The editor's text field is described by the Tab hint beside it, for a
  // screen reader that names the field.
  const describe = () => {
    const field = view.current?.getDomNode()?.querySelector("textarea.inputarea");
    if (!field) return;
    if (hintId) field.setAttribute("aria-describedby", hintId);
    else field.removeAttribute("aria-describedby");
  };
  useEffect(describe);
  const mounted = (editor: EditorView) => {
    view.current = editor;
    describe();
    let pending = 0;
    const soon = () => {
      if (pending) return;
      // Read once the browser has brought the text field into the window,
      // and again a frame later, once the editor has drawn the line.
      pending = requestAnimationFrame(() => {
        keepCaretClear(editor);
        pending = requestAnimationFrame(() => {
          pending = 0;
          keepCaretClear(editor);
        });
      });
    };
    editor.onDidFocusEditorText(() => {
      if (writableNow.current) soon();
    });
    editor.onDidChangeCursorPosition(() => {
      if (writableNow.current && editor.hasTextFocus()) soon();
    });
    editor.onDidDispose(() => cancelAnimationFrame(pending));
  };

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
      {/* The hint below sticks to the window's foot, no higher than its box's
          content: the box is padded down past the toolbar, and the code drawn
          back up into the padding, 0.5rem below the box's top, so that the
          hint never rises over the toolbar's buttons. */}
      <div className="pt-11">
        <pre
          className="-mt-9 p-2 bg-gray-100 dark:bg-gray-900 text-gray-100 text-sm rounded overflow-hidden leading-tight text-ellipsis"
          {...tabMode.handlers}
        >
          {library ? (
            <library.default
              beforeMount={library.defineThemes}
              height={height}
              language={langId}
              theme={resolvedTheme === "light" ? "vs-light" : "vs-dark"}
              options={{ ariaLabel: "Code", ...editorOptions, automaticLayout: true }}
              onMount={mounted}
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
        {writable && !outlet && (
          <CodeTabHint ref={ownHint} hint={tabMode.hint} id={ownHintId} className="sticky bottom-0 mt-1" />
        )}
      </div>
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
