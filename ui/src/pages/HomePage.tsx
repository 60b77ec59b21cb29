import { useEffect, useMemo, useRef } from "react";
import { useHotkeys } from "react-hotkeys-hook";
import { Library, Plus } from "lucide-react";
import { useLocation, useNavigate, useParams } from "react-router";
import { toast } from "sonner";
import { ColumnsToggle, SearchBar } from "@/components/snippets/SearchBar";
import { SnippetGrid } from "@/components/snippets/SnippetGrid";
import { Button } from "@/components/ui/button";
import { SidebarTrigger } from "@/components/ui/sidebar";
import { getMultipleSnippets } from "@/lib/api";
import { showError } from "@/lib/failure";
import { askCollection, showAllSnippets } from "@/lib/loaders";
import { useStandsOver } from "@/lib/standing";
import type { FolderItem } from "@/lib/types";
import { useSettingsStore } from "@/store/settings";
import { folderRoute, isLastAsked, shownSnippets, useSnippetStore } from "@/store/snippets";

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

// A search's list says what it is, on whichever page it was asked: the
// search's text and how many it found, not the heading of the collection
// whose page it was asked on.
function searchHeading(query: string, count: number): string {
  const found = `${count} ${count === 1 ? "snippet" : "snippets"}`;
  return query === "" ? `Search: ${found}` : `Search "${query}": ${found}`;
}

export function HomePage() {
  const { id = "" } = useParams();
  const navigate = useNavigate();
  const snippets = useSnippetStore(shownSnippets);
  const search = useSnippetStore((s) => (s.shown === "search" ? s.lists.search.query : null));
  const folders = useSettingsStore((s) => s.folders);
  // Drawn with the page's first cards, so that the heading is there as soon
  // as they are.
  const shown = useMemo(() => (id ? findFolder(folders, id) : undefined), [id, folders]);
  const pasteField = useRef<HTMLTextAreaElement>(null);
  const header = useRef<HTMLElement>(null);
  useStandsOver(header);

  useHotkeys("meta+v,ctrl+v", () => pasteField.current?.focus());

  // The list shown is the user's last ask while the page stays on the route
  // it was made on, however often the page is drawn again (a snippet opened
  // and Back, a snippet deleted). Reaching another route by the history asks
  // for that route's list; a collection gone from the tree (deleted while
  // open) leaves its route for Home.
  const { pathname } = useLocation();
  useEffect(() => {
    if (id && !shown) {
      void showAllSnippets();
      navigate("/", { replace: true });
      return;
    }
    if (useSnippetStore.getState().asked.at === pathname) return;
    if (id) askCollection(id);
    else void showAllSnippets();
  }, [pathname, id, shown, navigate]);

  // A collection asked for is read; the folders changing under it (a
  // snippet filed) read it again but ask for nothing new.
  const asked = useSnippetStore((s) => s.asked);
  const readFor = asked.list === "collection" && asked.at === pathname ? asked.n : 0;
  useEffect(() => {
    if (!shown || !readFor) return;
    let live = true;
    const keys = (shown.children ?? []).filter((c) => !Array.isArray(c.children)).map((c) => c.id);
    void getMultipleSnippets(keys, (error) => {
      if (live) showError("Error getting multiple snippets", error);
    }).then((list) => {
      if (live && isLastAsked(readFor)) useSnippetStore.getState().setCollection(shown.id, list);
    });
    return () => {
      live = false;
    };
  }, [shown, readFor]);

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
      {search !== null ? (
        <h2 tabIndex={-1} data-landing="list" className="px-4 pt-2 text-lg font-semibold wrap-anywhere">
          {searchHeading(search, snippets.length)}
        </h2>
      ) : shown ? (
        <>
          <h2 tabIndex={-1} data-landing="list" className="px-4 pt-2 text-lg font-semibold wrap-anywhere">
            {shown.title}
          </h2>
          <ChildCollectionBar
            folders={(shown.children ?? []).filter((c) => Array.isArray(c.children))}
            onClick={(cid) => {
              askCollection(cid);
              navigate(folderRoute(cid));
            }}
          />
        </>
      ) : null}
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
