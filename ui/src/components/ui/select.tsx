import * as React from "react";
import * as SelectPrimitive from "@radix-ui/react-select";
import { Check, ChevronDown, ChevronUp } from "lucide-react";
import { cn } from "@/lib/utils";
import { movedOn, useClosingFocus, useMergedRefs } from "./closing-focus";

// The trigger, for the list to give the focus back to as it closes.
const TriggerContext = React.createContext<React.RefObject<HTMLButtonElement | null> | null>(null);

export function Select(props: React.ComponentProps<typeof SelectPrimitive.Root>) {
  const trigger = React.useRef<HTMLButtonElement>(null);
  return (
    <TriggerContext.Provider value={trigger}>
      <SelectPrimitive.Root {...props} />
    </TriggerContext.Provider>
  );
}
Select.displayName = "Select";
export const SelectGroup = SelectPrimitive.Group;
export const SelectValue = SelectPrimitive.Value;

export const SelectTrigger = React.forwardRef<
  React.ElementRef<typeof SelectPrimitive.Trigger>,
  React.ComponentPropsWithoutRef<typeof SelectPrimitive.Trigger>
>(({ className, children, ...props }, ref) => {
  const trigger = React.useContext(TriggerContext);
  return (
    <SelectPrimitive.Trigger
      ref={useMergedRefs(ref, trigger ?? undefined)}
      className={cn(
        "flex h-9 w-full items-center justify-between whitespace-nowrap rounded-md border border-input bg-transparent px-3 py-2 text-sm shadow-sm ring-offset-background placeholder:text-muted-foreground focus:outline-none focus:ring-1 focus:ring-ring disabled:cursor-not-allowed disabled:opacity-50 [&>span]:line-clamp-1",
        className,
      )}
      {...props}
    >
      {children}
      <SelectPrimitive.Icon asChild>
        <ChevronDown className="h-4 w-4 opacity-50" />
      </SelectPrimitive.Icon>
    </SelectPrimitive.Trigger>
  );
});
SelectTrigger.displayName = SelectPrimitive.Trigger.displayName;

export const SelectScrollUpButton = React.forwardRef<
  React.ElementRef<typeof SelectPrimitive.ScrollUpButton>,
  React.ComponentPropsWithoutRef<typeof SelectPrimitive.ScrollUpButton>
>(({ className, ...props }, ref) => (
  <SelectPrimitive.ScrollUpButton ref={ref} className={cn("flex cursor-default items-center justify-center py-1", className)} {...props}>
    <ChevronUp className="h-4 w-4" />
  </SelectPrimitive.ScrollUpButton>
));
SelectScrollUpButton.displayName = SelectPrimitive.ScrollUpButton.displayName;

export const SelectScrollDownButton = React.forwardRef<
  React.ElementRef<typeof SelectPrimitive.ScrollDownButton>,
  React.ComponentPropsWithoutRef<typeof SelectPrimitive.ScrollDownButton>
>(({ className, ...props }, ref) => (
  <SelectPrimitive.ScrollDownButton ref={ref} className={cn("flex cursor-default items-center justify-center py-1", className)} {...props}>
    <ChevronDown className="h-4 w-4" />
  </SelectPrimitive.ScrollDownButton>
));
SelectScrollDownButton.displayName = SelectPrimitive.ScrollDownButton.displayName;

// The list gives the focus back to its trigger as soon as it closes, so that
// a Tab pressed while it fades out goes on from the trigger, as from a native
// select. The primitive gives it back again once the list has left the page,
// after its closing animation and a task more: by then the user may have gone
// on (a Tab, a click into a popover that closes when the focus leaves it),
// and the focus stays where the user put it. It still goes back when it is
// in the list or nowhere.
//
// Arrow keys, Home and End move through the options at once: the primitive
// moves the focus a task later, and an Enter pressed before that task ran
// picked the option the focus was leaving, and the move then took the focus
// back into the list that had closed.
const MOVES = ["ArrowUp", "ArrowDown", "Home", "End"];
const optionsOf = (list: HTMLElement) => [...list.querySelectorAll<HTMLElement>('[role="option"]:not([data-disabled])')];

