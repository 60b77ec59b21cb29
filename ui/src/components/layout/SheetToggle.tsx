import { SidebarTrigger, useSidebar } from "@/components/ui/sidebar";
import { cn } from "@/lib/utils";

// Where the sidebar is a sheet, only its Toggle Sidebar leads to the other
// pages (the history is the page's own, and the browser's Back leaves the
// program): every page offers it there, as Home's header always does.
export function SheetToggle({ className }: { className?: string }) {
  const { isMobile } = useSidebar();
  if (!isMobile) return null;
  return <SidebarTrigger className={cn("h-9 w-9", className)} />;
}
