// Runs query test files (format: tests/queries/README.md) and reports each
// failing case with its file, line, input, expected and actual text; ends
// with "N passed, N failed" and exits non-zero when a case failed.
#include <fstream>
#include <optional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/sql/fmt_statement.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/statement_ops.h"
#include "engine/syn/grammar.h"
#include "engine/syn/parser.h"
#include "engine/syn/render.h"

namespace {

using engine::sql::Query;

struct Case {
  std::string file;
  std::size_t line = 0;  // of the block's first line
  std::string kind;
  std::string input;
  std::string expected;
  bool has_expected = false;
};

std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) s += '\n';
    s += lines[i];
  }
  return s;
}

bool is_blank(const std::string& l) { return l.find_first_not_of(" \t\r") == std::string::npos; }

const char* const kKinds[] = {"parse error", "parse", "statement ok", "query error", "query multi", "query"};

// Blocks are separated by blank lines; "#" lines are comments.
bool read_cases(const std::string& path, std::vector<Case>& out, std::string& problem) {
  std::ifstream in(path);
  if (!in) {
    problem = path + ": cannot be read";
    return false;
  }
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::size_t i = 0;
  while (i < lines.size()) {
    if (is_blank(lines[i]) || lines[i].starts_with('#')) {
      ++i;
      continue;
    }
    Case c;
    c.file = path;
    c.line = i + 1;
    for (const char* k : kKinds)
      if (lines[i] == k) c.kind = k;
    if (c.kind.empty()) {
      problem = path + ":" + std::to_string(i + 1) + ": unknown block kind `" + lines[i] + "`";
      return false;
    }
    ++i;
    std::vector<std::string> input, expected;
    bool after = false;
    for (; i < lines.size() && !is_blank(lines[i]); ++i) {
      if (lines[i].starts_with('#')) continue;
      if (!after && lines[i] == "----") {
        after = true;
        continue;
      }
      (after ? expected : input).push_back(lines[i]);
    }
    c.input = join(input);
    c.expected = join(expected);
    c.has_expected = after;
    if (input.empty() || (c.kind != "statement ok" && !after)) {
      problem = path + ":" + std::to_string(c.line) + ": `" + c.kind + "` needs " +
                (input.empty() ? "an input" : "a `----` line and the expected text");
      return false;
    }
    out.push_back(std::move(c));
  }
  return true;
}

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

bool matches(const std::string& actual, const std::string& expected) {
  if (expected.ends_with("...")) return actual.starts_with(expected.substr(0, expected.size() - 3));
  return actual == expected;
}

// Empty when the case passes, else the actual text (or what went wrong).
std::optional<std::string> run(const Case& c) {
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
  if (c.kind == "parse error") {
    auto q = parse(c.input);
    if (q) return "parsed as: " + engine::sql::to_string(*q);
    const std::string text = error_text(q.error());
    if (!matches(text, c.expected)) return text;
    return std::nullopt;
  }
  return "`" + c.kind + "` needs the executor, which does not exist yet";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: query_runner FILE...\n";
    return 2;
  }
  std::size_t passed = 0, failed = 0;
  for (int a = 1; a < argc; ++a) {
    std::vector<Case> cases;
    std::string problem;
    if (!read_cases(argv[a], cases, problem)) {
      std::cout << problem << "\n";
      ++failed;
      continue;
    }
    for (const auto& c : cases) {
      auto actual = run(c);
      if (!actual) {
        ++passed;
        continue;
      }
      ++failed;
      std::cout << "FAILED " << c.file << ":" << c.line << " (" << c.kind << ")\n"
                << "input:\n" << c.input << "\nexpected:\n" << c.expected << "\nactual:\n" << *actual << "\n\n";
    }
  }
  std::cout << passed << " passed, " << failed << " failed\n";
  return failed ? 1 : 0;
}
