#pragma once
// Mapping files of the analyzers' mapper filters: one entry per line, two
// terms separated by one tab.
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/ctx/mapper_cache.h"
#include "engine/err/error.h"

namespace engine::ctx {

// Defined here, where it is loaded; the cache only holds it.
struct Mapper {
  std::unordered_map<std::string, std::string> terms;
};

}  // namespace engine::ctx

namespace engine::idx {

// Reads the file at `path` and files it in `cache` under the path as
// written. With `directory` not empty the path is taken inside it: absolute
// paths, `..` and links that lead outside are refused like a missing file,
// with Internal "Invalid mapper path: \"...\"".
Result<void> load_mapper(ctx::MapperCache& cache, std::string_view path, std::string_view directory);

}  // namespace engine::idx
