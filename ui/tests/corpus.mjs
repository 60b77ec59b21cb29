// Fills a store behind `pinebox --serve` with the benchmarks' snippet corpus
// (bench/snippet_corpus.py), fast: one command per few hundred snippets, each
// a transaction of the very records create_snippet makes (the same fields,
// the language and the tags looked up by the same subqueries).
import { execFileSync } from "node:child_process";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const SOURCE = join(dirname(fileURLToPath(import.meta.url)), "..", "..");

// Calls one command of the host as the page does; throws the command's error,
// or a timeout's when no whole answer came within `ms`.
export async function call(host, command, args = {}, ms = 120000) {
  let text;
  let response;
  try {
    response = await fetch(`${host.origin}/ipc/${command}`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Pinebox-Token": host.token },
      body: JSON.stringify(args),
      signal: AbortSignal.timeout(ms),
    });
    text = await response.text();
  } catch (error) {
    if (error.name === "TimeoutError") throw new Error(`${command}: no answer within ${ms / 1000} s`);
    throw error;
  }
  const value = text === "" ? null : JSON.parse(text);
  if (!response.ok) throw new Error(`${command}: ${JSON.stringify(value)}`);
  return value;
}

export function corpus(n) {
  const out = execFileSync("/usr/bin/python3", [join(SOURCE, "bench", "snippet_corpus.py"), String(n)], {
    maxBuffer: 1 << 30,
    encoding: "utf8",
    timeout: 120000,
  });
  return out
    .split("\n")
    .filter((l) => l !== "")
    .map((l) => JSON.parse(l));
}

// JSON's string form is a valid string literal of the query language, so
// snippet text goes into the query only as escaped literals.
const literal = (s) => JSON.stringify(String(s));

function insertBatch(rows) {
  const records = rows.map(
    (r) =>
      `{ title: ${literal(r.title)}, content: ${literal(r.content)}, ` +
      `language: (SELECT id FROM languages WHERE lang_id = ${literal(r.language)})[0].id, ` +
      `tags: (SELECT * FROM tags WHERE name IN [${r.tags.map(literal).join(", ")}]).*.id, ` +
      `created_at: $now, updated_at: $now }`,
  );
  return `BEGIN;\nLET $now = time::now();\nINSERT INTO snippets [\n${records.join(",\n")}\n] RETURN NONE;\nCOMMIT;`;
}

// Loads the first n snippets of the corpus into the store; answers them.
export async function loadCorpus(host, n, { batch = 250 } = {}) {
  const rows = corpus(n);
  await call(host, "init_db");
  const languages = await call(host, "get_all_languages");
  if (!languages || languages.length === 0) await call(host, "initialize_languages");
  const have = new Set(((await call(host, "get_all_tags")) ?? []).map((t) => t.name));
  for (const tag of new Set(rows.flatMap((r) => r.tags))) if (!have.has(tag)) await call(host, "create_tag", { tag });
  for (let i = 0; i < rows.length; i += batch) {
    const answer = await call(host, "run_query", { query: insertBatch(rows.slice(i, i + batch)) });
    // The command renders each statement's outcome; a failed one as Err(...).
    if (answer.includes("Err(")) throw new Error(`loading snippets ${i}..: ${answer.slice(0, 2000)}`);
  }
  return rows;
}
