import { memo } from "react";
import { useDraggable } from "@dnd-kit/core";
import { Expand, GripVertical } from "lucide-react";
import { useNavigate } from "react-router";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card, CardContent } from "@/components/ui/card";
import { isSearchResult, Title } from "@/lib/title";
import type { Snippet } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useSnippetStore } from "@/store/snippets";
import { CopyButton, previewText } from "./CodeEditor";
import { loadEditorLibrary } from "./editorLibrary";
import { MarkdownPreview } from "./MarkdownPreview";
import { CodePreview } from "./preview";

// The card's code: the first five lines highlighted as the editor shows them,
// with the copy button for the whole code and, for Markdown, the rendered
// document above. A static view: a card mounts no editor.
function CardCode({ snippet }: { snippet: Snippet }) {
  const text = snippet.content ?? "";
  // As an editor given this snippet would: its language, else the current
  // snippet's.
  const fallback = useSnippetStore((s) => (snippet.language?.lang_id ? null : s.currentSnippet?.language?.lang_id));
  const langId = snippet.language?.lang_id ?? fallback ?? "txt";
  return (
    <div className="relative">
      {langId === "markdown" && <MarkdownPreview value={text} />}
      <pre className="mt-2 p-2 bg-gray-100 dark:bg-gray-900 text-gray-100 text-sm rounded overflow-hidden leading-tight text-ellipsis">
        <CodePreview text={previewText(text, 5)} languageId={langId} height="9rem" />
      </pre>
      <div className="absolute right-6 top-2 flex gap-2">
        <CopyButton text={text} />
      </div>
    </div>
  );
}

// A title is text of any kind: a pasted URL or identifier has no space to
// wrap at, so it may break anywhere, and its flex row may be narrower than
// it; otherwise it keeps the card (and the page) as wide as its one word.
const TITLE_FIT = "min-w-0 text-lg font-medium wrap-anywhere";

// A pointer on (or the focus at) a way into the snippet's page starts the
// editor library, which that page needs, ahead of the click.
const warmEditor = () => void loadEditorLibrary().catch(() => {});

export const SnippetCard = memo(function SnippetCard({
  snippet,
  isOverlay = false,
}: {
  snippet: Snippet;
  isOverlay?: boolean;
}) {
  const key = snippet.id.id.String;
  const navigate = useNavigate();
  const { attributes, listeners, setNodeRef, isDragging } = useDraggable({
    id: key,
    data: { snippet, fromSearch: isSearchResult(snippet) },
    disabled: isOverlay,
  });
  const title = <Title title={snippet.title} fromSearch={isSearchResult(snippet)} />;
  const handle = (
    <span
      {...(isOverlay ? {} : listeners)}
      {...(isOverlay ? {} : attributes)}
      aria-label="Drag snippet"
      // A finger's move on the handle drags the card rather than scrolling
      // the page, which would take the touch from the drag.
      className={cn("touch-none text-muted-foreground", isDragging ? "cursor-grabbing" : "cursor-grab")}
    >
      <GripVertical className="h-4 w-4" />
    </span>
  );

  if (isOverlay) {
    return (
      <Card className="absolute left-0 top-0 w-fit z-[9999]">
        <CardContent className="p-3 flex items-center gap-2">
          {handle}
          <span className={TITLE_FIT}>{title}</span>
        </CardContent>
      </Card>
    );
  }

  return (
    <Card
      ref={setNodeRef}
      data-snippet={key}
      style={isDragging ? { opacity: 0.5, transition: "none" } : { transition: "transform 0.2s ease-in-out" }}
    >
      <CardContent className="p-3">
        <div className="flex items-start justify-between">
          <div className="flex min-w-0 flex-col gap-1">
            <div className="flex min-w-0 items-center gap-2">
              {handle}
              <span
                className={cn(TITLE_FIT, "cursor-pointer")}
                onPointerEnter={warmEditor}
                onClick={() => navigate(`/snippet/${key}`)}
              >
                {title}
              </span>
            </div>
            <Badge variant="defaultNoHover" className="w-fit">
              {snippet.language?.name}
            </Badge>
          </div>
          <Button
            variant="ghost"
            size="icon"
            className="shrink-0"
            aria-label="Open snippet"
            data-landing="list"
            onPointerEnter={warmEditor}
            onFocus={warmEditor}
            onClick={() => navigate(`/snippet/${key}`)}
          >
            <Expand />
          </Button>
        </div>
        <div className="flex flex-wrap gap-1 my-2">
          {/* A tag, like a title, may be one long word: it breaks inside its badge. */}
          {(snippet.tags ?? []).map((t, i) => (
            <Badge key={i} variant="outline" className="text-xs wrap-anywhere">
              {t}
            </Badge>
          ))}
        </div>
        <CardCode snippet={snippet} />
      </CardContent>
    </Card>
  );
});
