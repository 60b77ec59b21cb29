// The Unicode-to-ASCII transliteration behind slugs.
#include <algorithm>
#include <cstdint>

#include "base/utf8.h"
#include "engine/fnc/string/string.h"

namespace engine::fnc::string {

namespace {
#include "engine/fnc/string/slug_table.inc"
}  // namespace

std::string transliterate(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    auto c = base::decode_utf8(s, pos);
    if (!c) continue;
    if (*c < 0x80) {
      out.push_back(static_cast<char>(*c));
      continue;
    }
    const auto* end = std::end(kSlugEntries);
    const auto* it = std::lower_bound(std::begin(kSlugEntries), end, static_cast<std::uint32_t>(*c),
                                      [](const std::uint32_t (&e)[2], std::uint32_t cp) { return e[0] < cp; });
    // A character without an entry is dropped.
    if (it == end || (*it)[0] != *c) continue;
    out.append(kSlugText + ((*it)[1] >> 8), (*it)[1] & 0xFF);
  }
  return out;
}

}  // namespace engine::fnc::string
