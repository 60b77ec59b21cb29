#include "engine/sql/array_ops.h"

#include <algorithm>
#include <unordered_set>

#include "base/hash/hash.h"

namespace engine::sql::array_ops {

namespace {

// Elements of the array being deduplicated, hashed under one map's key.
struct RefHash {
  base::hash::RandomState state = base::hash::RandomState::make();
  std::size_t operator()(const Value* v) const {
    auto h = state.sip();
    v->hash(h);
    return static_cast<std::size_t>(h.finish());
  }
};
struct RefEq {
  bool operator()(const Value* a, const Value* b) const { return a->eq(*b); }
};

// The position of the first element of `b` equal to `v`.
auto find_equal(Array& b, const Value& v) {
  return std::ranges::find_if(b, [&](const Value& x) { return x.eq(v); });
}

}  // namespace

Array uniq(Array a) {
  if (a.size() < 2) return a;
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
    if (out != i) a[out] = std::move(a[i]);
    ++out;
  }
  a.erase(a.begin() + static_cast<std::ptrdiff_t>(out), a.end());
  return a;
}

Array combine(const Array& a, const Array& b) {
  Array out;
  if (a.empty() || b.empty()) return out;
  out.reserve(a.size() * b.size());
  for (const Value& x : a)
    for (const Value& y : b) out.emplace_back(Array{x, y});
  return out;
}

Array complement(Array a, const Array& b) {
  Array out;
  for (Value& v : a)
    if (std::ranges::none_of(b, [&](const Value& x) { return x.eq(v); })) out.push_back(std::move(v));
  return out;
}

Result<Value> concat(std::vector<Array> arrays) {
  if (arrays.empty()) return fail(err::InvalidArguments("array::concat", "Expected at least one argument"));
  std::size_t n = 0;
  for (const Array& a : arrays) n += a.size();
  Array out;
  out.reserve(n);
  for (Array& a : arrays) std::ranges::move(a, std::back_inserter(out));
  return Value(std::move(out));
}

Array difference(Array a, Array b) {
  Array out;
  for (Value& v : a) {
    if (auto it = find_equal(b, v); it != b.end()) b.erase(it);
    else out.push_back(std::move(v));
  }
  std::ranges::move(b, std::back_inserter(out));
  return out;
}

Array flatten(Array a) {
  Array out;
  out.reserve(a.size());
  for (Value& v : a) {
    if (v.is_array()) std::ranges::move(v.as_array(), std::back_inserter(out));
    else out.push_back(std::move(v));
  }
  return out;
}

Array intersect(Array a, Array b) {
  Array out;
  for (Value& v : a) {
    if (auto it = find_equal(b, v); it != b.end()) {
      b.erase(it);
      out.push_back(std::move(v));
    }
  }
  return out;
}

Array transpose(const Array& a) {
  if (a.empty()) return a;
  std::size_t rows = 0;
  for (const Value& v : a) rows = std::max(rows, v.is_array() ? v.as_array().size() : std::size_t{1});
  Array out;
  out.reserve(rows);
  for (std::size_t k = 0; k < rows; ++k) {
    Array row;
    for (const Value& v : a) {
      if (v.is_array()) {
        if (k < v.as_array().size()) row.push_back(v.as_array()[k]);
      } else if (k == 0) {
        row.push_back(v);
      }
    }
    out.emplace_back(std::move(row));
  }
  return out;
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
  for (const Value& v : b) a = remove_value(std::move(a), v);
  return a;
}

}  // namespace engine::sql::array_ops
