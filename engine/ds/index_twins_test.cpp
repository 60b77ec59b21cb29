// Every operator an index may answer, drawn at random over plain, unique,
// composite and full-text indexes on columns of every shape (a field, a
// nested field, a path through every element of an array, a flattened
// array, a path through a record link into another table's index), with
// and without a type defined for the field, before or after records were
// stored and the index built, between writes, rebuilds and inside
// transactions: each SELECT, alone or inside a subquery, beside the same
// SELECT with every table read WITH NOINDEX, answers the same rows, each as
// often (in the same order where it asks for one). The scan is the oracle
// of every index access. A record id stands only where the indexed path
// ends: an entry holds what a path read through a linked record when its
// own record was written.
//
// PINEBOX_INDEX_TWIN_ROUNDS sets the rounds (each a table of its own and
// its pairs), PINEBOX_INDEX_TWIN_SEED the first seed: the suite runs a
// short form; a long run is the same test with more rounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/ds/ds_test_env.h"

namespace engine::ds::index_twins_test {
namespace {

using fixture::Engine;

std::size_t setting(const char* name, std::size_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 10) : fallback;
}

// One statement's answer: its value's text, with an array's rows sorted
// where no order is asked for, or the error.
struct Answer {
  bool ok = false;
  sql::Value value;
  std::string error;
};

std::vector<Answer> answers(Engine& e, const std::string& text) {
  std::vector<Answer> out;
  auto q = syn::parse(text);
  if (!q) {
    out.push_back(Answer{false, {}, "does not parse: " + q.error().message()});
    return out;
  }
  auto rs = e.ds->process(std::move(*q), e.session, nullptr);
  if (!rs) {
    out.push_back(Answer{false, {}, "failed: " + rs.error().message()});
    return out;
  }
  for (auto& r : *rs) {
    if (r.result) out.push_back(Answer{true, std::move(*r.result), {}});
    else out.push_back(Answer{false, {}, r.result.error().message()});
  }
  return out;
}

// The value's text with every array's elements, at any depth, in sorted
// order: rows, and the rows of a subquery inside a row, that no order fixes.
std::string sorted_rows(const sql::Value& v) {
  if (v.is_array()) {
    std::vector<std::string> rows;
    for (const sql::Value& row : v.as_array()) rows.push_back(sorted_rows(row));
    std::sort(rows.begin(), rows.end());
    std::string out = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) out += (i ? ", " : "") + rows[i];
    return out + "]";
  }
  if (v.is(sql::ValueKind::Object)) {
    std::string out = "{";
    for (const auto& [k, x] : v.as_object()) out += k + ": " + sorted_rows(x) + ", ";
    return out + "}";
  }
  return v.to_string();
}

// The value at a row's field path; the row itself for no path.
const sql::Value* at_path(const sql::Value& row, const std::vector<std::string>& path) {
  const sql::Value* v = &row;
  for (const std::string& f : path) {
    if (!v->is(sql::ValueKind::Object)) return nullptr;
    auto it = v->as_object().find(f);
    if (it == v->as_object().end()) return nullptr;
    v = &it->second;
  }
  return v;
}

// Whether two answers agree: the same error, or the same rows in any order;
// where an order is asked for, by `key` (a field path of each row), rows in
// the same places whose keys tie: no key is before the other (an integer
// and an equal float tie, as do values the order does not rank).
bool agree(const Answer& a, const Answer& b, const std::optional<std::vector<std::string>>& key) {
  if (a.ok != b.ok) return false;
  if (!a.ok) return a.error == b.error;
  if (!key || !a.value.is_array() || !b.value.is_array()) return sorted_rows(a.value) == sorted_rows(b.value);
  const sql::Array& x = a.value.as_array();
  const sql::Array& y = b.value.as_array();
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    static const sql::Value none;
    const sql::Value* kx = at_path(x[i], *key);
    const sql::Value* ky = at_path(y[i], *key);
    const auto c = (kx ? *kx : none).partial_cmp(ky ? *ky : none);
    if (c == std::partial_ordering::less || c == std::partial_ordering::greater) return false;
  }
  return true;
}

