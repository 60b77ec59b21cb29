#pragma once
// The fuzzy matcher shared by `~` and the fuzzy string functions: a pattern
// matches a text when its characters occur in the text in order, not
// necessarily adjacent. ASCII letters compare without case, every other
// character exactly; the empty pattern matches every text.
#include <cstdint>
#include <optional>
#include <string_view>

namespace engine::fnc::fuzzy {

struct Scoring {
  std::int64_t match = 16;
  std::int64_t gap_start = -3;
  std::int64_t gap_extension = -1;
  std::int64_t first_char_multiplier = 2;
  std::int64_t bonus_start = 8;
  std::int64_t bonus_word_break = 7;
  std::int64_t bonus_camel = 6;
  std::int64_t bonus_consecutive = 4;
  std::int64_t case_mismatch = -2;
};

class Matcher {
 public:
  explicit Matcher(Scoring s) : s_(s) {}
  // Whether the pattern matches; linear in the text.
  bool matches(std::string_view text, std::string_view pattern) const;
  // The best score of a match (higher is better), or nothing without one.
  // Runs in time of the text's length times the pattern's; thread-safe.
  std::optional<std::int64_t> score(std::string_view text, std::string_view pattern) const;

 private:
  Scoring s_;
};

// The one case-insensitive matcher of the process, built on first use.
const Matcher& shared();

}  // namespace engine::fnc::fuzzy
