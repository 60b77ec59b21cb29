// Mapper files and their paths. A folder of its own holds mapper files, a
// subfolder, a link to a file outside it and a link to the outside folder;
// beside it, files no path may reach. Arbitrary paths must load only a
// regular file inside the folder: no load, and no error, ever shows a line
// of a file outside, and a path that names one of the folder's own files
// loads it. Arbitrary bytes as a file's text load exactly when every line is
// UTF-8 with one tab (a carriage return going with its line feed), a faulty
// line is named by its number, and what loads holds the terms of a model of
// the target's own: each side trimmed of Unicode white space, a term's last
// line winning. Each input starts from a folder made anew for it, so no
// input sees a file another wrote.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "engine/ctx/mapper_cache.h"
#include "engine/idx/mapper.h"
#include "engine/kvs/rocksdb/scratch_dir.h"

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
    // Named as the tests' scratch is: an input that fails ends the process
    // with its folder still there, and the next run clears it.
    namespace scratch = engine::kvs::rocksdb::test;
    static const bool cleared = (scratch::clear_stale_scratch(fs::temp_directory_path()), true);
    (void)cleared;
    std::string name = (fs::temp_directory_path() /
                        (std::string(scratch::kScratchPrefix) + std::to_string(::getpid()) + "-mapper-XXXXXX"))
                           .string();
    if (!::mkdtemp(name.data())) std::abort();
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

// The terms of the folder's ok.txt.
const std::map<std::string, std::string> kOkTerms = {{"running", "run"}, {"walked", "walk"}};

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

// Unicode's White_Space, which the sides of a line are trimmed of.
bool white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point of valid UTF-8 at `at`, and its length.
std::pair<char32_t, std::size_t> code_point(std::string_view s, std::size_t at) {
  const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[at + i])); };
  if (b(0) < 0x80) return {b(0), 1};
  if (b(0) < 0xE0) return {(b(0) & 0x1F) << 6 | (b(1) & 0x3F), 2};
  if (b(0) < 0xF0) return {(b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F), 3};
  return {(b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F), 4};
}

std::string trimmed(std::string_view s) {
  std::vector<std::pair<char32_t, std::size_t>> points;  // code point, its start
  for (std::size_t at = 0; at < s.size();) {
    const auto [c, n] = code_point(s, at);
    points.push_back({c, at});
    at += n;
  }
  std::size_t first = 0, last = points.size();
  while (first < last && white(points[first].first)) ++first;
  while (last > first && white(points[last - 1].first)) --last;
  if (first == last) return {};
  const std::size_t from = points[first].second;
  const std::size_t to = last == points.size() ? s.size() : points[last].second;
  return std::string(s.substr(from, to - from));
}

// The terms a good file's text loads as: term to replacement.
std::map<std::string, std::string> model_terms(std::string_view text) {
  std::map<std::string, std::string> terms;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t tab = line.find('\t');
    terms[trimmed(line.substr(tab + 1))] = trimmed(line.substr(0, tab));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  }
  return terms;
}

std::map<std::string, std::string> loaded_terms(const engine::ctx::Mapper& m) {
  return {m.terms.begin(), m.terms.end()};
}

// The terms of the folder's own file that `path`, taken as the loader takes
// it (a relative one inside the folder), plainly names: no "..", and its
// parts less "." and empty ones lead to one of them; nullopt for any other.
std::optional<std::map<std::string, std::string>> own_file_terms(const Folder& f, const std::string& path) {
  // A trailing "/" or "/." names a folder, never a file.
  if (path.empty() || path.ends_with('/') || path.ends_with("/.") || path == ".") return std::nullopt;
  fs::path p(path);
  if (p.is_relative()) p = f.dir / p;
  fs::path plain;
  for (const auto& part : p) {
    if (part == "..") return std::nullopt;
    if (part != "." && !part.empty()) plain /= part;
  }
  if (plain == f.dir / "ok.txt" || plain == f.dir / "inner_link.txt") return kOkTerms;
  if (plain == f.dir / "sub" / "ok.txt") return std::map<std::string, std::string>{{"b", "a"}};
  return std::nullopt;
}

}  // namespace

// The first byte's low bit picks the mode: a path (the rest) or a file's
// text (the rest, loaded from a fixed name inside the folder).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const Folder f;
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
    // A path that plainly names one of the folder's own files loads it.
    if (const auto own = own_file_terms(f, path)) {
      check(r.has_value());
      check(loaded_terms(*m) == *own);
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
  if (r) check(loaded_terms(*cache.get("fuzzed.txt")) == model_terms(rest));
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
