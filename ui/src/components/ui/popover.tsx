import * as React from "react";
import * as PopoverPrimitive from "@radix-ui/react-popover";
import { cn } from "@/lib/utils";
import { movedOn, tabStops, useClosingFocus, useMergedRefs } from "./closing-focus";

// The trigger, and a way to close, for the panel: it gives the focus back to
// the trigger as it closes, and Tab leaves it for the trigger's neighbours.
type PopoverParts = { trigger: React.RefObject<HTMLButtonElement | null>; close: () => void };
const PartsContext = React.createContext<PopoverParts | null>(null);

export function Popover({ open, defaultOpen, onOpenChange, ...props }: React.ComponentProps<typeof PopoverPrimitive.Root>) {
  const trigger = React.useRef<HTMLButtonElement>(null);
  const [own, setOwn] = React.useState(defaultOpen ?? false);
  const shown = open ?? own;
  const change = React.useCallback(
    (next: boolean) => {
      setOwn(next);
      onOpenChange?.(next);
    },
    [onOpenChange],
  );
  const parts = React.useMemo(() => ({ trigger, close: () => change(false) }), [change]);
  return (
    <PartsContext.Provider value={parts}>
      <PopoverPrimitive.Root open={shown} onOpenChange={change} {...props} />
    </PartsContext.Provider>
  );
}
Popover.displayName = "Popover";

export const PopoverTrigger = React.forwardRef<
  React.ElementRef<typeof PopoverPrimitive.Trigger>,
  React.ComponentPropsWithoutRef<typeof PopoverPrimitive.Trigger>
>((props, ref) => {
  const parts = React.useContext(PartsContext);
  return <PopoverPrimitive.Trigger ref={useMergedRefs(ref, parts?.trigger)} {...props} />;
});
PopoverTrigger.displayName = PopoverPrimitive.Trigger.displayName;

// The panel lies at the page's end, away from its trigger, and belongs with
// it: Tab at its last stop goes on to the stop after the trigger (and what
// the trigger holds), Shift+Tab at its first goes back to the trigger. The
// panel closes as the focus leaves it.
function tabOut(event: React.KeyboardEvent<HTMLElement>, parts: PopoverParts | null) {
  const trigger = parts?.trigger.current;
  if (event.key !== "Tab" || event.ctrlKey || event.altKey || event.metaKey || !parts || !trigger?.isConnected) return;
  const panel = event.currentTarget;
  const inside = tabStops(panel);
  const at = document.activeElement;
  const edge = event.shiftKey ? inside[0] : inside.at(-1);
  if (at !== edge && at !== panel && edge !== undefined) return;
  let to: HTMLElement | undefined = trigger;
  if (!event.shiftKey) {
    const around = tabStops().filter((e) => !panel.contains(e));
    const own = around.filter((e) => trigger.contains(e));
    to = around[around.indexOf(own.at(-1) ?? trigger) + 1];
  }
  event.preventDefault();
  parts.close();
  (to ?? trigger).focus();
}

export const PopoverContent = React.forwardRef<
  React.ElementRef<typeof PopoverPrimitive.Content>,
  React.ComponentPropsWithoutRef<typeof PopoverPrimitive.Content>
>(({ className, align = "center", sideOffset = 4, onCloseAutoFocus, onKeyDown, ...props }, ref) => {
  const parts = React.useContext(PartsContext);
  const closing = useClosingFocus(() => parts?.trigger.current?.focus());
  return (
    <PopoverPrimitive.Portal>
      <PopoverPrimitive.Content
        ref={useMergedRefs(ref, closing)}
        align={align}
        sideOffset={sideOffset}
        // Given back as it closed; once it has gone, the focus stays where
        // the user has put it since.
        onCloseAutoFocus={(event) => {
          onCloseAutoFocus?.(event);
          if (!event.defaultPrevented && movedOn(event.target)) event.preventDefault();
        }}
        onKeyDown={(event) => {
          onKeyDown?.(event);
          if (!event.defaultPrevented) tabOut(event, parts);
        }}
        className={cn(
          "z-50 w-72 rounded-md border bg-popover p-4 text-popover-foreground shadow-md outline-none data-[state=open]:animate-in data-[state=closed]:animate-out data-[state=closed]:fade-out-0 data-[state=open]:fade-in-0 data-[state=closed]:zoom-out-95 data-[state=open]:zoom-in-95 data-[side=bottom]:slide-in-from-top-2 data-[side=left]:slide-in-from-right-2 data-[side=right]:slide-in-from-left-2 data-[side=top]:slide-in-from-bottom-2",
          className,
        )}
        {...props}
      />
    </PopoverPrimitive.Portal>
  );
});
PopoverContent.displayName = PopoverPrimitive.Content.displayName;
