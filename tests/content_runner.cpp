// Runs content test files (tests/content/*.test). A case is
//   read <type> [engine|app] [plain|human]   a node in the found-text
//   <node>                                   notation on the next line, read
//   = <text> | ! <error text>                as <type>
// (engine: coercion off, the default; app: coercion on; the case runs with
// the human-readable switch off and on and must hold under both, unless
// plain or human names the one it holds under)
// or
//   write <human|plain> <MarqueeQL value>   the value's marked form
//   into <MarqueeQL value>                  the value's plain form
//   write query <human|plain> <query text>  the query's marked form
//   form <type>                             the form the type's description
//                                           gives (fields, members, variants)
//   = <node in the notation, enum indexes shown> | ! <error text>
//   | ~ <text> (the outcome's text holds it; for large trees)
// A read shows a value as MarqueeQL and other types as diagnostic text.
// "$sql::" stands for the engine's marker prefix on both sides.
// Lines starting with "#" and blank lines are skipped. Ends with
// "N passed, N failed" and exits non-zero when a case failed.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/sql/statement/statement.h"
#include "engine/syn/expr.h"
#include "engine/syn/query.h"
#include "sdk/content/notation.h"
#include "sdk/content/value.h"
#include "tests/content_runner.h"

using namespace sdk::content;
using content_runner::forms;
using content_runner::readers;

namespace {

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

bool matches(const std::string& expected, const std::string& got) {
  return got == expected || (expected.starts_with("~ ") && got.find(expected.substr(2)) != std::string::npos);
}

std::string run(const Case& c) {
  auto space = c.head.find(' ');
  const std::string verb = c.head.substr(0, space);
  std::string rest = space == std::string::npos ? "" : c.head.substr(space + 1);
  if (verb == "read") {
    std::istringstream words(rest);
    std::string type, word;
    words >> type;
    bool coerce = false, plain = true, human = true;
    while (words >> word) {
      if (word == "app") coerce = true;
      else if (word == "plain") human = false;
      else if (word == "human") plain = false;
      else if (word != "engine") return "! unknown read setting " + word;
    }
    auto r = readers().find(type);
    if (r == readers().end()) return "! no reader named " + type;
    auto once = [&](bool h) -> std::string {
      auto node = parse_notation(replace_all(c.node, kShort, kPrefix));
      if (!node) return "! notation: " + node.error();
      auto out = r->second(std::move(*node), Settings{h, coerce});
      if (!out) return "! " + error_text(out.error());
      return "= " + replace_all(*out, kPrefix, kShort);
    };
    if (!human) return once(false);
    if (!plain) return once(true);
    const std::string off = once(false), on = once(true);
    if (off == on || !matches(c.expected, off)) return off;
    return "(human-readable on) " + on;
  }
  if (verb == "form") {
    auto f = forms().find(rest);
    if (f == forms().end()) return "! no form named " + rest;
    return "= " + replace_all(f->second, kPrefix, kShort);
  }
  if (verb == "write" && rest.starts_with("query ")) {
    rest = rest.substr(6);
    auto sp = rest.find(' ');
    const bool human = rest.substr(0, sp) == "human";
    auto q = engine::syn::parse(sp == std::string::npos ? "" : rest.substr(sp + 1));
    if (!q) return "! parse: " + error_text(q.error());
    auto w = write(*q, human);
    if (!w) return "! " + error_text(w.error());
    return "= " + replace_all(render(*w, true), kPrefix, kShort);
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
  // ACCESS statements parse only with the feature on.
  setenv("MARQUEE_EXPERIMENTAL_BEARER_ACCESS", "true", 1);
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
      if (matches(c.expected, got)) {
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
