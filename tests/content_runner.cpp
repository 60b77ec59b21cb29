// Runs content test files (tests/content/*.test). A case is
//   read <type> <engine|app|human>    a node in the found-text notation on
//   <node>                            the next line, read as <type>
//   = <text> | ! <error text>
// or
//   write <human|plain> <MarqueeQL value>   the value's marked form
//   into <MarqueeQL value>                  the value's plain form
//   = <node in the notation, enum indexes shown> | ! <error text>
// A read shows a value as MarqueeQL and other types as diagnostic text.
// "$sql::" stands for the engine's marker prefix on both sides.
// Lines starting with "#" and blank lines are skipped. Ends with
// "N passed, N failed" and exits non-zero when a case failed.
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "base/describe_debug.h"
#include "engine/sql/statement/statement.h"
#include "engine/syn/expr.h"
#include "sdk/content/notation.h"
#include "sdk/content/value.h"

namespace sql = engine::sql;
using namespace sdk::content;

namespace {

struct Snippet {
  std::optional<sql::Thing> id;
  std::string title;
  std::vector<std::string> tags;
  std::optional<std::uint32_t> views;
  std::optional<sql::Datetime> created;
  DESCRIBE(Snippet, FIELD(id), FIELD(title), FIELD(tags), FIELD(views), FIELD(created))
};

using Reader = std::function<Result<std::string>(Content&&, Settings)>;

template <class T>
Reader as_value() {
  return [](Content&& c, Settings s) -> Result<std::string> {
    auto r = read<T>(std::move(c), s);
    if (!r) return std::unexpected(std::move(r.error()));
    return sql::Value(std::move(*r)).to_string();
  };
}
template <class T>
Reader as_debug() {
  return [](Content&& c, Settings s) -> Result<std::string> {
    auto r = read<T>(std::move(c), s);
    if (!r) return std::unexpected(std::move(r.error()));
    return base::debug_text(*r);
  };
}
template <class T>
Reader as_number() {
  return [](Content&& c, Settings s) -> Result<std::string> {
    auto r = read<T>(std::move(c), s);
    if (!r) return std::unexpected(std::move(r.error()));
    if constexpr (std::is_floating_point_v<T>) return sql::Value(static_cast<double>(*r)).to_string();
    else return std::to_string(*r);
  };
}

const std::map<std::string, Reader>& readers() {
  static const std::map<std::string, Reader> m = {
      {"value", [](Content&& c, Settings) -> Result<std::string> {
         auto v = from_content(std::move(c));
         if (!v) return std::unexpected(std::move(v.error()));
         return v->to_string();
       }},
      {"Value", as_value<sql::Value>()},
      {"number", as_value<sql::Number>()},
      {"duration", as_value<sql::Duration>()},
      {"datetime", as_value<sql::Datetime>()},
      {"uuid", as_value<sql::Uuid>()},
      {"thing", as_value<sql::Thing>()},
      {"id", as_debug<sql::Id>()},
      {"idrange", as_debug<sql::IdRange>()},
      {"gen", as_debug<sql::Gen>()},
      {"bool", as_debug<bool>()},
      {"string", as_debug<std::string>()},
      {"u8", as_number<std::uint8_t>()},
      {"u32", as_number<std::uint32_t>()},
      {"u64", as_number<std::uint64_t>()},
      {"i64", as_number<std::int64_t>()},
      {"f32", as_number<float>()},
      {"f64", as_number<double>()},
      {"pair", as_debug<std::pair<std::uint8_t, std::uint8_t>>()},
      {"option_u64", as_debug<std::optional<std::uint64_t>>()},
      {"select", as_debug<sql::SelectStatement>()},
      {"operator", as_debug<sql::Operator>()},
      {"kind", as_debug<sql::Kind>()},
      {"user", as_debug<sql::DefineUserStatement>()},
      {"statement", as_debug<sql::Statement>()},
      {"snippet", as_debug<Snippet>()},
  };
  return m;
}

constexpr std::string_view kPrefix = "$zodadazor::private::sql::";
constexpr std::string_view kShort = "$sql::";

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  return s;
}

std::string error_text(const Error& e) { return replace_all(e.message(), kPrefix, kShort); }

struct Case {
  int line = 0;
  std::string head, node, expected;
};

std::string run(const Case& c) {
  auto space = c.head.find(' ');
  const std::string verb = c.head.substr(0, space);
  std::string rest = space == std::string::npos ? "" : c.head.substr(space + 1);
  if (verb == "read") {
    auto sp = rest.find(' ');
    const std::string type = rest.substr(0, sp);
    const std::string mode = sp == std::string::npos ? "engine" : rest.substr(sp + 1);
    auto r = readers().find(type);
    if (r == readers().end()) return "! no reader named " + type;
    auto node = parse_notation(replace_all(c.node, kShort, kPrefix));
    if (!node) return "! notation: " + node.error();
    Settings s{mode == "human", mode == "app"};
    auto out = r->second(std::move(*node), s);
    if (!out) return "! " + error_text(out.error());
    return "= " + replace_all(*out, kPrefix, kShort);
  }
  if (verb == "write" || verb == "into") {
    bool human = false;
    if (verb == "write") {
      auto sp = rest.find(' ');
      human = rest.substr(0, sp) == "human";
      rest = rest.substr(sp + 1);
    }
    auto v = engine::syn::value(rest);
    if (!v) return "! parse: " + error_text(v.error());
    auto w = verb == "write" ? serialize_content(*v, human) : into_content(std::move(*v));
    if (!w) return "! " + error_text(w.error());
    return "= " + replace_all(render(*w, true), kPrefix, kShort);
  }
  return "! unknown case " + verb;
}

}  // namespace

int main(int argc, char** argv) {
  int passed = 0, failed = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i]);
    if (!in) {
      std::cerr << argv[i] << ": cannot open\n";
      ++failed;
      continue;
    }
    std::vector<std::pair<int, std::string>> lines;
    std::string l;
    int n = 0;
    while (std::getline(in, l)) {
      ++n;
      if (l.empty() || l[0] == '#') continue;
      lines.emplace_back(n, l);
    }
    for (std::size_t k = 0; k < lines.size();) {
      Case c;
      c.line = lines[k].first;
      c.head = lines[k++].second;
      if (c.head.starts_with("read ") && k < lines.size()) c.node = lines[k++].second;
      if (k < lines.size()) c.expected = lines[k++].second;
      const std::string got = run(c);
      if (got == c.expected) {
        ++passed;
      } else {
        ++failed;
        std::cerr << argv[i] << ":" << c.line << ": " << c.head << "\n";
        if (!c.node.empty()) std::cerr << "  node:     " << c.node << "\n";
        std::cerr << "  expected: " << c.expected << "\n  actual:   " << got << "\n";
      }
    }
  }
  std::cout << passed << " passed, " << failed << " failed\n";
  return failed == 0 ? 0 : 1;
}
