// The snippet manager's commands over the whole stack at a size (10 000 by
// default; 100 000 as the optional size), beside SQLite + FTS5 doing the
// same work in the same run (bench/app_reference.py):
// - the store is filled with N snippets of the corpus in large transactions
//   (after init_db, initialize_languages and the corpus's tags), so that the
//   bench stays quick;
// - create_snippet through the dispatcher, one command (one transaction per
//   write) per snippet, for further corpus snippets on the store that holds
//   N: the rate, against the same keys and values written by RocksDB alone
//   (the transactions the creates left in the write-ahead log, replayed on
//   the store as they met it, each key read before it is written), the
//   least time the stored layout leaves room for; and beside the
//   reference's one-per-transaction insert rate on its store of N;
// - the search command over the reference's seven query texts, five rounds,
//   JSON reply included: median and p95, against the reference's search
//   of the best 50 and, since ours answers every match, its search of
//   every match in the same rounds; the empty search text (every snippet)
//   beside;
// - the listing's statement alone, through the client, beside the same
//   fields written as paths (what FETCH and .* cost over paths);
// - get_all_snippets, five rounds, against the reference reading every row;
// - after those lines, the search's statement alone through the client
//   beside the same with LIMIT 50, and the empty search over the listing,
//   the two in turn, a ratio per pair (the median of those printed): the
//   machine's speed drifts between the steps far more than the two differ.
// Fails past the targets: at 10 000 a search median over 100 ms or a p95
// over 200 ms, get_all_snippets over 150 ms; creates slower than kOverFloor
// times their writes alone; at 100 000 a search median over 1 s. The
// scratch folder goes with the run, however it ends.
//
// PINEBOX_BENCH_STORE names a folder where the filled store of each size is
// kept and found again, so that a profile need not fill it again (the
// creates then go to a copy of it); PINEBOX_BENCH_ONLY=create|search|fetch|all
// runs only that step, PINEBOX_BENCH_ROUNDS gives the rounds of the timed
// reads, PINEBOX_BENCH_NO_REFERENCE skips the reference and
// PINEBOX_BENCH_LEAVE leaves the working store behind.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/commands.h"
#include "bench/commit_floor.h"
#include "bench/scratch_run.h"
#include "app/texts.h"
#include "sdk/client.h"
#include "sdk/content/value.h"
#include "sdk/json/parse.h"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

// How many times the time of its writes alone a create may take: the
// engine's own work over the store's (the document, its five indexes' terms
// and postings, the checks) is about as much again as the store's, 1.7 to
// 2.05 times in all on a quiet machine, where the replay alone varies by a
// sixth from run to run; past 2.5 the create has grown slower.
constexpr double kOverFloor = 2.5;

// A command's output, read whole.
std::string run(const std::string& cmd) {
  std::FILE* in = ::popen(cmd.c_str(), "r");
  if (!in) die("cannot run " + cmd);
  std::string out;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) out.append(buf, n);
  if (::pclose(in) != 0) die("failed: " + cmd);
  return out;
}

double number(const sdk::json::Json& obj, std::string_view key) {
  const auto* v = obj.is_object() ? obj.as_object().find(key) : nullptr;
  if (!v || !v->is_number()) die("the reference gave no " + std::string(key));
  if (v->is_f64()) return v->as_f64();
  return v->is_u64() ? static_cast<double>(v->as_u64()) : static_cast<double>(v->as_i64());
}

// The reference's counts of one key, written as the rows of a search.
std::string counts(const sdk::json::Json& obj, std::string_view key) {
  const auto* v = obj.is_object() ? obj.as_object().find(key) : nullptr;
  if (!v || !v->is_array()) die("the reference gave no " + std::string(key));
  std::string out;
  for (const auto& x : v->as_array()) {
    if (!x.is_u64()) die("the reference gave a count that is not one in " + std::string(key));
    out += (out.empty() ? "" : " ") + std::to_string(x.as_u64());
  }
  return out;
}

struct Row {
  std::string title, content, lang_id;
  std::vector<std::string> tags;
};

std::vector<Row> corpus_rows(const std::string& corpus) {
  std::vector<Row> out;
  std::ifstream in(corpus);
  for (std::string line; std::getline(in, line);) {
    auto j = sdk::json::parse(line);
    if (!j || !j->is_object()) die("bad corpus line: " + line);
    const auto& o = j->as_object();
    Row r{o.find("title")->as_string(), o.find("content")->as_string(), o.find("language")->as_string(), {}};
    for (const auto& t : o.find("tags")->as_array()) r.tags.push_back(t.as_string());
    out.push_back(std::move(r));
  }
  return out;
}

