#pragma once
// The fuzzy matcher shared by `~` and the fuzzy string functions: a pattern
// matches a text when its characters occur in the text in order, not
// necessarily adjacent. ASCII letters compare without case, every other
// character exactly; the empty pattern matches every text.
#include <cstdint>
#include <optional>
#include <string_view>

namespace engine::ctx {
class StopCheck;
}

namespace engine::fnc::fuzzy {

struct Scoring {
  std::int64_t match = 16;
  std::int64_t gap_start = -3;
  std::int64_t gap_extension = -1;
  // Applies to the bonus of the text's first character.
  std::int64_t first_char_multiplier = 2;
  std::int64_t bonus_head = 8;       // text start or after a hard separator
  std::int64_t bonus_soft = 7;       // after other ASCII punctuation
  std::int64_t bonus_camel = 6;      // lower-case letter or digit, then upper case
  std::int64_t bonus_consecutive = 4;
  std::int64_t case_mismatch = -2;
};

class Matcher {
 public:
  explicit Matcher(Scoring s) : s_(s) {}
  // Whether the pattern matches; linear in the text.
  bool matches(std::string_view text, std::string_view pattern) const;
  // The best score of an alignment matching every pattern character (higher
  // is better), 0 for the empty pattern, nothing when the pattern does not
  // match. Time of the text's length times the pattern's, memory of the
  // text's length in per-thread buffers; thread-safe. With `stop`, asked
  // once a pattern character: a stop gives nothing, and `stop` says so.
  std::optional<std::int64_t> score(std::string_view text, std::string_view pattern,
                                    ctx::StopCheck* stop = nullptr) const;

 private:
  Scoring s_;
};

// The one case-insensitive matcher of the process, built on first use.
const Matcher& shared();

}  // namespace engine::fnc::fuzzy
