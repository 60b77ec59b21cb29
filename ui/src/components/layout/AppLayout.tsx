import { useEffect, useLayoutEffect, useRef, useState } from "react";
import {
  DndContext,
  DragOverlay,
  useSensor,
  useSensors,
  type DragEndEvent,
  type DragStartEvent,
} from "@dnd-kit/core";
import { Outlet, useLocation } from "react-router";
import { Toaster } from "sonner";
import { holdFocus, lost } from "@/components/ui/closing-focus";
import { SidebarProvider } from "@/components/ui/sidebar";
import { loadPage, takeEarlyLoad } from "@/lib/loaders";
import { useStandsOver } from "@/lib/standing";
import { TOAST_OFFSET } from "@/lib/toastRoom";
import { shownSnippets, useSnippetStore } from "@/store/snippets";
import { SnippetCard } from "@/components/snippets/SnippetCard";
import { AppSidebar, handleDragEnd } from "./AppSidebar";
import {
  announcements,
  collectionUnder,
  CollectionKeyboardSensor,
  HandlePointerSensor,
  screenReaderInstructions,
} from "./collectionDrag";

const accessibility = { announcements, screenReaderInstructions };

// A page shown in place of another takes with it the control that led there
// (a card's Open button, a form's submit, a Back button), and the focus would
// be left nowhere, where Tab starts again at the window's top. The new page
// holds it instead, so that Tab goes on into the page, until something places
// it (a delete's landing, once the list is drawn).
function useFocusStaysWithPage() {
  const page = useRef<HTMLDivElement>(null);
  const location = useLocation();
  const shown = useRef(location.key);
  useLayoutEffect(() => {
    if (shown.current === location.key) return;
    shown.current = location.key;
    if (page.current && lost()) holdFocus(page.current);
  }, [location.key]);
  return page;
}

export function AppLayout() {
  const [activeId, setActiveId] = useState<string | null>(null);
  // Only the dragged card's snippet: the layout, and the sidebar with it, is
  // not drawn again each time the list changes.
  const dragged = useSnippetStore((s) => (activeId ? shownSnippets(s).find((x) => x.id.id.String === activeId) : undefined));
  const started = useRef(false);
  const page = useFocusStaysWithPage();
  const toaster = useRef<HTMLElement>(null);
  useStandsOver(toaster, "[data-sonner-toast]");
  // The pointer's (a mouse, a pen, a finger), carrying only once moved or
  // held, and the keyboard's own way from collection to collection.
  const sensors = useSensors(useSensor(HandlePointerSensor), useSensor(CollectionKeyboardSensor));

  useEffect(() => {
    // Once per page, even where strict mode mounts twice.
    if (started.current) return;
    started.current = true;
    if (!takeEarlyLoad()) loadPage();
  }, []);

  return (
    <>
      <Toaster ref={toaster} offset={TOAST_OFFSET} mobileOffset={TOAST_OFFSET} />
      <DndContext
        sensors={sensors}
        collisionDetection={collectionUnder}
        accessibility={accessibility}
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
            <div ref={page} data-page className="flex-1 min-w-0 outline-none">
              <Outlet />
            </div>
          </div>
        </SidebarProvider>
      </DndContext>
    </>
  );
}
