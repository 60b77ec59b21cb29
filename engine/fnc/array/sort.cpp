#include "engine/fnc/array/sort.h"

#include <vector>

namespace engine::fnc::array {

namespace {

struct Less {
  bool descending;
  bool operator()(const sql::Value& x, const sql::Value& y) const {
    return (descending ? y.partial_cmp(x) : x.partial_cmp(y)) == std::partial_ordering::less;
  }
};

// Insertion sort bounded on both sides: a comparison that lies cannot walk
// it off the front.
void insertion(sql::Value* a, std::size_t n, const Less& less) {
  for (std::size_t i = 1; i < n; ++i) {
    std::size_t j = i;
    while (j > 0 && less(a[j], a[j - 1])) {
      std::swap(a[j], a[j - 1]);
      --j;
    }
  }
}

// Bottom-up merge of runs; every index is checked against its run's end.
void merge_sort(sql::Array& a, const Less& less) {
  constexpr std::size_t kRun = 20;
  const std::size_t n = a.size();
  for (std::size_t s = 0; s < n; s += kRun) insertion(a.data() + s, std::min(kRun, n - s), less);
  std::vector<sql::Value> buf(n);
  for (std::size_t width = kRun; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) buf[k++] = std::move(less(a[j], a[i]) ? a[j++] : a[i++]);
      while (i < mid) buf[k++] = std::move(a[i++]);
      while (j < hi) buf[k++] = std::move(a[j++]);
    }
    std::swap(static_cast<std::vector<sql::Value>&>(a), buf);
  }
}

}  // namespace

void sort(sql::Array& a, bool descending) {
  if (a.size() < 2) return;
  merge_sort(a, Less{descending});
}

}  // namespace engine::fnc::array
