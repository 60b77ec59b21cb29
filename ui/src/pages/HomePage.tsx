import { useEffect, useMemo, useRef } from "react";
import { useHotkeys } from "react-hotkeys-hook";
import { Library, Plus } from "lucide-react";
import { useNavigate, useParams } from "react-router";
import { toast } from "sonner";
import { ColumnsToggle, SearchBar } from "@/components/snippets/SearchBar";
import { SnippetGrid } from "@/components/snippets/SnippetGrid";
import { Button } from "@/components/ui/button";
import { SidebarTrigger } from "@/components/ui/sidebar";
import { getMultipleSnippets } from "@/lib/api";
import { showError } from "@/lib/failure";
import { useStandsOver } from "@/lib/standing";
import type { FolderItem } from "@/lib/types";
import { useSettingsStore } from "@/store/settings";
import { askList, isLastAsked, shownSnippets, useSnippetStore } from "@/store/snippets";

export function findFolder(items: FolderItem[], id: string): FolderItem | undefined {
  // An explicit stack: the tree comes from stored settings of any depth.
  const stack = [...items].reverse();
  while (stack.length > 0) {
    const item = stack.pop()!;
    if (item.id === id) return item;
    if (Array.isArray(item.children)) for (let i = item.children.length - 1; i >= 0; i--) stack.push(item.children[i]);
  }
  return undefined;
}

// A collection's name is the user's text, perhaps one long word: it breaks
// where it must, on its button (over more lines, the button growing taller)
// as in the heading, so that neither is wider than the page.
function ChildCollectionBar({ folders, onClick }: { folders: FolderItem[]; onClick: (id: string) => void }) {
  return (
    <div className="flex flex-wrap gap-2 px-4">
      {folders.map((f) => (
        <Button
          key={f.id}
          variant="outline"
          className="h-auto min-h-9 whitespace-normal text-left wrap-anywhere"
          onClick={() => onClick(f.id)}
        >
          <Library />
          {f.title}
        </Button>
      ))}
    </div>
  );
}

export function HomePage() {
  const { id = "" } = useParams();
  const navigate = useNavigate();
  const snippets = useSnippetStore(shownSnippets);
  const folders = useSettingsStore((s) => s.folders);
  // Drawn with the page's first cards, so that the heading is there as soon
  // as they are.
  const shown = useMemo(() => (id ? findFolder(folders, id) : undefined), [id, folders]);
  const pasteField = useRef<HTMLTextAreaElement>(null);
  const header = useRef<HTMLElement>(null);
  useStandsOver(header);

  useHotkeys("meta+v,ctrl+v", () => pasteField.current?.focus());

  // Opening a collection asks for its list; the folders changing under it
  // (a snippet filed) reads it again but asks for nothing new.
  const asked = useRef(0);
  useEffect(() => {
    if (id) asked.current = askList();
  }, [id]);
  useEffect(() => {
    if (!shown) return;
    let live = true;
    const mine = asked.current;
    const keys = (shown.children ?? []).filter((c) => !Array.isArray(c.children)).map((c) => c.id);
    void getMultipleSnippets(keys, (error) => {
      if (live) showError("Error getting multiple snippets", error);
    }).then((list) => {
      if (live && isLastAsked(mine)) useSnippetStore.getState().setCollection(shown.id, list);
    });
    return () => {
      live = false;
    };
  }, [shown]);

  return (
    <main className="relative">
      <textarea
        ref={pasteField}
        aria-hidden="true"
        tabIndex={-1}
        className="absolute"
        style={{ left: -9999 }}
        onPaste={(e) => {
          const content = e.clipboardData.getData("text/plain");
          navigate("/snippet/new", { state: { content } });
          toast.success("Pasted code from clipboard");
        }}
      />
      <header ref={header} className="sticky top-0 z-10 flex items-center gap-2 bg-background p-4">
        <Button variant="ghost" size="icon" asChild>
          <SidebarTrigger />
        </Button>
        <Button variant="ghost" size="icon" aria-label="New snippet" onClick={() => navigate("/snippet/new")}>
          <Plus />
        </Button>
        <SearchBar />
        <ColumnsToggle />
      </header>
      {shown && (
        <>
          <h2 tabIndex={-1} data-landing="list" className="px-4 pt-2 text-lg font-semibold wrap-anywhere">
            {shown.title}
          </h2>
          <ChildCollectionBar
            folders={(shown.children ?? []).filter((c) => Array.isArray(c.children))}
            onClick={(cid) => navigate(`/folder/${cid}`)}
          />
        </>
      )}
      <SnippetGrid snippets={snippets} />
      <Button
        size="icon"
        aria-label="Create snippet"
        data-landing="list"
        className="fixed bottom-8 right-8 rounded-full"
        onClick={() => navigate("/snippet/new")}
      >
        <Plus />
      </Button>
    </main>
  );
}
