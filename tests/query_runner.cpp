// Runs query test files (format: tests/queries/README.md) and reports each
// failing case with its file, line, input, expected and actual text; ends
// with "N passed, N failed" and exits non-zero when a case failed.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/describe_debug.h"
#include "engine/ctx/notification.h"
#include "engine/dbs/executor.h"
#include "engine/dbs/rows.h"
#include "engine/ds/datastore.h"
#include "engine/syn/query.h"

#include "engine/sql/fmt_statement.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/statement_ops.h"
#include "engine/syn/grammar.h"
#include "engine/syn/parser.h"
#include "engine/syn/render.h"
#include "sdk/json/parse.h"
#include "sdk/json/read.h"
#include "sdk/json/write.h"
#include "tests/answers.h"
#include "tests/json_types.h"
#include "tests/query_file.h"
#include "tests/scratch_store.h"
#include "tests/statement_shapes.h"

namespace {

using engine::sql::Query;
using query_file::Case;
using query_file::join;
using query_file::read_cases;
using query_file::use_settings_of;

engine::Result<Query> parse(const std::string& text) {
  return engine::syn::parse_entry_with(text, engine::syn::ParserSettings{}, true,
                                       [](engine::syn::Parser& p) { return engine::syn::parse_query(p); });
}

// The messages of a parse error, without the source excerpts.
std::string error_text(const engine::err::Error& e) {
  if (auto* r = dynamic_cast<const engine::syn::RenderedError*>(&e.payload(0))) return join(r->errors);
  return e.message();
}

// LIVE ids, a user's key and a bearer method's signing key are drawn afresh
// at each parse; they are no part of the text.
Query without_random_parts(Query q) {
  using engine::sql::DefineStatement;
  using engine::sql::Statement;
  for (auto& s : q.statements) {
    if (auto* l = std::get_if<Statement::Live>(&s.v)) l->v->id = l->v->node = {};
    if (auto* d = std::get_if<Statement::Define>(&s.v))
    {
      if (auto* u = std::get_if<DefineStatement::User>(&d->v->v)) u->v.code.clear();
      if (auto* a = std::get_if<DefineStatement::Access>(&d->v->v))
        if (auto* b = std::get_if<engine::sql::AccessType::Bearer>(&a->v.kind.v)) b->v.jwt = {};
    }
  }
  return q;
}

// An error message as a file holds it: blanks at line ends (which editors
// strip) and the final line feed of a rendered parse error dropped.
std::string message_lines(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    l.erase(l.find_last_not_of(" \t\r") + 1);
    out += l;
    out += '\n';
  }
  while (out.ends_with('\n')) out.pop_back();
  return out;
}

// An expected text ending in `...` is compared as a prefix.
bool message_matches(const std::string& actual, const std::string& expected) {
  if (expected.ends_with("..."))
    return message_lines(actual).starts_with(message_lines(expected.substr(0, expected.size() - 3)));
  return message_lines(actual) == message_lines(expected);
}

using answers::value_text;

// Set by --fast-paths-off: every store runs each statement by its plain
// path, so that a file's answers hold for both.
bool g_fast_paths_off = false;
// Set by --sink: a query whose last statement is a SELECT that hands on its
// rows sends them through a row sink as the snippet commands do, each row
// shaped where it is made (on the pool's workers where the scan runs
// there) and taken on the query's thread; the rows taken are its answer.
bool g_sink = false;

// The index of the answer whose rows go to the sink: the last statement's,
// where it is a SELECT that hands its rows on (not ONLY, not EXPLAIN) and
// every statement before it answers once (no block, no OPTION); else none.
constexpr std::size_t kNoneStreamed = static_cast<std::size_t>(-1);
std::size_t streamed_index(const Query& q) {
  using engine::sql::Statement;
  if (q.statements.empty()) return kNoneStreamed;
  for (const auto& s : q.statements)
    if (std::holds_alternative<Statement::Begin>(s.v) || std::holds_alternative<Statement::Commit>(s.v) ||
        std::holds_alternative<Statement::Cancel>(s.v) || std::holds_alternative<Statement::Option>(s.v))
      return kNoneStreamed;
  const auto* select = std::get_if<Statement::Select>(&q.statements.back().v);
  if (select == nullptr) return kNoneStreamed;
  const auto& s = engine::sql::payload(*select);
  if (s.only || s.explain) return kNoneStreamed;
  return q.statements.size() - 1;
}

