import * as React from "react";
import { Slot } from "@radix-ui/react-slot";
import { cva, type VariantProps } from "class-variance-authority";
import { PanelLeft } from "lucide-react";
import { useIsMobile } from "@/hooks/use-mobile";
import { cn } from "@/lib/utils";
import { Button } from "./button";
import { Input } from "./input";
import { Separator } from "./separator";
import { Sheet, SheetContent, SheetDescription, SheetTitle } from "./sheet";
import type { Landing } from "./focus-return";
import { Skeleton } from "./skeleton";
import { useMergedRefs } from "./closing-focus";
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from "./tooltip";

const SIDEBAR_COOKIE_NAME = "sidebar:state";
const SIDEBAR_COOKIE_MAX_AGE = 60 * 60 * 24 * 7;
const SIDEBAR_WIDTH = "16rem";
const SIDEBAR_WIDTH_MOBILE = "18rem";
const SIDEBAR_WIDTH_ICON = "3rem";
const SIDEBAR_KEYBOARD_SHORTCUT = "b";

type SidebarContextValue = {
  state: "expanded" | "collapsed";
  open: boolean;
  setOpen: (open: boolean | ((open: boolean) => boolean)) => void;
  openMobile: boolean;
  setOpenMobile: (open: boolean | ((open: boolean) => boolean)) => void;
  isMobile: boolean;
  toggleSidebar: () => void;
};

const SidebarContext = React.createContext<SidebarContextValue | null>(null);

export function useSidebar() {
  const context = React.useContext(SidebarContext);
  if (!context) throw new Error("useSidebar must be used within a SidebarProvider.");
  return context;
}

// Where a mouse or a pen last rested in the window; a touch leaves nothing
// resting there. Read as the sidebar has collapsed, against its new layout.
let pointerAt: { x: number; y: number } | null = null;
let watchingPointer = false;
function watchPointer() {
  if (watchingPointer) return;
  watchingPointer = true;
  const rest = (e: PointerEvent) => (pointerAt = e.pointerType === "touch" ? null : { x: e.clientX, y: e.clientY });
  window.addEventListener("pointermove", rest, { capture: true, passive: true });
  window.addEventListener("pointerdown", rest, { capture: true, passive: true });
  // Out of the window: over nothing. Read before the sidebar follows it.
  window.addEventListener("pointerout", (e) => e.relatedTarget === null && (pointerAt = null), { capture: true, passive: true });
}

const MENU_BUTTON = '[data-sidebar="menu-button"]';
// The one menu button whose tooltip the collapsed sidebar shows: the one
// the pointer is over, else the one the keyboard has put the focus on. A
// focus left by a press (the entry clicked to reach its page) is no reason
// to name it: it goes once the pointer does.
function tipWanted(panel: HTMLElement): Element | null {
  const under = pointerAt && document.elementFromPoint(pointerAt.x, pointerAt.y)?.closest(MENU_BUTTON);
  if (under && panel.contains(under)) return under;
  const focused = document.activeElement;
  const button = focused?.matches(":focus-visible") ? focused.closest(MENU_BUTTON) : null;
  return button && panel.contains(button) ? button : null;
}
// What moves the entry wanted: the pointer (once `watchPointer`, whose
// listeners come first, has read it) and the focus.
const FOLLOWED = ["pointermove", "pointerdown", "pointerout", "focusin", "focusout"] as const;
// The button chosen as the sidebar last collapsed, once it had been laid
// out, and then as the pointer or the focus moves.
const SidebarTipContext = React.createContext<Element | null>(null);

export const SidebarProvider = React.forwardRef<
  HTMLDivElement,
  React.ComponentProps<"div"> & {
    defaultOpen?: boolean;
    open?: boolean;
    onOpenChange?: (open: boolean) => void;
  }
