#pragma once
// The query texts of the parser's own tests, for tests elsewhere that run
// every form the parser knows through another writer. Test code only.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace engine::syn::test_texts {

// The ordinary string literals of a C++ source, escapes decoded; adjacent
// literals are joined.
inline std::vector<std::string> literals(const std::string& src) {
  std::vector<std::string> out;
  std::string cur;
  bool open = false, pending = false;
  for (std::size_t i = 0; i < src.size(); ++i) {
    const char c = src[i];
    if (!open) {
      if (c == '"' && (i == 0 || (src[i - 1] != 'R' && src[i - 1] != '\''))) {
        open = true;
        if (!pending) cur.clear();
      } else if (pending && c != ' ' && c != '\n' && c != '\t') {
        out.push_back(cur);
        pending = false;
      }
      if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') i = src.find('\n', i);
      if (i == std::string::npos) break;
      continue;
    }
    if (c == '"') {
      open = false;
      pending = true;
    } else if (c == '\\' && i + 1 < src.size()) {
      const char e = src[++i];
      cur += e == 'n' ? '\n' : e == 't' ? '\t' : e == '0' ? '\0' : e;
    } else {
      cur += c;
    }
  }
  if (pending) out.push_back(cur);
  return out;
}

// The literals of engine/syn/*_test.cpp under PINEBOX_SOURCE_DIR (else the
// working directory), each with its file's name; empty when the folder is
// missing.
struct Text {
  std::string file;
  std::string text;
};
inline std::vector<Text> parser_test_texts() {
  const char* root = std::getenv("PINEBOX_SOURCE_DIR");
  const std::filesystem::path dir = std::filesystem::path(root ? root : ".") / "engine/syn";
  std::vector<Text> out;
  std::error_code ec;
  for (const auto& f : std::filesystem::directory_iterator(dir, ec)) {
    const auto name = f.path().filename().string();
    if (!name.ends_with("_test.cpp")) continue;
    std::ifstream in(f.path());
    std::stringstream ss;
    ss << in.rdbuf();
    for (auto& t : literals(ss.str())) out.push_back({name, std::move(t)});
  }
  return out;
}

}  // namespace engine::syn::test_texts
