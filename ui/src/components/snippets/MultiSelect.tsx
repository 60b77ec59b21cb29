import * as React from "react";
import { cva, type VariantProps } from "class-variance-authority";
import { Check, ChevronDown, CircleX, WandSparkles, X } from "lucide-react";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import {
  Command,
  CommandEmpty,
  CommandGroup,
  CommandInput,
  CommandItem,
  CommandList,
  CommandSeparator,
} from "@/components/ui/command";
import { useFocusFollows, useMergedRefs } from "@/components/ui/closing-focus";
import { Popover, PopoverContent, PopoverTrigger } from "@/components/ui/popover";
import { Separator } from "@/components/ui/separator";
import { cn } from "@/lib/utils";

const multiSelectVariants = cva("m-1 transition ease-in-out delay-150 hover:-translate-y-1 hover:scale-110 duration-300", {
  variants: {
    variant: {
      default: "border-foreground/10 text-foreground bg-card hover:bg-card/80",
      secondary: "border-foreground/10 bg-secondary text-secondary-foreground hover:bg-secondary/80",
      destructive: "border-transparent bg-destructive text-destructive-foreground hover:bg-destructive/80",
      inverted: "inverted",
    },
  },
  defaultVariants: { variant: "default" },
});

export type MultiSelectOption = { label: string; value: string; icon?: React.ComponentType<{ className?: string }> };

export interface MultiSelectProps
  extends Omit<React.ButtonHTMLAttributes<HTMLButtonElement>, "defaultValue">,
    VariantProps<typeof multiSelectVariants> {
  options: MultiSelectOption[];
  onValueChange: (values: string[]) => void;
  defaultValue?: string[];
  placeholder?: string;
  animation?: number;
  maxCount?: number;
  modalPopover?: boolean;
  className?: string;
  allowAddNew?: boolean;
}

