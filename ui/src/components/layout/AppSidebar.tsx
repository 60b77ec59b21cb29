import { useEffect, useState, type ReactNode } from "react";
import { useDndMonitor, useDroppable, type DragEndEvent } from "@dnd-kit/core";
import { BookmarkX, ChevronDown, ChevronRight, Code, House, Pencil, Plus, Settings } from "lucide-react";
import { NavLink, useLocation, useNavigate } from "react-router";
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
import { Button } from "@/components/ui/button";
import { Collapsible, CollapsibleContent, CollapsibleTrigger } from "@/components/ui/collapsible";
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { canTakeFocus, tabStops } from "@/components/ui/closing-focus";
import { landingNamed, type Landing } from "@/components/ui/focus-return";
import { Input } from "@/components/ui/input";
import {
  Sidebar,
  SidebarContent,
  SidebarGroup,
  SidebarGroupContent,
  SidebarGroupLabel,
  SidebarMenu,
  SidebarMenuButton,
  SidebarMenuItem,
  SidebarMenuSub,
  SidebarMenuSubButton,
  SidebarMenuSubItem,
  SidebarRail,
  SidebarSeparator,
} from "@/components/ui/sidebar";
import { askCollection, showAllSnippets } from "@/lib/loaders";
import { plainTitle } from "@/lib/title";
import type { FolderItem, Snippet } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useSettingsStore } from "@/store/settings";
import { folderRoute } from "@/store/snippets";

export const navigationItems = [
  { title: "Home", url: "/", icon: House },
  { title: "Settings", url: "/settings", icon: Settings },
  { title: "Developer Playground", url: "/test", icon: Code },
];

// A search result carries its marks and escapes; the tree keeps the title
// as the user typed it.
export function handleDragEnd(event: DragEndEvent): void {
  const { active, over } = event;
  if (!over || active.id === over.id) return;
  const data = active.data.current as { snippet?: Snippet; fromSearch?: boolean } | undefined;
  if (!data?.snippet) return;
  console.log("Drag ended", event);
  const snippet = { ...data.snippet, title: plainTitle(data.snippet.title, !!data.fromSearch) };
  useSettingsStore.getState().addSnippetToFolder(snippet, String(over.id));
}

// The collection dialog has no trigger of its own; the kit's dialog gives
// the focus back to what opened it.
function openDialog(folder: FolderItem | null, mode: "create" | "edit") {
  const s = useSettingsStore.getState();
  s.setSelectedFolder(folder);
  s.setFolderDialogMode(mode);
  s.setFolderDialogOpen(true);
}

// An icon of the tree with an action of its own: a button, so Tab reaches it
// and Enter and Space press it, faded until hovered or focused. Its press
// stays its own: it does not also toggle or open the row it sits in.
function TreeAction({
  label,
  onPress,
  className,
  landing,
  children,
}: {
  label: string;
  onPress: () => void;
  className?: string;
  landing?: string;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      aria-label={label}
      data-landing={landing}
      className={cn(
        "inline-flex shrink-0 cursor-pointer rounded-sm opacity-40 outline-none ring-sidebar-ring hover:opacity-100 focus-visible:opacity-100 focus-visible:ring-2",
        className,
      )}
      onClick={(e) => {
        e.stopPropagation();
        onPress();
      }}
    >
      {children}
    </button>
  );
}

// A title that opens its page; the row around it takes the mouse's other
// clicks.
const titleButton = "truncate flex-1 text-left rounded-sm outline-none ring-sidebar-ring focus-visible:ring-2";

function CollectionRow({ item, open, onToggle }: { item: FolderItem; open: boolean; onToggle: () => void }) {
  const navigate = useNavigate();
  const { setNodeRef, isOver } = useDroppable({ id: item.id, data: { title: item.title } });
  return (
    <div
      ref={setNodeRef}
      data-collection={item.id}
      className={cn("flex items-center gap-1 rounded-md px-2 py-1 text-sm cursor-pointer", isOver && "bg-muted")}
      onClick={onToggle}
    >
      <CollapsibleTrigger asChild>
        <button
          type="button"
          aria-label="Toggle collection"
          className="inline-flex shrink-0 rounded-sm outline-none ring-sidebar-ring focus-visible:ring-2"
          onClick={(e) => e.stopPropagation()}
        >
          {open ? <ChevronDown className="h-4 w-4" /> : <ChevronRight className="h-4 w-4" />}
        </button>
      </CollapsibleTrigger>
      <button
        type="button"
        className={titleButton}
        onClick={(e) => {
          e.stopPropagation();
          askCollection(item.id);
          navigate(folderRoute(item.id));
        }}
      >
        {item.title}
      </button>
      <TreeAction label="Edit collection" onPress={() => openDialog(item, "edit")}>
        <Pencil className="h-4 w-4" />
      </TreeAction>
      <TreeAction label="Add collection inside" onPress={() => openDialog(item, "create")}>
        <Plus className="h-4 w-4" />
      </TreeAction>
    </div>
  );
}

