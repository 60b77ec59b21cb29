#pragma once
// Helpers of the tree tests: Python as an outside oracle, and byte helpers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace engine::idx::trees::test {

// What the Python program prints given `input` on its standard input.
// Debian's python3 is used, where python3-snappy and python3-crc32c live; a
// missing interpreter or module fails the calling test.
inline std::string run_python(const std::string& program, const std::string& input) {
  const auto dir = std::filesystem::temp_directory_path();
  std::string prog = (dir / "pinebox-trees-XXXXXX").string();
  int fd = ::mkstemp(prog.data());
  if (fd < 0) {
    ADD_FAILURE() << "mkstemp failed";
    return {};
  }
  ::close(fd);
  std::string in = prog + ".in";
  std::ofstream(prog, std::ios::binary) << program;
  std::ofstream(in, std::ios::binary) << input;
  std::string cmd = "/usr/bin/python3 " + prog + " < " + in + " 2>&1";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  if (p == nullptr) {
    ADD_FAILURE() << "cannot run /usr/bin/python3";
  } else {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    if (::pclose(p) != 0) ADD_FAILURE() << "python3 failed (python3-snappy and python3-crc32c installed?): " << out;
  }
  std::filesystem::remove(prog);
  std::filesystem::remove(in);
  return out;
}

inline std::string hex(std::string_view b) {
  static constexpr char d[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

inline std::uint64_t le64(std::string_view b, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

}  // namespace engine::idx::trees::test
