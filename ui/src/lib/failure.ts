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

// Every failed command the user should know of shows the same way: the
// page's fixed text as the toast's title, the error's own text below it.
export function showError(title: string, error: unknown): void {
  toast.error(title, { description: errorText(error) });
}
