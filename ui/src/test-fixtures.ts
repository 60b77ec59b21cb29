// Snippets as the page holds them, for the unit tests.
import type { Snippet } from "@/lib/types";

export const snippet = (key: string, title = key): Snippet => ({
  id: { id: { String: key }, tb: "snippets" },
  title,
  language: { name: "Python", lang_id: "python" },
  tags: [],
  content: "print(1)",
  created_at: new Date(0),
});