>(({ defaultOpen = true, open: openProp, onOpenChange: setOpenProp, className, style, children, ...props }, ref) => {
  const isMobile = useIsMobile();
  const [openMobile, setOpenMobile] = React.useState(false);
  const [internalOpen, setInternalOpen] = React.useState(defaultOpen);
  const open = openProp ?? internalOpen;
  const setOpen = React.useCallback(
    (value: boolean | ((value: boolean) => boolean)) => {
      const next = typeof value === "function" ? value(open) : value;
      if (setOpenProp) setOpenProp(next);
      else setInternalOpen(next);
      document.cookie = `${SIDEBAR_COOKIE_NAME}=${next}; path=/; max-age=${SIDEBAR_COOKIE_MAX_AGE}`;
    },
    [setOpenProp, open],
  );
  const toggleSidebar = React.useCallback(
    () => (isMobile ? setOpenMobile((o) => !o) : setOpen((o) => !o)),
    [isMobile, setOpen, setOpenMobile],
  );

  React.useEffect(watchPointer, []);

  // Taken even from a text field: it is the one shortcut that is.
  React.useEffect(() => {
    const handleKeyDown = (event: KeyboardEvent) => {
      if (event.key === SIDEBAR_KEYBOARD_SHORTCUT && (event.metaKey || event.ctrlKey)) {
        event.preventDefault();
        toggleSidebar();
      }
    };
    window.addEventListener("keydown", handleKeyDown);
    return () => window.removeEventListener("keydown", handleKeyDown);
  }, [toggleSidebar]);

  const state = open ? "expanded" : "collapsed";
  const value = React.useMemo<SidebarContextValue>(
    () => ({ state, open, setOpen, isMobile, openMobile, setOpenMobile, toggleSidebar }),
    [state, open, setOpen, isMobile, openMobile, setOpenMobile, toggleSidebar],
  );

  return (
    <SidebarContext.Provider value={value}>
      <TooltipProvider delayDuration={0}>
        <div
          style={
            {
              "--sidebar-width": SIDEBAR_WIDTH,
              "--sidebar-width-icon": SIDEBAR_WIDTH_ICON,
              ...style,
            } as React.CSSProperties
          }
          className={cn("group/sidebar-wrapper flex min-h-svh w-full has-[[data-variant=inset]]:bg-sidebar", className)}
          ref={ref}
          {...props}
        >
          {children}
        </div>
      </TooltipProvider>
    </SidebarContext.Provider>
  );
});
SidebarProvider.displayName = "SidebarProvider";

// The gap a collapsed sidebar leaves beside the page, by its collapsible
// mode, for the plain variant and for the floating and inset ones.
const collapsedGap = {
  offcanvas: ["w-0", "w-0"],
  icon: ["w-[--sidebar-width-icon]", "w-[calc(var(--sidebar-width-icon)_+_theme(spacing.4))]"],
  none: ["", ""],
} as const;

export const Sidebar = React.forwardRef<
  HTMLDivElement,
  React.ComponentProps<"div"> & {
    side?: "left" | "right";
    variant?: "sidebar" | "floating" | "inset";
    collapsible?: "offcanvas" | "icon" | "none";
    // A change of `closeOn` (the page shown) closes the phone's sheet, and
    // the focus goes to `landing` (in the new page), not back to what opened
    // the sheet, which may have left with the old page.
    closeOn?: unknown;
    landing?: Landing;
    // While a card is carried toward a collection, the collections are
    // out: the phone's sidebar stands beside the page as a plain panel (it
    // takes neither the focus nor the page's keys, and leaves the card being
    // carried live), and a collapsed one stands open over the page, its gap
    // beside the page kept as it was, so that no card moves under the drag.
    carrying?: boolean;
  }
