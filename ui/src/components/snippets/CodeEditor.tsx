import { useEffect, useMemo, useRef, useState } from "react";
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
  const library = useEditorLibrary();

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
      <pre className="mt-2 p-2 bg-gray-100 dark:bg-gray-900 text-gray-100 text-sm rounded overflow-hidden leading-tight text-ellipsis">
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
