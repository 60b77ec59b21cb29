/*
 * Deduplicates, pairs, filters, joins and reshapes arrays of values, with equality decided by
 * Value::eq. uniq, push_value, append_values and the two removals edit the array they were handed
 * and return it. The others collect into a checked builder, where a failing reserve, push_back or
 * take leaves the function at once through TRY. Matching is a linear search, except in uniq, which
 * hashes.
 */
#include "engine/sql/array_ops.h"

#include <algorithm>
#include <unordered_set>

#include "base/hash/hash.h"
#include "engine/sql/memory.h"

namespace engine::sql::array_ops {

namespace {

// Elements of the array being deduplicated, hashed under one map's key.
struct RefHash {
  base::hash::RandomState state = base::hash::RandomState::make();
  // Must agree with eq: if 1 and 1.0 hashed apart, uniq could keep both.
  std::size_t operator()(const Value* v) const {
    auto h = state.sip();
    v->hash(h);
    return static_cast<std::size_t>(h.finish());
  }
};
struct RefEq {
  bool operator()(const Value* a, const Value* b) const { return a->eq(*b); }
};

using Elements = memory::Built<Array>;
constexpr std::string_view kArray = "an array";

// The position of the first element of `b` equal to `v`.
auto find_equal(Array& b, const Value& v) {
  // Gives end() when nothing matches, so callers test the iterator before erasing.
  return std::ranges::find_if(b, [&](const Value& x) { return x.eq(v); });
}

}  // namespace

Array uniq(Array a) {
  if (a.size() < 2) return a;
  // Holds pointers into `a`, so no element may move until the last insert is done.
  std::unordered_set<const Value*, RefHash, RefEq> seen;
  seen.reserve(a.size());
  std::vector<bool> repeat(a.size(), false);
  bool any = false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!seen.insert(&a[i]).second) repeat[i] = any = true;
  }
  if (!any) return a;
  // One pass of moves keeps the survivors in order.
  std::size_t out = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (repeat[i]) continue;
    // For [1, 2, 1, 3, 2] only the 3 moves, from index 3 to 2; the tail from index 3 is then
    // erased. The test avoids moving an element onto itself.
    if (out != i) a[out] = std::move(a[i]);
    ++out;
  }
  a.erase(a.begin() + static_cast<std::ptrdiff_t>(out), a.end());
  return a;
}

Result<Array> combine(const Array& a, const Array& b) {
  Elements out(kArray);
  if (a.empty() || b.empty()) return TRY(std::move(out).take());
  // The product is taken in 128 bits and clamped, so a huge pair count cannot wrap round to a
  // small reservation.
  const unsigned __int128 n = static_cast<unsigned __int128>(a.size()) * b.size();
  TRY(out.reserve(n > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(n)));
  for (const Value& x : a)
    for (const Value& y : b) {
      Array pair;
      pair.reserve(2);
      pair.push_back(TRY(x.try_copy()));
      pair.push_back(TRY(y.try_copy()));
      TRY(out.push_back(Value(std::move(pair))));
    }
  return TRY(std::move(out).take());
}

Result<Array> complement(Array a, const Array& b) {
  Elements out(kArray);
  for (Value& v : a)
    if (std::ranges::none_of(b, [&](const Value& x) { return x.eq(v); })) TRY(out.push_back(std::move(v)));
  return TRY(std::move(out).take());
}

Result<Value> concat(std::vector<Array> arrays) {
  // Only a call with no arrays fails; a list of empty arrays gives an empty array.
  if (arrays.empty()) return fail(err::InvalidArguments("array::concat", "Expected at least one argument"));
  std::size_t n = 0;
  for (const Array& a : arrays) n += a.size();
  Elements out(kArray);
  TRY(out.reserve(n));
  for (Array& a : arrays) {
    for (Value& v : a) TRY(out.push_back(std::move(v)));
    // Given back as it goes: the parts and the whole are not held at once.
    Array().swap(a);
  }
  return Value(TRY(std::move(out).take()));
}

Result<Array> difference(Array a, Array b) {
  Elements out(kArray);
  for (Value& v : a) {
    // Erasing the match lets it cancel once: [1, 2, 2] against [2, 3] keeps the second 2, and the
    // 3 left in `b` is appended.
    if (auto it = find_equal(b, v); it != b.end()) b.erase(it);
    else TRY(out.push_back(std::move(v)));
  }
  for (Value& v : b) TRY(out.push_back(std::move(v)));
  return TRY(std::move(out).take());
}

Result<Array> flatten(Array a) {
  std::size_t n = 0;
  for (const Value& v : a) n += v.is_array() ? v.as_array().size() : 1;
  Elements out(kArray);
  TRY(out.reserve(n));
  for (Value& v : a) {
    if (v.is_array()) {
      // Inner elements are not examined, so [2, [3]] yields 2 and [3].
      for (Value& e : v.as_array()) TRY(out.push_back(std::move(e)));
    } else {
      TRY(out.push_back(std::move(v)));
    }
  }
  return TRY(std::move(out).take());
}

Result<Array> intersect(Array a, Array b) {
  Elements out(kArray);
  for (Value& v : a) {
    if (auto it = find_equal(b, v); it != b.end()) {
      b.erase(it);
      TRY(out.push_back(std::move(v)));
    }
  }
  return TRY(std::move(out).take());
}

Result<Array> transpose(const Array& a) {
  if (a.empty()) return Array();
  std::size_t rows = 0;
  // The longest element sets the row count; if all are empty arrays there are no rows.
  for (const Value& v : a) rows = std::max(rows, v.is_array() ? v.as_array().size() : std::size_t{1});
  Elements out(kArray);
  TRY(out.reserve(rows));
  for (std::size_t k = 0; k < rows; ++k) {
    Elements row(kArray);
    for (const Value& v : a) {
      if (v.is_array()) {
        // An array too short for row k is skipped, so later values close up: [[1], [2, 3]] gives
        // [[1, 2], [3]].
        if (k < v.as_array().size()) TRY(row.push_back(TRY(v.as_array()[k].try_copy())));
      } else if (k == 0) {
        TRY(row.push_back(TRY(v.try_copy())));
      }
    }
    TRY(out.push_back(Value(TRY(std::move(row).take()))));
  }
  return TRY(std::move(out).take());
}

Array push_value(Array a, Value v) {
  a.push_back(std::move(v));
  return a;
}

Array append_values(Array a, Array b) {
  a.reserve(a.size() + b.size());
  std::ranges::move(b, std::back_inserter(a));
  return a;
}

Array remove_value(Array a, const Value& v) {
  if (auto it = find_equal(a, v); it != a.end()) a.erase(it);
  return a;
}

Array remove_values(Array a, const Array& b) {
  // Each search runs on what the last one left: [1, 2, 1] without [1, 1, 3] goes to [2, 1], then
  // [2], and the 3 finds nothing.
  for (const Value& v : b) a = remove_value(std::move(a), v);
  return a;
}

}  // namespace engine::sql::array_ops
