#pragma once
// The oracle case files: one case a line, fields split by tabs.
#include <string>
#include <vector>

namespace engine::fnc::fixture {

// Every field, the empty ones too.
inline std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

}  // namespace engine::fnc::fixture
