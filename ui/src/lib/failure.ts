import { toast } from "sonner";

// What a failed command says, as text: the back end answers a text or an
// object holding one (`{ Db: "..." }`); a request that never reached it is a
// thrown Error ("Failed to fetch").
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error !== null && typeof error === "object") {
    const values = Object.values(error);
    if (values.length === 1 && typeof values[0] === "string") return values[0];
  }
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

// The store's answer to a commit it could not check against what other
// clients wrote meanwhile, once the back end's own tries are spent; and the
// memory ceilings' names in their error.
const UNCHECKED = "Operation failed. Try again.";
const CEILINGS = ["MARQUEE_QUERY_MEMORY_LIMIT", "MARQUEE_ALL_QUERIES_MEMORY_LIMIT"];

// The error's text, after what it means for the user where the text alone
// does not say it plainly.
export function plainText(error: unknown): string {
  const text = errorText(error);
  if (text.includes(UNCHECKED))
    return `Nothing was saved: another client wrote to the store at the same moment. Saving again will work. ${text}`;
  if (CEILINGS.some((name) => text.includes(name)))
    return `This needs more memory than one command may take, so it was refused. ${text}`;
  return text;
}

// Every failed command the user should know of shows the same way: the
// page's fixed text as the toast's title, the error's own text below it.
export function showError(title: string, error: unknown): void {
  toast.error(title, { description: plainText(error) });
}