// `holder`: the collection whose list the item stands in, none at the top;
// a card let go on a snippet's entry goes into it.
export function CollectionTreeItem({ item, holder = "" }: { item: FolderItem; holder?: string }) {
  const navigate = useNavigate();
  const [open, setOpen] = useState(item.expanded === true);
  if (Array.isArray(item.children)) {
    return (
      <SidebarMenuSub>
        <SidebarMenuItem>
          <Collapsible open={open} onOpenChange={setOpen}>
            <CollectionRow item={item} open={open} onToggle={() => setOpen((o) => !o)} />
            <CollapsibleContent>
              {item.children.map((c) => (
                <CollectionTreeItem key={c.id} item={c} holder={item.id} />
              ))}
            </CollapsibleContent>
          </Collapsible>
        </SidebarMenuItem>
      </SidebarMenuSub>
    );
  }
  return (
    <SidebarMenuSub>
      <SidebarMenuSubItem>
        <SidebarMenuSubButton asChild className="cursor-pointer">
          <div data-entry-of={holder} onClick={() => navigate(`/snippet/${item.id}`)}>
            <Code />
            <button type="button" className={titleButton}>
              {item.title}
            </button>
            <TreeAction
              label="Remove from collection"
              className="text-sidebar-accent-foreground"
              onPress={() => {
                if (!item.parent_id) {
                  console.error("No parent folder found for snippet");
                  return;
                }
                useSettingsStore.getState().removeSnippetFromFolder(item.id, item.parent_id);
              }}
            >
              <BookmarkX className="h-4 w-4" />
            </TreeAction>
          </div>
        </SidebarMenuSubButton>
      </SidebarMenuSubItem>
    </SidebarMenuSub>
  );
}

export function CollectionTree() {
  const folders = useSettingsStore((s) => s.folders);
  return (
    <SidebarMenu data-collection-tree>
      {folders.map((f) => (
        <CollectionTreeItem key={f.id} item={f} />
      ))}
    </SidebarMenu>
  );
}

// A deleted collection takes its row, and the Edit button that opened the
// dialogs, with it: the focus goes to the head of the collections.
const collections = landingNamed("collections");

