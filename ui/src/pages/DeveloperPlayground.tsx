import { useEffect, useRef, useState } from "react";
import { SheetToggle } from "@/components/layout/SheetToggle";
import { CodeEditor } from "@/components/snippets/CodeEditor";
import { SnippetGrid } from "@/components/snippets/SnippetGrid";
import { Button } from "@/components/ui/button";
import { Card, CardContent } from "@/components/ui/card";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { send } from "@/lib/commands";
import { createSnippet, recordId, toSnippetAsSent } from "@/lib/api";
import { loadAllData } from "@/lib/loaders";
import { playgroundSamples } from "@/lib/playgroundSamples";
import type { Snippet } from "@/lib/types";

const now = () => new Date().toISOString();

async function fetchAll(): Promise<Snippet[] | undefined> {
  try {
    const answer = await send("get_all_snippets");
    if (!Array.isArray(answer)) {
      console.log("Invalid response format:", answer);
      return undefined;
    }
    return answer.map(toSnippetAsSent);
  } catch (error) {
    console.error("Error getting all snippets:", error);
    return undefined;
  }
}

export async function loadSamples(): Promise<void> {
  for (const s of playgroundSamples) {
    const created = await createSnippet({
      id: recordId(Math.random().toString(36).slice(2, 15), "snippet"),
      title: s.title,
      language: s.language,
      tags: s.tags,
      content: s.code,
      created_at: now(),
    } as never);
    if (!created) throw new Error("Failed to create snippet");
  }
}

// The tags text is cut at every comma, blanks kept.
export function splitTags(text: string): string[] {
  return text.split(",");
}

function PlaygroundButton({ onClick, text }: { onClick: () => void; text: string }) {
  return (
    <button
      onClick={onClick}
      className="px-4 py-2 rounded-lg transition bg-blue-500 text-white dark:bg-gray-800 dark:text-gray-200 hover:bg-blue-600 dark:hover:bg-gray-700"
    >
      {text}
    </button>
  );
}

function QuickCreateForm() {
  const [title, setTitle] = useState("");
  const [language, setLanguage] = useState("");
  const [tags, setTags] = useState("");
  const [code, setCode] = useState("");
  const create = async () => {
    try {
      console.log(
        await send("create_snippet", {
          snippet: { title, content: code, language, tags: splitTags(tags), created_at: now() },
        }),
      );
    } catch (error) {
      console.error("Error creating snippet:", error);
    }
  };
  return (
    <Card className="w-96 p-4 shadow-lg">
      <CardContent className="flex flex-col gap-4 p-0">
        <h2>Create a new snippet</h2>
        <Label htmlFor="quick-title">Title</Label>
        <Input id="quick-title" value={title} onChange={(e) => setTitle(e.target.value)} />
        <Label htmlFor="quick-language">Language</Label>
        <Input id="quick-language" value={language} onChange={(e) => setLanguage(e.target.value)} />
        <Label htmlFor="quick-tags">Tags (comma-separated)</Label>
        <Input id="quick-tags" value={tags} onChange={(e) => setTags(e.target.value)} />
        <Label>Code</Label>
        <CodeEditor height="50vh" language={language} onChange={setCode} />
        <Button onClick={() => void create()}>Create Snippet</Button>
      </CardContent>
    </Card>
  );
}

export function DeveloperPlayground() {
  const [list, setList] = useState<Snippet[]>([]);
  const loaded = useRef(false);
  const load = async () => {
    const all = await fetchAll();
    if (all) setList(all);
  };
  useEffect(() => {
    if (loaded.current) return;
    loaded.current = true;
    void load();
  }, []);

  const buttons: [string, () => unknown][] = [
    ["Init Languages", () => send("initialize_languages")],
    [
      "New Tag",
      async () => {
        try {
          console.log(await send("create_tag", { tag: "test69" }));
        } catch (error) {
          console.error("Error creating tag:", error);
          throw error;
        }
      },
    ],
    [
      "Get Multiple Snippets",
      async () => {
        try {
          const answer = await send("get_multiple_snippets", {
            ids: [recordId("0v9di6pszmplitnjaunp", "snippets"), recordId("41ezxrezdcat7rrlynbv", "snippets")],
          });
          return Array.isArray(answer) ? answer.map(toSnippetAsSent) : [];
        } catch (error) {
          console.error("Error getting multiple snippets:", error);
          return [];
        }
      },
    ],
    ["Load Snippets from JSON", loadSamples],
    ["Delete All Languages", () => send("delete_all_languages", {})],
    ["Get All Snippets", fetchAll],
    [
      "Delete Snippet",
      async () => {
        try {
          console.log(await send("delete_snippet", { id: "i6kuruhv1xjb2kkgsj5m" }));
        } catch (error) {
          console.error("Error deleting snippet:", error);
        }
      },
    ],
    [
      "Update Snippet",
      async () => {
        try {
          console.log(
            await send("update_snippet", {
              id: "snippet:y6nxciyl008cv8ka4ycf",
              snippet: { title: "Test2", content: "Test2", language: "csharp", tags: ["test", "debug"], created_at: now() },
            }),
          );
        } catch (error) {
          console.error("Error updating snippet:", error);
        }
      },
    ],
    ["Load Data from DB", loadAllData],
  ];

  return (
    <main className="p-4 flex flex-col gap-4">
      <div className="flex items-center gap-2">
        <SheetToggle />
        <h1>Test</h1>
      </div>
      <div className="flex flex-wrap gap-2">
        {buttons.map(([text, run]) => (
          <PlaygroundButton key={text} text={text} onClick={() => void run()} />
        ))}
      </div>
      <QuickCreateForm />
      <SnippetGrid snippets={list} />
    </main>
  );
}
