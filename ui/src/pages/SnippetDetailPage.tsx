import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useHotkeys } from "react-hotkeys-hook";
import { ChevronLeft, SquarePen, Trash2 } from "lucide-react";
import { useNavigate, useParams } from "react-router";
import { toast } from "sonner";
import { SheetToggle } from "@/components/layout/SheetToggle";
import { CodeEditor } from "@/components/snippets/CodeEditor";
import { READ_ONLY_OPTIONS } from "@/components/snippets/editorOptions";
import { SnippetForm } from "@/components/snippets/SnippetForm";
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from "@/components/ui/alert-dialog";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { useFocusFollows } from "@/components/ui/closing-focus";
import { landingNamed } from "@/components/ui/focus-return";
import { deleteSnippet, getSnippet, saveSnippet } from "@/lib/api";
import { showError } from "@/lib/failure";
import { cn } from "@/lib/utils";
import { loadTags } from "@/lib/loaders";
import type { SnippetFormValues } from "@/lib/schema";
import { useSettingsStore } from "@/store/settings";
import { useSnippetStore } from "@/store/snippets";

// Deleted, the snippet's page is gone: the focus goes to the list the page
// goes back to.
const toTheList = landingNamed("list");

export function DeleteSnippetDialog({
  open,
  onOpenChange,
  onConfirm,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onConfirm: () => void;
}) {
  return (
    <AlertDialog open={open} onOpenChange={onOpenChange}>
      <AlertDialogContent landing={toTheList}>
        <AlertDialogHeader>
          <AlertDialogTitle>Are you sure?</AlertDialogTitle>
          <AlertDialogDescription>
            This will permanently delete this snippet. This action cannot be undone.
          </AlertDialogDescription>
        </AlertDialogHeader>
        <AlertDialogFooter>
          <AlertDialogCancel>Cancel</AlertDialogCancel>
          <AlertDialogAction className="bg-destructive text-destructive-foreground" onClick={onConfirm}>
            Delete
          </AlertDialogAction>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}

// The width a badge would take with its text on one line: the text's line
// boxes end to end, with the badge's padding and border.
function naturalWidth(badge: Element): number {
  const range = document.createRange();
  range.selectNodeContents(badge);
  let width = 0;
  for (const line of range.getClientRects()) width += line.width;
  const style = getComputedStyle(badge);
  for (const side of [style.paddingLeft, style.paddingRight, style.borderLeftWidth, style.borderRightWidth])
    width += parseFloat(side);
  return width;
}

// One row of tags. A tag keeps its word and stays on one line. A tag wider
// than the whole row (a pasted URL, one long word) takes the room the others
// leave, at least 8rem of it, and breaks inside its badge. A row still wider
// than its room scrolls inside itself, so the page keeps the window's width.
// Which tags are wider than the row is measured as the row is laid out and
// whenever its width changes.
// A snippet without tags: one list for every render, so that the row is not
// measured again each time.
const NO_TAGS: string[] = [];
function TagRow({ tags }: { tags: string[] }) {
  const row = useRef<HTMLDivElement>(null);
  // One "1" (wider than the row) or "0" per tag: a string, so that an
  // unchanged answer draws nothing again.
  const [wider, setWider] = useState("");
  useLayoutEffect(() => {
    const el = row.current;
    if (!el) return;
    let width = -1;
    const measure = () => {
      if (el.clientWidth === width) return;
      width = el.clientWidth;
      setWider([...el.children].map((badge) => (naturalWidth(badge) > width ? "1" : "0")).join(""));
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [tags]);
  return (
    <div ref={row} className="flex gap-1 overflow-x-auto">
      {tags.map((t, i) => (
        <Badge
          key={i}
          variant="outline"
          className={cn("text-xs max-w-full", wider[i] === "1" ? "min-w-[min(100%,8rem)] wrap-anywhere" : "shrink-0")}
        >
          {t}
        </Badge>
      ))}
    </div>
  );
}

function SnippetEditForm({ onDone }: { onDone: () => void }) {
  const currentSnippet = useSnippetStore((s) => s.currentSnippet);
  if (!currentSnippet) return <p className="text-center">Snippet not found</p>;
  const submit = async (values: SnippetFormValues) => {
    const current = useSnippetStore.getState().currentSnippet;
    if (!current) {
      toast.error("No current snippet found");
      return;
    }
    let failure: unknown;
    const answer = await saveSnippet({ ...current, ...values }, (error) => (failure = error));
    if (!answer) {
      showError("Failed to update snippet", failure);
      return;
    }
    toast.success("Snippet successfully updated");
    const store = useSnippetStore.getState();
    store.updateSnippet(answer);
    store.setCurrentSnippet(answer);
    void loadTags();
    onDone();
  };
  return <SnippetForm snippet={currentSnippet} submitButtonText="Update Snippet" onSubmitHandle={submit} />;
}

export function SnippetDetailPage() {
  const { id } = useParams();
  const navigate = useNavigate();
  const currentSnippet = useSnippetStore((s) => s.currentSnippet);
  const [editing, setEditing] = useState(false);
  const [deleteOpen, setDeleteOpen] = useState(false);
  const card = useRef<HTMLDivElement>(null);
  const editButton = useRef<HTMLButtonElement>(null);

  // The Edit button goes as the form comes, and the form as its update is
  // saved, each with the focus: it goes on to the form's title, or back to
  // the Edit button.
  useFocusFollows(editing, () =>
    editing ? card.current?.querySelector<HTMLElement>("form input") : editButton.current,
  );

  useEffect(() => {
    if (!id || currentSnippet?.id.id.String === id) return;
    let live = true;
    void getSnippet(id, "snippets", (error) => {
      if (live) showError("Error getting snippet", error);
    }).then((s) => {
      if (live && s) useSnippetStore.getState().setCurrentSnippet(s);
    });
    return () => {
      live = false;
    };
  }, [id, currentSnippet]);

  useHotkeys("meta+shift+c,ctrl+shift+c", () => {
    const code = useSnippetStore.getState().currentSnippet?.content;
    if (!code) return;
    navigator.clipboard.writeText(code).then(
      () => toast.success("Copied to clipboard"),
      () => toast.error("Failed to copy to clipboard"),
    );
  });

  // The snippet leaves the page only once the back end has deleted it.
  const confirmDelete = async () => {
    setDeleteOpen(false);
    if (!id || !useSnippetStore.getState().currentSnippet) return;
    let failure: unknown;
    if (!(await deleteSnippet(id, (error) => (failure = error)))) {
      showError("Failed to delete snippet", failure);
      return;
    }
    const store = useSnippetStore.getState();
    store.removeSnippet(id);
    useSettingsStore.getState().removeSnippetFromAllFolders(id);
    setEditing(false);
    // Cleared as the page goes, not before: the page would show "Snippet not
    // found" until the list is drawn, and the Delete button would take the
    // focus with it to nowhere meanwhile.
    deleted.current = true;
    navigate(-1);
  };
  const deleted = useRef(false);
  useEffect(
    () => () => {
      if (!deleted.current) return;
      deleted.current = false;
      useSnippetStore.getState().setCurrentSnippet(null);
    },
    [id],
  );

  if (!currentSnippet) {
    return (
      <Card className="m-4 p-4">
        <SheetToggle className="-m-2 mb-2" />
        <p>Snippet not found</p>
      </Card>
    );
  }

  return (
    <Card ref={card} className="m-4 p-4">
      <div className="flex items-center justify-between">
        <div className="flex items-center">
          <SheetToggle className="mr-2" />
          <Button
            variant="ghost"
            size="icon"
            aria-label="Back"
            onClick={() => (editing ? setEditing(false) : navigate(-1))}
          >
            <ChevronLeft />
          </Button>
        </div>
        {!editing && (
          <div className="flex gap-1">
            <Button ref={editButton} variant="ghost" size="icon" aria-label="Edit snippet" onClick={() => setEditing(true)}>
              <SquarePen />
            </Button>
            <Button variant="ghost" size="icon" aria-label="Delete snippet" onClick={() => setDeleteOpen(true)}>
              <Trash2 />
            </Button>
          </div>
        )}
      </div>
      {editing ? (
        <SnippetEditForm onDone={() => setEditing(false)} />
      ) : (
        <>
          <h1 className="text-2xl font-semibold wrap-anywhere">{currentSnippet.title}</h1>
          <Badge variant="secondary" className="w-fit my-2">
            {currentSnippet.language?.name}
          </Badge>
          <TagRow tags={currentSnippet.tags ?? NO_TAGS} />
          <CodeEditor
            snippet={currentSnippet}
            language={currentSnippet.language?.lang_id}
            height="30rem"
            onChange={() => {}}
            editable
            options={READ_ONLY_OPTIONS}
          />
        </>
      )}
      <DeleteSnippetDialog open={deleteOpen} onOpenChange={setDeleteOpen} onConfirm={() => void confirmDelete()} />
    </Card>
  );
}
