import type { NewSnippet, SnippetRow } from "./catalogue";
import { call } from "./commands";
import { newestFirst } from "./order";
import type { Language, RecordId, Snippet } from "./types";

export type { NewSnippet };

// Called with the error of a failed command, after it is logged, for a page
// that shows the failure.
export type OnError = (error: unknown) => void;

export function recordId(key: string, tb: string): RecordId {
  return { id: { String: key }, tb };
}

function snippet(s: SnippetRow, language: Language): Snippet {
  return {
    id: recordId(s.id.id.String, s.id.tb),
    title: String(s.title),
    language,
    tags: Array.isArray(s.tags) ? s.tags.map((t: unknown) => String(t)) : [],
    content: String(s.content),
    created_at: new Date(s.created_at),
  };
}

// The page's one snippet shape, from any answer that carries a snippet. A
// missing `id` or `language` throws here, which takes the caller's failure
// path.
export function toSnippet(s: SnippetRow): Snippet {
  return snippet(s, { name: s.language.name, lang_id: s.language.lang_id });
}

// The same shape with the language as the answer holds it, none included:
// the developer page shows the snippets whose language records are gone.
export function toSnippetAsSent(s: SnippetRow): Snippet {
  return snippet(s, s.language);
}

export async function getAllSnippets(onError?: OnError): Promise<Snippet[] | null> {
  try {
    const answer = await call("get_all_snippets");
    if (!Array.isArray(answer)) {
      console.error("Invalid response format:", answer);
      return null;
    }
    return newestFirst(answer.map(toSnippet));
  } catch (error) {
    console.error("Error getting all snippets:", error);
    onError?.(error);
    return null;
  }
}

// A null answer is no snippet of that key, not a failed command: it is
// logged but not handed to `onError`.
export async function getSnippet(key: string, table: string, onError?: OnError): Promise<Snippet | null> {
  let answered = false;
  try {
    const answer = await call("get_snippet", { id: recordId(key, table) });
    answered = true;
    if (!answer || typeof answer !== "object") throw new Error("Invalid response format");
    return toSnippet(answer);
  } catch (error) {
    console.error("Error getting snippet:", error);
    if (!answered) onError?.(error);
    return null;
  }
}

// Resolves with whether the delete went through, so a page can keep a
// snippet the back end did not delete.
export async function deleteSnippet(key: string, onError?: OnError): Promise<boolean> {
  try {
    const answer = await call("delete_snippet", { id: key });
    console.log("Deleted:", answer);
    return true;
  } catch (error) {
    console.error("Error deleting snippet:", error);
    onError?.(error);
    return false;
  }
}

// In the keys' order; a key of no snippet answers null and is left out.
export async function getMultipleSnippets(keys: string[], onError?: OnError): Promise<Snippet[]> {
  try {
    const answer = await call("get_multiple_snippets", { ids: keys.map((k) => recordId(k, "snippets")) });
    if (!Array.isArray(answer)) return [];
    return answer.filter((s) => s != null).map(toSnippet);
  } catch (error) {
    console.error("Error getting multiple snippets:", error);
    onError?.(error);
    return [];
  }
}

export async function saveSnippet(snippet: Snippet, onError?: OnError): Promise<Snippet | null> {
  try {
    const args = {
      id: snippet.id,
      snippet: {
        title: snippet.title,
        content: snippet.content,
        language: snippet.language,
        tags: snippet.tags,
        updated_at: new Date().toISOString(),
      },
    };
    console.log("Updating snippet:", args);
    const answer = await call("update_snippet", args);
    console.log("Updating snippet:", answer);
    if (!answer || typeof answer !== "object") throw new Error(`Invalid response format: ${answer}`);
    return toSnippet(answer);
  } catch (error) {
    console.error("Error updating snippet:", error);
    onError?.(error);
    return null;
  }
}

export async function createSnippet(snippet: NewSnippet, onError?: OnError): Promise<Snippet | null> {
  try {
    console.log("Creating snippet:", snippet);
    const answer = await call("create_snippet", { snippet });
    console.log("Created snippet:", answer);
    return toSnippet(answer);
  } catch (error) {
    console.error("Error creating snippet:", error);
    onError?.(error);
    return null;
  }
}

export async function initializeLanguages(): Promise<unknown> {
  return call("initialize_languages");
}

export async function getAllLanguages(): Promise<Language[]> {
  return call("get_all_languages");
}

export async function getAllTagNames(): Promise<string[]> {
  const tags = await call("get_all_tags");
  return tags.map((t) => t.name);
}
