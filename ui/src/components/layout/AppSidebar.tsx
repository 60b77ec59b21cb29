import { useEffect, useState } from "react";
import { useDroppable, type DragEndEvent } from "@dnd-kit/core";
import { BookmarkX, ChevronDown, ChevronRight, Code, House, Pencil, Plus, Settings } from "lucide-react";
import { NavLink, useNavigate } from "react-router";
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
import { getAllSnippets } from "@/lib/api";
import { plainTitle } from "@/lib/title";
import type { FolderItem, Snippet } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useSettingsStore } from "@/store/settings";
import { useSnippetStore } from "@/store/snippets";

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

function openDialog(folder: FolderItem | null, mode: "create" | "edit") {
  const s = useSettingsStore.getState();
  s.setSelectedFolder(folder);
  s.setFolderDialogMode(mode);
  s.setFolderDialogOpen(true);
}

const faded = "h-4 w-4 opacity-40 hover:opacity-100 cursor-pointer";

function CollectionRow({ item, open }: { item: FolderItem; open: boolean }) {
  const navigate = useNavigate();
  const { setNodeRef, isOver } = useDroppable({ id: item.id });
  return (
    <CollapsibleTrigger asChild>
      <div
        ref={setNodeRef}
        data-collection={item.id}
        className={cn("flex items-center gap-1 rounded-md px-2 py-1 text-sm cursor-pointer", isOver && "bg-muted")}
      >
        {open ? <ChevronDown className="h-4 w-4" /> : <ChevronRight className="h-4 w-4" />}
        <span
          className="truncate flex-1"
          onClick={(e) => {
            e.stopPropagation();
            navigate(`/folder/${item.id}`);
          }}
        >
          {item.title}
        </span>
        <Pencil
          aria-label="Edit collection"
          className={faded}
          onClick={(e) => {
            e.stopPropagation();
            openDialog(item, "edit");
          }}
        />
        <Plus
          aria-label="Add collection inside"
          className={faded}
          onClick={(e) => {
            e.stopPropagation();
            openDialog(item, "create");
          }}
        />
      </div>
    </CollapsibleTrigger>
  );
}

export function CollectionTreeItem({ item }: { item: FolderItem }) {
  const navigate = useNavigate();
  const [open, setOpen] = useState(item.expanded === true);
  if (Array.isArray(item.children)) {
    return (
      <SidebarMenuSub>
        <SidebarMenuItem>
          <Collapsible open={open} onOpenChange={setOpen}>
            <CollectionRow item={item} open={open} />
            <CollapsibleContent>
              {item.children.map((c) => (
                <CollectionTreeItem key={c.id} item={c} />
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
        <SidebarMenuSubButton className="cursor-pointer" onClick={() => navigate(`/snippet/${item.id}`)}>
          <Code />
          <span className="truncate flex-1">{item.title}</span>
          <BookmarkX
            aria-label="Remove from collection"
            className={faded}
            onClick={(e) => {
              e.stopPropagation();
              if (!item.parent_id) {
                console.error("No parent folder found for snippet");
                return;
              }
              useSettingsStore.getState().removeSnippetFromFolder(item.id, item.parent_id);
            }}
          />
        </SidebarMenuSubButton>
      </SidebarMenuSubItem>
    </SidebarMenuSub>
  );
}

export function CollectionTree() {
  const folders = useSettingsStore((s) => s.folders);
  return (
    <SidebarMenu>
      {folders.map((f) => (
        <CollectionTreeItem key={f.id} item={f} />
      ))}
    </SidebarMenu>
  );
}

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
      <AlertDialogContent>
        <AlertDialogHeader>
          <AlertDialogTitle>Delete collection?</AlertDialogTitle>
          <AlertDialogDescription>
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
      <DialogContent>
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

export function AppSidebar() {
  return (
    <Sidebar>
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
                        if (entry.title !== "Home") return;
                        void getAllSnippets().then((list) => {
                          if (list) useSnippetStore.getState().setSnippets(list);
                        });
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
            <Plus
              aria-label="New collection"
              size={16}
              className="opacity-40 hover:opacity-100 cursor-pointer"
              onClick={() => openDialog(null, "create")}
            />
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