// What a row sink took, on the query's thread, and whether each row came as
// its shape made it: the shape wraps a row in an array of one, which the
// take unwraps.
struct Taken {
  std::vector<engine::sql::Value> rows;
  std::optional<std::string> fault;
};

engine::dbs::RowSink sink_into(Taken& taken) {
  using engine::sql::Value;
  return engine::dbs::RowSink{
      [](Value row) -> engine::Result<Value> {
        engine::sql::Array one;
        one.push_back(std::move(row));
        return Value(std::move(one));
      },
      [&taken](Value shaped) -> engine::Result<void> {
        auto* one = shaped.get_if<engine::sql::Array>();
        if (one == nullptr || one->size() != 1) {
          if (!taken.fault) taken.fault = "the sink took a row its shape did not make: " + value_text(shaped);
          return {};
        }
        taken.rows.push_back(std::move(one->front()));
        return {};
      }};
}

// One file's store: fresh, in a directory of its own, removed at the end.
class Store {
 public:
  static std::unique_ptr<Store> open(std::string& problem, bool notified) {
    auto scratch = scratch_store::Store::open(problem);
    if (!scratch) return nullptr;
    auto s = std::unique_ptr<Store>(new Store(std::move(scratch)));
    s->scratch_->session().realtime = true;
    if (g_fast_paths_off) s->scratch_->ds().set_fast_paths(engine::ctx::FastPaths::none());
    if (notified) {
      auto [tx, rx] = engine::ctx::unbounded_notifications();
      s->scratch_->ds().set_notifications(std::move(tx));
      s->notifications_.emplace(std::move(rx));
    }
    return s;
  }
  // The store stops before the notifications' receiver goes.
  ~Store() { scratch_.reset(); }
  // The ids of the live queries started so far are bound as $live1,
  // $live2, ... so that a later block can name them.
  engine::Result<std::vector<engine::dbs::StatementResponse>> process(Query q) {
    engine::ctx::Variables vars;
    for (std::size_t i = 0; i < lives_.size(); ++i) vars.emplace("live" + std::to_string(i + 1), lives_[i]);
    const std::size_t index = g_sink ? streamed_index(q) : kNoneStreamed;
    Taken taken;
    std::optional<engine::dbs::StreamedStatement> streamed;
    if (index != kNoneStreamed) streamed.emplace(engine::dbs::StreamedStatement{index, sink_into(taken)});
    auto rs = scratch_->process(std::move(q), &vars, streamed ? &*streamed : nullptr);
    if (rs && index < rs->size()) answer_taken((*rs)[index].result, taken);
    if (rs)
      for (const auto& r : *rs)
        if (r.kind == engine::dbs::ResponseKind::Live && r.result && r.result->is(engine::sql::ValueKind::Uuid))
          lives_.push_back(*r.result);
    return rs;
  }

  // The notifications forwarded since the last call, one line each: the
  // live query's number (as in $liveN), the action, the record and the
  // result. They are forwarded after the commit on a thread of their own,
  // so the call waits until none has come for a while.
  // Within one change the live queries are told in the order of their ids,
  // which are random, so lines are grouped by live query, each group keeping
  // the order in which it was told.
  // Up to `expected` of them are waited for generously, any more briefly.
  std::vector<std::string> notifications(std::size_t expected) {
    std::vector<std::pair<std::size_t, std::string>> got;
    if (notifications_) {
      for (;;) {
        auto patience = got.size() < expected ? std::chrono::milliseconds(5000) : std::chrono::milliseconds(300);
        auto wait = base::channel::Wait{base::channel::Clock::now() + patience};
        auto n = notifications_->recv(wait);
        if (!n) break;
        std::size_t number = 0;
        for (std::size_t i = 0; i < lives_.size(); ++i)
          if (lives_[i].as_uuid() == n->id) number = i + 1;
        static const char* const kActions[] = {"Create", "Update", "Delete"};
        std::string line = (number ? std::to_string(number) : "?") + " " + kActions[static_cast<int>(n->action)] + " ";
        got.emplace_back(number, line + value_text(n->record) + " " + value_text(n->result));
      }
    }
    std::stable_sort(got.begin(), got.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (auto& g : got) out.push_back(std::move(g.second));
    return out;
  }

  // Every file runs with a temporary directory, which must be empty again
  // after each query.
  std::optional<std::string> leftovers() const {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(scratch_->tmp(), ec))
      return "left in the temporary directory: " + e.path().filename().string();
    return std::nullopt;
  }

