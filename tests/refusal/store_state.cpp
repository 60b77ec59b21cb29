#include "tests/refusal/store_state.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "engine/sql/escape.h"

namespace refusal {

namespace {

using engine::sql::Value;
using engine::sql::escape::ident_text;

using answers::value_text;

// The keys of `field` of the last answer's object.
std::vector<std::string> names(const std::vector<Answer>& got, const char* field) {
  std::vector<std::string> out;
  if (got.empty() || !got.back().ok || !got.back().value.is_object()) return out;
  const auto& o = got.back().value.as_object();
  auto it = o.find(field);
  if (it == o.end() || !it->second.is_object()) return out;
  for (const auto& [k, v] : it->second.as_object()) out.push_back(k);
  return out;
}

std::vector<std::pair<std::string, std::string>> definitions(const std::vector<Answer>& got, const char* field) {
  std::vector<std::pair<std::string, std::string>> out;
  if (got.empty() || !got.back().ok || !got.back().value.is_object()) return out;
  const auto& o = got.back().value.as_object();
  auto it = o.find(field);
  if (it == o.end() || !it->second.is_object()) return out;
  for (const auto& [k, v] : it->second.as_object())
    if (v.is_strand()) out.emplace_back(k, v.as_strand());
  return out;
}

// The last answer's text, or "error: " and its message.
std::string last_text(const std::vector<Answer>& got) {
  if (got.empty()) return "(no answer)";
  return got.back().ok ? got.back().text : "error: " + got.back().text;
}

// An index as its definition's text gives it.
struct Index {
  enum Kind { Equality, Search, Mtree, Hnsw } kind = Equality;
  std::string name;
  // The first field, as written.
  std::string field;
  std::string dist = "EUCLIDEAN";
  bool highlights = false;
};

std::optional<Index> read_index(const std::string& name, const std::string& def) {
  Index ix;
  ix.name = name;
  auto at = def.find(" FIELDS ");
  std::size_t skip = 8;
  if (at == std::string::npos) {
    at = def.find(" COLUMNS ");
    skip = 9;
  }
  if (at == std::string::npos) return std::nullopt;
  std::string rest = def.substr(at + skip);
  // The fields end at the first word in capitals past them, or the end.
  std::size_t end = rest.find(',');
  const std::size_t space = rest.find(' ');
  if (end == std::string::npos || (space != std::string::npos && space < end)) end = space;
  ix.field = rest.substr(0, end);
  auto has = [&](const char* word) { return (" " + def + " ").find(std::string(" ") + word + " ") != std::string::npos; };
  if (has("SEARCH")) ix.kind = Index::Search;
  else if (has("MTREE")) ix.kind = Index::Mtree;
  else if (has("HNSW")) ix.kind = Index::Hnsw;
  ix.highlights = has("HIGHLIGHTS");
  if (auto d = def.find(" DIST "); d != std::string::npos) {
    std::string dist = def.substr(d + 6);
    ix.dist = dist.substr(0, dist.find(' '));
  }
  if (ix.field.empty()) return std::nullopt;
  return ix;
}

// The words of a value's texts, in text order.
void words_of(const Value& v, std::vector<std::string>& out) {
  if (v.is_strand()) {
    std::string w;
    for (char c : v.as_strand() + " ") {
      if (std::isalnum(static_cast<unsigned char>(c))) {
        w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        continue;
      }
      if (w.size() >= 2) out.push_back(w);
      w.clear();
    }
  } else if (v.is_array()) {
    for (const Value& e : v.as_array()) words_of(e, out);
  }
}

bool is_vector(const Value& v) {
  if (!v.is_array() || v.as_array().empty()) return false;
  return std::ranges::all_of(v.as_array(), [](const Value& e) { return e.kind() == engine::sql::ValueKind::Number; });
}

// A few of each: the questions are asked after every refused run. Asked of
// every record, a table's first 200 are asked of, each value once, up to
// these many values, and two words of each record.
constexpr std::size_t kValues = 4, kWords = 4, kVectors = 2;
constexpr std::size_t kEveryValues = 64, kEveryWords = 48, kWordsPerRecord = 2;

void index_questions(const Ask& ask, const std::string& use, const std::string& where, const std::string& table,
                     const Index& ix, bool every_record, std::vector<Question>& out) {
  const std::string from = " FROM " + ident_text(table);
  // In the table's own order, which is its ids': an ORDER BY id would have
  // to select the id, which SELECT VALUE does not.
  const auto got = ask(use + "SELECT VALUE " + ix.field + from + " LIMIT 200;");
  if (got.empty() || !got.back().ok || !got.back().value.is_array()) return;
  const std::string what = table + " index " + ix.name + ": ";
  switch (ix.kind) {
    case Index::Equality: {
      std::set<std::string> seen;
      const std::size_t most = every_record ? kEveryValues : kValues;
      for (const Value& v : got.back().value.as_array()) {
        if (v.kind() == engine::sql::ValueKind::None || seen.size() == most) continue;
        const std::string lit = value_text(v);
        if (!seen.insert(lit).second) continue;
        const std::string where = " WHERE " + ix.field + " = " + lit + ";";
        out.push_back({where, what + ix.field + " = " + lit, use + "SELECT VALUE id" + from + where,
                       use + "SELECT VALUE id" + from + " WITH NOINDEX" + where});
      }
      break;
    }
    case Index::Search: {
      // The first words in sorted order; then, asked of every record, the
      // first words of each record that are not asked yet.
      std::set<std::string> all;
      std::vector<std::vector<std::string>> each;
      for (const Value& v : got.back().value.as_array()) {
        words_of(v, each.emplace_back());
        all.insert(each.back().begin(), each.back().end());
      }
      std::vector<std::string> words;
      std::set<std::string> asked;
      for (const std::string& w : all) {
        if (words.size() == kWords) break;
        words.push_back(w);
        asked.insert(w);
      }
      if (every_record)
        for (const auto& record : each) {
          std::size_t taken = 0;
          for (const std::string& w : record) {
            if (taken == kWordsPerRecord || words.size() == kEveryWords) break;
            if (!asked.insert(w).second) continue;
            words.push_back(w);
            ++taken;
          }
        }
      for (const std::string& w : words) {
        std::string fields = "id, search::score(1) AS score";
        if (ix.highlights) fields += ", search::highlight('<', '>', 1) AS marked, search::offsets(1) AS offsets";
        out.push_back({where, what + ix.field + " @@ " + w,
                       use + "SELECT " + fields + from + " WHERE " + ix.field + " @1@ '" + w + "' ORDER BY id;", ""});
      }
      break;
    }
    case Index::Mtree:
    case Index::Hnsw: {
      // The index reads a nested array as the vector of its numbers, a scan
      // has no distance to it: only a table of plain vectors asks both.
      const auto& values = got.back().value.as_array();
      if (!std::ranges::all_of(values, [](const Value& v) { return v.is_nullish() || is_vector(v); })) break;
      // Asked of every record, each record's own vector is asked of: an
      // element the graph cannot reach shows as its own vector's nearest
      // missing.
      const std::size_t most = every_record ? kEveryValues : kVectors;
      // Unordered: the answers are compared sorted. The index and the scan
      // compute a distance in their own order of operations, which may
      // differ in the last bits, and of their own number kind: a graph
      // measures its stored floats, a scan the record's own integers.
      auto ask_by = [&](const std::string& op, const std::string& q) {
        return use + "SELECT VALUE <float> math::fixed(vector::distance::knn(), 9)" + from + " WHERE " + ix.field + " " +
               op + " " + q + ";";
      };
      std::set<std::string> seen;
      for (const Value& v : values) {
        if (!is_vector(v) || seen.size() == most) continue;
        const std::string q = value_text(v);
        if (!seen.insert(q).second) continue;
        const std::string knn = ix.kind == Index::Mtree ? "<|2|>" : "<|2,100|>";
        out.push_back({where, what + ix.field + " " + knn + " " + q, ask_by(knn, q), ask_by("<|2," + ix.dist + "|>", q)});
      }
      // A graph searched for every record at once, from the first vector:
      // every record it holds is reached, as the scan finds them all.
      if (ix.kind == Index::Hnsw && !seen.empty()) {
        const std::string all = std::to_string(values.size());
        const std::string every = "<|" + all + "," + std::to_string(std::max<std::size_t>(values.size(), 100)) + "|>";
        const std::string q = *seen.begin();
        out.push_back({where, what + ix.field + " " + every + " " + q, ask_by(every, q), ask_by("<|" + all + "," + ix.dist + "|>", q)});
      }
      break;
    }
  }
}

// A list's elements in sorted order, so that an index and a scan that give
// the same rows in another order agree.
std::string sorted(const std::vector<Answer>& got) {
  if (got.empty() || !got.back().ok || !got.back().value.is_array()) return last_text(got);
  std::vector<std::string> parts;
  for (const Value& v : got.back().value.as_array()) parts.push_back(value_text(v));
  std::ranges::sort(parts);
  std::string s = "[";
  for (std::size_t i = 0; i < parts.size(); ++i) s += (i ? ", " : "") + parts[i];
  return s + "]";
}

}  // namespace

bool is_ceiling_error(const std::string& message) {
  // As a message, or inside the JSON or the diagnostic text of an answer.
  return (message.find("Failed to allocate space for ") != std::string::npos ||
          message.find("InsufficientReserve(") != std::string::npos) &&
         (message.find("MARQUEE_QUERY_MEMORY_LIMIT") != std::string::npos ||
          message.find("MARQUEE_ALL_QUERIES_MEMORY_LIMIT") != std::string::npos);
}

namespace {

// Each table of every namespace and database: `each(use, where, table)`,
// `use` the USE text of its namespace and database.
template <class Each>
void for_each_table(const Ask& ask, Each each) {
  for (const std::string& ns : names(ask("INFO FOR ROOT;"), "namespaces")) {
    const std::string in_ns = "USE NS " + ident_text(ns) + "; ";
    for (const std::string& db : names(ask(in_ns + "INFO FOR NS;"), "databases")) {
      const std::string use = "USE NS " + ident_text(ns) + " DB " + ident_text(db) + "; ";
      for (const std::string& table : names(ask(use + "INFO FOR DB;"), "tables"))
        each(use, ns + "/" + db + "/" + table, table);
    }
  }
}

}  // namespace

std::vector<Question> questions(const Ask& ask, bool records, bool every_record) {
  std::vector<Question> out;
  for_each_table(ask, [&](const std::string& use, const std::string& where, const std::string& table) {
    if (records) out.push_back({where, where + " records", use + "SELECT * FROM " + ident_text(table) + " ORDER BY id;", ""});
    for (const auto& [name, def] : definitions(ask(use + "INFO FOR TABLE " + ident_text(table) + ";"), "indexes"))
      if (auto ix = read_index(name, def)) index_questions(ask, use, where, table, *ix, every_record, out);
  });
  return out;
}

std::vector<std::string> contents(const Ask& ask) {
  std::vector<std::string> out;
  std::string at;
  for_each_table(ask, [&](const std::string& use, const std::string& where, const std::string& table) {
    if (use != at) out.push_back(use + "INFO FOR DB: " + last_text(ask((at = use) + "INFO FOR DB;")));
    out.push_back(where + ": " + sorted(ask(use + "SELECT * OMIT id FROM " + ident_text(table) + ";")));
  });
  return out;
}

std::vector<std::string> rebuild_texts(const Ask& ask, const std::set<std::string>* tables) {
  std::vector<std::string> out;
  for_each_table(ask, [&](const std::string& use, const std::string& where, const std::string& table) {
    if (tables && !tables->contains(where)) return;
    for (const auto& [name, def] : definitions(ask(use + "INFO FOR TABLE " + ident_text(table) + ";"), "indexes"))
      out.push_back(use + "REBUILD INDEX " + ident_text(name) + " ON " + ident_text(table) + ";");
  });
  return out;
}

std::vector<std::string> building(const Ask& ask) {
  std::vector<std::string> out;
  for_each_table(ask, [&](const std::string& use, const std::string& where, const std::string& table) {
    for (const auto& [name, def] : definitions(ask(use + "INFO FOR TABLE " + ident_text(table) + ";"), "indexes")) {
      const auto got = ask(use + "INFO FOR INDEX " + ident_text(name) + " ON " + ident_text(table) + ";");
      if (got.empty() || !got.back().ok || !got.back().value.is_object()) continue;
      const auto& info = got.back().value.as_object();
      const auto b = info.find("building");
      if (b == info.end() || !b->second.is_object()) continue;
      const auto status = b->second.as_object().find("status");
      if (status == b->second.as_object().end() || !status->second.is_strand()) continue;
      const std::string& word = status->second.as_strand();
      if (word != "built" && word != "error") out.push_back(where + " index " + name + ": " + word);
    }
  });
  return out;
}

StoreState StoreState::read(const Ask& ask, const std::vector<Question>& questions) {
  StoreState s;
  for (const Question& q : questions) {
    Line l{q.table, q.what, sorted(ask(q.text)), std::nullopt};
    if (!q.scan.empty()) l.scan = sorted(ask(q.scan));
    s.lines_.push_back(std::move(l));
  }
  return s;
}

std::optional<std::string> StoreState::differs_from(const StoreState& before) const {
  for (std::size_t i = 0; i < std::max(lines_.size(), before.lines_.size()); ++i) {
    if (i >= lines_.size()) return "now without " + before.lines_[i].what;
    if (i >= before.lines_.size()) return "now with " + lines_[i].what;
    const Line& a = before.lines_[i];
    const Line& b = lines_[i];
    if (a.what != b.what) return "now " + b.what + " where " + a.what + " was";
    if (a.answer != b.answer) return a.what + ": was " + a.answer.substr(0, 300) + "\n  now " + b.answer.substr(0, 300);
    if (a.scan != b.scan)
      return a.what + " without the index: was " + a.scan.value_or("").substr(0, 300) + "\n  now " +
             b.scan.value_or("").substr(0, 300);
  }
  return std::nullopt;
}

std::set<std::string> StoreState::changed_tables(const StoreState& before) const {
  // Each table's lines, in the order read.
  auto by_table = [](const std::vector<Line>& lines) {
    std::map<std::string, std::vector<const Line*>> out;
    for (const Line& l : lines) out[l.table].push_back(&l);
    return out;
  };
  const auto was = by_table(before.lines_), now = by_table(lines_);
  auto same = [](const std::vector<const Line*>& a, const std::vector<const Line*>& b) {
    return std::ranges::equal(a, b, [](const Line* x, const Line* y) {
      return x->what == y->what && x->answer == y->answer && x->scan == y->scan;
    });
  };
  std::set<std::string> out;
  for (const auto& [table, lines] : now)
    if (auto it = was.find(table); it == was.end() || !same(it->second, lines)) out.insert(table);
  for (const auto& [table, lines] : was)
    if (!now.contains(table)) out.insert(table);
  return out;
}

std::optional<std::string> StoreState::index_fault() const {
  for (const Line& l : lines_)
    if (l.scan && *l.scan != l.answer)
      return l.what + ": the index answers " + l.answer.substr(0, 300) + "\n  a scan " + l.scan->substr(0, 300);
  return std::nullopt;
}

}  // namespace refusal