std::string shown(const Answer& a) { return a.ok ? a.value.to_string().substr(0, 600) : "error: " + a.error; }

struct Gen {
  std::mt19937_64 rng;

  std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng() % n); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }
  template <class T>
  const T& pick(const std::vector<T>& from) {
    return from[below(from.size())];
  }

  std::string scalar(const std::string& tb, bool links = true) {
    static const std::vector<std::string> kinds = {
        "NONE", "NULL", "true", "false", "0", "1", "2", "3", "5", "-1", "1f", "2.5f", "5f", "-0f", "0f", "1dec",
        "5dec", "2.50dec", "'a'", "'b'", "'x'", "'pp'", "'xppx'", "'Apple'", "''", "'1'", "/p/", "/a/",
        "d'2024-01-01T00:00:00Z'", "1h", "90s", "u'018cc251-f400-7000-8000-000000000000'", "1..5", "{ a: 1 }",
        "{}", "{ pp: 1 }", "(1, 2)"};
    if (links && chance(0.08)) return tb + ":" + std::to_string(1 + below(4));
    return pick(kinds);
  }
  // Anything; with no `links`, no record id where a path would go on
  // through it (the value itself), as elements of an array too where
  // `elements_link` is false.
  std::string value(const std::string& tb, int depth = 0, bool links = true, bool elements_link = true) {
    if (depth < 2 && chance(0.35)) {
      std::string out = "[";
      const std::size_t n = below(4);
      std::string last;
      for (std::size_t i = 0; i < n; ++i) {
        // Equal elements now and then.
        std::string e = !last.empty() && chance(0.2) ? last : value(tb, depth + 1, elements_link, elements_link);
        out += (i ? ", " : "") + e;
        last = e;
      }
      return out + "]";
    }
    return scalar(tb, links);
  }
  // A value of the column's own shape, or anything.
  std::string typed(const std::string& kind, const std::string& tb, bool links = true) {
    if (chance(0.15)) return value(tb, 0, links);
    if (kind == "int") return pick(std::vector<std::string>{"0", "1", "2", "3", "5", "-1"});
    if (kind == "float") return pick(std::vector<std::string>{"1f", "2.5f", "5f", "-0f"});
    if (kind == "number") return pick(std::vector<std::string>{"1", "1f", "1dec", "5", "2.5f", "5dec"});
    if (kind == "string" || kind == "option<string>")
      return pick(std::vector<std::string>{"'a'", "'b'", "'pp'", "'xppx'", "'Apple'", "''"});
    if (kind.starts_with("array<int>") || kind == "option<array<int>>" || kind == "set<int>") {
      std::string out = "[";
      for (std::size_t i = 0, n = below(4); i < n; ++i) out += (i ? ", " : "") + std::to_string(below(4));
      return out + "]";
    }
    if (kind == "array<string>" || kind == "set<string>") {
      std::string out = "[";
      for (std::size_t i = 0, n = below(4); i < n; ++i) out += (i ? ", " : "") + pick(std::vector<std::string>{"'a'", "'b'", "'pp'"});
      return out + "]";
    }
    return value(tb, 0, links);
  }
};

