#pragma once
// What the vector-index benchmarks share: the reference's output and data
// files, vectors written as MarqueeQL arrays, and the body run on a thread
// with the query caller's stack.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/thread.h"

namespace bench {

// n values of T from a file the reference wrote; the program ends where it
// cannot be read.
template <class T>
std::vector<T> read_values(const std::string& path, std::size_t n) {
  std::vector<T> v(n);
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(n * sizeof(T)));
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  return v;
}

// The first `dim` values at v, as a MarqueeQL array.
inline std::string vec_text(const float* v, int dim) {
  std::string s = "[";
  char b[32];
  for (int i = 0; i < dim; ++i) {
    std::snprintf(b, sizeof b, "%s%.9g", i ? "," : "", static_cast<double>(v[i]));
    s += b;
  }
  return s + "]";
}

// What the reference script of bench/ printed, given the data directory and
// the numbers, comma-separated; nothing (said on standard error) where it
// failed: the reference needs python3-hnswlib and python3-numpy.
inline std::optional<std::string> reference_output(const std::string& script, const std::string& dir,
                                                   const std::vector<int>& numbers) {
  std::string cmd = "/usr/bin/python3 " PINEBOX_SOURCE_DIR "/bench/" + script + " " + dir + " ";
  for (std::size_t i = 0; i < numbers.size(); ++i) cmd += (i ? "," : "") + std::to_string(numbers[i]);
  std::FILE* py = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  for (std::size_t n; py && (n = std::fread(buf, 1, sizeof buf, py)) > 0;) out.append(buf, n);
  if (!py || ::pclose(py) != 0) {
    std::fprintf(stderr, "the reference failed (python3-hnswlib, python3-numpy): %s\n", out.c_str());
    return std::nullopt;
  }
  return out;
}

// `body`'s exit status, run where a query's evaluation may recurse as deep
// as on the engine's own threads.
inline int on_query_stack(int (*body)()) {
  int rc = 1;
  auto t = base::thread::Thread::spawn(base::thread::kQueryCallerStack, [&] { rc = body(); });
  if (!t) return 1;
  t->join();
  return rc;
}

}  // namespace bench
