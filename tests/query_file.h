#pragma once
// The blocks of a query test file (format: tests/queries/README.md).
#include <cstddef>
#include <string>
#include <vector>

namespace query_file {

struct Case {
  std::string file;
  std::size_t line = 0;  // of the block's first line
  std::string kind;
  std::string input;
  std::string expected;
  bool has_expected = false;
};

// The file's blocks in order; false, with `problem` set, when it cannot be
// read or a block is malformed.
bool read_cases(const std::string& path, std::vector<Case>& out, std::string& problem);

std::string join(const std::vector<std::string>& lines);

// ACCESS statements and bearer access methods parse only with their setting
// on; it is read once per process, so this is set before a file's first
// parse, as the file's name asks.
void use_settings_of(const std::string& path);

}  // namespace query_file