export function DeleteCollectionDialog({
  open,
  onOpenChange,
  onConfirm,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onConfirm: () => void;
}) {
  const selected = useSettingsStore((s) => s.selectedFolder);
  return (
    <AlertDialog open={open} onOpenChange={onOpenChange}>
      <AlertDialogContent landing={collections}>
        <AlertDialogHeader>
          <AlertDialogTitle>Delete collection?</AlertDialogTitle>
          {/* The name may be one long word; it breaks inside the dialog. */}
          <AlertDialogDescription className="wrap-anywhere">
            {`"${selected?.title ?? ""}" and everything listed in it leave the tree; the snippets stay stored.`}
          </AlertDialogDescription>
        </AlertDialogHeader>
        <AlertDialogFooter>
          <AlertDialogCancel>Cancel</AlertDialogCancel>
          <AlertDialogAction
            className="bg-destructive text-destructive-foreground"
            onClick={() => {
              const id = useSettingsStore.getState().selectedFolder?.id;
              if (id) useSettingsStore.getState().deleteFolder(id);
              onConfirm();
            }}
          >
            Delete
          </AlertDialogAction>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}

export function CollectionDialog() {
  const open = useSettingsStore((s) => s.folderDialogOpen);
  const mode = useSettingsStore((s) => s.folderDialogMode);
  const selected = useSettingsStore((s) => s.selectedFolder);
  const setOpen = useSettingsStore((s) => s.setFolderDialogOpen);
  const [name, setName] = useState("");
  const [confirmOpen, setConfirmOpen] = useState(false);

  useEffect(() => {
    setName(open && mode === "edit" && selected ? selected.title : "");
  }, [open, mode, selected]);

  const confirm = () => {
    const title = name.trim();
    if (title === "") return;
    const s = useSettingsStore.getState();
    if (mode === "create") {
      s.createFolder({ id: crypto.randomUUID(), title, expanded: false, children: [] });
    } else if (selected) {
      s.updateFolder({ ...selected, title });
    }
    setName("");
    setOpen(false);
  };

  return (
    <Dialog open={open} onOpenChange={setOpen}>
      <DialogContent landing={collections}>
        <DialogHeader>
          <DialogTitle>{mode === "create" ? "Create Collection" : "Edit Collection"}</DialogTitle>
        </DialogHeader>
        <Input
          autoFocus
          placeholder="Collection name"
          value={name}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") confirm();
          }}
        />
        <DialogFooter>
          {mode === "edit" && (
            <Button variant="destructive" className="mr-auto" onClick={() => setConfirmOpen(true)}>
              Delete Collection
            </Button>
          )}
          <Button disabled={name.trim() === ""} onClick={confirm}>
            {mode === "create" ? "Create" : "Save"}
          </Button>
          <Button variant="outline" onClick={() => setOpen(false)}>
            Cancel
          </Button>
        </DialogFooter>
        <DeleteCollectionDialog
          open={confirmOpen}
          onOpenChange={setConfirmOpen}
          onConfirm={() => {
            setConfirmOpen(false);
            setOpen(false);
          }}
        />
      </DialogContent>
    </Dialog>
  );
}

// The page a choice in the phone's sheet led to: its heading, else its
// first control; nothing while it is not drawn.
const shownPage: Landing = () => {
  const page = document.querySelector<HTMLElement>("[data-page]");
  if (!page) return null;
  const heading = [...page.querySelectorAll<HTMLElement>("h1, h2")].find(canTakeFocus);
  if (heading) {
    if (!heading.hasAttribute("tabindex")) heading.tabIndex = -1;
    return heading;
  }
  return tabStops(page)[0] ?? null;
};

export function AppSidebar() {
  // A link, a collection or an entry chosen in the phone's sheet shows
  // another page: the sheet closes on it.
  const location = useLocation();
  // A card carried toward the collections brings them out wherever the
  // sidebar is collapsed or hidden.
  const [carrying, setCarrying] = useState(false);
  useDndMonitor({
    onDragStart: () => setCarrying(true),
    onDragEnd: () => setCarrying(false),
    onDragCancel: () => setCarrying(false),
  });
  return (
    <Sidebar closeOn={location.key} landing={shownPage} carrying={carrying}>
      <SidebarContent>
        <SidebarGroup>
          <SidebarGroupLabel>Application</SidebarGroupLabel>
          <SidebarGroupContent>
            <SidebarMenu>
              {navigationItems.map((entry) => (
                <SidebarMenuItem key={entry.title}>
                  <SidebarMenuButton asChild tooltip={entry.title}>
                    <NavLink
                      to={entry.url}
                      onClick={() => {
                        if (entry.title === "Home") void showAllSnippets();
                      }}
                    >
                      <entry.icon />
                      <span>{entry.title}</span>
                    </NavLink>
                  </SidebarMenuButton>
                </SidebarMenuItem>
              ))}
            </SidebarMenu>
          </SidebarGroupContent>
        </SidebarGroup>
        <SidebarSeparator />
        <SidebarGroup>
          <SidebarGroupLabel className="flex justify-between">
            <span>My Collections</span>
            {/* Out of the tab order while the label is faded out. */}
            <TreeAction
              label="New collection"
              landing="collections"
              className="transition-[visibility] duration-200 group-data-[collapsible=icon]:invisible"
              onPress={() => openDialog(null, "create")}
            >
              <Plus size={16} />
            </TreeAction>
          </SidebarGroupLabel>
          <SidebarGroupContent>
            <CollectionTree />
          </SidebarGroupContent>
        </SidebarGroup>
      </SidebarContent>
      <SidebarRail />
      <CollectionDialog />
    </Sidebar>
  );
}
