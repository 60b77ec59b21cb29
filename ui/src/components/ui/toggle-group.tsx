import * as React from "react";
import * as ToggleGroupPrimitive from "@radix-ui/react-toggle-group";
import { type VariantProps } from "class-variance-authority";
import { cn } from "@/lib/utils";
import { toggleVariants } from "./toggle";

const ToggleGroupContext = React.createContext<VariantProps<typeof toggleVariants>>({
  size: "default",
  variant: "default",
});

// Arrow keys, Home and End move between the items at once. The primitive
// moves the focus a task later: a Space or Enter pressed before that task ran
// pressed the item being left, and a Tab pressed before it had the move take
// the focus back into the group.
const MOVES: Record<string, "prev" | "next" | "first" | "last"> = {
  ArrowLeft: "prev",
  ArrowUp: "prev",
  ArrowRight: "next",
  ArrowDown: "next",
  Home: "first",
  End: "last",
};
function move(event: React.KeyboardEvent<HTMLElement>, orientation: string | undefined, loop: boolean) {
  let intent = MOVES[event.key];
  if (!intent || event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return;
  if (orientation === "vertical" && (event.key === "ArrowLeft" || event.key === "ArrowRight")) return;
  if (orientation === "horizontal" && (event.key === "ArrowUp" || event.key === "ArrowDown")) return;
  const group = event.currentTarget;
  const items = [...group.querySelectorAll<HTMLElement>("[data-radix-collection-item]")].filter(
    (item) => !item.matches(":disabled"),
  );
  const at = items.indexOf(event.target as HTMLElement);
  if (at < 0) return;
  if (getComputedStyle(group).direction === "rtl" && (event.key === "ArrowLeft" || event.key === "ArrowRight"))
    intent = intent === "prev" ? "next" : "prev";
  const last = items.length - 1;
  const to =
    intent === "first" ? 0
    : intent === "last" ? last
    : intent === "next" ? (at < last ? at + 1 : loop ? 0 : at)
    : at > 0 ? at - 1 : loop ? last : at;
  // Kept from the item, whose own handler would move the focus again later.
  event.preventDefault();
  event.stopPropagation();
  items[to].focus();
}

export const ToggleGroup = React.forwardRef<
  React.ElementRef<typeof ToggleGroupPrimitive.Root>,
  React.ComponentPropsWithoutRef<typeof ToggleGroupPrimitive.Root> & VariantProps<typeof toggleVariants>
>(({ className, variant, size, children, onKeyDownCapture, ...props }, ref) => (
  <ToggleGroupPrimitive.Root
    ref={ref}
    className={cn("flex items-center justify-center gap-1", className)}
    onKeyDownCapture={(event) => {
      onKeyDownCapture?.(event);
      if (!event.defaultPrevented) move(event, props.orientation, props.loop ?? true);
    }}
    {...props}
  >
    <ToggleGroupContext.Provider value={{ variant, size }}>{children}</ToggleGroupContext.Provider>
  </ToggleGroupPrimitive.Root>
));
ToggleGroup.displayName = ToggleGroupPrimitive.Root.displayName;

export const ToggleGroupItem = React.forwardRef<
  React.ElementRef<typeof ToggleGroupPrimitive.Item>,
  React.ComponentPropsWithoutRef<typeof ToggleGroupPrimitive.Item> & VariantProps<typeof toggleVariants>
>(({ className, children, variant, size, ...props }, ref) => {
  const context = React.useContext(ToggleGroupContext);
  return (
    <ToggleGroupPrimitive.Item
      ref={ref}
      className={cn(toggleVariants({ variant: context.variant || variant, size: context.size || size }), className)}
      {...props}
    >
      {children}
    </ToggleGroupPrimitive.Item>
  );
});
ToggleGroupItem.displayName = ToggleGroupPrimitive.Item.displayName;