>(({ side = "left", variant = "sidebar", collapsible = "icon", closeOn, landing, carrying = false, className, children, ...props }, ref) => {
  const { isMobile, state, openMobile, setOpenMobile } = useSidebar();
  const chosen = React.useRef(false);
  const closeOnWas = React.useRef(closeOn);
  React.useEffect(() => {
    if (Object.is(closeOnWas.current, closeOn)) return;
    closeOnWas.current = closeOn;
    if (!openMobile) return;
    chosen.current = true;
    setOpenMobile(false);
  }, [closeOn, openMobile, setOpenMobile]);
  React.useEffect(() => {
    if (openMobile) chosen.current = false;
  }, [openMobile]);
  const landFirst = React.useCallback(() => chosen.current, []);

  // As the panel shrinks its buttons move under a pointer at rest, and the
  // browser's hover follows them only later: the button wanted is read once
  // the collapse has been laid out, the transitions over. From then on it is
  // read again as the pointer or the focus moves, so that the tooltip shown
  // is the one of the entry under the pointer now: the tooltip's library
  // keeps one open while the pointer heads toward it, across the next entry.
  const panel = React.useRef<HTMLDivElement>(null);
  const [tipFor, setTipFor] = React.useState<Element | null>(null);
  const spread = carrying && state === "collapsed" && !isMobile;
  React.useEffect(() => {
    setTipFor(null);
    const e = panel.current;
    if (state !== "collapsed" || isMobile || spread || !e) return;
    let live = true;
    const follow = () => live && setTipFor(tipWanted(e));
    const moves = e.getAnimations({ subtree: true }).filter((a) => a instanceof CSSTransition);
    Promise.all(moves.map((a) => a.finished)).then(
      () => {
        if (!live) return;
        follow();
        for (const type of FOLLOWED) window.addEventListener(type, follow, { capture: true, passive: true });
      },
      () => {},
    );
    return () => {
      live = false;
      for (const type of FOLLOWED) window.removeEventListener(type, follow, { capture: true });
    };
  }, [state, isMobile, spread]);
  const panelRef = useMergedRefs(ref, panel);

  if (collapsible === "none") {
    return (
      <div
        className={cn("flex h-full w-[--sidebar-width] flex-col bg-sidebar text-sidebar-foreground", className)}
        ref={ref}
        {...props}
      >
        {children}
      </div>
    );
  }

  if (isMobile && carrying && !openMobile) {
    return (
      <div
        data-sidebar="sidebar"
        data-mobile="true"
        className={cn(
          "fixed inset-y-0 z-50 flex h-full w-[--sidebar-width] flex-col bg-sidebar text-sidebar-foreground shadow-lg",
          side === "left" ? "left-0 border-r" : "right-0 border-l",
        )}
        style={{ "--sidebar-width": SIDEBAR_WIDTH_MOBILE } as React.CSSProperties}
      >
        {children}
      </div>
    );
  }

  if (isMobile) {
    return (
      <Sheet open={openMobile} onOpenChange={setOpenMobile} {...props}>
        <SheetContent
          data-sidebar="sidebar"
          data-mobile="true"
          hideClose
          landing={landing}
          landFirst={landFirst}
          className="w-[--sidebar-width] bg-sidebar p-0 text-sidebar-foreground"
          style={{ "--sidebar-width": SIDEBAR_WIDTH_MOBILE } as React.CSSProperties}
          side={side}
        >
          <SheetTitle className="sr-only">Sidebar</SheetTitle>
          <SheetDescription className="sr-only">Navigation</SheetDescription>
          <div className="flex h-full w-full flex-col">{children}</div>
        </SheetContent>
      </Sheet>
    );
  }

  return (
    <div
      ref={panelRef}
      className="group peer hidden text-sidebar-foreground md:block"
      data-state={spread ? "expanded" : state}
      data-collapsible={state === "collapsed" && !spread ? collapsible : ""}
      data-variant={variant}
      data-side={side}
    >
      <div
        className={cn(
          "relative h-svh w-[--sidebar-width] bg-transparent transition-[width] duration-200 ease-linear",
          "group-data-[collapsible=offcanvas]:w-0",
          "group-data-[side=right]:rotate-180",
          variant === "floating" || variant === "inset"
            ? "group-data-[collapsible=icon]:w-[calc(var(--sidebar-width-icon)_+_theme(spacing.4))]"
            : "group-data-[collapsible=icon]:w-[--sidebar-width-icon]",
          spread && collapsedGap[collapsible][variant === "sidebar" ? 0 : 1],
        )}
      />
      <div
        className={cn(
          "fixed inset-y-0 z-10 hidden h-svh w-[--sidebar-width] transition-[left,right,width] duration-200 ease-linear md:flex",
          // At once, rows and labels in their places, over the page's sticky
          // header too.
          spread && "z-50 shadow-lg transition-none [&_*]:!transition-none",
          side === "left"
            ? "left-0 group-data-[collapsible=offcanvas]:left-[calc(var(--sidebar-width)*-1)]"
            : "right-0 group-data-[collapsible=offcanvas]:right-[calc(var(--sidebar-width)*-1)]",
          variant === "floating" || variant === "inset"
            ? "p-2 group-data-[collapsible=icon]:w-[calc(var(--sidebar-width-icon)_+_theme(spacing.4)_+2px)]"
            : "group-data-[collapsible=icon]:w-[--sidebar-width-icon] group-data-[side=left]:border-r group-data-[side=right]:border-l",
          className,
        )}
        {...props}
      >
        <div
          data-sidebar="sidebar"
          className="flex h-full w-full flex-col bg-sidebar group-data-[variant=floating]:rounded-lg group-data-[variant=floating]:border group-data-[variant=floating]:border-sidebar-border group-data-[variant=floating]:shadow"
        >
          <SidebarTipContext.Provider value={tipFor}>{children}</SidebarTipContext.Provider>
        </div>
      </div>
    </div>
  );
});
Sidebar.displayName = "Sidebar";