 private:
  // A streamed statement answers NONE: its answer is then the rows the
  // sink took. A statement that failed keeps its error.
  static void answer_taken(engine::Result<engine::sql::Value>& answer, Taken& taken) {
    if (!answer) return;
    if (taken.fault) {
      answer = engine::fail(engine::err::Internal(std::move(*taken.fault)));
    } else if (!answer->is_none()) {
      answer = engine::fail(engine::err::Internal("a streamed SELECT answered " + value_text(*answer)));
    } else {
      answer = engine::sql::Value(engine::sql::Array(std::move(taken.rows)));
    }
  }

  explicit Store(std::unique_ptr<scratch_store::Store> scratch) : scratch_(std::move(scratch)) {}
  std::unique_ptr<scratch_store::Store> scratch_;
  std::optional<engine::ctx::NotificationReceiver> notifications_;
  std::vector<engine::sql::Value> lives_;
};

std::string response_line(const engine::dbs::StatementResponse& r) { return answers::line(r.result); }

// The elements of an array's text, split at its top-level commas; nothing
// when the text is no array.
std::optional<std::vector<std::string>> array_elements(const std::string& t) {
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return std::nullopt;
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;
  char quote = 0;
  for (std::size_t i = 1; i + 1 < t.size(); ++i) {
    const char c = t[i];
    if (quote) {
      cur += c;
      if (c == '\\' && i + 2 < t.size()) cur += t[++i];
      else if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') quote = c;
    if (c == '[' || c == '{' || c == '(') ++depth;
    if (c == ']' || c == '}' || c == ')') --depth;
    if (c == ',' && depth == 0) {
      out.push_back(cur);
      cur.clear();
      if (i + 1 < t.size() && t[i + 1] == ' ') ++i;
      continue;
    }
    cur += c;
  }
  if (!cur.empty() || !out.empty()) out.push_back(cur);
  return out;
}

// An array's text with its elements in sorted order; other texts as they are.
std::string sorted_text(const std::string& t) {
  auto elems = array_elements(t);
  if (!elems) return t;
  std::sort(elems->begin(), elems->end());
  std::string out = "[";
  for (std::size_t i = 0; i < elems->size(); ++i) out += (i ? ", " : "") + (*elems)[i];
  return out + "]";
}

// Compares as sets of rows: each line's array elements in any order.
bool same_unordered(const std::string& actual, const std::string& expected) {
  std::istringstream a(actual), e(expected);
  std::string la, le;
  for (;;) {
    const bool more_a = static_cast<bool>(std::getline(a, la));
    const bool more_e = static_cast<bool>(std::getline(e, le));
    if (more_a != more_e) return false;
    if (!more_a) return true;
    if (sorted_text(la) != sorted_text(le)) return false;
  }
}

std::string response_lines(const std::vector<engine::dbs::StatementResponse>& rs) {
  std::vector<std::string> lines;
  for (const auto& r : rs) lines.push_back(response_line(r));
  return rs.empty() ? "(no response)" : join(lines);
}

// The query with every SELECT it holds, its subqueries' too, set WITH
// NOINDEX; none when a statement is no SELECT.
std::optional<Query> noindex_twin(Query q) {
  for (const auto& s : q.statements)
    if (!std::holds_alternative<engine::sql::Statement::Select>(s.v)) return std::nullopt;
  statement_shapes::without_indexes(q);
  return q;
}

// Each SELECT of the query against its twin WITH NOINDEX: the same rows in
// any order, or the same error. Every differing statement, with both
// answers, when they differ.
std::optional<std::string> against_noindex(const Query& q, Store& store) {
  std::optional<Query> twin = noindex_twin(q);
  if (!twin) return "a `noindex twin` block holds SELECT statements only";
  auto rs = store.process(q);
  if (!rs) return "the query failed: " + rs.error().message();
  auto ts = store.process(std::move(*twin));
  if (!ts) return "the twin failed: " + ts.error().message();
  if (rs->size() != ts->size() || rs->size() != q.statements.size()) return "the twin answered another count of statements";
  std::vector<std::string> differ;
  for (std::size_t i = 0; i < rs->size(); ++i) {
    const std::string a = response_line((*rs)[i]), b = response_line((*ts)[i]);
    if (sorted_text(a) == sorted_text(b)) continue;
    differ.push_back(engine::sql::to_string(q.statements[i]));
    differ.push_back("  as written:   " + a);
    differ.push_back("  WITH NOINDEX: " + b);
  }
  if (differ.empty()) return std::nullopt;
  return join(differ);
}

// The cases that run the query against the file's store.
std::optional<std::string> execute(const Case& c, Store& store) {
  // A text that does not parse fails as a client sees it: the whole message,
  // source excerpts included.
  auto q = engine::syn::parse(c.input);
  if (!q) {
    if (c.kind != "query error") return "does not parse: " + q.error().message();
    return message_matches(q.error().message(), c.expected) ? std::nullopt
                                                           : std::optional(message_lines(q.error().message()));
  }
  if (c.kind == "noindex twin") return against_noindex(*q, store);
  auto rs = store.process(std::move(*q));
  if (!rs) {
    if (c.kind == "query error" && message_matches(rs.error().message(), c.expected)) return std::nullopt;
    return "the query failed: " + rs.error().message();
  }
  if (c.kind == "notifications") {
    // A result's text may hold line feeds: only lines that start a
    // notification count.
    std::size_t expected = 0;
    std::istringstream in(c.expected);
    for (std::string l; std::getline(in, l);)
      for (const char* action : {" Create ", " Update ", " Delete "})
        if (auto at = l.find(action); at != std::string::npos && at > 0 &&
                                      l.find_first_not_of("0123456789?") == at)
          ++expected;
    auto lines = store.notifications(expected);
    std::string text = lines.empty() ? "(none)" : join(lines);
    return text == c.expected ? std::nullopt : std::optional(text);
  }
  if (c.kind == "query multi") {
    std::string text = response_lines(*rs);
    return text == c.expected ? std::nullopt : std::optional(text);
  }
  if (c.kind == "query multi unordered") {
    std::string text = response_lines(*rs);
    return same_unordered(text, c.expected) ? std::nullopt : std::optional(text);
  }
  if (c.kind == "query error") {
    if (rs->empty()) return "(no response)";
    const auto& last = rs->back().result;
    if (!last) return message_matches(last.error().message(), c.expected) ? std::nullopt : std::optional(response_lines(*rs));
    return response_lines(*rs);
  }
  // statement ok, query, debug, json: all but the last must succeed; the
  // others compare the last.
  bool ok = c.kind == "statement ok" || !rs->empty();
  for (std::size_t i = 0; ok && i < rs->size(); ++i)
    if (!(*rs)[i].result) ok = false;
  if (!ok) return response_lines(*rs);
  if (c.kind == "query" && value_text(*rs->back().result) != c.expected) return response_lines(*rs);
  if (c.kind.starts_with("debug")) {
    std::string text = base::debug_text(*rs->back().result, c.kind == "debug pretty");
    return text == c.expected ? std::nullopt : std::optional(text);
  }
  if (c.kind == "query unordered" && !same_unordered(value_text(*rs->back().result), c.expected))
    return response_lines(*rs);
  if (c.kind == "json") {
    std::string text;
    if (auto w = sdk::json::json_write(text, *rs->back().result); !w) return "json_write failed: " + w.error().message();
    if (text != c.expected) return text;
  }
  return std::nullopt;
}

// The value a JSON text reads as, in canonical text, or "error: " and why not.
std::string json_read_text(const std::string& text) {
  auto tree = sdk::json::parse(text);
  if (!tree) return "error: " + tree.error().message();
  auto v = sdk::json::read<engine::sql::Value>(*tree);
  if (!v) return "error: " + v.error().message;
  return value_text(*v);
}

// The record id of `table` a JSON text names, or "error: " and why not.
std::string json_record_id_text(const std::string& text, const std::string& table) {
  auto tree = sdk::json::parse(text);
  if (!tree) return "error: " + tree.error().message();
  auto t = sdk::json::read_record_id(*tree, table);
  if (!t) return "error: " + t.error().message;
  return t->to_string();
}

// Empty when the case passes, else the actual text (or what went wrong).
std::optional<std::string> run(const Case& c, Store* store) {
  if (c.kind.starts_with("json read ") && !c.kind.starts_with("json read id ")) {
    auto text = json_read_typed(c.kind.substr(10), c.input);
    if (!text) return "no JSON reader named " + c.kind.substr(10);
    return *text == c.expected ? std::nullopt : std::optional(*text);
  }
  if (c.kind == "json read" || c.kind.starts_with("json read id ")) {
    const std::string text = c.kind == "json read" ? json_read_text(c.input)
                                                  : json_record_id_text(c.input, c.kind.substr(13));
    return text == c.expected ? std::nullopt : std::optional(text);
  }
  if (c.kind == "parse") {
    auto q = parse(c.input);
    if (!q) return "error: " + error_text(q.error());
    const std::string text = engine::sql::to_string(*q);
    if (text != c.expected) return text;
    // The text must read back as the same statements.
    auto again = parse(text);
    if (!again) return text + "\n(does not read back: " + error_text(again.error()) + ")";
    if (!engine::sql::ops::eq(without_random_parts(*again), without_random_parts(*q))) return text + "\n(reads back as another query: " + engine::sql::to_string(*again) + ")";
    return std::nullopt;
  }
  if (c.kind.starts_with("parse debug")) {
    auto q = parse(c.input);
    if (!q) return "error: " + error_text(q.error());
    std::vector<std::string> lines;
    for (const auto& s : q->statements) lines.push_back(base::debug_text(s, c.kind == "parse debug pretty"));
    const std::string text = join(lines);
    return text == c.expected ? std::nullopt : std::optional(text);
  }
  if (c.kind == "parse error") {
    auto q = parse(c.input);
    if (q) return "parsed as: " + engine::sql::to_string(*q);
    const std::string text = error_text(q.error());
    if (!message_matches(text, c.expected)) return text;
    return std::nullopt;
  }
  if (!store) return "no store for this file";
  auto failed = execute(c, *store);
  if (!failed) failed = store->leftovers();
  return failed;
}

struct Counts {
  std::size_t passed = 0, failed = 0;
};

Counts run_file(const std::string& path) {
  use_settings_of(path);
  Counts n;
  std::vector<Case> cases;
  std::string problem;
  if (!read_cases(path, cases, problem)) {
    std::cout << problem << "\n";
    ++n.failed;
    return n;
  }
  // A store only for files that run queries.
  std::unique_ptr<Store> store;
  bool notified = false;
  for (const auto& c : cases) notified = notified || c.kind == "notifications";
  for (const auto& c : cases)
    if (!c.kind.starts_with("parse") && !c.kind.starts_with("json read")) {
      std::string trouble;
      store = Store::open(trouble, notified);
      if (!store) std::cout << path << ": the store does not open: " << trouble << "\n";
      break;
    }
  for (const auto& c : cases) {
    auto actual = run(c, store.get());
    if (!actual) {
      ++n.passed;
      continue;
    }
    ++n.failed;
    std::cout << "FAILED " << c.file << ":" << c.line << " (" << c.kind << ")\n"
              << "input:\n" << c.input << "\nexpected:\n" << c.expected << "\nactual:\n" << *actual << "\n\n";
  }
  return n;
}

// Each file in a process of its own, as CTest runs them: settings are read
// once per process and differ between files.
Counts run_file_apart(const std::string& path) {
  std::cout.flush();
  int fds[2];
  if (::pipe(fds) != 0) {
    std::cout << path << ": cannot make a pipe\n";
    return {0, 1};
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const Counts n = run_file(path);
    std::cout.flush();
    const bool told = ::write(fds[1], &n, sizeof n) == static_cast<ssize_t>(sizeof n);
    ::_exit(told ? 0 : 1);
  }
  ::close(fds[1]);
  Counts n;
  bool told = false;
  if (pid > 0) {
    told = ::read(fds[0], &n, sizeof n) == static_cast<ssize_t>(sizeof n);
    int status = 0;
    ::waitpid(pid, &status, 0);
    told = told && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  ::close(fds[0]);
  if (!told) {
    std::cout << "FAILED " << path << ": " << (pid > 0 ? "the run ended abnormally" : "cannot start a process")
              << "\n\n";
    ++n.failed;
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  for (; first < argc && std::string_view(argv[first]).starts_with("--"); ++first) {
    const std::string_view flag(argv[first]);
    if (flag == "--fast-paths-off") g_fast_paths_off = true;
    else if (flag == "--sink") g_sink = true;
    else break;
  }
  if (first >= argc || std::string_view(argv[first]).starts_with("--")) {
    std::cerr << "usage: query_runner [--fast-paths-off] [--sink] FILE...\n";
    return 2;
  }
  Counts total;
  for (int a = first; a < argc; ++a) {
    const Counts n = argc - first == 1 ? run_file(argv[a]) : run_file_apart(argv[a]);
    total.passed += n.passed;
    total.failed += n.failed;
  }
  std::cout << total.passed << " passed, " << total.failed << " failed\n";
  return total.failed ? 1 : 0;
}
