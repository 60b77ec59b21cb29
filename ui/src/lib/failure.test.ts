import { describe, expect, test, vi } from "vitest";
import { toast } from "sonner";
import { plainText, showError } from "./failure";

// The texts the back end answers, as the page receives them.
const unchecked = {
  Db:
    "The query was not executed due to a failed transaction. There was a problem with a datastore transaction: " +
    "Operation failed. Try again.: Transaction could not check for conflicts for operation at SequenceNumber 4624 " +
    "as the MemTable only contains changes newer than SequenceNumber 4625.",
};
const ceiling = {
  Db:
    'Failed to allocate space for "a reply of about 1073800000 bytes, past the memory limit of a query ' +
    '(1073741824 bytes, MARQUEE_QUERY_MEMORY_LIMIT)"',
};
const conflict = {
  Db: "The query was not executed due to a failed transaction. There was a problem with a datastore transaction: Resource busy: ",
};

describe("a failure said plainly", () => {
  test("a save the store could not check says nothing was saved and that saving again works", () => {
    const text = plainText(unchecked);
    expect(text).toMatch(/^Nothing was saved: .* Saving again will work\. /);
    expect(text.endsWith(unchecked.Db)).toBe(true);
  });
  test("a reply past the memory ceiling says it was refused for its memory", () => {
    const text = plainText(ceiling);
    expect(text).toMatch(/^This needs more memory than one command may take, so it was refused\. /);
    expect(text.endsWith(ceiling.Db)).toBe(true);
  });
  test.each([[conflict], ["Command x not found"], [new Error("Failed to fetch")]])("%j is shown as it is", (error) => {
    expect(plainText(error)).toBe(error instanceof Error ? error.message : typeof error === "string" ? error : error.Db);
  });
  test("the toast shows the plain text below the page's title", () => {
    const shown = vi.spyOn(toast, "error").mockImplementation(() => 0);
    showError("Failed to update snippet", unchecked);
    expect(shown).toHaveBeenCalledWith("Failed to update snippet", { description: plainText(unchecked) });
    shown.mockRestore();
  });
});