export const SidebarTrigger = React.forwardRef<React.ElementRef<typeof Button>, React.ComponentProps<typeof Button>>(
  ({ className, onClick, ...props }, ref) => {
    const { toggleSidebar } = useSidebar();
    return (
      <Button
        ref={ref}
        data-sidebar="trigger"
        variant="ghost"
        size="icon"
        className={cn("h-7 w-7", className)}
        onClick={(event) => {
          onClick?.(event);
          toggleSidebar();
        }}
        {...props}
      >
        <PanelLeft />
        <span className="sr-only">Toggle Sidebar</span>
      </Button>
    );
  },
);
SidebarTrigger.displayName = "SidebarTrigger";

export const SidebarRail = React.forwardRef<HTMLButtonElement, React.ComponentProps<"button">>(
  ({ className, ...props }, ref) => {
    const { toggleSidebar } = useSidebar();
    return (
      <button
        ref={ref}
        data-sidebar="rail"
        aria-label="Toggle Sidebar"
        tabIndex={-1}
        onClick={toggleSidebar}
        title="Toggle Sidebar"
        className={cn(
          "absolute inset-y-0 z-20 hidden w-4 -translate-x-1/2 transition-all ease-linear after:absolute after:inset-y-0 after:left-1/2 after:w-[2px] hover:after:bg-sidebar-border group-data-[side=left]:-right-4 group-data-[side=right]:left-0 sm:flex",
          "[[data-side=left]_&]:cursor-w-resize [[data-side=right]_&]:cursor-e-resize",
          "[[data-side=left][data-state=collapsed]_&]:cursor-e-resize [[data-side=right][data-state=collapsed]_&]:cursor-w-resize",
          "group-data-[collapsible=offcanvas]:translate-x-0 group-data-[collapsible=offcanvas]:after:left-full group-data-[collapsible=offcanvas]:hover:bg-sidebar",
          "[[data-side=left][data-collapsible=offcanvas]_&]:-right-2",
          "[[data-side=right][data-collapsible=offcanvas]_&]:-left-2",
          className,
        )}
        {...props}
      />
    );
  },
);
SidebarRail.displayName = "SidebarRail";

