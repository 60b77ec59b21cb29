#pragma once
// Mapping files of the analyzers' mapper filters: UTF-8 lines, each a
// replacement, one tab and the term it replaces.
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/ctx/mapper_cache.h"
#include "engine/err/error.h"

namespace engine::ctx {

// Defined here, where it is loaded; the cache only holds it. Looked up by
// a token's exact text.
struct Mapper {
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> terms;
};

}  // namespace engine::ctx

namespace engine::idx {

// Reads the file at `path` and files it in `cache` under the path as
// written, replacing an entry there; on failure the cache is unchanged.
// Only files inside `directory` are read: a relative path is taken inside
// it, an absolute one must lie in it; `..`, links that lead outside and
// any path at all when `directory` is empty are refused like a missing
// file, with Internal "Invalid mapper path: \"...\"", which quotes nothing
// of the file. Both sides of a line are trimmed of white space and may be
// empty; a term on several lines takes the last one's replacement. A line without a tab, or with a second one,
// fails with AnalyzerError quoting it and its number (from 0); unreadable
// text or text that is not UTF-8 with Io.
Result<void> load_mapper(ctx::MapperCache& cache, std::string_view path, std::string_view directory);

}  // namespace engine::idx
