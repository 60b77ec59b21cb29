#include "engine/syn/token.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace engine::syn {
namespace {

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

constexpr std::size_t word_count = 0
#define KEYWORD(v, text, ...) __VA_OPT__(+std::initializer_list<std::string_view>{__VA_ARGS__}.size())
#define ALGORITHM(v, text, ...) +std::initializer_list<std::string_view>{__VA_ARGS__}.size()
#define LANGUAGE(v, text, ...) +std::initializer_list<std::string_view>{__VA_ARGS__}.size()
#define DISTANCE(v, text, ...) +std::initializer_list<std::string_view>{__VA_ARGS__}.size()
#define VECTOR_TYPE(v, text, ...) +std::initializer_list<std::string_view>{__VA_ARGS__}.size()
#include "engine/syn/token_table.def"
    ;

template <class E>
constexpr void add_words(std::array<Entry, word_count>& out, std::size_t& n, E value,
                         std::initializer_list<std::string_view> words) {
  for (auto w : words) out[n++] = Entry{w, TokenKind(value)};
}

constexpr auto build_table() {
  std::array<Entry, word_count> t{};
  std::size_t n = 0;
#define KEYWORD(v, text, ...) __VA_OPT__(add_words(t, n, Keyword::v, {__VA_ARGS__});)
#define ALGORITHM(v, text, ...) add_words(t, n, Algorithm::v, {__VA_ARGS__});
#define LANGUAGE(v, text, ...) add_words(t, n, Language::v, {__VA_ARGS__});
#define DISTANCE(v, text, ...) add_words(t, n, DistanceKind::v, {__VA_ARGS__});
#define VECTOR_TYPE(v, text, ...) add_words(t, n, VectorType::v, {__VA_ARGS__});
#include "engine/syn/token_table.def"
  std::sort(t.begin(), t.end(), [](const Entry& a, const Entry& b) { return a.word < b.word; });
  return t;
}

constexpr auto table = build_table();
static_assert(word_count == 319);

constexpr bool unique_words() {
  for (std::size_t i = 1; i < table.size(); ++i)
    if (table[i - 1].word == table[i].word) return false;
  return true;
}
static_assert(unique_words(), "a word is listed twice");

constexpr std::size_t max_word = [] {
  std::size_t m = 0;
  for (const auto& e : table) m = std::max(m, e.word.size());
  return m;
}();

// Open addressing over the upper-cased words, a third full. The hash reads
// the length and three letters only, with ASCII case folded away (& 0xDF),
// so a word costs a handful of operations and, nearly always, one
// comparison.
constexpr std::uint32_t kSlotMask = 1023;
constexpr std::uint16_t kEmpty = 0xFFFF;
static_assert(table.size() * 3 <= kSlotMask + 1);

constexpr std::uint32_t word_hash(std::string_view w) {
  const std::size_t n = w.size();
  const std::uint32_t x = std::uint32_t(n) | (std::uint32_t(std::uint8_t(w[0]) & 0xDF) << 8) |
                          (std::uint32_t(std::uint8_t(w[n / 2]) & 0xDF) << 16) |
                          (std::uint32_t(std::uint8_t(w[n - 1]) & 0xDF) << 24);
  return (x * 0x9E3779B1u) >> 22;
}
// word_hash yields ten bits.
static_assert(kSlotMask == (1u << 10) - 1);

constexpr auto slots = [] {
  std::array<std::uint16_t, kSlotMask + 1> s{};
  for (auto& e : s) e = kEmpty;
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::uint32_t at = word_hash(table[i].word) & kSlotMask;
    while (s[at] != kEmpty) at = (at + 1) & kSlotMask;
    s[at] = std::uint16_t(i);
  }
  return s;
}();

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

std::optional<TokenKind> keyword_lookup(std::string_view word) {
  if (word.size() > max_word || word.empty()) return std::nullopt;
  for (std::uint32_t at = word_hash(word) & kSlotMask;; at = (at + 1) & kSlotMask) {
    const std::uint16_t e = slots[at];
    if (e == kEmpty) return std::nullopt;
    const Entry& w = table[e];
    if (w.word.size() != word.size()) continue;
    // Words are short: a byte loop beats a call into the library.
    std::size_t i = 0;
    for (; i < word.size(); ++i) {
      char c = word[i];
      c = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
      if (w.word[i] != c) break;
    }
    if (i == word.size()) return w.kind;
  }
}

std::size_t keyword_table_size() { return table.size(); }

}  // namespace engine::syn
