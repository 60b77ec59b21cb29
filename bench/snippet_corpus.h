/*
 * Runs the Python generator through a pipe and turns each line of its output, one JSON object,
 * into a row held in memory, so a caller gets the whole corpus at once.
 */
#pragma once
// The benchmark corpus: N deterministic snippets from snippet_corpus.py,
// read as rows; any failure of the generator ends the benchmark.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

struct SnippetRow {
  // tags_json is the tags array written back as JSON text; tags holds the same entries as separate
  // strings.
  std::string title, content, language, tags_json;
  std::vector<std::string> tags;
};

inline std::vector<SnippetRow> snippet_corpus(int n) {
  const std::string cmd = "/usr/bin/python3 " PINEBOX_SOURCE_DIR "/bench/snippet_corpus.py " + std::to_string(n);
  std::FILE* in = ::popen(cmd.c_str(), "r");
  if (in == nullptr) {
    std::fprintf(stderr, "cannot run %s\n", cmd.c_str());
    std::exit(1);
  }
  std::vector<SnippetRow> out;
  std::string line;
  for (int ch; (ch = std::fgetc(in)) != EOF;) {
    if (ch != '\n') {
      line.push_back(static_cast<char>(ch));
      continue;
    }
    auto j = nlohmann::json::parse(line);
    out.push_back(SnippetRow{j.at("title").get<std::string>(), j.at("content").get<std::string>(),
                             j.at("language").get<std::string>(), j.at("tags").dump(),
                             j.at("tags").get<std::vector<std::string>>()});
    line.clear();
  }
  // The exit status catches a generator that fails after good lines; the count catches an
  // unterminated last line, which the loop never makes a row.
  if (::pclose(in) != 0 || static_cast<int>(out.size()) != n) {
    std::fprintf(stderr, "the snippet corpus generator failed\n");
    std::exit(1);
  }
  return out;
}

}  // namespace bench
