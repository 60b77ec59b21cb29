// The snippet manager's commands over the whole stack, beside SQLite FTS5:
// create_snippet through the dispatcher (JSON in and out, one command per
// snippet) on a store after init_db and initialize_languages, against the
// reference script's insert rate on the same corpus file in the same run;
// then the search command over the reference's seven query texts, five
// rounds, JSON reply included, against the reference's search median.
// Fails when the rate is under the reference's or the search median over
// twice the reference's.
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
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/texts.h"
#include "sdk/json/parse.h"

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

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

// The create_snippet argument text of each corpus line.
std::vector<std::string> payloads(const std::string& corpus) {
  std::vector<std::string> out;
  std::ifstream in(corpus);
  for (std::string line; std::getline(in, line);) {
    auto j = sdk::json::parse(line);
    if (!j || !j->is_object()) die("bad corpus line: " + line);
    const auto& o = j->as_object();
    const std::string lang = o.find("language")->as_string();
    std::string name = lang;
    for (const auto& l : app::texts::seed_languages())
      if (l.lang_id == lang) name = l.name;
    std::string p = "{\"snippet\":{\"title\":" + sdk::json::to_text(*o.find("title")) +
                    ",\"content\":" + sdk::json::to_text(*o.find("content")) + ",\"language\":{\"name\":";
    sdk::json::append_string(p, name);
    p += ",\"lang_id\":";
    sdk::json::append_string(p, lang);
    p += "},\"tags\":" + sdk::json::to_text(*o.find("tags")) + "}}";
    out.push_back(std::move(p));
  }
  return out;
}

class Commands {
 public:
  explicit Commands(const std::string& path) {
    auto c = sdk::Marquee::connect(sdk::Endpoint::parse("rocksdb://" + path));
    if (!c) die("connect: " + c.error().message());
    if (auto u = c->use_ns_db("main", "main"); !u) die("use: " + u.error().message());
    d_ = std::make_unique<app::Dispatcher>(std::make_shared<app::SharedClient>(std::move(*c)));
    if (!d_->ready()) die("no command workers");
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
    if (!got.ok) die(name + " failed: " + got.json);
    return std::move(got.json);
  }

 private:
  std::unique_ptr<app::Dispatcher> d_;
};

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
  char tmpl[] = "/tmp/pinebox-app-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) die("no scratch directory");
  const std::string dir = tmpl;
  const std::string corpus = dir + "/corpus.jsonl";
  run("/usr/bin/python3 " PINEBOX_SOURCE_DIR "/bench/snippet_corpus.py " + std::to_string(n) + " > " + corpus);
  const std::string ref_text =
      run("/usr/bin/python3 " PINEBOX_SOURCE_DIR "/../shared/bench/sqlite_reference.py " + corpus);
  auto ref = sdk::json::parse(ref_text.substr(0, ref_text.find('\n')));
  if (!ref) die("the reference printed no JSON line: " + ref_text);
  const double ref_insert = number(*ref, "insert_per_s");
  const double ref_search = number(*ref, "search_median_ms");

  const auto args = payloads(corpus);
  double rate = 0;
  std::vector<double> search_ms;
  std::vector<std::size_t> search_rows;
  {
    Commands c(dir + "/main.db");
    std::ofstream null("/dev/null");
    std::streambuf* out = std::cout.rdbuf(null.rdbuf());  // the commands' own lines
    c.call("init_db", "{}");
    c.call("initialize_languages", "{}");
    const auto t0 = std::chrono::steady_clock::now();
    std::size_t bytes = 0;
    for (const auto& a : args) bytes += c.call("create_snippet", a).size();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rate = static_cast<double>(args.size()) / s;
    std::fprintf(stderr, "create_snippet: %zu commands, %zu reply bytes, %.3f s\n", args.size(), bytes, s);
    const std::vector<std::string> queries = {"parse", "json reader", "async worker", "cache",
                                              "token session", "stream writer timeout", "x"};
    for (int round = 0; round < 5; ++round) {
      for (const std::string& q : queries) {
        std::string a = "{\"query\":";
        sdk::json::append_string(a, q);
        a += "}";
        const auto q0 = std::chrono::steady_clock::now();
        const std::string reply = c.call("search", a);
        search_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - q0).count());
        if (round == 0) {
          auto j = sdk::json::parse(reply);
          search_rows.push_back(j && j->is_array() ? j->as_array().size() : 0);
        }
      }
    }
    std::cout.rdbuf(out);
  }
  std::filesystem::remove_all(dir);

  const double ratio = rate / ref_insert;
  const bool ok = ratio >= 1.0;
  std::printf("create_snippet  pinebox %9.0f snippets/s  SQLite FTS5 %9.0f rows/s  ratio %.3gx  (target >= 1.0x) %s\n",
              rate, ref_insert, ratio, ok ? "ok" : "UNDER");
  std::sort(search_ms.begin(), search_ms.end());
  const double median = (search_ms[search_ms.size() / 2] + search_ms[(search_ms.size() - 1) / 2]) / 2;
  const double p95 = search_ms[static_cast<std::size_t>(static_cast<double>(search_ms.size()) * 0.95)];
  const double search_ratio = median / ref_search;
  const bool search_ok = search_ratio <= 2.0;
  std::string rows;
  for (std::size_t r : search_rows) {
    if (!rows.empty()) rows += ' ';
    rows += std::to_string(r);
  }
  std::printf("search n=%d  pinebox median %8.3f ms  p95 %8.3f ms (rows %s)  SQLite FTS5 median %8.3f ms  ratio %.3gx  "
              "(target <= 2.0x) %s\n",
              n, median, p95, rows.c_str(), ref_search, search_ratio, search_ok ? "ok" : "OVER");
  return ok && search_ok ? 0 : 1;
}
