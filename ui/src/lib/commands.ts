// The page's way to the back end's commands: `call` holds each command's
// name, arguments and answer to its types (see the catalogue), so a misspelt
// name or argument is a type error here rather than a refusal at run time.
import { takeSent } from "@/firstReads";
import { invoke } from "@/invoke";
import type { CommandName, Commands, None } from "./catalogue";

export function call<K extends CommandName>(
  name: K,
  ...args: Commands[K]["args"] extends None ? [] : [Commands[K]["args"]]
): Promise<Commands[K]["answer"]> {
  // A start-up read already on its way.
  if (args.length === 0) {
    const sent = takeSent(name);
    if (sent) return sent as Promise<Commands[K]["answer"]>;
  }
  return invoke<Commands[K]["answer"]>(name, (args[0] ?? {}) as Record<string, unknown>);
}

// For the developer pages, which send what they are given, wrong shapes
// included, to see what the back end answers.
export function send(name: CommandName, args: Record<string, unknown> = {}): Promise<unknown> {
  return invoke(name, args);
}
