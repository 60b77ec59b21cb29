// The commands the page has sent that may change stored snippets. The
// page's copy of the whole list carries a mark, the count of those sent when
// it was read; the copy matches the back end while no other was sent since,
// or each one since was the page's own change, taken into the copy from its
// answer.
import { catalogue } from "./catalogue";

// The commands that change no stored snippet; any other may (a query of the
// developer page, a command of another name).
const KEEP_SNIPPETS: ReadonlySet<string> = new Set(
  Object.entries(catalogue)
    .filter(([, command]) => command.keepsSnippets)
    .map(([name]) => name),
);

let sent = 0;
let open = 0;

// Counts the command when it may change snippets; the count of those still
// unanswered drops before the answer reaches whoever waits for it.
export function noteCommand<T>(command: string, answer: Promise<T>): Promise<T> {
  if (KEEP_SNIPPETS.has(command)) return answer;
  sent += 1;
  open += 1;
  return answer.finally(() => {
    open -= 1;
  });
}

export type ListMark = number | null;

// The mark of a read of the whole list sent now; none while a change is on
// its way, whose answer may come before or after the read's.
export function markRead(): ListMark {
  return open === 0 ? sent : null;
}

// The mark of that read's answer: none when a change was sent meanwhile.
export function markAnswer(read: ListMark): ListMark {
  return read !== null && read === sent ? read : null;
}

// The mark after the page took its own change into the copy, from the
// change's answer: past that change when it was the only one sent since the
// copy was read and none is on its way; otherwise the copy may miss one.
export function markOwnChange(mark: ListMark): ListMark {
  return mark !== null && mark === sent - 1 && open === 0 ? sent : mark;
}

// Whether a copy of that mark still matches the back end.
export function isCurrent(mark: ListMark): boolean {
  return mark !== null && mark === sent && open === 0;
}
