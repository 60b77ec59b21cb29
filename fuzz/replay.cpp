// A fuzz target's input function over its committed inputs, as libFuzzer
// runs them: its set-up once, then every file given (a folder: each file
// in it, by name), once each; flags of libFuzzer's (-name=value) are passed
// over. A target stops the run itself on a finding, so reaching the end is
// the pass. A folder after --kept holds inputs kept for the target beside
// its seeds (its crash inputs, or those only the suite replays) and may be
// missing or empty; no seed at all is a failure, not a pass.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// A target's set-up, where it has one, run once before the first input.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

void add(const fs::path& p, std::vector<fs::path>& files) {
  if (!fs::is_directory(p)) {
    files.push_back(p);
    return;
  }
  std::vector<fs::path> in;
  for (const auto& e : fs::directory_iterator(p))
    if (e.is_regular_file()) in.push_back(e.path());
  std::sort(in.begin(), in.end());
  files.insert(files.end(), in.begin(), in.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--kept") {
      if (++i < argc && fs::is_directory(argv[i])) add(argv[i], files);
      continue;
    }
    // A flag of libFuzzer's, which a target's set-up may add.
    if (argv[i][0] == '-') continue;
    add(argv[i], files);
  }
  if (files.empty()) {
    std::fprintf(stderr, "replay: no seed given\n");
    return 1;
  }
  for (const fs::path& f : files) {
    std::ifstream in(f, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "replay: %s cannot be read\n", f.c_str());
      return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "%s\n", f.filename().c_str());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::fprintf(stderr, "replay: %zu inputs\n", files.size());
  return 0;
}
