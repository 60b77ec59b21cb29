/*
 * Loads a tab-separated term file into a mapper and puts it in the cache. The path is first
 * resolved against the permitted directory, then each line is checked, split and trimmed. The
 * first bad line ends the load with an error and leaves the cache untouched.
 */
#include "engine/idx/mapper.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>

#include "base/debug_text.h"
#include "base/utf8.h"
#include "engine/idx/ft/analyzer/chars.h"

namespace engine::idx {

namespace {

namespace fs = std::filesystem;

Error invalid_path(std::string_view path) {
  std::string text = "Invalid mapper path: ";
  base::append_quoted(text, path);
  return err::Internal(std::move(text));
}

// Compares whole path components, so /data/maps2 is not inside /data/maps although the text shares
// a prefix. Both paths must already be canonical.
bool inside(const fs::path& p, const fs::path& dir) {
  auto d = dir.begin(), e = dir.end();
  for (auto it = p.begin(); d != e; ++it, ++d)
    if (it == p.end() || *it != *d) return false;
  return true;
}

// The file to open, or nothing when the path is refused or names no
// regular file. Only files inside the directory are read, whichever way
// the path names them: a mapper's errors quote the file's lines.
std::optional<fs::path> resolve(std::string_view path, std::string_view directory) {
  std::error_code ec;
  fs::path p{std::string(path)};
  if (directory.empty() || p.empty() || p.has_root_name()) return std::nullopt;
  for (const auto& part : p)
    if (part == "..") return std::nullopt;
  fs::path dir = fs::canonical(fs::path{std::string(directory)}, ec);
  if (ec) return std::nullopt;
  // Canonicalising follows symbolic links, so a link in the directory that leads outside it fails
  // the check below. A missing file sets ec.
  fs::path target = fs::canonical(p.is_absolute() ? p : dir / p, ec);
  if (ec || !inside(target, dir)) return std::nullopt;
  if (!fs::is_regular_file(target, ec)) return std::nullopt;
  return target;
}

Error no_tab(std::size_t n, std::string_view line) {
  return err::AnalyzerError("Expected two terms separated by a tab line " + std::to_string(n) + ": " +
                            std::string(line));
}

Error two_tabs(std::size_t n, std::string_view before, std::string_view after) {
  return err::AnalyzerError("Expected two terms to not contain more then one tab " + std::to_string(n) + ": " +
                            std::string(before) + "\t" + std::string(after));
}

// Without leading and trailing Unicode white space.
std::string_view trim(std::string_view s) {
  std::size_t from = 0;
  while (from < s.size()) {
    std::size_t pos = from;
    auto c = base::decode_utf8(s, pos);
    if (!c || !ft::is_white_space(*c)) break;
    from = pos;
  }
  std::size_t to = s.size();
  while (to > from) {
    // Steps back over UTF-8 continuation bytes to the start of the last character; for a
    // three-byte one, at ends at to - 3.
    std::size_t at = to - 1;
    while (at > from && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
    std::size_t pos = at;
    auto c = base::decode_utf8(s, pos);
    if (!c || pos != to || !ft::is_white_space(*c)) break;
    to = at;
  }
  return s.substr(from, to - from);
}

}  // namespace

Result<void> load_mapper(ctx::MapperCache& cache, std::string_view path, std::string_view directory) {
  auto file = resolve(path, directory);
  if (!file) return fail(invalid_path(path));
  std::ifstream in(*file, std::ios::binary);
  if (!in) return fail(err::Io(err::io_error(errno)));
  auto mapper = std::make_shared<ctx::Mapper>();
  std::string line;
  // Line numbers in the errors count from 0. A blank line has no tab and is refused, but an empty
  // file gives an empty mapper.
  for (std::size_t n = 0; std::getline(in, line); ++n) {
    // A carriage return goes only with the line feed after it.
    if (!in.eof() && !line.empty() && line.back() == '\r') line.pop_back();
    if (!base::is_utf8(line)) return fail(err::Io(err::component_error("stream did not contain valid UTF-8")));
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) return fail(no_tab(n, line));
    const std::string_view before = std::string_view(line).substr(0, tab);
    const std::string_view after = std::string_view(line).substr(tab + 1);
    if (after.find('\t') != std::string_view::npos) return fail(two_tabs(n, before, after));
    // The second term is the key: "run", tab, "running" maps running to run. A repeated key keeps
    // its last line.
    mapper->terms.insert_or_assign(std::string(trim(after)), std::string(trim(before)));
  }
  // getline also stops on a read error, which must not pass for the end of the file.
  if (in.bad()) return fail(err::Io(err::io_error(errno)));
  // Keyed by the path as given, not the resolved one.
  cache.insert(std::string(path), std::move(mapper));
  return {};
}

}  // namespace engine::idx
