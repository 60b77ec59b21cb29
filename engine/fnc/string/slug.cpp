// The Unicode-to-ASCII transliteration behind slugs and the ascii filter of
// full-text analyzers: one table, each entry unidecode's text with flags
// saying what a slug makes of it.
#include <algorithm>
#include <cstdint>

#include "base/utf8.h"
#include "engine/fnc/string/string.h"
#include "engine/fnc/string/text.h"

namespace engine::fnc::string {

namespace {
#include "engine/fnc/string/slug_table.inc"

// kSlugTrim and kSlugWord shape the text in transliterate. kSlugOnly hides an entry's text from
// ascii_of, which with kAsciiEmpty returns an empty text instead of nothing.
constexpr std::uint32_t kSlugTrim = 1, kSlugWord = 2, kSlugOnly = 4, kAsciiEmpty = 8;

struct SlugEntry {
  std::string_view text;
  std::uint32_t flags = 0;
};

std::optional<SlugEntry> slug_entry(char32_t c) {
  const auto* end = std::end(kSlugEntries);
  // The binary search needs kSlugEntries sorted by code point.
  const auto* it = std::lower_bound(std::begin(kSlugEntries), end, static_cast<std::uint32_t>(c),
                                    [](const std::uint32_t (&e)[2], std::uint32_t cp) { return e[0] < cp; });
  if (it == end || (*it)[0] != c) return std::nullopt;
  // The second word packs the text's offset above bit 12, four flag bits from bit 8 and the length
  // in the low byte: 0x5203 means offset 5, flags 2, length 3.
  return SlugEntry{std::string_view(kSlugText + ((*it)[1] >> 12), (*it)[1] & 0xFF), ((*it)[1] >> 8) & 0xF};
}

}  // namespace

// An empty view means the character maps to no text, while nullopt means there is no mapping to
// use, as for ASCII.
std::optional<std::string_view> ascii_of(char32_t c) {
  if (c < 0x80) return std::nullopt;
  auto e = slug_entry(c);
  if (!e) return std::nullopt;
  if (e->flags & kSlugOnly) {
    if (e->flags & kAsciiEmpty) return std::string_view();
    return std::nullopt;
  }
  return e->text;
}

Result<void> transliterate(std::string_view s, sql::memory::Built<std::string>& out) {
  TRY(out.reserve(s.size()));
  for (std::size_t pos = 0; pos < s.size();) {
    auto c = base::decode_utf8(s, pos);
    // Undecodable bytes are dropped; the loop relies on decode_utf8 moving pos past them.
    if (!c) continue;
    if (*c < 0x80) {
      TRY(out.push_back(static_cast<char>(*c)));
      continue;
    }
    // A character without an entry is dropped.
    auto e = slug_entry(*c);
    if (!e) continue;
    std::string_view t = e->text;
    if (e->flags & kSlugTrim)
      while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    std::string& text = out.get();
    const std::size_t at = text.size();
    TRY(out.append(t));
    // Lowers only what was just appended, keeping its first letter's case.
    if (e->flags & kSlugWord)
      for (std::size_t i = at + 1; i < text.size(); ++i) text[i] = ascii_lower(text[i]);
  }
  return {};
}

}  // namespace engine::fnc::string