function focusOn(list: HTMLElement, options: HTMLElement[], to: number) {
  const option = options[to];
  option.scrollIntoView({ block: "nearest" });
  // At either end the scroll button there goes, as with the primitive.
  const viewport = list.querySelector<HTMLElement>("[data-radix-select-viewport]");
  if (viewport && to === 0) viewport.scrollTop = 0;
  if (viewport && to === options.length - 1) viewport.scrollTop = viewport.scrollHeight;
  option.focus({ preventScroll: true });
}

function move(event: React.KeyboardEvent<HTMLElement>) {
  if (!MOVES.includes(event.key) || event.ctrlKey || event.altKey || event.metaKey) return;
  const list = event.currentTarget;
  const options = optionsOf(list);
  if (options.length === 0) return;
  event.preventDefault();
  const at = options.indexOf(document.activeElement as HTMLElement);
  const last = options.length - 1;
  const to =
    event.key === "Home" ? 0
    : event.key === "End" ? last
    : event.key === "ArrowDown" ? (at < 0 ? 0 : Math.min(at + 1, last))
    : at < 0 ? last : Math.max(at - 1, 0);
  focusOn(list, options, to);
}

// The option that typing `search` names, searching on from the one at `at`:
// the first whose text starts with it; one letter, or one letter typed over
// and over, goes on to the next option it starts. None when that is the
// option at `at` already.
function typedOption(texts: string[], search: string, at: number): number {
  const repeated = search.length > 1 && [...search].every((c) => c === search[0]);
  const wanted = (repeated ? search[0] : search).toLowerCase();
  const from = Math.max(at, 0);
  for (let step = 0; step < texts.length; step++) {
    const i = (from + step) % texts.length;
    if (wanted.length === 1 && i === at) continue;
    if (texts[i].toLowerCase().startsWith(wanted)) return i === at ? -1 : i;
  }
  return -1;
}

// Letters typed into the open list go to the option they name at once, as
// the arrows do: R, u and Enter typed right after the Enter that opened the
// list picked its first option, not Ruby. A run of letters is one search,
// ended by a second's pause or by any other key (a pick ends it, so a list
// opened again searches afresh); a space inside a run is part of it, not a
// pick. Taken as the key comes down to the option, before the option or the
// primitive sees it.
// The pause is the user's, read from the keys' own times: a page slowed
// down (a busy processor) may come to a key typed 150 ms after the one
// before only a second later, and a timer would have ended the run by then.
const MODIFIERS = ["Shift", "Control", "Alt", "AltGraph", "Meta", "CapsLock"];
const RUN_PAUSE_MS = 1000;
function useTypeahead() {
  const search = React.useRef("");
  const lastAt = React.useRef(-Infinity);
  return (event: React.KeyboardEvent<HTMLElement>) => {
    const typed = event.key.length === 1 && !event.ctrlKey && !event.altKey && !event.metaKey;
    if (typed && event.timeStamp - lastAt.current >= RUN_PAUSE_MS) search.current = "";
    if (!typed || (event.key === " " && search.current === "")) {
      if (!MODIFIERS.includes(event.key)) search.current = "";
      return;
    }
    event.preventDefault();
    event.stopPropagation();
    search.current += event.key;
    lastAt.current = event.timeStamp;
    const list = event.currentTarget;
    const options = optionsOf(list);
    const to = typedOption(
      options.map((o) => o.textContent?.trim() ?? ""),
      search.current,
      options.indexOf(document.activeElement as HTMLElement),
    );
    if (to >= 0) focusOn(list, options, to);
  };
}

// Opened again while it fades out, the list takes the focus as on opening:
// on its chosen option, else on its first.
function focusOption(list: HTMLElement) {
  const option =
    list.querySelector<HTMLElement>('[role="option"][data-state="checked"]') ??
    list.querySelector<HTMLElement>('[role="option"]:not([data-disabled])');
  (option ?? list).focus({ preventScroll: true });
}

export const SelectContent = React.forwardRef<
  React.ElementRef<typeof SelectPrimitive.Content>,
  React.ComponentPropsWithoutRef<typeof SelectPrimitive.Content>
