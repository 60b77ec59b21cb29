// The page's first reads, sent as the page script starts, before React and
// the pages have run: the back end answers them while the page builds its
// first frame. Each answer is taken once, by the first `call` of its
// command; later calls send again.
import { invoke } from "./invoke";

const sent = new Map<string, Promise<unknown>>();

export function sendFirstReads(names: readonly string[]): void {
  for (const name of names) {
    const answer = invoke(name);
    // Its caller handles a failure; one never taken is dropped.
    answer.catch(() => {});
    sent.set(name, answer);
  }
}

export function takeSent(name: string): Promise<unknown> | undefined {
  const answer = sent.get(name);
  sent.delete(name);
  return answer;
}