// One column shape: the path an index lists, the spellings a condition may
// use for it, the field a record sets for it and how.
struct Shape {
  std::string column;
  std::vector<std::string> spellings;
  std::string field;
  // "plain": the field holds the value; "objects": an array of objects
  // holding it under b; "nested": an object holding it under b; "link": a
  // link to a record of the round's other table, whose name the path reads.
  std::string holder;
  std::vector<std::string> types;  // what DEFINE FIELD may give, on `typed`
  std::string typed;               // the path a type is defined on
  // The field path of the column's value in a row of `SELECT id, column`,
  // where the column is made of fields alone.
  std::vector<std::string> key;
  // Whether the field may hold a record id: a path that goes on past one
  // reads the linked record, which an index does not follow when it
  // changes.
  bool links = true;
};

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {
      {"v", {"v"}, "v", "plain",
       {"int", "float", "number", "string", "option<string>", "array<int>", "array<string>", "set<string>",
        "option<array<int>>"},
       "v", {"v"}, true},
      {"v[*]", {"v[*]", "v.*"}, "v", "plain", {"array<int>", "array<string>", "set<string>", "option<array<int>>"}, "v",
       {}, false},
      {"v[*]", {"v[*]"}, "v", "plain", {"int", "string"}, "v[*]", {}, false},
      {"v…", {"v…"}, "v", "plain", {"array<int>", "array<string>"}, "v", {}, true},
      {"a.b", {"a.b"}, "a", "nested", {"int", "string", "array<string>"}, "a.b", {"a", "b"}, false},
      {"a[*].b", {"a[*].b", "a.*.b"}, "a", "objects", {"int", "string", "array<int>"}, "a[*].b", {}, false},
      // A record link: the index lists the link, the linked table its
      // name; a condition reads the name through the link.
      {"l", {"l.name"}, "l", "link", {"record<{u}>", "option<record<{u}>>"}, "l", {}, false},
  };
  return all;
}

struct Round {
  Gen& g;
  Engine* e;
  std::string tb;
  const Shape& shape;
  std::string kind;   // the index: plain, unique, composite, composite2, search
  std::string type;   // the field's type, or empty
  std::vector<std::string> history;
  std::size_t pairs = 0;
  std::vector<std::string> failures;

  // A value of the field: for a path that goes on past it (v[*], a.b,
  // a[*].b), no record id where the path would read on through it.
  std::string field_value() {
    const bool links = shape.links;
    if (shape.holder == "link") {
      const std::string u = tb + "u";
      switch (g.below(10)) {
        case 0: return "{ name: " + g.value(tb, 0, false) + " }";
        case 1: return tb + "x:1";
        case 2: return "[" + u + ":" + std::to_string(1 + g.below(5)) + "]";
        case 3: return g.value(tb, 0, false, false);
        default: return u + ":" + std::to_string(1 + g.below(5));
      }
    }
    if (shape.holder == "plain")
      return type.empty() ? g.value(tb, 0, links, true) : g.typed(type, tb, links);
    const std::string b = type.empty() ? g.value(tb) : g.typed(type, tb);
    if (shape.holder == "nested") return g.chance(0.8) ? "{ b: " + b + " }" : g.value(tb, 0, false, false);
    if (g.chance(0.15)) return g.chance(0.5) ? "{ b: " + b + " }" : g.value(tb, 0, false, false);
    std::string out = "[";
    for (std::size_t i = 0, n = g.below(4); i < n; ++i) {
      std::string e = g.chance(0.85) ? "{ b: " + (type.empty() ? g.value(tb) : g.typed(type, tb)) + " }"
                                     : g.value(tb, 0, false, false);
      out += (i ? ", " : "") + e;
    }
    return out + "]";
  }

  std::string record_set() {
    std::string set;
    if (g.chance(0.9)) set += shape.field + " = " + field_value();
    if (g.chance(0.8)) set += std::string(set.empty() ? "" : ", ") + "w = " + g.pick(std::vector<std::string>{"1", "2", "'x'", "NONE", "[1, 2]"});
    return set.empty() ? "" : " SET " + set;
  }

  // Runs and keeps what the round did; a write that fails is part of it.
  void exec(const std::string& text) {
    history.push_back(text);
    (void)answers(*e, text);
  }

  void create(int id) { exec("CREATE " + tb + ":" + std::to_string(id) + record_set() + " RETURN NONE"); }

