/*
 * Resolves built-in paths against a table expanded from builtins.def and turns them into constants
 * or function calls. A hash index over that table is built at compile time, and lookups probe it
 * without regard to ASCII case. When a path is not found, a linear scan by edit distance looks for
 * a near entry to name in the error. The parser entry point collects the path's segments, runs the
 * lookup, and reads an argument list only for functions.
 */
#include "engine/syn/builtins.h"

#include <algorithm>
#include <array>
#include <bit>

#include "engine/syn/grammar.h"
#include "engine/syn/text.h"
#include "engine/syn/value_steps.h"

namespace engine::syn {
namespace {

// An entry's position matters: the hash slots store it, and the suggestion scan settles ties in
// favour of the earlier entry.
constexpr BuiltinPath kPaths[] = {
#define BUILTIN_FUNCTION(path) {path, std::nullopt},
#define BUILTIN_CONSTANT(path, c) {path, sql::Constant::c},
#include "engine/syn/builtins.def"
#undef BUILTIN_FUNCTION
#undef BUILTIN_CONSTANT
};

constexpr unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Open addressing over the lower-cased paths, under a third full.
constexpr std::uint32_t path_hash(std::string_view t) {
  // Letters are folded before mixing, in step with `equal_nocase`; if the two folded differently,
  // equal paths could land in different slots. The unsigned product wraps, which is intended.
  std::uint32_t h = 2166136261u;
  for (char c : t) h = (h ^ lower(std::uint8_t(c))) * 16777619u;
  return h;
}
// Rounding up to a power of two lets a mask replace the modulo: 100 paths ask for 300 slots and
// get 512, mask 511. The spare slots also guarantee an empty one, which ends a failed probe.
constexpr std::uint32_t kSlotMask = std::bit_ceil(std::size(kPaths) * 3) - 1;
constexpr std::uint16_t kEmpty = 0xFFFF;
static_assert(std::size(kPaths) < kEmpty, "a slot holds a path's position");
constexpr auto kSlots = [] {
  std::array<std::uint16_t, kSlotMask + 1> s{};
  for (auto& e : s) e = kEmpty;
  for (std::size_t i = 0; i < std::size(kPaths); ++i) {
    // A collision moves on to the next slot, wrapping at the end. `find_builtin` must walk the
    // same sequence.
    std::uint32_t at = path_hash(kPaths[i].path) & kSlotMask;
    while (s[at] != kEmpty) at = (at + 1) & kSlotMask;
    s[at] = std::uint16_t(i);
  }
  return s;
}();

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(std::uint8_t(a[i])) != lower(std::uint8_t(b[i]))) return false;
  return true;
}

// A row needs one cell more than the text has bytes, so the longest text that fits is 52 bytes.
constexpr std::size_t kRowLen = 53;
constexpr std::uint8_t kMaxSuggestion = 4;

}  // namespace

std::span<const BuiltinPath> builtin_paths() { return kPaths; }

const BuiltinPath* find_builtin(std::string_view text) {
  for (std::uint32_t at = path_hash(text) & kSlotMask;; at = (at + 1) & kSlotMask) {
    const std::uint16_t e = kSlots[at];
    if (e == kEmpty) return nullptr;
    if (equal_nocase(kPaths[e].path, text)) return &kPaths[e];
  }
}

// Keeps two rows instead of the full matrix: `prev[i]` is the distance between the first `i` bytes
// of `a` and the first `j - 1` of `b`, and `cur` is the same for `j`.
std::uint8_t levenshtein(std::string_view a, std::string_view b, std::uint8_t cutoff) {
  const std::size_t diff = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  // Each missing byte costs one edit, so the length difference is a lower bound: lengths 3 and 9
  // with cutoff 4 return 5 at once.
  if (diff > cutoff) return cutoff + 1;
  if (a.size() >= kRowLen || b.size() >= kRowLen) return cutoff + 1;
  std::array<std::uint8_t, kRowLen> prev{}, cur{};
  for (std::size_t i = 0; i <= a.size(); ++i) prev[i] = std::uint8_t(i);
  for (std::size_t j = 1; j <= b.size(); ++j) {
    cur[0] = std::uint8_t(j);
    std::uint8_t row_min = cur[0];
    for (std::size_t i = 1; i <= a.size(); ++i) {
      const std::uint8_t sub = prev[i - 1] + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
      cur[i] = std::min({std::uint8_t(prev[i] + 1), std::uint8_t(cur[i - 1] + 1), sub});
      row_min = std::min(row_min, cur[i]);
    }
    // The smallest cell of a row never drops in later rows, so the final result cannot come back
    // under the cutoff.
    if (row_min > cutoff) return cutoff + 1;
    std::swap(prev, cur);
  }
  return prev[a.size()];
}

std::optional<std::string_view> suggest_builtin(std::string_view text) {
  std::size_t best_at = 0;
  std::uint8_t best = levenshtein(text, kPaths[0].path, kMaxSuggestion);
  // `cut` shrinks to the best distance so far, which lets later comparisons give up sooner. It
  // starts at 4 at most, and the strict test at the end means that distance 3 is suggested and 4
  // is not.
  std::uint8_t cut = std::min(best, kMaxSuggestion);
  for (std::size_t i = 1; i < std::size(kPaths); ++i) {
    const std::uint8_t d = levenshtein(text, kPaths[i].path, cut);
    cut = std::min(cut, d);
    // Strictly less, so the first of several equally near entries is kept.
    if (d < best) best = d, best_at = i;
  }
  if (cut < kMaxSuggestion) return kPaths[best_at].path;
  return std::nullopt;
}

// `first` is the span of the opening segment, which the caller has already consumed.
PResult<sql::Value> parse_builtin(Parser& p, Span first) {
  Span last = first;
  while (p.peek().kind.tag == TokenTag::PathSeperator) {
    p.pop_peek();
    TRY(p.parse_ident());
    last = p.last_span();
  }
  const Span whole = first.covers(last);
  // The lookup uses the source text from the first segment to the last, exactly as written.
  const std::string_view text = p.lexer().span_str(whole);
  const BuiltinPath* entry = find_builtin(text);
  if (!entry) {
    if (auto s = suggest_builtin(text))
      return fail(error_at(cat("Invalid function/constant path, did you maybe mean `", *s, "`"), whole));
    return fail(error_at("Invalid function/constant path", whole));
  }
  // A constant ends here, so a `(` after it is left unread.
  if (entry->constant) return sql::Value(*entry->constant);
  Token open = TRY(expect_token(p, TokenKind::open(DelimKind::Paren), "("));
  std::vector<sql::Value> args = TRY(parse_call_args(p, open.span));
  // Stores the table's spelling, not the user's: `MATH::ABS(x)` becomes a call to `math::abs`.
  return sql::Value(
      sql::Box<sql::Function>(new sql::Function{sql::Function::Normal{std::string(entry->path), std::move(args)}}));
}

}  // namespace engine::syn