// The create_snippet argument text of a row.
std::string payload(const Row& r) {
  std::string name = r.lang_id;
  for (const auto& l : app::texts::seed_languages())
    if (l.lang_id == r.lang_id) name = l.name;
  std::string p = "{\"snippet\":{\"title\":";
  sdk::json::append_string(p, r.title);
  p += ",\"content\":";
  sdk::json::append_string(p, r.content);
  p += ",\"language\":{\"name\":";
  sdk::json::append_string(p, name);
  p += ",\"lang_id\":";
  sdk::json::append_string(p, r.lang_id);
  p += "},\"tags\":[";
  for (std::size_t k = 0; k < r.tags.size(); ++k) {
    if (k) p += ',';
    sdk::json::append_string(p, r.tags[k]);
  }
  p += "]}}";
  return p;
}

class Commands {
 public:
  explicit Commands(const std::string& path) {
    auto c = sdk::Marquee::connect(sdk::Endpoint::parse("rocksdb://" + path));
    if (!c) die("connect: " + c.error().message());
    if (auto u = c->use_ns_db("main", "main"); !u) die("use: " + u.error().message());
    client_ = std::make_shared<app::SharedClient>(std::move(*c));
    d_ = std::make_unique<app::Dispatcher>(client_);
    if (!d_->ready()) die("no command workers");
  }
  ~Commands() {
    d_.reset();
    client_.reset();
  }
  // The reply's JSON text; the command must succeed.
  std::string call(std::string name, std::string_view args) {
    auto payload = sdk::json::parse(args);
    if (!payload) die("bad arguments: " + std::string(args));
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    app::Reply got;
    d_->dispatch({name, app::Payload(std::move(*payload)), app::Responder([&](app::Reply r) {
                    std::lock_guard l(mu);
                    got = std::move(r);
                    done = true;
                    cv.notify_one();
                  })});
    std::unique_lock l(mu);
    cv.wait(l, [&] { return done; });
    if (!got.ok) die(name + " failed: " + got.json.str());
    return std::move(got.json).take();
  }
  // A query's time through the client, its answer taken and dropped; it
  // must succeed. `q`, where given, is bound as $q.
  double query_ms(const std::string& text, const std::string* q = nullptr) {
    const auto t0 = Clock::now();
    {
      auto held = client_->lock();
      if (!held) die("lock: " + held.error().message());
      auto request = held->client().query(text);
      if (q) request.bind(std::pair<std::string, engine::sql::Value>("q", engine::sql::Value(std::string_view(*q))));
      auto resp = std::move(request).await();
      if (!resp) die("query: " + resp.error().message());
      if (auto v = resp->take<std::vector<engine::sql::Value>>(0); !v) die("query: " + v.error().message());
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }
  // The rows, in transactions of `per`, through the INSERT the command
  // sends (the tags must exist).
  void fill(const std::vector<Row>& rows, std::size_t per) {
    for (std::size_t i = 0; i < rows.size(); i += per) {
      engine::sql::Array batch;
      for (std::size_t k = i; k < std::min(rows.size(), i + per); ++k) {
        engine::sql::Object o;
        o.emplace("title", engine::sql::Value(std::string_view(rows[k].title)));
        o.emplace("content", engine::sql::Value(std::string_view(rows[k].content)));
        o.emplace("lang", engine::sql::Value(std::string_view(rows[k].lang_id)));
        engine::sql::Array tags;
        for (const auto& t : rows[k].tags) tags.emplace_back(std::string_view(t));
        o.emplace("tags", engine::sql::Value(std::move(tags)));
        batch.emplace_back(std::move(o));
      }
      auto held = client_->lock();
      if (!held) die("lock: " + held.error().message());
      auto resp = held->client()
                      .query("BEGIN; LET $now = time::now(); FOR $r IN $rows { INSERT INTO snippets { title: "
                             "$r.title, content: $r.content, language: (SELECT id FROM languages WHERE lang_id = "
                             "$r.lang)[0].id, tags: (SELECT * FROM tags WHERE name IN $r.tags).*.id, created_at: "
                             "$now, updated_at: $now } }; COMMIT;")
                      .bind(std::pair<std::string, engine::sql::Value>("rows", engine::sql::Value(std::move(batch))))
                      .await();
      if (!resp) die("fill: " + resp.error().message());
      for (std::size_t s = 0; s < 4; ++s)
        if (auto* r = resp->results.find(s); r && !r->result) die("fill: " + r->result.error().message());
    }
  }

 private:
  std::shared_ptr<app::SharedClient> client_;
  std::unique_ptr<app::Dispatcher> d_;
};

struct Timings {
  std::vector<double> ms;
  double at(double q) const {
    std::vector<double> s = ms;
    std::sort(s.begin(), s.end());
    if (s.empty()) return 0;
    return s[std::min(s.size() - 1, static_cast<std::size_t>(static_cast<double>(s.size()) * q))];
  }
  double median() const {
    std::vector<double> s = ms;
    std::sort(s.begin(), s.end());
    if (s.empty()) return 0;
    return (s[s.size() / 2] + s[(s.size() - 1) / 2]) / 2;
  }
};

template <class F>
double timed_ms(F&& f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The elements of the reply's top-level array, counted without parsing
// the reply into a tree (that would be most of a profile).
std::size_t array_size(const std::string& reply) {
  const auto first = reply.find_first_not_of(" \n", reply.find('[') + 1);
  if (reply.find('[') == std::string::npos || first == std::string::npos || reply[first] == ']') return 0;
  std::size_t n = 1, depth = 0;
  bool text = false, escaped = false;
  for (char c : reply) {
    if (text) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') text = false;
    } else if (c == '"') {
      text = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 1) {
      ++n;
    }
  }
  return n;
}

// Five rounds; PINEBOX_BENCH_ROUNDS gives another number, to profile.
int rounds() {
  const char* r = std::getenv("PINEBOX_BENCH_ROUNDS");
  return r != nullptr && std::atoi(r) > 0 ? std::atoi(r) : 5;
}

bool wants(const char* step) {
  const char* only = std::getenv("PINEBOX_BENCH_ONLY");
  return only == nullptr || *only == '\0' || std::string_view(only) == step;
}

double load_average() {
  double l = -1;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &l) != 1) l = -1;
    std::fclose(f);
  }
  return l;
}