export const MultiSelect = React.forwardRef<HTMLButtonElement, MultiSelectProps>(
  (
    {
      options,
      onValueChange,
      variant,
      defaultValue = [],
      placeholder = "Select options",
      animation = 0,
      maxCount = 3,
      modalPopover = false,
      className,
      allowAddNew = false,
      ...props
    },
    ref,
  ) => {
    const [list, setList] = React.useState<MultiSelectOption[]>(() => [...options]);
    const [selected, setSelected] = React.useState<string[]>(() => [...defaultValue]);
    const [open, setOpen] = React.useState(false);
    const [animating, setAnimating] = React.useState(false);
    const [search, setSearch] = React.useState("");

    // An icon on the trigger that goes with the values it removed (a tag's,
    // the clear-all's once nothing is left) takes the focus with it: the
    // trigger keeps it.
    const trigger = React.useRef<HTMLButtonElement>(null);
    const triggerRef = useMergedRefs(ref, trigger);
    useFocusFollows(selected, () => trigger.current);

    const change = (next: string[]) => {
      setSelected(next);
      onValueChange(next);
    };
    const toggle = (value: string) =>
      change(selected.includes(value) ? selected.filter((v) => v !== value) : [...selected, value]);
    const add = () => {
      const text = search.trim();
      if (text === "" || list.some((o) => o.value === text)) return;
      setList([...list, { label: text, value: text }]);
      change([...selected, text]);
      setSearch("");
    };
    const visible = list.filter((o) => o.label.toLowerCase().includes(search.toLowerCase()));
    // A tag may be one long word: it breaks inside its badge, though the
    // trigger, a button, keeps its own text on one line.
    const badge = cn(
      multiSelectVariants({ variant }),
      "whitespace-normal wrap-anywhere",
      animating && "animate-bounce",
    );
    const badgeStyle = { animationDuration: `${animation}s` };

    return (
      <Popover open={open} onOpenChange={setOpen} modal={modalPopover}>
        <PopoverTrigger asChild>
          <Button
            ref={triggerRef}
            {...props}
            type="button"
            onClick={() => {
              if (open) setSearch("");
              setOpen(!open);
            }}
            className={cn(
              "flex w-full p-1 rounded-md border min-h-10 h-auto items-center justify-between bg-inherit hover:bg-inherit",
              className,
            )}
          >
            {selected.length > 0 ? (
              <div className="flex justify-between items-center w-full">
                <div className="flex min-w-0 flex-wrap items-center">
                  {selected.slice(0, maxCount).map((value) => {
                    const option = list.find((o) => o.value === value);
                    const Icon = option?.icon;
                    return (
                      <Badge key={value} className={badge} style={badgeStyle}>
                        {Icon && <Icon className="h-4 w-4 mr-2" />}
                        {option?.label}
                        <TriggerAction label={`Remove ${value}`} className="ml-2" onPress={() => toggle(value)}>
                          <CircleX className="h-4 w-4" />
                        </TriggerAction>
                      </Badge>
                    );
                  })}
                  {selected.length > maxCount && (
                    <Badge className={cn("bg-transparent text-foreground border-foreground/1 hover:bg-transparent", badge)} style={badgeStyle}>
                      {`+ ${selected.length - maxCount} more`}
                      <TriggerAction
                        label="Remove the others"
                        className="ml-2"
                        onPress={() => change(selected.slice(0, maxCount))}
                      >
                        <CircleX className="h-4 w-4" />
                      </TriggerAction>
                    </Badge>
                  )}
                </div>
                <div className="flex items-center justify-between">
                  <TriggerAction label="Clear selection" className="mx-2" onPress={() => change([])}>
                    <X className="h-4 text-muted-foreground" />
                  </TriggerAction>
                  <Separator orientation="vertical" className="flex min-h-6 h-full" />
                  <ChevronDown className="h-4 mx-2 cursor-pointer text-muted-foreground" />
                </div>
              </div>
            ) : (
              <div className="flex items-center justify-between w-full mx-auto">
                <span className="text-sm text-muted-foreground mx-3">{placeholder}</span>
                <ChevronDown className="h-4 cursor-pointer text-muted-foreground mx-2" />
              </div>
            )}
          </Button>
        </PopoverTrigger>
        {/* Never wider than the field: a long tag breaks in it. */}
        <PopoverContent
          className="w-auto max-w-[var(--radix-popover-trigger-width)] p-0 wrap-anywhere"
          align="start"
          onEscapeKeyDown={() => setOpen(false)}
        >
          <Command>
            <CommandInput
              placeholder="Search..."
              value={search}
              onValueChange={setSearch}
              onKeyDown={(e) => {
                if (e.key === "Enter" && allowAddNew && search.trim() !== "") {
                  e.preventDefault();
                  e.stopPropagation();
                  add();
                } else if (e.key === "Backspace" && search === "" && selected.length > 0) {
                  change(selected.slice(0, -1));
                }
              }}
            />
            <CommandList>
              <CommandEmpty>
                {allowAddNew && search.trim() !== "" ? (
                  <div className="cursor-pointer py-2 text-center" onClick={add}>
                    {`Add "${search}" as new tag`}
                  </div>
                ) : (
                  "No results found."
                )}
              </CommandEmpty>
              <CommandGroup>
                <CommandItem
                  key="all"
                  onSelect={() =>
                    change(selected.length === list.length ? [] : list.map((o) => o.value))
                  }
                  className="cursor-pointer"
                >
                  <CheckBox on={selected.length === list.length} />
                  <span>(Select All)</span>
                </CommandItem>
                {visible.map((option) => {
                  const on = selected.includes(option.value);
                  const Icon = option.icon;
                  return (
                    <CommandItem key={option.value} onSelect={() => toggle(option.value)} className="cursor-pointer">
                      <CheckBox on={on} />
                      {Icon && <Icon className="mr-2 h-4 w-4 text-muted-foreground" />}
                      <span>{option.label}</span>
                    </CommandItem>
                  );
                })}
              </CommandGroup>
              <CommandSeparator />
              <CommandGroup>
                <div className="flex items-center justify-between">
                  {selected.length > 0 && (
                    <>
                      <CommandItem onSelect={() => change([])} className="flex-1 justify-center cursor-pointer">
                        Clear
                      </CommandItem>
                      <Separator orientation="vertical" className="flex min-h-6 h-full" />
                    </>
                  )}
                  <CommandItem onSelect={() => setOpen(false)} className="flex-1 justify-center cursor-pointer max-w-full">
                    Close
                  </CommandItem>
                </div>
              </CommandGroup>
            </CommandList>
          </Command>
        </PopoverContent>
        {animation > 0 && selected.length > 0 && (
          <button
            type="button"
            aria-label="Toggle bouncing"
            className="inline-flex cursor-pointer rounded-sm outline-none focus-visible:ring-1 focus-visible:ring-ring"
            onClick={() => setAnimating(!animating)}
          >
            <WandSparkles
              className={cn("my-2 text-foreground bg-background w-3 h-3", !animating && "text-muted-foreground")}
            />
          </button>
        )}
      </Popover>
    );
  },
);
MultiSelect.displayName = "MultiSelect";

// An icon on the trigger with an action of its own (remove a tag, clear
// them all). The trigger is a button and may hold no other, so this is a
// span that acts as one: Tab reaches it, Enter and Space press it, and its
// press never reaches the trigger, so the panel stays as it was.
function TriggerAction({
  label,
  onPress,
  className,
  children,
}: {
  label: string;
  onPress: () => void;
  className?: string;
  children: React.ReactNode;
}) {
  const press = (e: React.SyntheticEvent) => {
    e.preventDefault();
    e.stopPropagation();
    onPress();
  };
  return (
    <span
      role="button"
      tabIndex={0}
      aria-label={label}
      className={cn(
        "inline-flex cursor-pointer rounded-sm outline-none focus-visible:ring-1 focus-visible:ring-ring",
        className,
      )}
      onClick={press}
      onKeyDown={(e) => {
        if (e.key === "Enter" || e.key === " ") press(e);
      }}
      // Space presses a button when it is let go; the trigger must not take it.
      onKeyUp={(e) => {
        if (e.key === " ") {
          e.preventDefault();
          e.stopPropagation();
        }
      }}
    >
      {children}
    </span>
  );
}

function CheckBox({ on }: { on: boolean }) {
  return (
    <div
      className={cn(
        "mr-2 flex h-4 w-4 items-center justify-center rounded-sm border border-primary",
        on ? "bg-primary text-primary-foreground" : "opacity-50 [&_svg]:invisible",
      )}
    >
      <Check className="h-4 w-4" />
    </div>
  );
}
