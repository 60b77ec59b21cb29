// Ranked, highlighted full-text search over the snippet corpus, beside
// SQLite FTS5 in the same run. The store holds the application's schema
// (its analyzer and SEARCH indexes); each of seven query texts is run five
// rounds as one SELECT through the datastore, parse included:
//   content @0@ $q OR title @1@ $q, scored by both references, title
//   highlighted, best 50 first;
// SQLite answers its bm25 + highlight query (porter unicode61, the words
// joined by OR) over the same rows, prepared each time. Both print their
// hit counts, medians, p95s and the ratio; the application's own search
// query is timed beside at sizes up to 10 000. Fails when our median is
// over SQLite's, or over 16 ms at 10 000 snippets.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/texts.h"
#include "base/thread.h"
#include "bench/bench_env.h"
#include "engine/dbs/executor.h"
#include "engine/ds/datastore.h"
#include "engine/syn/query.h"

namespace {

using bench::Snippet;
using Clock = std::chrono::steady_clock;

const std::vector<std::string> kQueries = {"parse",  "json reader",           "async worker", "cache",
                                           "token session", "stream writer timeout", "x"};
// Five rounds; PINEBOX_BENCH_ROUNDS gives more, to profile the searches.
int rounds() {
  const char* r = std::getenv("PINEBOX_BENCH_ROUNDS");
  return r != nullptr && std::atoi(r) > 0 ? std::atoi(r) : 5;
}

const char* kOurs =
    "SELECT search::score(0) + search::score(1) AS s, search::highlight('<mark>', '</mark>', 1) AS title "
    "FROM snippets WHERE content @0@ $q OR title @1@ $q ORDER BY s DESC LIMIT 50";

std::string scratch() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "pinebox-search-bench-XXXXXX").string();
  return ::mkdtemp(tmpl.data()) ? tmpl : std::string();
}

void quoted(std::string& out, const std::string& s) {
  out.push_back('\'');
  for (char c : s) {
    if (c == '\'' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('\'');
}

// A record id of `tb` whose key is the text, however it is spelled.
std::string record(const char* tb, const std::string& key) {
  std::string out = std::string(tb) + ":\u27e8";
  for (char c : key) {
    if (c == '\\' || c == '>') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\u27e9";
}

std::string create_text(const Snippet& r) {
  std::string q = "CREATE snippets SET title = ";
  quoted(q, r.title);
  q += ", content = ";
  quoted(q, r.content);
  q += ", language = " + record("languages", r.language) + ", tags = [";
  for (std::size_t k = 0; k < r.tags.size(); ++k) q += (k ? ", " : "") + record("tags", r.tags[k]);
  q += "], created_at = time::now(), updated_at = time::now()";
  return q;
}

struct Timings {
  std::vector<double> ms;
  std::vector<std::size_t> hits;  // of the first round, per query text
  bool ok = true;

  double median() const {
    std::vector<double> s = ms;
    std::sort(s.begin(), s.end());
    if (s.empty()) return 0;
    const std::size_t h = s.size() / 2;
    return s.size() % 2 ? s[h] : (s[h - 1] + s[h]) / 2;
  }
  double p95() const {
    std::vector<double> s = ms;
    std::sort(s.begin(), s.end());
    return s.empty() ? 0 : s[static_cast<std::size_t>(static_cast<double>(s.size()) * 0.95)];
  }
  std::string hit_list() const {
    std::string out;
    for (std::size_t i = 0; i < hits.size(); ++i) {
      if (i) out += ' ';
      out += std::to_string(hits[i]);
    }
    return out;
  }
};

// Each query text rounds() times; `run` gives its hit count or -1.
Timings time_queries(const std::function<long(const std::string&)>& run) {
  Timings t;
  for (int round = 0, n = rounds(); round < n && t.ok; ++round) {
    for (const std::string& q : kQueries) {
      const auto t0 = Clock::now();
      const long hits = run(q);
      t.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      if (hits < 0) {
        t.ok = false;
        break;
      }
      if (round == 0) t.hits.push_back(static_cast<std::size_t>(hits));
    }
  }
  return t;
}

struct SqliteRun {
  Timings search;
};

SqliteRun sqlite_run(const std::vector<Snippet>& rows) {
  SqliteRun out;
  out.search.ok = false;
  const std::string dir = scratch();
  sqlite3* db = nullptr;
  sqlite3_stmt* ins = nullptr;
  sqlite3_stmt* fts = nullptr;
  auto exec = [&](const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; };
  bool ok = sqlite3_open((dir + "/s.db").c_str(), &db) == SQLITE_OK && exec("PRAGMA journal_mode=WAL") &&
            exec("PRAGMA synchronous=NORMAL") &&
            exec("CREATE TABLE snippets(id INTEGER PRIMARY KEY, title, content, language, tags, created_at, "
                 "updated_at)") &&
            exec("CREATE VIRTUAL TABLE fts USING fts5(title, content, content='snippets', content_rowid='id', "
                 "tokenize='porter unicode61')") &&
            sqlite3_prepare_v2(db,
                               "INSERT INTO snippets(title, content, language, tags, created_at, updated_at) "
                               "VALUES (?1, ?2, ?3, ?4, datetime('now'), datetime('now'))",
                               -1, &ins, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "INSERT INTO fts(rowid, title, content) VALUES (?1, ?2, ?3)", -1, &fts,
                               nullptr) == SQLITE_OK;
  for (std::size_t i = 0; ok && i < rows.size(); ++i) {
    const Snippet& r = rows[i];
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
  }
  if (ok) {
    out.search = time_queries([&](const std::string& q) -> long {
      std::string words;
      std::istringstream in(q);
      for (std::string w; in >> w;) words += (words.empty() ? "" : " OR ") + w;
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db,
                             "SELECT highlight(fts, 0, '<mark>', '</mark>'), bm25(fts) AS s FROM fts WHERE fts "
                             "MATCH ?1 ORDER BY s LIMIT 50",
                             -1, &st, nullptr) != SQLITE_OK)
        return -1;
      sqlite3_bind_text(st, 1, words.data(), int(words.size()), SQLITE_STATIC);
      long n = 0;
      int rc;
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        (void)sqlite3_column_text(st, 0);
        ++n;
      }
      sqlite3_finalize(st);
      return rc == SQLITE_DONE ? n : -1;
    });
  }
  if (!out.search.ok && db) std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
  sqlite3_finalize(ins);
  sqlite3_finalize(fts);
  sqlite3_close(db);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return out;
}