int bench_in(int n, const std::string& dir) {
  // PINEBOX_BENCH_CREATES gives another number of creates, to profile.
  const char* creates_env = std::getenv("PINEBOX_BENCH_CREATES");
  const int creates = creates_env && std::atoi(creates_env) > 0 ? std::atoi(creates_env) : n >= 100000 ? 100 : 200;
  const std::string corpus = dir + "/corpus.jsonl";
  run("/usr/bin/python3 " PINEBOX_SOURCE_DIR "/bench/snippet_corpus.py " + std::to_string(n + creates) + " > " +
      corpus);
  const bool reference = std::getenv("PINEBOX_BENCH_NO_REFERENCE") == nullptr;
  double ref_insert = 0, ref_search = 0, ref_search_p95 = 0, ref_every = 0, ref_every_p95 = 0, ref_all = 0;
  std::string ref_every_rows;
  if (reference) {
    const std::string ref_text = run("/usr/bin/python3 " PINEBOX_SOURCE_DIR "/bench/app_reference.py " + corpus +
                                     " " + std::to_string(n));
    auto ref = sdk::json::parse(ref_text.substr(0, ref_text.find('\n')));
    if (!ref) die("the reference printed no JSON line: " + ref_text);
    ref_insert = number(*ref, "insert_per_s");
    ref_search = number(*ref, "search_median_ms");
    ref_search_p95 = number(*ref, "search_p95_ms");
    ref_every = number(*ref, "search_all_median_ms");
    ref_every_p95 = number(*ref, "search_all_p95_ms");
    ref_every_rows = counts(*ref, "search_all_rows");
    ref_all = number(*ref, "all_median_ms");
  }
  const std::vector<Row> rows = corpus_rows(corpus);
  if (rows.size() != static_cast<std::size_t>(n + creates)) die("the corpus is short");

  // The filled store: kept between runs (the steps below then work on a
  // copy), or made here.
  const std::string store = dir + "/main.db";
  const char* keep = std::getenv("PINEBOX_BENCH_STORE");
  const std::string kept = keep && *keep ? std::string(keep) + "/app-" + std::to_string(n) : std::string();
  const bool filled = !kept.empty() && std::filesystem::exists(kept + "/filled");
  double fill_s = 0, rate = 0, all_rows = 0, empty_rows = 0;
  std::ofstream null("/dev/null");
  std::streambuf* out = std::cout.rdbuf(null.rdbuf());  // the commands' own lines
  if (!filled) {
    if (!kept.empty()) std::filesystem::create_directories(kept);
    Commands c(kept.empty() ? store : kept + "/main.db");
    c.call("init_db", "{}");
    c.call("initialize_languages", "{}");
    std::set<std::string> tags;
    for (const Row& r : rows)
      for (const auto& t : r.tags) tags.insert(t);
    for (const auto& t : tags) {
      std::string a = "{\"tag\":";
      sdk::json::append_string(a, t);
      c.call("create_tag", a + "}");
    }
    const std::vector<Row> first(rows.begin(), rows.begin() + n);
    fill_s = timed_ms([&] { c.fill(first, 1000); }) / 1000;
  }
  if (!kept.empty()) {
    if (!filled) std::ofstream(kept + "/filled") << n << "\n";
    std::filesystem::copy(kept + "/main.db", store, std::filesystem::copy_options::recursive);
  }
  // The store as the creates meet it, where their writes are replayed alone.
  const std::string before = dir + "/before.db";
  if (wants("create")) std::filesystem::copy(store, before, std::filesystem::copy_options::recursive);
  std::vector<bench::commit_floor::Batch> wrote;
  Timings search, empty, all, fetched, paths, statement, limited, empty_over_all;
  const std::vector<std::string> search_texts = {"parse", "json reader", "async worker", "cache",
                                                 "token session", "stream writer timeout", "x"};
  std::vector<std::size_t> hits;
  {
    Commands c(store);
    if (wants("create")) {
      std::vector<std::string> args;
      for (int i = n; i < n + creates; ++i) args.push_back(payload(rows[static_cast<std::size_t>(i)]));
      std::size_t bytes = 0;
      const double ms = timed_ms([&] {
        for (const auto& a : args) bytes += c.call("create_snippet", a).size();
      });
      rate = static_cast<double>(creates) / (ms / 1000);
      std::fprintf(stderr, "create_snippet: %d commands, %zu reply bytes, %.3f s\n", creates, bytes, ms / 1000);
      // What the creates wrote, from the write-ahead log while the store is
      // open: a flush on the way leaves only the later creates there, and
      // the floor is taken over those found.
      std::filesystem::create_directories(dir + "/wal");
      std::vector<std::filesystem::path> logs;
      for (const auto& e : std::filesystem::directory_iterator(store))
        if (e.path().extension() == ".log") logs.push_back(e.path());
      std::sort(logs.begin(), logs.end());
      for (const auto& log : logs) {
        const std::string copy = dir + "/wal/" + log.filename().string();
        std::filesystem::copy(log, copy);
        for (auto& b : bench::commit_floor::read_wal(copy)) wrote.push_back(std::move(b));
      }
    }
    if (wants("search")) {
      for (int round = 0; round < rounds(); ++round) {
        for (const std::string& q : search_texts) {
          std::string a = "{\"query\":";
          sdk::json::append_string(a, q);
          a += "}";
          std::string reply;
          search.ms.push_back(timed_ms([&] { reply = c.call("search", a); }));
          if (round == 0) hits.push_back(array_size(reply));
        }
      }
      for (int round = 0; round < std::min(3, rounds()); ++round) {
        std::string reply;
        empty.ms.push_back(timed_ms([&] { reply = c.call("search", "{\"query\":\"\"}"); }));
        empty_rows = static_cast<double>(array_size(reply));
      }
    }
    if (wants("fetch")) {
      // The listing's statement beside the same fields written as paths:
      // linked records read through FETCH and .* should cost what paths
      // to their fields cost.
      const std::string as_paths =
          "SELECT id, title, content, language.name, language.lang_id, tags.*.name AS tags, created_at, updated_at "
          "FROM snippets";
      for (int round = 0; round < rounds(); ++round) {
        fetched.ms.push_back(c.query_ms(std::string(app::texts::all_snippets())));
        paths.ms.push_back(c.query_ms(as_paths));
      }
    }
    if (wants("all")) {
      for (int round = 0; round < rounds(); ++round) {
        std::string reply;
        all.ms.push_back(timed_ms([&] { reply = c.call("get_all_snippets", "{}"); }));
        all_rows = static_cast<double>(array_size(reply));
      }
    }
    if (wants("search")) {
      // After the steps above, which it leaves as they ran: the search's
      // statement alone through the client, beside the same with LIMIT 50,
      // which should cost less than every match.
      std::string with_limit(app::texts::search());
      with_limit.insert(with_limit.rfind(';'), " LIMIT 50");
      for (int round = 0; round < rounds(); ++round) {
        for (const std::string& q : search_texts) {
          statement.ms.push_back(c.query_ms(std::string(app::texts::search()), &q));
          limited.ms.push_back(c.query_ms(with_limit, &q));
        }
      }
    }
    if (wants("search") && wants("all")) {
      // The empty search and the listing one after the other, a ratio for
      // each pair, the empty search first in every other pair.
      for (int round = 0; round < 2 * rounds(); ++round) {
        double e = 0, l = 0;
        const auto empty_search = [&] { e = timed_ms([&] { (void)c.call("search", "{\"query\":\"\"}"); }); };
        const auto listing = [&] { l = timed_ms([&] { (void)c.call("get_all_snippets", "{}"); }); };
        if (round % 2 == 0) {
          empty_search();
          listing();
        } else {
          listing();
          empty_search();
        }
        empty_over_all.ms.push_back(e / l);
      }
    }
  }
  std::cout.rdbuf(out);
  // The creates' writes alone, on the store as they met it.
  double floor = 0;
  const std::size_t found = bench::commit_floor::large(wrote);
  if (wants("create")) {
    if (found == 0) die("the creates left no transaction in the write-ahead log");
    floor = static_cast<double>(found) / bench::commit_floor::replay(before, wrote, true);
  }

  const bool big = n >= 100000;
  bool ok = true;
  std::printf("pinebox_app_bench n=%d (load %.2f)%s\n", n, load_average(),
              filled ? ", a kept store" : (" filled in " + std::to_string(fill_s) + " s").c_str());
  if (wants("create")) {
    const bool good = rate * kOverFloor >= floor;
    ok = ok && good;
    std::printf("  create_snippet    pinebox %8.1f /s (one per transaction, %d on a store of %d)   its writes alone "
                "%8.1f /s (%zu replayed)   SQLite FTS5 %8.0f /s   (target >= 1/%.1f of its writes alone) %s\n",
                rate, creates, n, floor, found, ref_insert, kOverFloor, good ? "ok" : "UNDER");
  }
  if (wants("search")) {
    const bool good = big ? search.median() <= 1000 : search.median() <= 100 && search.at(0.95) <= 200;
    ok = ok && good;
    std::string h;
    for (std::size_t x : hits) h += (h.empty() ? "" : " ") + std::to_string(x);
    std::printf("  search            pinebox median %8.2f ms  p95 %8.2f ms (rows %s)   SQLite FTS5 LIMIT 50 median "
                "%7.2f ms  p95 %7.2f ms, every match median %7.2f ms  p95 %7.2f ms (rows %s)   (target %s) %s\n",
                search.median(), search.at(0.95), h.c_str(), ref_search, ref_search_p95, ref_every, ref_every_p95,
                ref_every_rows.c_str(), big ? "median <= 1 s" : "median <= 100 ms, p95 <= 200 ms",
                good ? "ok" : "OVER");
    std::printf("  search ''         pinebox median %8.2f ms (rows %.0f)\n", empty.median(), empty_rows);
  }
  if (wants("all")) {
    const bool good = big || all.median() <= 150;
    ok = ok && good;
    std::printf("  get_all_snippets  pinebox median %8.2f ms (rows %.0f)   SQLite every row %7.2f ms   (target %s) %s\n",
                all.median(), all_rows, ref_all, big ? "none" : "<= 150 ms", good ? "ok" : "OVER");
  }
  if (wants("fetch"))
    std::printf("  listing statement FETCH and .* median %8.2f ms   as paths %8.2f ms   (ratio %.2f)\n",
                fetched.median(), paths.median(), fetched.median() / paths.median());
  if (wants("search"))
    std::printf("  search statement median %8.2f ms   with LIMIT 50 %8.2f ms   (ratio %.2f)\n", statement.median(),
                limited.median(), limited.median() / statement.median());
  if (wants("search") && wants("all"))
    std::printf("  search ''         over get_all_snippets %.2f (the median of %zu pairs in turn)\n",
                empty_over_all.median(), empty_over_all.ms.size());
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
  if (n <= 0) die("usage: pinebox_app_bench [snippets]");
  // PINEBOX_BENCH_LEAVE keeps the working store for a look at what the
  // steps wrote (its write-ahead log, say); the caller removes it.
  return bench::with_scratch(std::getenv("PINEBOX_BENCH_LEAVE") != nullptr,
                             [n](const std::string& dir) { return bench_in(n, dir); });
}