  void define_index() {
    const std::string col = shape.column;
    if (kind == "plain") exec("DEFINE INDEX OVERWRITE " + tb + "_i ON " + tb + " FIELDS " + col);
    else if (kind == "unique") exec("DEFINE INDEX OVERWRITE " + tb + "_i ON " + tb + " FIELDS " + col + " UNIQUE");
    else if (kind == "composite") exec("DEFINE INDEX OVERWRITE " + tb + "_i ON " + tb + " FIELDS " + col + ", w");
    else if (kind == "composite2") exec("DEFINE INDEX OVERWRITE " + tb + "_i ON " + tb + " FIELDS w, " + col);
    else {
      exec("DEFINE INDEX OVERWRITE " + tb + "_i ON " + tb + " FIELDS " + col);
      exec("DEFINE INDEX OVERWRITE " + tb + "_s ON " + tb + " FIELDS " + col + " SEARCH ANALYZER twin_words BM25");
    }
    if (g.chance(0.3)) exec("DEFINE INDEX OVERWRITE " + tb + "_w ON " + tb + " FIELDS w" + (g.chance(0.5) ? " UNIQUE" : ""));
  }

  void define_type() {
    if (type.empty()) return;
    std::string t = type;
    if (auto at = t.find("{u}"); at != std::string::npos) t.replace(at, 3, tb + "u");
    exec("DEFINE FIELD OVERWRITE " + shape.typed + " ON " + tb + " TYPE " + t);
  }

  std::string spelling() { return g.pick(shape.spellings); }

  std::string operand() {
    if (g.chance(0.5)) return type.empty() ? g.value(tb) : g.typed(type, tb);
    return g.value(tb);
  }

  std::string leaf() {
    static const std::vector<std::string> ops = {"=", "=", "==", "!=", "IN", "NOT IN", "INSIDE", "NOTINSIDE",
                                                 "CONTAINS", "CONTAINS", "CONTAINSNOT", "CONTAINSALL", "CONTAINSANY",
                                                 "CONTAINSNONE", "ALLINSIDE", "ANYINSIDE", "NONEINSIDE", "<", "<=",
                                                 ">", ">=", ">", "<"};
    const std::string p = spelling();
    const std::size_t what = g.below(20);
    if (what == 0) return "w " + g.pick(std::vector<std::string>{"=", ">", "<=", "INSIDE"}) + " " +
                          g.pick(std::vector<std::string>{"1", "2", "'x'", "[1, 'x']"});
    if (what == 1 && kind == "search") return p + " @@ " + g.pick(std::vector<std::string>{"'a'", "'pp'", "'xppx'", "'apple'"});
    if (what == 2) return p + " > " + operand() + " AND " + p + " < " + operand();
    const std::string& op = g.pick(ops);
    // An array where the operator takes one, often.
    std::string v = operand();
    if ((op == "IN" || op == "NOT IN" || op == "INSIDE" || op == "NOTINSIDE" || op == "CONTAINSALL" ||
         op == "CONTAINSANY" || op == "CONTAINSNONE") && g.chance(0.7) && !v.starts_with("["))
      v = "[" + v + ", " + operand() + "]";
    if (g.chance(0.3)) return v + " " + op + " " + p;
    return p + " " + op + " " + v;
  }

  std::string condition() {
    switch (g.below(6)) {
      case 0: return leaf() + " AND " + leaf();
      case 1: return leaf() + " OR " + leaf();
      case 2: return "(" + leaf() + " AND " + leaf() + ") OR " + leaf();
      default: return leaf();
    }
  }

  // A statement with {w} where each table read goes, and whether it asks
  // for an order.
  struct Twin {
    std::string text;
    // The field path of each row's order key, where the statement asks for
    // an order.
    std::optional<std::vector<std::string>> key;
  };