// Snippets per loading transaction; PINEBOX_BENCH_LOAD_BATCH gives another.
std::size_t load_batch() {
  const char* b = std::getenv("PINEBOX_BENCH_LOAD_BATCH");
  return b != nullptr && std::atoi(b) > 0 ? static_cast<std::size_t>(std::atoi(b)) : 20;
}

// Apart, so that a profile can collect the searches alone
// (callgrind --toggle-collect='*searches*').
template <class Timed>
[[gnu::noinline]] Timings searches(Timed& timed) {
  return timed(kOurs);
}

struct EngineRun {
  double load_per_s = 0;
  Timings search;
  Timings app_search;
  bool app_timed = false;
};

// PINEBOX_BENCH_STORE names a folder where the loaded store of each size
// is kept and found again by later runs, so that the searches can be
// profiled without loading again; the load rate is then not measured.
std::string kept_store(int n) {
  const char* d = std::getenv("PINEBOX_BENCH_STORE");
  if (d == nullptr || *d == '\0') return {};
  const std::string dir = std::string(d) + "/search-" + std::to_string(n);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return ec ? std::string() : dir;
}

EngineRun engine_run(const std::vector<Snippet>& rows, bool with_app_search) {
  EngineRun out;
  out.search.ok = false;
  const std::string kept = kept_store(static_cast<int>(rows.size()));
  const std::string dir = kept.empty() ? scratch() : kept;
  const std::string marker = dir + "/loaded";
  const bool loaded = !kept.empty() && std::filesystem::exists(marker);
  {
    auto r = engine::ds::Datastore::open(dir + "/db");
    if (!r || !(*r)->check_storage_version() || !(*r)->join_cluster()) return out;
    std::unique_ptr<engine::ds::Datastore> ds = std::move(*r);
    engine::ctx::Session session;
    session.ns = "main";
    session.db = "main";
    // The rows of the last statement, or -1 when any statement failed; the
    // schema's "already exists" refusals are what its first run expects.
    auto run = [&](std::string_view text, const engine::ctx::Variables* vars) -> long {
      auto q = engine::syn::parse(text);
      if (!q) {
        std::fprintf(stderr, "parse: %s\n", q.error().message().c_str());
        return -1;
      }
      auto rs = ds->process(std::move(*q), session, vars);
      if (!rs) return -1;
      long n = 0;
      for (const auto& x : *rs) {
        if (!x.result && x.result.error().message().find("already exists") != std::string::npos) continue;
        if (!x.result) {
          std::fprintf(stderr, "engine: %s\n", x.result.error().message().c_str());
          return -1;
        }
        n = x.result->is_array() ? static_cast<long>(x.result->as_array().size()) : 1;
      }
      return n;
    };
    // The schema, the linked records, then the snippets.
    auto load = [&](auto& run) {
      if (run(app::texts::schema(), nullptr) < 0 || run(app::texts::analyzer_and_indexes()[0], nullptr) < 0)
        return false;
      std::vector<std::string> links;
      std::vector<std::string> seen;
      for (const Snippet& row : rows) {
        auto once = [&](const char* tb, const std::string& key, const std::string& set) {
          const std::string id = record(tb, key);
          if (std::find(seen.begin(), seen.end(), id) != seen.end()) return;
          seen.push_back(id);
          links.push_back("CREATE " + id + " SET " + set);
        };
        std::string name;
        quoted(name, row.language);
        once("languages", row.language, "name = " + name + ", lang_id = " + name);
        for (const std::string& tag : row.tags) {
          std::string tn;
          quoted(tn, tag);
          once("tags", tag, "name = " + tn);
        }
      }
      for (const std::string& l : links)
        if (run(l, nullptr) < 0) return false;
      std::vector<std::string> texts;
      texts.reserve(rows.size());
      for (const Snippet& row : rows) texts.push_back(create_text(row));
      // Loaded in transactions of load_batch() snippets: the insert rate is
      // the fulltext bench's, and one transaction each would take most of
      // an hour at 100 000.
      const auto t0 = Clock::now();
      const std::size_t per = load_batch();
      for (std::size_t i = 0; i < texts.size(); i += per) {
        std::string batch = "BEGIN;\n";
        for (std::size_t k = i; k < std::min(texts.size(), i + per); ++k) batch += texts[k] + ";\n";
        batch += "COMMIT;";
        if (run(batch, nullptr) < 0) return false;
      }
      out.load_per_s = static_cast<double>(rows.size()) / std::chrono::duration<double>(Clock::now() - t0).count();
      if (!kept.empty()) std::ofstream(marker) << rows.size() << "\n";
      return true;
    };
    // Queries run on a thread with a query's stack, as an application's do.
    auto t = base::thread::Thread::spawn(base::thread::kQueryCallerStack, [&] {
      if (!loaded && !load(run)) return;
      auto timed = [&](std::string_view text) {
        return time_queries([&](const std::string& q) {
          engine::ctx::Variables vars;
          vars.insert_or_assign("q", engine::sql::Value(std::string_view(q)));
          return run(text, &vars);
        });
      };
      out.search = searches(timed);
      if (with_app_search) {
        out.app_search = timed(app::texts::search());
        out.app_timed = true;
      }
    });
    if (!t) out.search.ok = false;
  }
  std::error_code ec;
  if (kept.empty()) std::filesystem::remove_all(dir, ec);
  return out;
}

}  // namespace

