import { useEffect, useLayoutEffect, useRef, useState, type Ref } from "react";
import { useHotkeys } from "react-hotkeys-hook";
import { useLocation } from "react-router";
import { Columns2, Columns3, Columns4, Square, X } from "lucide-react";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { ToggleGroup, ToggleGroupItem } from "@/components/ui/toggle-group";
import { searchSnippets } from "@/lib/loaders";
import { cn } from "@/lib/utils";
import { useSettingsStore } from "@/store/settings";
import { askList, isLastAsked, useSnippetStore } from "@/store/snippets";

export function ShortcutHint({
  modifier,
  letter,
  top,
  right,
  ref,
}: {
  modifier: string;
  letter: string;
  top: number;
  right: number;
  ref?: Ref<HTMLSpanElement>;
}) {
  const dark = useSettingsStore((s) => s.resolvedTheme) === "dark";
  return (
    <span
      ref={ref}
      className={cn("absolute flex gap-1 rounded px-1 text-xs select-none", dark ? "bg-gray-800" : "bg-gray-200")}
      style={{ top, right }}
    >
      <span>{modifier}</span>
      <span>{letter}</span>
    </span>
  );
}

function FilterBadges() {
  const { selectedLanguages, selectedTags, languageOptions, tagOptions, setSelectedLanguages, setSelectedTags } =
    useSnippetStore();
  const label = (options: { label: string; value: string }[], v: string) =>
    options.find((o) => o.value === v)?.label ?? v;
  if (selectedLanguages.length === 0 && selectedTags.length === 0) return null;
  // A tag may be one long word: it breaks inside its badge.
  return (
    <div className="flex flex-wrap gap-1 mt-1">
      {selectedLanguages.map((v) => (
        <Badge
          key={`l-${v}`}
          className="wrap-anywhere"
          onClick={() => setSelectedLanguages(selectedLanguages.filter((x) => x !== v))}
        >
          {label(languageOptions, v)}
          <X className="ml-1 h-3 w-3" />
        </Badge>
      ))}
      {selectedTags.map((v) => (
        <Badge key={`t-${v}`} className="wrap-anywhere" onClick={() => setSelectedTags(selectedTags.filter((x) => x !== v))}>
          {label(tagOptions, v)}
          <X className="ml-1 h-3 w-3" />
        </Badge>
      ))}
    </div>
  );
}

// A dialog closed by its search goes at once, without its fade, so that the
// results are not drawn under the fading dialog.
const AT_ONCE = "data-[state=closed]:!animate-none";
// Between the end of a query and the hint, in pixels.
const HINT_GAP = 6;

export function SearchBar() {
  const [open, setOpen] = useState(false);
  const [closingAtOnce, setClosingAtOnce] = useState(false);
  // Closed any other way, the dialog fades as usual.
  useEffect(() => {
    if (open) setClosingAtOnce(false);
  }, [open]);
  const searchQuery = useSnippetStore((s) => s.searchQuery);
  const setSearchQuery = useSnippetStore((s) => s.setSearchQuery);
  const os = useSnippetStore((s) => s.os);
  const { pathname } = useLocation();
  const field = useRef<HTMLInputElement>(null);
  const hint = useRef<HTMLSpanElement>(null);
  useHotkeys("meta+k,ctrl+k", () => setOpen((o) => !o));

  // The hint lies over the field's right end, placed from the header's edge:
  // the field keeps its text clear of the hint, measured, since the hint's
  // width is the system font's and the field's end moves with the header.
  useLayoutEffect(() => {
    const input = field.current;
    const mark = hint.current;
    if (!input || !mark) return;
    const fit = () => {
      const covered = input.getBoundingClientRect().right - mark.getBoundingClientRect().left;
      input.style.paddingRight = covered > 0 ? `${Math.ceil(covered) + HINT_GAP}px` : "";
    };
    fit();
    const watch = new ResizeObserver(fit);
    watch.observe(input);
    watch.observe(mark);
    return () => watch.disconnect();
  }, []);

  // A click opens the dialog; Tab only passes through the field, so the
  // keyboard reaches what follows it. Closing gives the focus back to what
  // held it (the kit's dialog does). The bar may be narrower than its filter
  // badges' words, which break instead.
  return (
    <div className="min-w-0 flex-1">
      <Input
        ref={field}
        placeholder="Search..."
        className="w-full"
        value={searchQuery}
        onChange={(e) => setSearchQuery(e.target.value)}
        onClick={() => setOpen(true)}
      />
      <ShortcutHint ref={hint} modifier={os === "macos" ? "⌘" : "Ctrl"} letter="K" top={21} right={193} />
      <FilterBadges />
      <Dialog open={open} onOpenChange={setOpen}>
        <DialogContent
          className={cn("p-6 w-auto max-w-lg min-w-[30vw]", closingAtOnce && AT_ONCE)}
          overlayClassName={closingAtOnce ? AT_ONCE : undefined}
        >
          <DialogHeader>
            <DialogTitle>Search</DialogTitle>
          </DialogHeader>
          <Input
            placeholder="Type your search..."
            autoCorrect="off"
            spellCheck={false}
            value={searchQuery}
            onChange={(e) => setSearchQuery(e.target.value)}
          />
          <FilterBadges />
          <Button
            onClick={async () => {
              const query = useSnippetStore.getState().searchQuery;
              const asked = askList(pathname, "search", { query });
              // The dialog goes at once, while the search runs: the results
              // are never drawn under it, and taking it out of the page is
              // not paid for between the answer and the results' frame.
              setClosingAtOnce(true);
              setOpen(false);
              const found = await searchSnippets(query);
              if (found && isLastAsked(asked)) useSnippetStore.getState().setSearch(query, found);
            }}
          >
            Search
          </Button>
        </DialogContent>
      </Dialog>
    </div>
  );
}

const COLUMN_ITEMS = [
  { value: "1", Icon: Square, label: "Toggle 1 column" },
  { value: "2", Icon: Columns2, label: "Toggle 2 columns" },
  { value: "3", Icon: Columns3, label: "Toggle 3 columns" },
  { value: "4", Icon: Columns4, label: "Toggle 4 columns" },
];

export function ColumnsToggle() {
  const columns = useSnippetStore((s) => s.columns);
  const setColumns = useSnippetStore((s) => s.setColumns);
  return (
    <ToggleGroup type="single" value={String(columns)} onValueChange={(v) => v && setColumns(Number(v))}>
      {COLUMN_ITEMS.map(({ value, Icon, label }) => (
        <ToggleGroupItem key={value} value={value} aria-label={label}>
          <Icon />
        </ToggleGroupItem>
      ))}
    </ToggleGroup>
  );
}
