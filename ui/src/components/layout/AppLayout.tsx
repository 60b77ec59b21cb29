import { useEffect, useRef, useState } from "react";
import { DndContext, DragOverlay, type DragEndEvent, type DragStartEvent } from "@dnd-kit/core";
import { Outlet } from "react-router";
import { Toaster } from "sonner";
import { SidebarProvider } from "@/components/ui/sidebar";
import { initDatabase, loadAllData, loadOs } from "@/lib/loaders";
import { useSnippetStore } from "@/store/snippets";
import { SnippetCard } from "@/components/snippets/SnippetCard";
import { AppSidebar, handleDragEnd } from "./AppSidebar";

export function AppLayout() {
  const [activeId, setActiveId] = useState<string | null>(null);
  const snippets = useSnippetStore((s) => s.snippets);
  const started = useRef(false);

  useEffect(() => {
    // Once per page, even where strict mode mounts twice.
    if (started.current) return;
    started.current = true;
    void loadAllData();
    initDatabase().catch(() => {});
    loadOs(useSnippetStore.getState().setOs).catch(() => {});
  }, []);

  const dragged = activeId ? snippets.find((s) => s.id.id.String === activeId) : undefined;

  return (
    <>
      <Toaster />
      <DndContext
        onDragStart={(e: DragStartEvent) => setActiveId(String(e.active.id))}
        onDragEnd={(e: DragEndEvent) => {
          handleDragEnd(e);
          setActiveId(null);
        }}
        onDragCancel={() => setActiveId(null)}
      >
        <SidebarProvider>
          <DragOverlay>
            {dragged ? <SnippetCard snippet={dragged} isOverlay /> : null}
          </DragOverlay>
          <div className="flex w-full h-screen">
            <div>
              <AppSidebar />
            </div>
            <div className="flex-1 min-w-0">
              <Outlet />
            </div>
          </div>
        </SidebarProvider>
      </DndContext>
    </>
  );
}
