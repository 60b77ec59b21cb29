#pragma once
// Set-up the benchmarks share: scratch directories, the snippet corpus, an
// engine store run query by query, the numbered rows of the table-scan
// benchmarks, and the SQLite reference file (WAL) beside them.
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/dbs/executor.h"
#include "engine/ds/datastore.h"
#include "engine/syn/query.h"

namespace bench {

// A fresh directory under the temporary directory; empty when none could be
// made.
inline std::string scratch(const std::string& name) {
  std::string tmpl = (std::filesystem::temp_directory_path() / ("pinebox-" + name + "-XXXXXX")).string();
  return ::mkdtemp(tmpl.data()) ? tmpl : std::string();
}

// `s` as a single-quoted MarqueeQL string.
inline void quoted(std::string& out, const std::string& s) {
  out.push_back('\'');
  for (char c : s) {
    if (c == '\'' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('\'');
}

// `items` as a MarqueeQL array of strings.
inline void quoted_list(std::string& out, const std::vector<std::string>& items) {
  out.push_back('[');
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k) out += ", ";
    quoted(out, items[k]);
  }
  out.push_back(']');
}

struct Snippet {
  std::string title, content, language;
  std::vector<std::string> tags;
  std::string tags_json;
};

// The single-statement CREATE of snippet `r` as record t:`i`.
inline std::string create_text(int i, const Snippet& r) {
  std::string q = "CREATE t:" + std::to_string(i) + " SET title = ";
  quoted(q, r.title);
  q += ", content = ";
  quoted(q, r.content);
  q += ", language = ";
  quoted(q, r.language);
  q += ", tags = ";
  quoted_list(q, r.tags);
  return q;
}

#ifdef PINEBOX_SOURCE_DIR
// The first `n` snippets of the deterministic corpus; exits when the
// generator fails.
inline std::vector<Snippet> snippet_corpus(int n) {
  const std::string cmd = "/usr/bin/python3 " PINEBOX_SOURCE_DIR "/bench/snippet_corpus.py " + std::to_string(n);
  std::FILE* in = ::popen(cmd.c_str(), "r");
  if (in == nullptr) {
    std::fprintf(stderr, "cannot run %s\n", cmd.c_str());
    std::exit(1);
  }
  std::vector<Snippet> out;
  std::string line;
  for (int ch; (ch = std::fgetc(in)) != EOF;) {
    if (ch != '\n') {
      line.push_back(static_cast<char>(ch));
      continue;
    }
    auto j = nlohmann::json::parse(line);
    out.push_back(Snippet{j.at("title").get<std::string>(), j.at("content").get<std::string>(),
                          j.at("language").get<std::string>(), j.at("tags").get<std::vector<std::string>>(),
                          j.at("tags").dump()});
    line.clear();
  }
  if (::pclose(in) != 0 || static_cast<int>(out.size()) != n) {
    std::fprintf(stderr, "the snippet corpus generator failed\n");
    std::exit(1);
  }
  return out;
}
#endif

// A store in a scratch directory, removed with it; exits when it does not
// open.
class Store {
 public:
  explicit Store(const std::string& name, std::string ns = "bench") : dir_(scratch(name)) {
    auto r = engine::ds::Datastore::open(dir_ + "/db");
    if (!r || !(*r)->check_storage_version() || !(*r)->join_cluster()) {
      std::fprintf(stderr, "cannot open the store in %s\n", dir_.c_str());
      std::exit(1);
    }
    ds_ = std::move(*r);
    session_.ns = ns;
    session_.db = std::move(ns);
  }
  ~Store() {
    if (ds_) (void)ds_->stop();
    ds_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  engine::ds::Datastore& datastore() { return *ds_; }

  // The first statement's value; an error is printed and gives nullopt.
  std::optional<engine::sql::Value> first(const std::string& text) const {
    auto q = engine::syn::parse(text);
    if (!q) {
      std::fprintf(stderr, "does not parse: %s\n", q.error().message().c_str());
      return std::nullopt;
    }
    auto rs = ds_->process(std::move(*q), session_, nullptr);
    if (!rs || rs->empty() || !rs->front().result) {
      std::fprintf(stderr, "failed: %s\n",
                   !rs           ? rs.error().message().c_str()
                   : rs->empty() ? "no response"
                                 : rs->front().result.error().message().c_str());
      return std::nullopt;
    }
    return std::move(*rs->front().result);
  }
  // The first statement's array length (0 for another value), or -1 when
  // the query failed.
  long long rows(const std::string& text) const {
    auto v = first(text);
    if (!v) return -1;
    const auto* a = v->get_if<engine::sql::Array>();
    return a ? static_cast<long long>(a->size()) : 0;
  }
  // Every statement's response; a text that does not parse fails.
  engine::Result<std::vector<engine::dbs::StatementResponse>> answers(const std::string& text) const {
    auto q = engine::syn::parse(text);
    if (!q) return std::unexpected(std::move(q.error()));
    return ds_->process(std::move(*q), session_, nullptr);
  }
  // Whether every statement succeeded.
  bool run(const std::string& text) const {
    auto q = engine::syn::parse(text);
    if (!q) return false;
    auto rs = ds_->process(std::move(*q), session_, nullptr);
    if (!rs) return false;
    for (const auto& x : *rs)
      if (!x.result) return false;
    return true;
  }

 private:
  std::string dir_;
  std::unique_ptr<engine::ds::Datastore> ds_;
  engine::ctx::Session session_;
};

// The one-minute load average, for the figures' context; -1 when unknown.
inline double load_average() {
  double l = -1;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &l) != 1) l = -1;
    std::fclose(f);
  }
  return l;
}

// The numbered rows of the scan benchmarks: snippet-sized, `n` = the id,
// every third in 'cpp', the others in 'rust'.
struct NumberedRow {
  int n;
  std::string title, lang, tags_json, body;
  std::vector<std::string> tags;
};

inline NumberedRow numbered_row(int i) {
  NumberedRow r{i, "snippet number " + std::to_string(i), i % 3 ? "rust" : "cpp", {}, {}, {}};
  r.tags = {"a", "b", "tag" + std::to_string(i % 50)};
  r.tags_json = "[\"a\",\"b\",\"tag" + std::to_string(i % 50) + "\"]";
  r.body = "fn main() { println!(\"hello {}\", " + std::to_string(i * 7) + "); }";
  return r;
}

// The rows 0..records-1 into table `t`, in inserts of `chunk`; whether all
// went in.
inline bool fill_numbered(const Store& s, int records, int chunk = 2'000) {
  for (int base = 0; base < records; base += chunk) {
    std::string q = "INSERT INTO t [";
    for (int i = base; i < base + chunk && i < records; ++i) {
      const NumberedRow r = numbered_row(i);
      if (i > base) q += ", ";
      q += "{ id: " + std::to_string(i) + ", n: " + std::to_string(i) + ", title: ";
      quoted(q, r.title);
      q += ", lang: ";
      quoted(q, r.lang);
      q += ", tags: ";
      quoted_list(q, r.tags);
      q += ", body: ";
      quoted(q, r.body);
      q += " }";
    }
    q += "] RETURN NONE";
    if (!s.run(q)) return false;
  }
  return true;
}

}  // namespace bench
