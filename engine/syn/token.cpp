/*
 * Expands token_table.def into parallel string arrays and a keyword hash index, all at compile
 * time, then serves lookups in both directions. From kind to string, display and debug index the
 * arrays by tag or payload, which works because the header's enums expand the same rows in the
 * same order. From word to kind, keyword_or_identifier packs and case-folds the word, hashes it to
 * a slot and probes until an entry matches or a slot is empty. The index is built in stages, each
 * reading the one before: table, packed, slots.
 */
#include "engine/syn/token.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/load_le.h"

namespace engine::syn {
namespace {

// Each include below sets one row macro and sets it again for the next array, so the .def has to
// ignore rows of other macros and undefine the one it was given.
#define NAMES_(v, ...) #v,
#define TEXTS_(v, text, ...) text,

constexpr std::string_view tag_names[] = {
#define TAG NAMES_
#include "engine/syn/token_table.def"
};
constexpr std::string_view tag_texts[] = {
#define TAG TEXTS_
#include "engine/syn/token_table.def"
};
constexpr std::string_view keyword_names[] = {
#define KEYWORD NAMES_
#include "engine/syn/token_table.def"
};
constexpr std::string_view keyword_texts[] = {
#define KEYWORD TEXTS_
#include "engine/syn/token_table.def"
};
constexpr std::string_view algorithm_names[] = {
#define ALGORITHM NAMES_
#include "engine/syn/token_table.def"
};
constexpr std::string_view algorithm_texts[] = {
#define ALGORITHM TEXTS_
#include "engine/syn/token_table.def"
};
constexpr std::string_view language_names[] = {
#define LANGUAGE NAMES_
#include "engine/syn/token_table.def"
};
constexpr std::string_view language_texts[] = {
#define LANGUAGE TEXTS_
#include "engine/syn/token_table.def"
};
constexpr std::string_view distance_names[] = {
#define DISTANCE NAMES_
#include "engine/syn/token_table.def"
};
constexpr std::string_view distance_texts[] = {
#define DISTANCE TEXTS_
#include "engine/syn/token_table.def"
};
constexpr std::string_view vector_names[] = {
#define VECTOR_TYPE NAMES_
#include "engine/syn/token_table.def"
};
constexpr std::string_view vector_texts[] = {
#define VECTOR_TYPE TEXTS_
#include "engine/syn/token_table.def"
};
constexpr std::string_view operator_names[] = {
#define OPERATOR NAMES_
#include "engine/syn/token_table.def"
};
constexpr std::string_view operator_texts[] = {
#define OPERATOR TEXTS_
#include "engine/syn/token_table.def"
};
constexpr std::string_view delim_names[] = {
#define DELIM NAMES_
#include "engine/syn/token_table.def"
};
// DELIM rows hold two texts, so they are expanded by hand. Opening and closing kinds share one
// payload, which is why one names array serves both.
constexpr std::string_view open_texts[] = {
#define DELIM(v, open, close) open,
#include "engine/syn/token_table.def"
};
constexpr std::string_view close_texts[] = {
#define DELIM(v, open, close) close,
#include "engine/syn/token_table.def"
};
constexpr std::string_view quote_names[] = {
#define QUOTE NAMES_
#include "engine/syn/token_table.def"
};
constexpr std::string_view quote_texts[] = {
#define QUOTE TEXTS_
#include "engine/syn/token_table.def"
};
constexpr std::string_view glued_names[] = {
#define GLUED NAMES_
#include "engine/syn/token_table.def"
};
constexpr std::string_view glued_texts[] = {
#define GLUED TEXTS_
#include "engine/syn/token_table.def"
};

struct Entry {
  std::string_view word;  // upper case
  TokenKind kind;
};

// Sums the word lists of all rows. A KEYWORD row with a display text alone adds nothing, so it is
// a keyword that no word lexes as.
constexpr std::size_t word_count = 0
#define KEYWORD(v, text, ...) __VA_OPT__(+std::initializer_list<std::string_view>{__VA_ARGS__}.size())
#define ALGORITHM(v, text, ...) +std::initializer_list<std::string_view>{__VA_ARGS__}.size()
#define LANGUAGE(v, text, ...) +std::initializer_list<std::string_view>{__VA_ARGS__}.size()
#define DISTANCE(v, text, ...) +std::initializer_list<std::string_view>{__VA_ARGS__}.size()
#define VECTOR_TYPE(v, text, ...) +std::initializer_list<std::string_view>{__VA_ARGS__}.size()
#include "engine/syn/token_table.def"
    ;

// The enum type of `value` selects the TokenKind constructor and so the tag. `n` is the write
// position shared by all calls.
template <class E>
constexpr void add_words(std::array<Entry, word_count>& out, std::size_t& n, E value,
                         std::initializer_list<std::string_view> words) {
  for (auto w : words) out[n++] = Entry{w, TokenKind(value)};
}

// Must expand the same rows as word_count: one word more would write past the array, which
// constant evaluation rejects.
constexpr auto build_table() {
  std::array<Entry, word_count> t{};
  std::size_t n = 0;
#define KEYWORD(v, text, ...) __VA_OPT__(add_words(t, n, Keyword::v, {__VA_ARGS__});)
#define ALGORITHM(v, text, ...) add_words(t, n, Algorithm::v, {__VA_ARGS__});
#define LANGUAGE(v, text, ...) add_words(t, n, Language::v, {__VA_ARGS__});
#define DISTANCE(v, text, ...) add_words(t, n, DistanceKind::v, {__VA_ARGS__});
#define VECTOR_TYPE(v, text, ...) add_words(t, n, VectorType::v, {__VA_ARGS__});
#include "engine/syn/token_table.def"
  // Sorting puts equal words side by side for unique_words. The hash index itself does not depend
  // on the order.
  std::sort(t.begin(), t.end(), [](const Entry& a, const Entry& b) { return a.word < b.word; });
  return t;
}

constexpr auto table = build_table();

// Compares exact bytes, so it relies on the words being upper case as Entry demands; two spellings
// of one word would pass here and still pack alike.
constexpr bool unique_words() {
  for (std::size_t i = 1; i < table.size(); ++i)
    if (table[i - 1].word == table[i].word) return false;
  return true;
}
// A second entry for a word would sit behind the first in its probe chain and never be reached.
static_assert(unique_words(), "a word is listed twice");

constexpr std::size_t max_word = [] {
  std::size_t m = 0;
  for (const auto& e : table) m = std::max(m, e.word.size());
  return m;
}();

// A word up to 24 bytes as three little-endian words, zero padded, with
// ASCII lower case folded to upper: one compare per word instead of a byte
// loop.
constexpr std::size_t kPackedWords = 3;
// pack writes to k[i >> 3], so a longer word would index past the third element.
static_assert(max_word <= kPackedWords * 8);
using Packed = std::array<std::uint64_t, kPackedWords>;

// A one in each byte: multiplying by a byte value repeats it across all eight lanes.
constexpr std::uint64_t kLanes = 0x0101010101010101ull;
// Subtracts 0x20 from each byte in a..z; exact for any byte (no carry
// crosses a lane: each sum stays below 0x100).
constexpr std::uint64_t fold_upper(std::uint64_t x) {
  // Worked for 'a' (0x61): ge_a is 0x80 and gt_z 0x66, so bit 7 differs, and 0x80 >> 2 takes 0x20
  // off, giving 'A'. For '{' (0x7B) both sums reach 0x80 and nothing changes. `~x` leaves out
  // bytes from 0x80 up, whose low seven bits may look like a letter.
  const std::uint64_t low7 = x & (0x7F * kLanes);
  const std::uint64_t ge_a = low7 + (0x80 - 'a') * kLanes;
  const std::uint64_t gt_z = low7 + (0x7F - 'z') * kLanes;
  const std::uint64_t lower = ~x & (ge_a ^ gt_z) & (0x80 * kLanes);
  return x - (lower >> 2);
}

// Byte i lands in word i / 8 at bit (i % 8) * 8, so byte 9 fills bits 8 to 15 of the second word.
// The loads in keyword_or_identifier must give this same layout.
constexpr Packed pack(std::string_view w) {
  Packed k{};
  for (std::size_t i = 0; i < w.size(); ++i) k[i >> 3] |= std::uint64_t(std::uint8_t(w[i])) << ((i & 7) * 8);
  for (auto& x : k) x = fold_upper(x);
  return k;
}

// Open addressing, a third full.
constexpr std::uint32_t kSlotBits = 10;
constexpr std::uint32_t kSlotMask = (1u << kSlotBits) - 1;
constexpr std::uint16_t kEmpty = 0xFFFF;
// At most 341 entries in 1024 slots, so empty slots remain and the probe loops end.
static_assert(table.size() * 3 <= kSlotMask + 1);

// Keeps the top kSlotBits bits, so the result is a valid slot. DOC_LENGTHS_CACHE and
// DOC_LENGTHS_ORDER share their first eight bytes and their length, hence the hash; probing tells
// them apart.
constexpr std::uint32_t word_hash(std::uint64_t first, std::size_t n) {
  return std::uint32_t(((first + n) * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
}

// The length is part of the key because zero padding makes "select" and "select" plus a NUL pack
// to the same words.
struct PackedEntry {
  Packed key;
  std::uint8_t len = 0;
  TokenKind kind;
};

constexpr auto packed = [] {
  std::array<PackedEntry, table.size()> out{};
  for (std::size_t i = 0; i < table.size(); ++i)
    out[i] = PackedEntry{pack(table[i].word), std::uint8_t(table[i].word.size()), table[i].kind};
  return out;
}();

// Linear probing. The lookup must use the same hash, step and wrap-around, or it would miss
// displaced entries.
constexpr auto slots = [] {
  std::array<std::uint16_t, kSlotMask + 1> s{};
  for (auto& e : s) e = kEmpty;
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::uint32_t at = word_hash(packed[i].key[0], table[i].word.size()) & kSlotMask;
    while (s[at] != kEmpty) at = (at + 1) & kSlotMask;
    s[at] = std::uint16_t(i);
  }
  return s;
}();

// An index past the array gives "?" instead of an out-of-range read.
template <std::size_t N>
std::string_view pick(const std::string_view (&texts)[N], std::uint8_t i) {
  return i < N ? texts[i] : std::string_view("?");
}

}  // namespace

std::string_view keyword_text(Keyword k) { return pick(keyword_texts, std::uint8_t(k)); }
std::string_view operator_text(OperatorKind o) { return pick(operator_texts, std::uint8_t(o)); }

std::string_view TokenKind::display() const {
  switch (tag) {
    case TokenTag::Keyword:
      return pick(keyword_texts, payload);
    case TokenTag::Algorithm:
      return pick(algorithm_texts, payload);
    case TokenTag::Language:
      return pick(language_texts, payload);
    case TokenTag::Distance:
      return pick(distance_texts, payload);
    case TokenTag::VectorType:
      return pick(vector_texts, payload);
    case TokenTag::Operator:
      return pick(operator_texts, payload);
    case TokenTag::OpenDelim:
      return pick(open_texts, payload);
    case TokenTag::CloseDelim:
      return pick(close_texts, payload);
    case TokenTag::Qoute:
      return pick(quote_texts, payload);
    case TokenTag::Glued:
      return pick(glued_texts, payload);
    default:
      // Tags without a payload index their text by the tag itself.
      return pick(tag_texts, std::uint8_t(tag));
  }
}

void TokenKind::debug(base::DebugOut& o) const {
  o.write(pick(tag_names, std::uint8_t(tag)));
  std::string_view p;
  switch (tag) {
    case TokenTag::Keyword:
      p = pick(keyword_names, payload);
      break;
    case TokenTag::Algorithm:
      p = pick(algorithm_names, payload);
      break;
    case TokenTag::Language:
      p = pick(language_names, payload);
      break;
    case TokenTag::Distance:
      p = pick(distance_names, payload);
      break;
    case TokenTag::VectorType:
      p = pick(vector_names, payload);
      break;
    case TokenTag::Operator:
      p = pick(operator_names, payload);
      break;
    case TokenTag::OpenDelim:
    case TokenTag::CloseDelim:
      p = pick(delim_names, payload);
      break;
    case TokenTag::Qoute:
      p = pick(quote_names, payload);
      break;
    case TokenTag::Glued:
      p = pick(glued_names, payload);
      break;
    default:
      // No payload to show, so the bare tag name stands without parentheses.
      return;
  }
  o.write("(");
  o.write(p);
  o.write(")");
}

void Token::debug(base::DebugOut& o) const {
  base::DebugStruct s(o, "Token");
  s.field("span", [&] {
    base::DebugStruct sp(o, "Span");
    sp.field("offset", [&] { o.u64(span.offset); }).field("len", [&] { o.u64(span.len); });
    sp.finish();
  });
  s.field("kind", [&] { kind.debug(o); });
  s.finish();
}

TokenKind keyword_or_identifier(std::string_view word) {
  const std::size_t n = word.size();
  // Besides saving the probe, the length limit keeps the last partial load at eight bytes or
  // fewer.
  if (n > max_word || n == 0) return TokenTag::Identifier;
  const char* p = word.data();
  Packed k{};
  if (n <= 8) {
    k[0] = fold_upper(base::load_le_upto8(p, n));
  } else {
    // memcpy needs no alignment and matches pack's layout on a little-endian machine. "ascending"
    // takes eight bytes here and its last one in the partial load below.
    std::memcpy(&k[0], p, 8);
    k[0] = fold_upper(k[0]);
    if (n <= 16) {
      k[1] = fold_upper(base::load_le_upto8(p + 8, n - 8));
    } else {
      std::memcpy(&k[1], p + 8, 8);
      k[1] = fold_upper(k[1]);
      k[2] = fold_upper(base::load_le_upto8(p + 16, n - 16));
    }
  }
  // The hash reads the first eight bytes only; equal lengths up to eight
  // leave the other words zero on both sides.
  for (std::uint32_t at = word_hash(k[0], n);; at = (at + 1) & kSlotMask) {
    const std::uint16_t e = slots[at];
    // Entries are never removed, so a listed word always comes before the first empty slot of its
    // chain.
    if (e == kEmpty) return TokenTag::Identifier;
    const PackedEntry& w = packed[e];
    if (w.len == n && w.key[0] == k[0] && (n <= 8 || (w.key[1] == k[1] && w.key[2] == k[2]))) return w.kind;
  }
}

std::optional<TokenKind> keyword_lookup(std::string_view word) {
  const TokenKind k = keyword_or_identifier(word);
  // Identifier can stand for "not found" because the table is built only from the five
  // keyword-like enums.
  if (k.tag == TokenTag::Identifier) return std::nullopt;
  return k;
}

// Counts words, not rows: aliases add to it, while KEYWORD_COUNT counts KEYWORD rows.
std::size_t keyword_table_size() { return table.size(); }

}  // namespace engine::syn