>(({ className, children, position = "popper", onCloseAutoFocus, onKeyDown, onKeyDownCapture, ...props }, ref) => {
  const trigger = React.useContext(TriggerContext);
  const typeahead = useTypeahead();
  const closing = useClosingFocus(() => trigger?.current?.focus({ preventScroll: true }), focusOption);
  return (
    <SelectPrimitive.Portal>
      <SelectPrimitive.Content
        ref={useMergedRefs(ref, closing)}
        onCloseAutoFocus={(event) => {
          onCloseAutoFocus?.(event);
          if (!event.defaultPrevented && movedOn(event.target)) event.preventDefault();
        }}
        onKeyDownCapture={(event) => {
          onKeyDownCapture?.(event);
          if (!event.defaultPrevented) typeahead(event);
        }}
        onKeyDown={(event) => {
          onKeyDown?.(event);
          if (!event.defaultPrevented) move(event);
        }}
        className={cn(
          "relative z-50 max-h-96 min-w-[8rem] overflow-hidden rounded-md border bg-popover text-popover-foreground shadow-md data-[state=open]:animate-in data-[state=closed]:animate-out data-[state=closed]:fade-out-0 data-[state=open]:fade-in-0 data-[state=closed]:zoom-out-95 data-[state=open]:zoom-in-95 data-[side=bottom]:slide-in-from-top-2 data-[side=left]:slide-in-from-right-2 data-[side=right]:slide-in-from-left-2 data-[side=top]:slide-in-from-bottom-2",
          position === "popper" &&
            "data-[side=bottom]:translate-y-1 data-[side=left]:-translate-x-1 data-[side=right]:translate-x-1 data-[side=top]:-translate-y-1",
          className,
        )}
        position={position}
        {...props}
      >
        <SelectScrollUpButton />
        <SelectPrimitive.Viewport
          className={cn(
            "p-1",
            position === "popper" &&
              "h-[var(--radix-select-trigger-height)] w-full min-w-[var(--radix-select-trigger-width)]",
          )}
        >
          {children}
        </SelectPrimitive.Viewport>
        <SelectScrollDownButton />
      </SelectPrimitive.Content>
    </SelectPrimitive.Portal>
  );
});
SelectContent.displayName = SelectPrimitive.Content.displayName;

export const SelectLabel = React.forwardRef<
  React.ElementRef<typeof SelectPrimitive.Label>,
  React.ComponentPropsWithoutRef<typeof SelectPrimitive.Label>
>(({ className, ...props }, ref) => (
  <SelectPrimitive.Label ref={ref} className={cn("px-2 py-1.5 text-sm font-semibold", className)} {...props} />
));
SelectLabel.displayName = SelectPrimitive.Label.displayName;

export const SelectItem = React.forwardRef<
  React.ElementRef<typeof SelectPrimitive.Item>,
  React.ComponentPropsWithoutRef<typeof SelectPrimitive.Item>
>(({ className, children, ...props }, ref) => (
  <SelectPrimitive.Item
    ref={ref}
    className={cn(
      "relative flex w-full cursor-default select-none items-center rounded-sm py-1.5 pl-2 pr-8 text-sm outline-none focus:bg-accent focus:text-accent-foreground data-[disabled]:pointer-events-none data-[disabled]:opacity-50",
      className,
    )}
    {...props}
  >
    <span className="absolute right-2 flex h-3.5 w-3.5 items-center justify-center">
      <SelectPrimitive.ItemIndicator>
        <Check className="h-4 w-4" />
      </SelectPrimitive.ItemIndicator>
    </span>
    <SelectPrimitive.ItemText>{children}</SelectPrimitive.ItemText>
  </SelectPrimitive.Item>
));
SelectItem.displayName = SelectPrimitive.Item.displayName;

export const SelectSeparator = React.forwardRef<
  React.ElementRef<typeof SelectPrimitive.Separator>,
  React.ComponentPropsWithoutRef<typeof SelectPrimitive.Separator>
>(({ className, ...props }, ref) => (
  <SelectPrimitive.Separator ref={ref} className={cn("-mx-1 my-1 h-px bg-muted", className)} {...props} />
));
SelectSeparator.displayName = SelectPrimitive.Separator.displayName;
