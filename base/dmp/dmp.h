#pragma once
// Text diff, fuzzy match and patch in the diff-match-patch manner. Texts are
// sequences of Unicode scalar values; every offset and length counts them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace base::dmp {

using Text = std::u32string;
using TextView = std::u32string_view;

enum class Op : int8_t { Delete = -1, Equal = 0, Insert = 1 };

struct Diff {
  Op op = Op::Equal;
  Text text;
  bool operator==(const Diff&) const = default;
};
using Diffs = std::vector<Diff>;

struct Patch {
  Diffs diffs;
  int64_t start1 = 0;
  int64_t start2 = 0;
  int64_t length1 = 0;
  int64_t length2 = 0;
  bool operator==(const Patch&) const = default;
};
using Patches = std::vector<Patch>;

// Defaults are the ones the engine's "change" operation fixes.
struct Settings {
  double diff_timeout = 0;  // seconds; 0 or less: diff to the end
  int64_t edit_cost = 0;
  double match_threshold = 0.5;
  int64_t match_distance = 1000;
  double patch_delete_threshold = 0.5;
  int64_t patch_margin = 4;  // used clamped so that 2 * margin < match_max_bits
  int64_t match_max_bits = 32;  // used clamped to 1..64 (the bitap word)
  // Bound on the bisection work (diagonal steps plus snake steps) of one
  // diff, or of all the diffs of one patch_apply. Past it the remaining
  // pieces are diffed coarsely (one deletion and one insertion), as when the
  // timeout fires, so that no input can hang the caller.
  uint64_t diff_work_limit = uint64_t{1} << 28;
};

// Failure texts; the engine shows them as they are.
inline constexpr std::string_view kInvalidInput = "InvalidInput";
inline constexpr std::string_view kMalformedPatch = "MalformedPatch";
inline constexpr std::string_view kPatternTooLong = "PatternTooLong";

// Decodes UTF-8; an ill-formed byte becomes U+FFFD.
Text from_utf8(std::string_view s);
std::string to_utf8(TextView t);

Text diff_text1(const Diffs& diffs);  // the source side
Text diff_text2(const Diffs& diffs);  // the destination side
int64_t diff_levenshtein(const Diffs& diffs);
// Maps an offset in the source side to the destination side.
int64_t diff_x_index(const Diffs& diffs, int64_t loc);
void diff_cleanup_merge(Diffs& diffs);
void diff_cleanup_semantic(Diffs& diffs);
void diff_cleanup_semantic_lossless(Diffs& diffs);

class Dmp {
 public:
  explicit Dmp(Settings settings = {});
  const Settings& settings() const { return s_; }

  // Diffs that turn `a` into `b`; `checklines` allows the line-level pass.
  Diffs diff_main(TextView a, TextView b, bool checklines = true) const;
  // The same; `spent` tells whether the work limit was reached, past which
  // the diff is coarse.
  Diffs diff_main(TextView a, TextView b, bool checklines, bool& spent) const;
  void diff_cleanup_efficiency(Diffs& diffs) const;

  // Best fuzzy position of `pattern` near `loc`, or -1. Fails with
  // kPatternTooLong when the pattern is longer than match_max_bits.
  Result<int64_t> match_main(TextView text, TextView pattern, int64_t loc) const;
  Result<int64_t> match_bitap(TextView text, TextView pattern, int64_t loc) const;

  Patches patch_make(TextView a, TextView b) const;
  Patches patch_make(const Diffs& diffs) const;
  Patches patch_make(TextView a, const Diffs& diffs) const;

  // Adds the margin padding to the first and last patch; returns the padding.
  Text patch_add_padding(Patches& patches) const;
  // Splits patches longer than match_max_bits.
  void patch_split_max(Patches& patches) const;

  struct Applied {
    Text text;
    std::vector<bool> results;  // whether each patch (after splitting) applied
  };
  // Fails with kMalformedPatch when a patch's lengths disagree with its diffs
  // or a start is negative.
  Result<Applied> patch_apply(const Patches& patches, TextView text) const;

 private:
  Settings s_;
};

// The "@@ -a,b +c,d @@" text form with %-escaped body lines.
std::string patch_to_text(const Patches& patches);
// Fails with kInvalidInput on anything that is not that form.
Result<Patches> patch_from_text(std::string_view text);

// The engine's "change" text patch from `old_text` to `new_text` (UTF-8).
std::string make_patch_text(std::string_view old_text, std::string_view new_text,
                            const Settings& settings = {});
// Reads `patch_text` and applies it to `text`; which patches were placed is
// not reported. Fails with kInvalidInput, kMalformedPatch or kPatternTooLong.
Result<std::string> apply_patch_text(std::string_view patch_text, std::string_view text,
                                     const Settings& settings = {});

}  // namespace base::dmp
