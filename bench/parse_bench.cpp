// Parsing speed of whole query texts: the snippet manager's fixed texts, a
// generated corpus of about 1 MB of mixed statements, and the app's INSERT
// and SELECT beside SQLite's prepare of their SQL twins (a reference only).
// The summary prints MB/s, statements/s and the INSERT ratio, and fails when
// the corpus is under 100 MB/s or the INSERT parse is slower than SQLite.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bench/parse_corpus.h"
#include "bench/summary.h"
#include "engine/syn/query.h"

namespace {

using bench::corpus;

// Both members are views that own nothing, so the strings behind them must outlive the static
// vector in snippet_texts().
struct Text {
  std::string_view name, text;
};

// The list is an X-macro: each X(name, text) entry in the included file becomes one initializer,
// with the name turned into a string by #name. The vector is built on the first call and shared
// after that.
const std::vector<Text>& snippet_texts() {
  static const std::vector<Text> texts = {
#define X(name, text) {#name, text},
#include "engine/syn/testdata/snippet_queries.inc"
#undef X
  };
  return texts;
}

// The first entry with this name wins. An unknown name yields an empty view rather than an error,
// so a rename in the list has to be followed in the callers below.
std::string_view snippet_text(std::string_view name) {
  for (const auto& t : snippet_texts())
    if (t.name == name) return t.text;
  return {};
}

// The caller vouches for `statements`: it only scales the statements/s counter and is not checked
// against what the parser found.
void parse_or_fail(benchmark::State& state, std::string_view text, std::size_t statements) {
  for (auto _ : state) {
    auto q = engine::syn::parse(text);
    if (!q) {
      state.SkipWithError(q.error().message().c_str());
      return;
    }
    // Keeps the compiler from dropping the unused result. The parsed query is destroyed at the end
    // of each pass, so freeing it is part of the measured time.
    benchmark::DoNotOptimize(q);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
  state.counters["statements/s"] =
      benchmark::Counter(double(state.iterations() * statements), benchmark::Counter::kIsRate);
}

// One iteration parses the whole set, so the reported time is for all the texts together, not for
// one.
void BM_SnippetTexts(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& t : snippet_texts()) {
      auto q = engine::syn::parse(t.text);
      if (!q) {
        state.SkipWithError((std::string(t.name) + ": " + q.error().message()).c_str());
        return;
      }
      benchmark::DoNotOptimize(q);
    }
  }
  for (const auto& t : snippet_texts()) bytes += t.text.size();
  // `bytes` is the size of one pass over the set. For the statements counter, 10 texts would give
  // 9 single ones plus 13, which is 22, or 10 + 12.
  state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
  // The schema text holds 13 statements, every other text one.
  state.counters["statements/s"] = benchmark::Counter(double(state.iterations() * (snippet_texts().size() + 12)),
                                                      benchmark::Counter::kIsRate);
}

// The corpus is generated while the arguments are evaluated, before the timed loop starts.
void BM_Corpus(benchmark::State& state) { parse_or_fail(state, corpus().text, corpus().statements); }

void BM_SnippetInsert(benchmark::State& state) { parse_or_fail(state, snippet_text("create_snippet"), 1); }
void BM_SnippetSelect(benchmark::State& state) { parse_or_fail(state, snippet_text("get_snippet_by_id"), 1); }

// The same requests as SQL over tables shaped like the app's records.
constexpr const char* kSqlSchema =
    "CREATE TABLE languages (id INTEGER PRIMARY KEY, lang_id TEXT, name TEXT);"
    "CREATE TABLE tags (id INTEGER PRIMARY KEY, name TEXT);"
    "CREATE TABLE snippets (id INTEGER PRIMARY KEY, title TEXT, content TEXT, language INTEGER, tags TEXT,"
    " created_at TEXT, updated_at TEXT);";
