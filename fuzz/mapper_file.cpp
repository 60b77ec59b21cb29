// Mapper files and their paths. A folder of its own holds mapper files, a
// subfolder, a link to a file outside it and a link to the outside folder;
// beside it, files no path may reach. Arbitrary paths must load only a
// regular file inside the folder: no load, and no error, ever shows a line
// of a file outside. Arbitrary bytes as a file's text load exactly when
// every line is UTF-8 with one tab (a carriage return going with its line
// feed), and a faulty line is named by its number.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "engine/ctx/mapper_cache.h"
#include "engine/idx/mapper.h"

namespace fs = std::filesystem;

namespace {

[[gnu::noinline]] void check(bool holds, std::source_location at = std::source_location::current()) {
  if (holds) return;
  std::fprintf(stderr, "%s:%u: a rule of the target does not hold\n", at.file_name(), static_cast<unsigned>(at.line()));
  std::abort();
}

// Every line outside the folder holds this, so that any sign of it in an
// answer shows a file outside was read.
constexpr std::string_view kOutside = "OUTSIDE";

struct Folder {
  fs::path root;
  fs::path dir;
  Folder() {
    char name[] = "/tmp/pinebox-fuzz-mapper-XXXXXX";
    if (!::mkdtemp(name)) std::abort();
    root = name;
    dir = root / "mappers";
    fs::create_directories(dir / "sub");
    fs::create_directories(root / "elsewhere");
    write(dir / "ok.txt", "run\trunning\nwalk\twalked\n");
    write(dir / "sub" / "ok.txt", "a\tb\n");
    write(root / "outside.txt", "OUTSIDE\tOUTSIDE\nOUTSIDE no tab\n");
    write(root / "elsewhere" / "ok.txt", "OUTSIDE\tOUTSIDE\nOUTSIDE no tab\n");
    fs::create_symlink(root / "outside.txt", dir / "link.txt");
    fs::create_symlink(root / "elsewhere", dir / "away");
    fs::create_symlink(dir / "ok.txt", dir / "inner_link.txt");
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  static void write(const fs::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary) << text;
  }
};

Folder& folder() {
  static Folder f;
  return f;
}

// What a load of `text` must give: nothing for a good file, else the number
// of the first faulty line and whether it fails as text that is not UTF-8.
struct Fault {
  std::size_t line;
  bool utf8;
};
std::optional<Fault> model(std::string_view text) {
  std::size_t n = 0;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!base::is_utf8(line)) return Fault{n, true};
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos || line.find('\t', tab + 1) != std::string_view::npos) return Fault{n, false};
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    ++n;
  }
  return std::nullopt;
}

}  // namespace

// The first byte's low bit picks the mode: a path (the rest) or a file's
// text (the rest, loaded from a fixed name inside the folder).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  Folder& f = folder();
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  engine::ctx::MapperCache cache;

  if ((data[0] & 1) == 0) {
    // A leading "@" stands for the folders' common parent, so that absolute
    // paths inside and outside are within the fuzzer's reach.
    const std::string path = rest.starts_with('@') ? f.root.string() + std::string(rest.substr(1)) : std::string(rest);
    const engine::Result<void> r = engine::idx::load_mapper(cache, path, f.dir.string());
    const engine::ctx::MapperPtr m = cache.get(path);
    check(r.has_value() == (m != nullptr));
    if (r) {
      for (const auto& [term, replacement] : m->terms) {
        check(term.find(kOutside) == std::string::npos);
        check(replacement.find(kOutside) == std::string::npos);
      }
    } else {
      // The refusal of a path quotes the path, which may itself hold the
      // word; a file's own lines are quoted only after the path is taken.
      const std::string text = r.error().message();
      if (path.find(kOutside) == std::string::npos) check(text.find(kOutside) == std::string::npos);
    }
    // A path that is plainly outside never loads.
    if (path.find("..") != std::string::npos) {
      bool dotdot = false;
      for (const auto& part : fs::path(path))
        if (part == "..") dotdot = true;
      if (dotdot) check(!r);
    }
    return 0;
  }

  const fs::path file = f.dir / "fuzzed.txt";
  Folder::write(file, rest);
  const engine::Result<void> r = engine::idx::load_mapper(cache, "fuzzed.txt", f.dir.string());
  const std::optional<Fault> want = model(rest);
  check(r.has_value() == !want.has_value());
  check(r.has_value() == (cache.get("fuzzed.txt") != nullptr));
  if (!r) {
    const std::string text = r.error().message();
    if (want->utf8) {
      check(text.find("valid UTF-8") != std::string::npos);
    } else {
      check(text.find(" " + std::to_string(want->line) + ": ") != std::string::npos);
    }
  }
  return 0;
}
