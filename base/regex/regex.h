#pragma once
// Regular expressions with linear-time matching. Compiled once, shared
// read-only; the pattern text is kept for display and comparison.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/memory_bounded.h"
#include "base/result.h"

namespace re2 {
class RE2;
}

namespace base::regex {

class Regex {
 public:
  // The most that one compiled expression holds: its program, and the
  // automata its matches build as they go. A match that would take more
  // goes on with the engine's slower matchers, with the same answer.
  static constexpr std::uint64_t kMemory = std::uint64_t{64} << 20;

  // The compiled pattern, or the library's error text. What it holds is
  // charged to an account of its own (a child of `parent` when given), at
  // the compile, at every match that grows its automata and at its end, and
  // not to the caller's: an expression outlives the work that made it.
  static base::Result<Regex> compile(std::string_view pattern, memory::Account* parent = nullptr);
  // About how many bytes compiling `pattern` takes at its peak, from its
  // text alone: counted repeats are written out in full before any bound of
  // the engine's own applies, so a short pattern can take gigabytes. An
  // estimate from above for ordinary patterns; one that the engine would
  // refuse (a count past its limit) may be estimated high.
  static std::uint64_t expansion(std::string_view pattern);

  const std::string& pattern() const { return pattern_; }
  // The bytes the compiled form holds now.
  std::uint64_t held() const;
  // True when the pattern matches anywhere in `text`.
  bool is_match(std::string_view text) const;
  // `text` with every non-overlapping match, from the left, replaced. A
  // replacement without "$" is literal; otherwise "$1", "$name", "${1}" and
  // "${name}" insert a group (nothing for one that is absent or took no
  // part; a bare reference takes the longest run of letters, digits and
  // "_"), and "$$" a single "$". Appended to `out`; false, with part of it
  // appended, where `out` was refused room.
  bool replace_all(std::string_view text, std::string_view replacement, memory::Bounded<std::string>& out) const;

  friend bool operator==(const Regex& a, const Regex& b) { return a.pattern_ == b.pattern_; }

 private:
  Regex(std::string pattern, std::shared_ptr<const re2::RE2> re, memory::AccountRef account)
      : pattern_(std::move(pattern)), re_(std::move(re)), account_(std::move(account)) {}
  std::string pattern_;
  std::shared_ptr<const re2::RE2> re_;
  memory::AccountRef account_;
};

}  // namespace base::regex
