/*
 * Turns a query test file into cases in one pass over its lines. A block's first line picks its
 * kind, a `----` line parts input from expected text, and a blank line ends it. The first
 * malformed block stops the reading with a message naming file and line.
 */
#include "tests/query_file.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace query_file {

namespace {

bool is_blank(const std::string& l) { return l.find_first_not_of(" \t\r") == std::string::npos; }

const char* const kKinds[] = {"parse error",     "parse",           "statement ok",          "query error",
                              "query multi",     "query unordered", "query multi unordered", "query",
                              "notifications",   "debug",           "debug pretty",          "parse debug",
                              "parse debug pretty", "json",          "json read",             "noindex twin"};

}  // namespace

std::string join(const std::vector<std::string>& lines) {
  std::string s;
  // Line feeds go between lines only: "a", "b" gives "a\nb", and no lines give an empty text.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) s += '\n';
    s += lines[i];
  }
  return s;
}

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
    // These kinds keep their whole line, since the runner cuts the type or table name out of it:
    // `json read Kind` is read as type `Kind`.
    if (lines[i].starts_with("json read id ") || (lines[i].starts_with("json read ") && c.kind.empty()))
      c.kind = lines[i];
    if (c.kind.empty()) {
      problem = path + ":" + std::to_string(i + 1) + ": unknown block kind `" + lines[i] + "`";
      return false;
    }
    ++i;
    std::vector<std::string> input, expected;
    bool after = false;
    for (; i < lines.size() && !is_blank(lines[i]); ++i) {
      if (lines[i].starts_with('#')) continue;
      // Only the first `----` divides; a later one is expected text.
      if (!after && lines[i] == "----") {
        after = true;
        continue;
      }
      (after ? expected : input).push_back(lines[i]);
    }
    c.input = join(input);
    c.expected = join(expected);
    c.has_expected = after;
    const bool bare = c.kind == "statement ok" || c.kind == "noindex twin";
    // `statement ok` may go without `----`, `noindex twin` must, and other kinds need it, though
    // the text after it may be empty.
    if (input.empty() || (!bare && !after) || (c.kind == "noindex twin" && after)) {
      problem = path + ":" + std::to_string(c.line) + ": `" + c.kind + "` needs " +
                (input.empty() ? "an input" : bare ? "no `----` line" : "a `----` line and the expected text");
      return false;
    }
    // Blocks ahead of a malformed one are already in `out` when the call returns false.
    out.push_back(std::move(c));
  }
  return true;
}

// Looks at the file name, not its folders. Unsetting matters too: a value inherited from the
// environment would otherwise reach files that did not ask for it.
void use_settings_of(const std::string& path) {
  if (std::filesystem::path(path).filename().string().find("bearer") != std::string::npos)
    ::setenv("MARQUEE_EXPERIMENTAL_BEARER_ACCESS", "true", 1);
  else
    ::unsetenv("MARQUEE_EXPERIMENTAL_BEARER_ACCESS");
}

}  // namespace query_file
