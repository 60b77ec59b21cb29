// Parses every corpus line with node's URL and with the given driver, and
// reports each line whose pieces differ. Corpus: one JSON string per line;
// blank lines and lines starting with "#" are skipped.
'use strict';
const fs = require('fs');
const { spawnSync } = require('child_process');

const [driver, corpusPath] = process.argv.slice(2);
const keys = ['href', 'origin', 'protocol', 'username', 'password', 'host', 'hostname', 'port', 'pathname', 'search', 'hash'];

const inputs = [];
fs.readFileSync(corpusPath, 'utf8').split('\n').forEach((line, i) => {
  if (line.trim() === '' || line.startsWith('#')) return;
  inputs.push({ line: i + 1, text: JSON.parse(line) });
});

function oracle(text) {
  try {
    const u = new URL(text);
    return Object.fromEntries(keys.map((k) => [k, u[k]]));
  } catch {
    return { fail: true };
  }
}

const stdin = inputs.map((x) => Buffer.from(x.text, 'utf8').toString('hex')).join('\n') + '\n';
const run = spawnSync(driver, [], { input: stdin, maxBuffer: 64 << 20 });
if (run.status !== 0) {
  console.error(`driver exited with ${run.status}: ${run.stderr}`);
  process.exit(1);
}
const got = run.stdout.toString('utf8').split('\n').filter((l) => l !== '').map((l) => JSON.parse(l));
if (got.length !== inputs.length) {
  console.error(`driver printed ${got.length} results for ${inputs.length} inputs`);
  process.exit(1);
}

let failures = 0, valid = 0;
inputs.forEach((x, i) => {
  const want = oracle(x.text);
  if (!want.fail) valid++;
  const a = JSON.stringify(want), b = JSON.stringify(got[i]);
  if (a !== b) {
    failures++;
    console.log(`line ${x.line}: ${JSON.stringify(x.text)}\n  node: ${a}\n  ours: ${b}`);
  }
});
console.log(`${inputs.length} inputs (${valid} valid, ${inputs.length - valid} invalid), ${failures} differ`);
process.exit(failures ? 1 : 0);
