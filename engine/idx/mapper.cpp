#include "engine/idx/mapper.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>

#include "base/debug_text.h"
#include "base/utf8.h"

namespace engine::idx {

namespace {

namespace fs = std::filesystem;

Error invalid_path(std::string_view path) {
  std::string text = "Invalid mapper path: ";
  base::append_quoted(text, path);
  return err::Internal(std::move(text));
}

bool inside(const fs::path& p, const fs::path& dir) {
  auto d = dir.begin(), e = dir.end();
  for (auto it = p.begin(); d != e; ++it, ++d)
    if (it == p.end() || *it != *d) return false;
  return true;
}

// The file to open, or nothing when the path is refused or names no
// regular file.
std::optional<fs::path> resolve(std::string_view path, std::string_view directory) {
  std::error_code ec;
  fs::path p{std::string(path)};
  if (directory.empty()) {
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    return p;
  }
  if (p.empty() || p.is_absolute() || p.has_root_name()) return std::nullopt;
  for (const auto& part : p)
    if (part == "..") return std::nullopt;
  fs::path dir = fs::canonical(fs::path{std::string(directory)}, ec);
  if (ec) return std::nullopt;
  fs::path target = fs::canonical(dir / p, ec);
  if (ec || !inside(target, dir)) return std::nullopt;
  if (!fs::is_regular_file(target, ec)) return std::nullopt;
  return target;
}

Error malformed(std::string_view line) {
  std::string text = "Expected two terms separated by one tab: ";
  base::append_quoted(text, line);
  return err::AnalyzerError(std::move(text));
}

}  // namespace

Result<void> load_mapper(ctx::MapperCache& cache, std::string_view path, std::string_view directory) {
  auto file = resolve(path, directory);
  if (!file) return fail(invalid_path(path));
  std::ifstream in(*file, std::ios::binary);
  if (!in) return fail(err::Io(err::io_error(errno)));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(err::Io(err::io_error(errno)));
  if (!base::is_utf8(text)) return fail(err::Io(err::component_error("stream did not contain valid UTF-8")));
  auto mapper = std::make_shared<ctx::Mapper>();
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos || line.find('\t', tab + 1) != std::string_view::npos || tab == 0 ||
        tab + 1 == line.size())
      return fail(malformed(line));
    mapper->terms.insert_or_assign(std::string(line.substr(0, tab)), std::string(line.substr(tab + 1)));
  }
  cache.insert(std::string(path), std::move(mapper));
  return {};
}

}  // namespace engine::idx
