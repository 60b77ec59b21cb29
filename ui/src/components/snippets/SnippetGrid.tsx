import type { Snippet } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useSnippetStore } from "@/store/snippets";
import { SnippetCard } from "./SnippetCard";

const COLUMN_CLASSES: Record<number, string> = {
  1: "grid-cols-1",
  2: "grid-cols-2",
  3: "grid-cols-3",
  4: "grid-cols-4",
};

export function columnClass(columns: number): string {
  return COLUMN_CLASSES[columns] ?? "grid-cols-1";
}

export function SnippetGrid({ snippets }: { snippets: Snippet[] }) {
  const columns = useSnippetStore((s) => s.columns);
  return (
    <div className={cn("grid", columnClass(columns), "gap-4 p-4")}>
      {snippets.map((s) => (
        <SnippetCard key={s.id.id.String} snippet={s} />
      ))}
    </div>
  );
}