  Twin statement() {
    const std::string c = condition();
    const std::string from = "FROM " + tb + "{w}";
    switch (g.below(12)) {
      case 0: return {"SELECT count() AS n " + from + " WHERE " + c + " GROUP ALL", std::nullopt};
      case 1: return {"SELECT * " + from + " WHERE " + c, std::nullopt};
      case 2: {
        // The whole index in order: a row's key is its field where the
        // column is a field, or a path through one; an order's path is
        // never flattened.
        std::string p = spelling();
        if (p.ends_with("…")) p.resize(p.size() - std::string_view("…").size());
        std::string t = "SELECT id, " + p + " " + from + " ORDER BY " + p;
        if (shape.key.empty()) return {t, std::nullopt};
        if (g.chance(0.5)) t += " LIMIT " + std::to_string(1 + g.below(5));
        return {t, shape.key};
      }
      case 3: return {"SELECT VALUE id " + from + " WHERE " + c + " ORDER BY id LIMIT 3", std::vector<std::string>{}};
      // Inside subqueries, each read through its own plan.
      case 4: return {"RETURN (SELECT VALUE id " + from + " WHERE " + c + ")", std::nullopt};
      case 5:
        return {"SELECT VALUE id " + from + " WHERE id INSIDE (SELECT VALUE id " + from + " WHERE " + c + ")",
                std::nullopt};
      case 6: return {"RETURN array::len((SELECT VALUE id " + from + " WHERE " + c + "))", std::nullopt};
      case 7: return {"SELECT VALUE [id, (SELECT VALUE id " + from + " WHERE " + c + ")] FROM [1, 2]", std::nullopt};
      default: return {"SELECT VALUE id " + from + " WHERE " + c, std::nullopt};
    }
  }

  static std::string with(std::string text, const std::string& w) {
    for (std::size_t at; (at = text.find("{w}")) != std::string::npos;) text.replace(at, 3, w);
    return text;
  }

  // A statement and its twin compared, alone or at the end of a
  // transaction's writes, which a cancel takes back.
  void pair() {
    const Twin t = statement();
    std::string before, after;
    if (g.chance(0.15)) {
      // Of ids made the same way on both sides, so that a failing write
      // names the same record.
      before = "BEGIN; " + write(false) + "; ";
      after = "; CANCEL";
    }
    const auto a = answers(*e, before + with(t.text, "") + after);
    const auto b = answers(*e, before + with(t.text, " WITH NOINDEX") + after);
    history.push_back(before + with(t.text, "") + after);
    history.push_back(before + with(t.text, " WITH NOINDEX") + after);
    ++pairs;
    const std::size_t at = before.empty() ? 0 : a.size() >= 3 ? a.size() - 2 : 0;
    if (a.size() == b.size() && at < a.size() && agree(a[at], b[at], t.key)) return;
    std::string f = "  " + before + with(t.text, "") + after + "\n";
    if (at < a.size() && at < b.size()) f += "    as written:   " + shown(a[at]) + "\n    WITH NOINDEX: " + shown(b[at]) + "\n";
    failures.push_back(f);
  }

  // A write; with new_ids also one that may make a record of a random id.
  std::string write(bool new_ids = true) {
    const std::string id = tb + ":" + std::to_string(1 + g.below(14));
    switch (g.below(new_ids ? 7 : 6)) {
      case 0: return "CREATE " + id + record_set() + " RETURN NONE";
      // Matches no record, so a record of a new id is made; a unique value
      // it takes from another rolls it back to its save point and updates
      // that one instead.
      case 6: return "UPSERT " + tb + record_set() + " WHERE w = 3 RETURN NONE";
      case 1: return "DELETE " + id;
      case 2: return "UPSERT " + id + record_set() + " RETURN NONE";
      case 3: return "UPDATE " + tb + " SET " + shape.field + " = " + field_value() + " WHERE w = " +
                     g.pick(std::vector<std::string>{"1", "2", "'x'"}) + " RETURN NONE";
      default: return "UPDATE " + id + record_set() + " RETURN NONE";
    }
  }

