import { describe, expect, test } from "vitest";
import { isCurrent, markAnswer, markOwnChange, markRead, noteCommand, type ListMark } from "./changes";

// A command's answer, given when the test says.
function command(name: string) {
  let answer!: (value: unknown) => void;
  let fail!: (error: unknown) => void;
  const sent = noteCommand(
    name,
    new Promise((resolve, reject) => {
      answer = resolve;
      fail = reject;
    }),
  );
  return { sent, answer, fail };
}

// A read of the whole list, answered at once: its mark.
async function read(): Promise<ListMark> {
  const mark = markRead();
  const { sent, answer } = command("get_all_snippets");
  answer([]);
  await sent;
  return markAnswer(mark);
}

// The page's own change, taken into the copy once answered (as the pages
// do right after the answer), or left out when it failed.
async function ownChange(mark: ListMark, name = "create_snippet", ok = true): Promise<ListMark> {
  const { sent, answer, fail } = command(name);
  if (ok) answer({});
  else fail("refused");
  try {
    await sent;
    return markOwnChange(mark);
  } catch {
    return mark;
  }
}

describe("whether the page's copy of the list matches the back end", () => {
  test("a read is current until something else changes snippets", async () => {
    let mark = await read();
    expect(isCurrent(mark)).toBe(true);
    // Reads and settings change no snippet.
    for (const name of ["search", "get_snippet", "update_settings", "get_all_tags", "create_tag"]) {
      const { sent, answer } = command(name);
      answer(null);
      await sent;
    }
    expect(isCurrent(mark)).toBe(true);
    // The page's own changes, each taken in from its answer.
    for (const name of ["create_snippet", "update_snippet", "delete_snippet"]) mark = await ownChange(mark, name);
    expect(isCurrent(mark)).toBe(true);
    // A change the page did not take in: a query, a command it does not know.
    for (const name of ["run_query", "delete_all_languages", "no_such_command"]) {
      const fresh = await read();
      const { sent, answer } = command(name);
      answer(null);
      await sent;
      expect(isCurrent(fresh), name).toBe(false);
    }
  });

  test("a failed change, or two changes at once, may have changed what the copy lacks", async () => {
    let mark = await read();
    mark = await ownChange(mark, "delete_snippet", false);
    expect(isCurrent(mark)).toBe(false);

    mark = await read();
    const first = command("create_snippet");
    const second = command("update_snippet");
    first.answer({});
    await first.sent;
    mark = markOwnChange(mark);
    second.answer({});
    await second.sent;
    mark = markOwnChange(mark);
    expect(isCurrent(mark)).toBe(false);
  });

  test("a read that overlaps a change is not current, on whichever side the change falls", async () => {
    // Sent before the read and answered after it.
    const before = command("create_snippet");
    expect(await read()).toBe(null);
    before.answer({});
    await before.sent;

    // Sent while the read is on its way.
    const mark = markRead();
    const list = command("get_all_snippets");
    const during = command("create_snippet");
    list.answer([]);
    await list.sent;
    expect(markAnswer(mark)).toBe(null);
    during.answer({});
    await during.sent;
    expect(isCurrent(await read())).toBe(true);
  });
});