// Sizes may be given as arguments; 10000 and 100000 by default.
int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {10'000, 100'000};
  bool ok = true;
  for (int n : sizes) {
    const std::vector<Snippet> rows = bench::snippet_corpus(n);
    // PINEBOX_BENCH_ENGINE_ONLY: our side alone, to profile it.
    const bool engine_only = std::getenv("PINEBOX_BENCH_ENGINE_ONLY") != nullptr;
    SqliteRun lite;
    if (engine_only) lite.search.ok = true;
    else lite = sqlite_run(rows);
    const EngineRun ours = engine_run(rows, n <= 10'000);
    if (!lite.search.ok || !ours.search.ok) {
      std::printf("search n=%d: a run failed\n", n);
      ok = false;
      continue;
    }
    const double ratio = ours.search.median() / lite.search.median();
    const bool within = ratio <= 1.0 && (n != 10'000 || ours.search.median() < 16.0);
    if (ours.load_per_s > 0)
      std::printf("search n=%d (loaded at %.1f snippets/s, %zu per transaction)\n", n, ours.load_per_s, load_batch());
    else
      std::printf("search n=%d (a kept store, loaded earlier)\n", n);
    std::printf("  pinebox      median %8.3f ms  p95 %8.3f ms  hits %s\n", ours.search.median(), ours.search.p95(),
                ours.search.hit_list().c_str());
    std::printf("  SQLite FTS5  median %8.3f ms  p95 %8.3f ms  hits %s\n", lite.search.median(), lite.search.p95(),
                lite.search.hit_list().c_str());
    std::printf("  ratio %.3gx (target <= 1.0x%s) %s\n", ratio, n == 10'000 ? ", median < 16 ms" : "",
                within ? "ok" : "OVER");
    if (ours.app_timed) {
      if (ours.app_search.ok)
        std::printf("  snippet search query  median %8.3f ms  p95 %8.3f ms  rows %s\n", ours.app_search.median(),
                    ours.app_search.p95(), ours.app_search.hit_list().c_str());
      else
        std::printf("  snippet search query failed\n");
    }
    std::fflush(stdout);
    ok = within && ok;
  }
  return ok ? 0 : 1;
}