// This text is prepared but not executed, so its parameters stay unbound. Preparing resolves
// names, so each table and column used here must exist in kSqlSchema.
constexpr const char* kSqlInsert =
    "INSERT INTO snippets (title, content, language, tags, created_at, updated_at) VALUES (?1, ?2, "
    "(SELECT id FROM languages WHERE lang_id = ?3 LIMIT 1), "
    "(SELECT json_group_array(id) FROM tags WHERE name IN (SELECT value FROM json_each(?4))), "
    "datetime('now'), datetime('now'));";
constexpr const char* kSqlSelect =
    "SELECT s.*, l.name, l.lang_id, (SELECT json_group_array(t.name) FROM tags t, json_each(s.tags) j "
    "WHERE t.id = j.value) AS tags FROM snippets s LEFT JOIN languages l ON l.id = s.language WHERE s.id = ?1;";

void sqlite_prepare(benchmark::State& state, const char* sql) {
  sqlite3* db = nullptr;
  // Opening and creating the tables stay outside the timed loop. A failed open can still hand back
  // a handle, hence the close on this path; closing a null one does nothing.
  if (sqlite3_open(":memory:", &db) != SQLITE_OK ||
      sqlite3_exec(db, kSqlSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    state.SkipWithError("sqlite schema");
    sqlite3_close(db);
    return;
  }
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
      // The message belongs to the connection, so it is read before the close. Leaving by break
      // rather than return lets that close run.
      state.SkipWithError(sqlite3_errmsg(db));
      break;
    }
    // Finalizing inside the loop charges SQLite for freeing its result, as the parser is charged
    // for its own. An unfinalized statement would also make sqlite3_close refuse with SQLITE_BUSY.
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  state.SetBytesProcessed(std::int64_t(state.iterations() * std::string_view(sql).size()));
}

void BM_SqliteInsert(benchmark::State& state) { sqlite_prepare(state, kSqlInsert); }
void BM_SqliteSelect(benchmark::State& state) { sqlite_prepare(state, kSqlSelect); }

// Each benchmark runs this many times, in turn with the others; the
// figures are the medians.
constexpr int kRepetitions = 5;

// The function names registered here are the strings main looks its figures up by, so both must
// change together.
BENCHMARK(BM_SnippetTexts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Corpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnippetInsert)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteInsert)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnippetSelect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteSelect)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  bench::Collector c;
  if (!bench::run(argc, argv, c, kRepetitions)) return 1;
  bool ok = true;
  const double corpus_mbps = c.mbps("BM_Corpus");
  // Without a positive figure this check is skipped and leaves `ok` as it was.
  if (corpus_mbps > 0) {
    const double sps = double(corpus().statements) / c.seconds("BM_Corpus");
    const bool fast = corpus_mbps >= 100;
    std::printf("\ncorpus (%zu bytes, %zu statements): %.1f MB/s, %.0f statements/s (target >= 100 MB/s) %s\n",
                corpus().text.size(), corpus().statements, corpus_mbps, sps, fast ? "ok" : "UNDER");
    ok = fast && ok;
  }
  if (double s = c.mbps("BM_SnippetTexts"); s > 0) std::printf("snippet manager texts: %.1f MB/s\n", s);
  // The ratio is our time over SQLite's: 3 us against 4 us gives 0.75x and passes, 5 us against 4
  // us gives 1.25x and fails if `gate` is set. Without the gate the line is only printed.
  auto pair = [&](const char* what, const char* ours, const char* theirs, bool gate) {
    const double a = c.seconds(ours), b = c.seconds(theirs);
    if (a <= 0 || b <= 0) return;
    const double ratio = a / b;
    std::printf("%-8s parse %8.2f us  vs sqlite3_prepare_v2 %8.2f us  ratio %5.2fx%s\n", what, a * 1e6, b * 1e6,
                ratio, gate ? (ratio <= 1.0 ? "  (limit 1.0x) ok" : "  (limit 1.0x) OVER") : "");
    // Combined with the earlier value, so a pass here cannot undo a corpus failure.
    if (gate) ok = ratio <= 1.0 && ok;
  };
  pair("INSERT", "BM_SnippetInsert", "BM_SqliteInsert", true);
  pair("SELECT", "BM_SnippetSelect", "BM_SqliteSelect", false);
  return ok ? 0 : 1;
}