  // The linked table: four records (a link to a fifth is to one gone),
  // their names under an index.
  void linked_table() {
    const std::string u = tb + "u";
    exec("CREATE " + tb + "x:1 SET name = 'x' RETURN NONE");
    for (int i = 1; i <= 4; ++i)
      exec("CREATE " + u + ":" + std::to_string(i) + " SET name = " +
           g.pick(std::vector<std::string>{"'x'", "'y'", "'a'", "1", "NONE", "['x', 'y']"}) + " RETURN NONE");
    exec("DEFINE INDEX " + u + "_n ON " + u + " FIELDS name" + (g.chance(0.3) ? " UNIQUE" : ""));
  }

  void run(std::size_t pairs_wanted) {
    if (shape.holder == "link") linked_table();
    // Some records before the index and the type, some after each.
    int next = 1;
    const bool type_first = g.chance(0.4);
    for (std::size_t i = 0, n = g.below(5); i < n; ++i) create(next++);
    if (type_first) define_type();
    for (std::size_t i = 0, n = g.below(3); i < n; ++i) create(next++);
    define_index();
    if (!type_first) define_type();
    for (std::size_t i = 0, n = 2 + g.below(6); i < n; ++i) create(next++);
    for (std::size_t i = 0; i < pairs_wanted; ++i) {
      pair();
      if (!failures.empty() && failures.size() >= 3) return;
      if (g.chance(0.3)) {
        const std::size_t w = g.below(10);
        if (w == 0) exec("BEGIN; " + write() + "; " + write() + "; COMMIT");
        else if (w == 1) exec("BEGIN; " + write() + "; " + write() + "; CANCEL");
        else if (w == 2) exec("REBUILD INDEX " + tb + "_i ON " + tb);
        else if (w == 3 && !type.empty()) exec("REMOVE FIELD " + shape.typed + " ON " + tb);
        else if (w == 4 && shape.holder == "link")
          exec("UPDATE " + tb + "u:" + std::to_string(1 + g.below(4)) + " SET name = " +
               g.pick(std::vector<std::string>{"'x'", "'y'", "'b'", "2", "NONE"}) + " RETURN NONE");
        else exec(write());
      }
    }
  }
};

TEST(IndexTwins, EveryOperatorAnswersAsTheScan) {
  const std::size_t rounds = setting("PINEBOX_INDEX_TWIN_ROUNDS", 150);
  const std::size_t seed = setting("PINEBOX_INDEX_TWIN_SEED", 1);
  constexpr std::size_t kPairsPerRound = 40;
  constexpr std::size_t kRoundsPerStore = 40;
  static const std::vector<std::string> kinds = {"plain", "plain", "unique", "composite", "composite2", "search"};
  std::size_t pairs = 0;
  std::vector<std::string> failed;
  std::unique_ptr<Engine> e;
  for (std::size_t r = 0; r < rounds && failed.size() < 5; ++r) {
    if (r % kRoundsPerStore == 0) {
      e = std::make_unique<Engine>();
      ASSERT_TRUE(e->ds);
      ASSERT_EQ(e->run("DEFINE ANALYZER twin_words TOKENIZERS blank, class FILTERS lowercase"), fixture::Lines{"NONE"});
    }
    Gen g{std::mt19937_64(seed + r)};
    const Shape& shape = g.pick(shapes());
    // A MATCHES through a link is answered by no index, and fails on the
    // first record read: which records an access reads is not the answer.
    std::string kind = g.pick(kinds);
    if (kind == "search" && shape.holder == "link") kind = "plain";
    Round round{g, e.get(), "t" + std::to_string(r), shape, kind, g.chance(0.6) ? g.pick(shape.types) : ""};
    round.run(kPairsPerRound);
    pairs += round.pairs;
    if (round.failures.empty()) continue;
    std::string f = "seed " + std::to_string(seed + r) + ", after:\n";
    for (const std::string& h : round.history) f += "  " + h + "\n";
    for (const std::string& x : round.failures) f += x;
    failed.push_back(f);
  }
  std::printf("index twins: %zu pairs over %zu rounds\n", pairs, rounds);
  for (const std::string& f : failed) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace engine::ds::index_twins_test
