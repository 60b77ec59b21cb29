#pragma once
// Helpers shared by the diff, match and patch halves; not part of the API.
#include <chrono>
#include <cstdint>

#include "base/dmp/dmp.h"

namespace base::dmp::detail {

// The budget of one top-level operation: an optional deadline and a count of
// bisection steps.
class Work {
 public:
  explicit Work(const Settings& s);
  // Charges `steps`; false once the budget or the deadline is spent.
  bool spend(uint64_t steps) {
    if (steps >= left_) {
      left_ = 0;
      return false;
    }
    left_ -= steps;
    return !timed_ || std::chrono::steady_clock::now() <= deadline_;
  }
  bool spent() const { return left_ == 0; }

 private:
  uint64_t left_;
  bool timed_ = false;
  std::chrono::steady_clock::time_point deadline_{};
};

// Python-style slice with both ends clamped into the text.
inline TextView slice(TextView t, int64_t from, int64_t to) {
  auto n = static_cast<int64_t>(t.size());
  from = from < 0 ? 0 : (from > n ? n : from);
  to = to < from ? from : (to > n ? n : to);
  return t.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
}

inline int64_t len(TextView t) { return static_cast<int64_t>(t.size()); }

// First occurrence of `needle` at or after `from`, or -1; linear time.
int64_t find(TextView hay, TextView needle, int64_t from = 0);
// Last occurrence starting at or after `from`, or -1.
int64_t rfind_from(TextView hay, TextView needle, int64_t from);

int64_t common_prefix(TextView a, TextView b);
int64_t common_suffix(TextView a, TextView b);
// Longest suffix of `a` that is a prefix of `b`.
int64_t common_overlap(TextView a, TextView b);

Diffs diff_main(const Settings& s, TextView a, TextView b, bool checklines, Work& work,
                int depth = 0);

// True when the character classes of the boundary scoring apply.
bool is_alnum(char32_t c);
bool is_space(char32_t c);

}  // namespace base::dmp::detail