export const SidebarInset = React.forwardRef<HTMLDivElement, React.ComponentProps<"main">>(
  ({ className, ...props }, ref) => (
    <main
      ref={ref}
      className={cn(
        "relative flex w-full flex-1 flex-col bg-background",
        "md:peer-data-[variant=inset]:m-2 md:peer-data-[state=collapsed]:peer-data-[variant=inset]:ml-2 md:peer-data-[variant=inset]:ml-0 md:peer-data-[variant=inset]:rounded-xl md:peer-data-[variant=inset]:shadow",
        className,
      )}
      {...props}
    />
  ),
);
SidebarInset.displayName = "SidebarInset";

export const SidebarInput = React.forwardRef<React.ElementRef<typeof Input>, React.ComponentProps<typeof Input>>(
  ({ className, ...props }, ref) => (
    <Input
      ref={ref}
      data-sidebar="input"
      className={cn("h-8 w-full bg-background shadow-none focus-visible:ring-2 focus-visible:ring-sidebar-ring", className)}
      {...props}
    />
  ),
);
SidebarInput.displayName = "SidebarInput";

function sidebarDiv(name: string, slot: string, base: string) {
  const C = React.forwardRef<HTMLDivElement, React.ComponentProps<"div">>(({ className, ...props }, ref) => (
    <div ref={ref} data-sidebar={slot} className={cn(base, className)} {...props} />
  ));
  C.displayName = name;
  return C;
}

export const SidebarHeader = sidebarDiv("SidebarHeader", "header", "flex flex-col gap-2 p-2");
export const SidebarFooter = sidebarDiv("SidebarFooter", "footer", "flex flex-col gap-2 p-2");
export const SidebarContent = sidebarDiv(
  "SidebarContent",
  "content",
  "flex min-h-0 flex-1 flex-col gap-2 overflow-auto group-data-[collapsible=icon]:overflow-hidden",
);
export const SidebarGroup = sidebarDiv("SidebarGroup", "group", "relative flex w-full min-w-0 flex-col p-2");
export const SidebarGroupContent = sidebarDiv("SidebarGroupContent", "group-content", "w-full text-sm");

export const SidebarSeparator = React.forwardRef<
  React.ElementRef<typeof Separator>,
  React.ComponentProps<typeof Separator>
>(({ className, ...props }, ref) => (
  <Separator ref={ref} data-sidebar="separator" className={cn("mx-2 w-auto bg-sidebar-border", className)} {...props} />
));
SidebarSeparator.displayName = "SidebarSeparator";

export const SidebarGroupLabel = React.forwardRef<HTMLDivElement, React.ComponentProps<"div"> & { asChild?: boolean }>(
  ({ className, asChild = false, ...props }, ref) => {
    const Comp = asChild ? Slot : "div";
    return (
      <Comp
        ref={ref}
        data-sidebar="group-label"
        className={cn(
          "flex h-8 shrink-0 items-center rounded-md px-2 text-xs font-medium text-sidebar-foreground/70 outline-none ring-sidebar-ring transition-[margin,opa] duration-200 ease-linear focus-visible:ring-2 [&>svg]:size-4 [&>svg]:shrink-0",
          "group-data-[collapsible=icon]:-mt-8 group-data-[collapsible=icon]:opacity-0",
          className,
        )}
        {...props}
      />
    );
  },
);
SidebarGroupLabel.displayName = "SidebarGroupLabel";

export const SidebarGroupAction = React.forwardRef<
  HTMLButtonElement,
  React.ComponentProps<"button"> & { asChild?: boolean }
>(({ className, asChild = false, ...props }, ref) => {
  const Comp = asChild ? Slot : "button";
  return (
    <Comp
      ref={ref}
      data-sidebar="group-action"
      className={cn(
        "absolute right-3 top-3.5 flex aspect-square w-5 items-center justify-center rounded-md p-0 text-sidebar-foreground outline-none ring-sidebar-ring transition-transform hover:bg-sidebar-accent hover:text-sidebar-accent-foreground focus-visible:ring-2 [&>svg]:size-4 [&>svg]:shrink-0",
        "after:absolute after:-inset-2 after:md:hidden",
        "group-data-[collapsible=icon]:hidden",
        className,
      )}
      {...props}
    />
  );
});
SidebarGroupAction.displayName = "SidebarGroupAction";

