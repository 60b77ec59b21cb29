import type { Snippet } from "./types";

// The page lists all snippets newest first; array sorts are stable, so equal
// times keep the order they had. A list already in that order is kept as it
// is, the same array.
export function newestFirst(list: Snippet[]): Snippet[] {
  for (let i = 1; i < list.length; i++)
    if (list[i - 1].created_at.getTime() < list[i].created_at.getTime())
      return [...list].sort((a, b) => b.created_at.getTime() - a.created_at.getTime());
  return list;
}
