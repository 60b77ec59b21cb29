// Snippets inserted with their full-text indexes: 10 000 and 100 000
// snippets of the corpus, each CREATE in its own transaction through the
// datastore, with the application's analyzer and SEARCH indexes on content
// and title (BM25, HIGHLIGHTS), beside SQLite with an FTS5 index on the same
// two columns doing what the shared SQLite reference does (porter unicode61,
// WAL, one transaction per snippet), in the same run. Prints both rates and
// their ratio; fails when the engine's rate is under SQLite's at a size.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/thread.h"
#include "bench/bench_env.h"
#include "bench/sqlite_env.h"
#include "engine/dbs/executor.h"
#include "engine/ds/datastore.h"
#include "engine/sql/fmt.h"
#include "engine/syn/query.h"

namespace {

using Row = bench::Snippet;

std::string create_text(const Row& r) {
  std::string q = "CREATE snippets SET title = ";
  bench::quoted(q, r.title);
  q += ", content = ";
  bench::quoted(q, r.content);
  q += ", language = ";
  bench::quoted(q, r.language);
  q += ", tags = ";
  bench::quoted_list(q, r.tags);
  q += ", created_at = time::now(), updated_at = time::now()";
  return q;
}

using Clock = std::chrono::steady_clock;

// Inserts per second, or 0 when something failed.
double engine_rate(const std::vector<Row>& rows) {
  const bench::Store store("fulltext-bench");
  auto run = [&](const std::string& text) { return store.run(text); };
  if (!run("DEFINE ANALYZER snippet_analyzer TOKENIZERS blank, punct, camel FILTERS lowercase, edgengram(3, 10);"
           "DEFINE INDEX snippet_content_index ON TABLE snippets FIELDS content SEARCH ANALYZER snippet_analyzer "
           "BM25 HIGHLIGHTS;"
           "DEFINE INDEX snippet_title_index ON TABLE snippets FIELDS title SEARCH ANALYZER snippet_analyzer BM25 "
           "HIGHLIGHTS"))
    return 0;
  std::vector<std::string> texts;
  texts.reserve(rows.size());
  for (const Row& row : rows) texts.push_back(create_text(row));
  double rate = 0;
  // Queries run on a thread with a query's stack, as an application's do.
  auto t = base::thread::Thread::spawn(base::thread::kQueryCallerStack, [&] {
    const auto t0 = Clock::now();
    for (const std::string& text : texts)
      if (!run(text)) return;
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // A rate counts only when every snippet is stored and indexed.
    const std::string n = std::to_string(rows.size());
    const auto stored = store.first("RETURN count(SELECT id FROM snippets)");
    const auto index = store.first("ANALYZE INDEX snippet_content_index ON snippets");
    const std::string stored_text = stored ? engine::sql::to_pretty_string(*stored) : "?";
    const std::string index_text = index ? engine::sql::to_pretty_string(*index) : "?";
    if (stored_text == n && index_text.find("keys_count: " + n) != std::string::npos)
      rate = static_cast<double>(rows.size()) / seconds;
    else
      std::fprintf(stderr, "the stored snippets do not match the inserted ones: %s, %s\n", stored_text.c_str(),
                   index_text.c_str());
  });
  if (!t) return 0;
  t->join();
  return rate;
}

double sqlite_rate(const std::vector<Row>& rows) {
  const std::string dir = bench::scratch("fulltext-bench");
  sqlite3* db = bench::open_sqlite_wal(dir + "/s.db");
  sqlite3_stmt* ins = nullptr;
  sqlite3_stmt* fts = nullptr;
  double rate = 0;
  auto exec = [&](const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; };
  if (db != nullptr &&
      exec("CREATE TABLE snippets(id INTEGER PRIMARY KEY, title, content, language, tags, created_at, updated_at)") &&
      exec("CREATE VIRTUAL TABLE fts USING fts5(title, content, content='snippets', content_rowid='id', "
           "tokenize='porter unicode61')") &&
      sqlite3_prepare_v2(db,
                         "INSERT INTO snippets(title, content, language, tags, created_at, updated_at) VALUES "
                         "(?1, ?2, ?3, ?4, datetime('now'), datetime('now'))",
                         -1, &ins, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "INSERT INTO fts(rowid, title, content) VALUES (?1, ?2, ?3)", -1, &fts, nullptr) ==
          SQLITE_OK) {
    bool ok = true;
    const auto t0 = Clock::now();
    for (const Row& r : rows) {
      ok = exec("BEGIN");
      sqlite3_bind_text(ins, 1, r.title.data(), int(r.title.size()), SQLITE_STATIC);
      sqlite3_bind_text(ins, 2, r.content.data(), int(r.content.size()), SQLITE_STATIC);
      sqlite3_bind_text(ins, 3, r.language.data(), int(r.language.size()), SQLITE_STATIC);
      sqlite3_bind_text(ins, 4, r.tags_json.data(), int(r.tags_json.size()), SQLITE_STATIC);
      ok = sqlite3_step(ins) == SQLITE_DONE && ok;
      sqlite3_reset(ins);
      sqlite3_bind_int64(fts, 1, sqlite3_last_insert_rowid(db));
      sqlite3_bind_text(fts, 2, r.title.data(), int(r.title.size()), SQLITE_STATIC);
      sqlite3_bind_text(fts, 3, r.content.data(), int(r.content.size()), SQLITE_STATIC);
      ok = sqlite3_step(fts) == SQLITE_DONE && ok;
      sqlite3_reset(fts);
      ok = exec("COMMIT") && ok;
      if (!ok) break;
    }
    if (ok) rate = static_cast<double>(rows.size()) / std::chrono::duration<double>(Clock::now() - t0).count();
  }
  if (rate == 0 && db) std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
  sqlite3_finalize(ins);
  sqlite3_finalize(fts);
  sqlite3_close(db);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rate;
}

}  // namespace

// Sizes may be given as arguments; 10000 and 100000 by default.
int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {10'000, 100'000};
  bool ok = true;
  for (int n : sizes) {
    const std::vector<Row> rows = bench::snippet_corpus(n);
    const double sqlite = sqlite_rate(rows);
    const double ours = engine_rate(rows);
    const double ratio = sqlite > 0 ? ours / sqlite : 0;
    const bool within = ours > 0 && sqlite > 0 && ratio >= 1.0;
    std::printf("CREATE snippet with 2 SEARCH indexes, n=%d   pinebox %8.0f /s  SQLite FTS5 %8.0f /s  ratio %.3gx  "
                "(target >= 1.0x) %s\n",
                n, ours, sqlite, ratio, within ? "ok" : "UNDER");
    std::fflush(stdout);
    ok = within && ok;
  }
  return ok ? 0 : 1;
}