export const SidebarMenu = React.forwardRef<HTMLUListElement, React.ComponentProps<"ul">>(
  ({ className, ...props }, ref) => (
    <ul ref={ref} data-sidebar="menu" className={cn("flex w-full min-w-0 flex-col gap-1", className)} {...props} />
  ),
);
SidebarMenu.displayName = "SidebarMenu";

export const SidebarMenuItem = React.forwardRef<HTMLLIElement, React.ComponentProps<"li">>(
  ({ className, ...props }, ref) => (
    <li ref={ref} data-sidebar="menu-item" className={cn("group/menu-item relative", className)} {...props} />
  ),
);
SidebarMenuItem.displayName = "SidebarMenuItem";

export const sidebarMenuButtonVariants = cva(
  "peer/menu-button flex w-full items-center gap-2 overflow-hidden rounded-md p-2 text-left text-sm outline-none ring-sidebar-ring transition-[width,height,padding] hover:bg-sidebar-accent hover:text-sidebar-accent-foreground focus-visible:ring-2 active:bg-sidebar-accent active:text-sidebar-accent-foreground disabled:pointer-events-none disabled:opacity-50 group-has-[[data-sidebar=menu-action]]/menu-item:pr-8 aria-disabled:pointer-events-none aria-disabled:opacity-50 data-[active=true]:bg-sidebar-accent data-[active=true]:font-medium data-[active=true]:text-sidebar-accent-foreground data-[state=open]:hover:bg-sidebar-accent data-[state=open]:hover:text-sidebar-accent-foreground group-data-[collapsible=icon]:!size-8 group-data-[collapsible=icon]:!p-2 [&>span:last-child]:truncate [&>svg]:size-4 [&>svg]:shrink-0",
  {
    variants: {
      variant: {
        default: "hover:bg-sidebar-accent hover:text-sidebar-accent-foreground",
        outline:
          "bg-background shadow-[0_0_0_1px_hsl(var(--sidebar-border))] hover:bg-sidebar-accent hover:text-sidebar-accent-foreground hover:shadow-[0_0_0_1px_hsl(var(--sidebar-accent))]",
      },
      size: {
        default: "h-8 text-sm",
        sm: "h-7 text-xs",
        lg: "h-12 text-sm group-data-[collapsible=icon]:!p-0",
      },
    },
    defaultVariants: { variant: "default", size: "default" },
  },
);

export const SidebarMenuButton = React.forwardRef<
  HTMLButtonElement,
  React.ComponentProps<"button"> & {
    asChild?: boolean;
    isActive?: boolean;
    tooltip?: string | React.ComponentProps<typeof TooltipContent>;
  } & VariantProps<typeof sidebarMenuButtonVariants>
