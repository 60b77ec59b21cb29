import type { CommandName } from "@/lib/catalogue";
import { send } from "@/lib/commands";

const now = () => new Date().toISOString();

function action(command: CommandName, args: () => Record<string, unknown> | undefined, failure: string) {
  return async () => {
    try {
      console.log(await send(command, args()));
    } catch (error) {
      console.error(failure, error);
    }
  };
}

// Some of these send texts where the back end wants objects; the back end
// refuses them, and the failure is logged.
const BUTTONS: [string, () => Promise<void>][] = [
  ["Query DB", action("run_query", () => ({ query: "SELECT * FROM person" }), "Error querying the DB:")],
  [
    "Create Project",
    action("create_project", () => ({ project: { title: "Test", content: "Test", snippets: "", created_at: now() } }), "Error creating project:"),
  ],
  [
    "Create Snippet",
    action(
      "create_snippet",
      () => ({ snippet: { title: "Test", content: "Test", language: "javascript", tags: ["test", "debug"], created_at: now() } }),
      "Error creating snippet:",
    ),
  ],
  ["Get All Snippets", action("get_all_snippets", () => undefined, "Error getting all snippets:")],
  ["Init DB", action("init_db", () => undefined, "Error initializing the DB:")],
];

export function DebugPage() {
  return (
    <main>
      <h1>Debug</h1>
      {BUTTONS.map(([text, run]) => (
        <button key={text} onClick={() => void run()}>
          {text}
        </button>
      ))}
    </main>
  );
}