>(({ asChild = false, isActive = false, variant = "default", size = "default", tooltip, className, ...props }, ref) => {
  const Comp = asChild ? Slot : "button";
  const { isMobile, state } = useSidebar();
  // The tooltip opens only while it is shown: one opened hidden (by the
  // keyboard's focus on an expanded sidebar or in the phone's sheet) would be
  // the top layer, and take the Escape meant for the sheet. The button is the
  // same element either way, so that it keeps the focus as the sidebar
  // collapses or expands.
  const shown = state === "collapsed" && !isMobile;
  // The sidebar alone chooses the entry whose tooltip shows (see
  // `tipWanted`), so that one shows at most, beside the entry under the
  // pointer now or with the keyboard's focus, whatever way the pointer came;
  // the library's own opens and closes, which follow the pointer's grace
  // path toward an open tooltip, are not taken. Escape and a press on the
  // entry still close it, until the sidebar chooses anew.
  const [wanted, setWanted] = React.useState(false);
  const own = React.useRef<HTMLButtonElement | null>(null);
  const tipFor = React.useContext(SidebarTipContext);
  React.useLayoutEffect(() => {
    setWanted(shown && tipFor !== null && tipFor === own.current);
  }, [shown, tipFor]);
  const merged = useMergedRefs(ref, own);
  const button = (
    <Comp
      ref={merged}
      data-sidebar="menu-button"
      data-size={size}
      data-active={isActive}
      className={cn(sidebarMenuButtonVariants({ variant, size }), className)}
      {...props}
    />
  );
  if (!tooltip) return button;
  const content = typeof tooltip === "string" ? { children: tooltip } : tooltip;
  return (
    <Tooltip open={shown && wanted} onOpenChange={ignore}>
      <TooltipTrigger asChild onPointerDown={() => setWanted(false)}>
        {button}
      </TooltipTrigger>
      <SideTooltip beside={own} hidden={!shown} onEscapeKeyDown={() => setWanted(false)} {...content} />
    </Tooltip>
  );
});
SidebarMenuButton.displayName = "SidebarMenuButton";

const ignore = () => {};

// A menu button's tooltip: to the right of the collapsed sidebar, centred
// on the button, over the page if need be. A label only: the pointer and
// the clicks go through it to the page below, and it takes no focus.
const SIDE_GAP = 4;
function SideTooltip({
  beside,
  className,
  ...props
}: React.ComponentProps<typeof TooltipContent> & { beside: React.RefObject<HTMLElement | null> }) {
  // From the button's right edge to the sidebar's, read as it opens.
  const [sideOffset, setSideOffset] = React.useState(SIDE_GAP);
  const place = React.useCallback(
    (tip: HTMLDivElement | null) => {
      const at = beside.current;
      if (!tip || !at) return;
      // The library's positioned wrapper around it, too.
      if (tip.parentElement) tip.parentElement.style.pointerEvents = "none";
      const edge = at.closest('[data-sidebar="sidebar"]')?.getBoundingClientRect().right ?? at.getBoundingClientRect().right;
      setSideOffset(Math.max(0, edge - at.getBoundingClientRect().right) + SIDE_GAP);
    },
    [beside],
  );
  return (
    <TooltipContent
      ref={place}
      side="right"
      align="center"
      sideOffset={sideOffset}
      className={cn("pointer-events-none", className)}
      {...props}
    />
  );
}

export const SidebarMenuAction = React.forwardRef<
  HTMLButtonElement,
  React.ComponentProps<"button"> & { asChild?: boolean; showOnHover?: boolean }
>(({ className, asChild = false, showOnHover = false, ...props }, ref) => {
  const Comp = asChild ? Slot : "button";
  return (
    <Comp
      ref={ref}
      data-sidebar="menu-action"
      className={cn(
        "absolute right-1 top-1.5 flex aspect-square w-5 items-center justify-center rounded-md p-0 text-sidebar-foreground outline-none ring-sidebar-ring transition-transform hover:bg-sidebar-accent hover:text-sidebar-accent-foreground focus-visible:ring-2 peer-hover/menu-button:text-sidebar-accent-foreground [&>svg]:size-4 [&>svg]:shrink-0",
        "after:absolute after:-inset-2 after:md:hidden",
        "peer-data-[size=sm]/menu-button:top-1",
        "peer-data-[size=default]/menu-button:top-1.5",
        "peer-data-[size=lg]/menu-button:top-2.5",
        "group-data-[collapsible=icon]:hidden",
        showOnHover &&
          "group-focus-within/menu-item:opacity-100 group-hover/menu-item:opacity-100 data-[state=open]:opacity-100 peer-data-[active=true]/menu-button:text-sidebar-accent-foreground md:opacity-0",
        className,
      )}
      {...props}
    />
  );
});
SidebarMenuAction.displayName = "SidebarMenuAction";

export const SidebarMenuBadge = sidebarDiv(
  "SidebarMenuBadge",
  "menu-badge",
  "pointer-events-none absolute right-1 flex h-5 min-w-5 select-none items-center justify-center rounded-md px-1 text-xs font-medium tabular-nums text-sidebar-foreground peer-hover/menu-button:text-sidebar-accent-foreground peer-data-[active=true]/menu-button:text-sidebar-accent-foreground peer-data-[size=sm]/menu-button:top-1 peer-data-[size=default]/menu-button:top-1.5 peer-data-[size=lg]/menu-button:top-2.5 group-data-[collapsible=icon]:hidden",
);

export const SidebarMenuSkeleton = React.forwardRef<HTMLDivElement, React.ComponentProps<"div"> & { showIcon?: boolean }>(
  ({ className, showIcon = false, ...props }, ref) => {
    const width = React.useMemo(() => `${Math.floor(Math.random() * 40) + 50}%`, []);
    return (
      <div
        ref={ref}
        data-sidebar="menu-skeleton"
        className={cn("flex h-8 items-center gap-2 rounded-md px-2", className)}
        {...props}
      >
        {showIcon && <Skeleton className="size-4 rounded-md" data-sidebar="menu-skeleton-icon" />}
        <Skeleton
          className="h-4 max-w-[--skeleton-width] flex-1"
          data-sidebar="menu-skeleton-text"
          style={{ "--skeleton-width": width } as React.CSSProperties}
        />
      </div>
    );
  },
);
SidebarMenuSkeleton.displayName = "SidebarMenuSkeleton";

export const SidebarMenuSub = React.forwardRef<HTMLUListElement, React.ComponentProps<"ul">>(
  ({ className, ...props }, ref) => (
    <ul
      ref={ref}
      data-sidebar="menu-sub"
      className={cn(
        "mx-3.5 flex min-w-0 translate-x-px flex-col gap-1 border-l border-sidebar-border px-2.5 py-0.5 group-data-[collapsible=icon]:hidden",
        className,
      )}
      {...props}
    />
  ),
);
SidebarMenuSub.displayName = "SidebarMenuSub";

export const SidebarMenuSubItem = React.forwardRef<HTMLLIElement, React.ComponentProps<"li">>(({ ...props }, ref) => (
  <li ref={ref} {...props} />
));
SidebarMenuSubItem.displayName = "SidebarMenuSubItem";

export const SidebarMenuSubButton = React.forwardRef<
  HTMLAnchorElement,
  React.ComponentProps<"a"> & { asChild?: boolean; size?: "sm" | "md"; isActive?: boolean }
>(({ asChild = false, size = "md", isActive, className, ...props }, ref) => {
  const Comp = asChild ? Slot : "a";
  return (
    <Comp
      ref={ref}
      data-sidebar="menu-sub-button"
      data-size={size}
      data-active={isActive}
      className={cn(
        "flex h-7 min-w-0 -translate-x-px items-center gap-2 overflow-hidden rounded-md px-2 text-sidebar-foreground outline-none ring-sidebar-ring hover:bg-sidebar-accent hover:text-sidebar-accent-foreground focus-visible:ring-2 active:bg-sidebar-accent active:text-sidebar-accent-foreground disabled:pointer-events-none disabled:opacity-50 aria-disabled:pointer-events-none aria-disabled:opacity-50 [&>span:last-child]:truncate [&>svg]:size-4 [&>svg]:shrink-0 [&>svg]:text-sidebar-accent-foreground",
        "data-[active=true]:bg-sidebar-accent data-[active=true]:text-sidebar-accent-foreground",
        size === "sm" && "text-xs",
        size === "md" && "text-sm",
        "group-data-[collapsible=icon]:hidden",
        className,
      )}
      {...props}
    />
  );
});
SidebarMenuSubButton.displayName = "SidebarMenuSubButton";
