// The array family without closures: modifications work on the array the
// call owns and hand it back; generators are held to the generation limit.
#include <algorithm>

#include "base/uuid/uuid.h"
#include "engine/cnf/settings.h"
#include "engine/fnc/array/sort.h"
#include "engine/fnc/builtin.h"
#include "engine/sql/array_ops.h"
#include "engine/sql/memory.h"
#include "engine/sql/value_ops.h"

namespace engine::fnc::body {

namespace {

using sql::Array;
using sql::Value;
using Elements = sql::memory::Built<Array>;
constexpr std::string_view kArray = "an array";

// What one generated element is reckoned to cost against the limit.
constexpr std::uint64_t kElementBytes = 56;

// An overflowing product becomes UINT64_MAX, so a huge request still compares as over the limit.
// Plain multiplication would wrap: 2^62 times 4 would come out as 0 and pass.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

// The room left is compared before adding, because the sum itself could wrap.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// For results made of plain elements only: 10 elements are reckoned as 560 bytes. Where large
// values are copied, copy_cost is used instead.
Result<void> check_elements(const Call& c, std::uint64_t count) {
  return check_output_limit(c.name, saturating_mul(count, kElementBytes));
}

// What one copy of `v` is reckoned to cost: the plain element's 56 bytes,
// or more where the value holds more (texts, bytes, nested elements), so
// that copying a large value many times cannot pass for copying a small
// one. The walk stops once the total passes `cap`.
std::uint64_t copy_cost(const Value& v, std::uint64_t cap) {
  constexpr std::uint64_t kNode = sizeof(Value);
  std::uint64_t total = 0;
  // An explicit stack replaces recursion, so a deeply nested value cannot exhaust the call stack.
  // It holds pointers into v, which must stay unchanged during the walk.
  std::vector<const Value*> todo{&v};
  while (!todo.empty() && total <= cap) {
    const Value* at = todo.back();
    todo.pop_back();
    total = saturating_add(total, kNode);
    if (const auto* s = at->get_if<sql::Strand>()) total = saturating_add(total, s->size());
    else if (const auto* b = at->get_if<sql::Bytes>()) total = saturating_add(total, b->data.size());
    else if (const auto* a = at->get_if<Array>()) {
      for (const Value& e : *a) todo.push_back(&e);
    } else if (const auto* o = at->get_if<sql::Object>()) {
      for (const auto& [k, e] : *o) {
        total = saturating_add(total, k.size());
        todo.push_back(&e);
      }
    }
  }
  // Once the walk has stopped early the total is only a lower bound, but one already above cap,
  // which is enough for a limit check.
  return std::max(total, kElementBytes);
}

std::uint64_t limit_cap() { return cnf::GENERATION_ALLOCATION_LIMIT; }

// A negative index counts from the end; nullopt when still outside [0, n).
std::optional<std::size_t> position(std::int64_t i, std::size_t n) {
  const auto len = static_cast<std::int64_t>(n);
  if (i < 0) i += len;
  if (i < 0 || i >= len) return std::nullopt;
  return static_cast<std::size_t>(i);
}

bool contains(const Array& a, const Value& v) {
  return std::ranges::any_of(a, [&](const Value& x) { return x.eq(v); });
}

// A uniform draw from [0, bound), bound > 0, without modulo bias.
std::uint64_t below(std::uint64_t bound) {
  // This is 2^64 mod bound, worked out in wrapping 64-bit arithmetic. Draws below it are thrown
  // away, which leaves a count of values that bound divides evenly. For bound 3 it is 1, so only a
  // draw of 0 is repeated. A bound of 0 would divide by zero.
  const std::uint64_t floor = (0 - bound) % bound;
  for (;;) {
    const std::uint64_t r = base::uuid::random_u64();
    if (r >= floor) return r % bound;
  }
}

// Only false and the exact text "desc" sort downwards; an absent order, true and any other value
// sort upwards.
bool wants_descending(const std::optional<Value>& order) {
  if (!order) return false;
  if (order->is_bool()) return !order->as_bool();
  return order->is_strand() && order->as_strand() == "desc";
}

// An array one element longer moves to a larger block: checked like any.
Result<Value> inserted(Array arr, std::size_t at, Value v) {
  Elements out(kArray, std::move(arr));
  // The insert below works on the array itself rather than through the checked push_back, so the
  // room is asked for first and a refusal returns before anything moves.
  TRY(out.reserve(1));
  out.get().insert(out.get().begin() + static_cast<std::ptrdiff_t>(at), std::move(v));
  return Value(TRY(std::move(out).take()));
}

Result<Value> sorted(Array arr, bool descending) {
  array::sort(arr, descending);
  return Value(std::move(arr));
}

}  // namespace

// An array as second argument is added element by element, anything else as one value. The check
// runs against the growing result, so repeats within the added elements are dropped too, while
// repeats already in the first array stay: [1, 1] with [2, 2] gives [1, 1, 2]. Each check scans
// the whole result, so the cost grows with the product of the lengths.
Result<Value> array_add(Call&, Args& a) {
  Elements out(kArray, a.take<Array>(0));
  Value v = a.take<Value>(1);
  if (!v.is_array()) {
    if (!contains(out.get(), v)) TRY(out.push_back(std::move(v)));
    return Value(TRY(std::move(out).take()));
  }
  for (Value& e : v.as_array())
    if (!contains(out.get(), e)) TRY(out.push_back(std::move(e)));
  return Value(TRY(std::move(out).take()));
}

Result<Value> array_clump(Call& c, Args& a) {
  Array arr = a.take<Array>(0);
  const std::int64_t size = a.get<std::int64_t>(1);
  if (size <= 0) return fail(invalid_arguments(c, "The second argument must be an integer greater than 0"));
  const auto step = static_cast<std::uint64_t>(size);
  Elements out(kArray);
  // The chunk count is rounded up: 5 elements in steps of 2 need (5 + 1) / 2 = 3 chunks, the last
  // one holding a single element.
  TRY(out.reserve((arr.size() + step - 1) / step));
  for (std::size_t at = 0; at < arr.size();) {
    // The step is cut to what is left before it is added, so a size far larger than the array
    // cannot overflow the index. The inner loop then moves at on to end, which is what advances
    // the outer loop.
    const std::size_t end = at + std::min<std::uint64_t>(step, arr.size() - at);
    Elements chunk(kArray);
    TRY(chunk.reserve(end - at));
    for (; at < end; ++at) TRY(chunk.push_back(std::move(arr[at])));
    TRY(out.push_back(Value(TRY(std::move(chunk).take()))));
  }
  return Value(TRY(std::move(out).take()));
}

Result<Value> array_fill(Call& c, Args& a) {
  Array arr = a.take<Array>(0);
  const Value v = a.take<Value>(1);
  const auto len = static_cast<std::int64_t>(arr.size());
  // Negative indexes count from the end, and those before the start become 0: with len 5, -2 gives
  // 3 and -9 gives 0. Indexes past the end are left as they are, so the code below has to bound
  // them itself.
  auto clamp = [len](std::optional<std::int64_t> i, std::int64_t absent) {
    if (!i) return absent;
    if (*i < -len) return std::int64_t{0};
    if (*i < 0) return *i + len;
    return *i;
  };
  const std::int64_t start = clamp(a.opt<std::int64_t>(2), 0);
  const std::int64_t end = clamp(a.opt<std::int64_t>(3), len);
  // Copies of a value heavier than a plain element count against the limit
  // by what they add.
  const std::int64_t stop = std::min(end, len);
  // The number of slots that will be overwritten, needed before any copy is made. With len 5,
  // start 1 and end 3 it is 2; a range that is empty or starts past the end gives 0.
  const auto filled = static_cast<std::uint64_t>(start == 0 && end >= len ? len : stop > start ? stop - start : 0);
  // The slots exist already, so only the excess over a plain element counts: two copies costing
  // 100 each are charged 2 * 44 = 88 bytes. Nothing is walked when no slot is filled.
  if (const std::uint64_t cost = filled ? copy_cost(v, limit_cap()) : 0; cost > kElementBytes)
    TRY(check_output_limit(c.name, saturating_mul(filled, cost - kElementBytes)));
  if (start == 0 && end >= len) {
    for (Value& e : arr) e = TRY(v.try_copy());
  } else if (end > start) {
    for (std::int64_t p = start; p < end && p < len; ++p) arr[static_cast<std::size_t>(p)] = TRY(v.try_copy());
  }
  return Value(std::move(arr));
}

// The element is moved out of the argument's array, which saves a copy and leaves a moved-from
// slot behind. An empty array gives a default Value, as it does in array_last, array_max and
// array_min.
Result<Value> array_first(Call&, Args& a) {
  Array& arr = a.get<Array>(0);
  if (arr.empty()) return Value();
  return std::move(arr.front());
}

Result<Value> array_last(Call&, Args& a) {
  Array& arr = a.get<Array>(0);
  if (arr.empty()) return Value();
  return std::move(arr.back());
}

// Flattening comes first so that duplicates are also found among elements that sat in different
// inner arrays.
Result<Value> array_group(Call&, Args& a) {
  return Value(sql::array_ops::uniq(TRY(sql::array_ops::flatten(a.take<Array>(0)))));
}

// Both arrays are joined before uniq runs, so unlike array_add this also drops repeats within the
// first array.
Result<Value> array_union(Call&, Args& a) {
  Elements out(kArray, a.take<Array>(0));
  Array& more = a.get<Array>(1);
  TRY(out.reserve(more.size()));
  for (Value& e : more) TRY(out.push_back(std::move(e)));
  return Value(sql::array_ops::uniq(TRY(std::move(out).take())));
}

Result<Value> array_insert(Call&, Args& a) {
  Array arr = a.take<Array>(0);
  Value v = a.take<Value>(1);
  const std::optional<std::int64_t> at = a.opt<std::int64_t>(2);
  const auto len = static_cast<std::int64_t>(arr.size());
  if (!at) return inserted(std::move(arr), static_cast<std::size_t>(len), std::move(v));
  // With three elements, -1 becomes 2 and inserts before the last one. An index equal to the
  // length is allowed and appends; anything further out returns the array unchanged instead of an
  // error.
  std::int64_t i = *at < 0 ? *at + len : *at;
  if (i < 0 || i > len) return Value(std::move(arr));
  return inserted(std::move(arr), static_cast<std::size_t>(i), std::move(v));
}

// Not held to the generation limit: a long separator between many elements
// is held to the memory ceiling as it is built.
Result<Value> array_join(Call&, Args& a) {
  Array arr = a.take<Array>(0);
  const std::string& sep = a.get<std::string>(1);
  sql::memory::Built<std::string> out("a text");
  for (std::size_t i = 0; i < arr.size(); ++i) {
    if (i) TRY(out.append(sep));
    if (arr[i].is_strand()) TRY(out.append(arr[i].as_strand()));
    else TRY(out.append(std::move(arr[i]).as_raw_string()));
    // The element is released as soon as its text has been appended, so the whole input is not
    // kept alive beside the growing text.
    arr[i] = Value();
  }
  return Value(sql::Strand(TRY(std::move(out).take())));
}

// The result has one boolean per element, in the same order: [1, 2, 1] matched with 1 gives [true,
// false, true].
Result<Value> array_matches(Call&, Args& a) {
  const Array& arr = a.get<Array>(0);
  const Value& v = a.get<Value>(1);
  Elements out(kArray);
  TRY(out.reserve(arr.size()));
  for (const Value& e : arr) TRY(out.push_back(Value(e.eq(v))));
  return Value(TRY(std::move(out).take()));
}

// Ties and unordered pairs: max takes the later element, min keeps the
// earlier one.
Result<Value> array_max(Call&, Args& a) {
  Array& arr = a.get<Array>(0);
  if (arr.empty()) return Value();
  std::size_t best = 0;
  for (std::size_t i = 1; i < arr.size(); ++i)
    if (!(arr[i].partial_cmp(arr[best]) == std::partial_ordering::less)) best = i;
  return std::move(arr[best]);
}

Result<Value> array_min(Call&, Args& a) {
  Array& arr = a.get<Array>(0);
  if (arr.empty()) return Value();
  std::size_t best = 0;
  for (std::size_t i = 1; i < arr.size(); ++i)
    if (arr[i].partial_cmp(arr[best]) == std::partial_ordering::less) best = i;
  return std::move(arr[best]);
}

Result<Value> array_prepend(Call&, Args& a) { return inserted(a.take<Array>(0), 0, a.take<Value>(1)); }

Result<Value> array_push(Call&, Args& a) {
  Array arr = a.take<Array>(0);
  // Read before the move: parameters are initialised in no fixed order, so arr.size() inside the
  // call could see an array already emptied.
  const std::size_t end = arr.size();
  return inserted(std::move(arr), end, a.take<Value>(1));
}

Result<Value> array_range(Call& c, Args& a) {
  const std::int64_t start = a.get<std::int64_t>(0);
  const std::int64_t count = a.get<std::int64_t>(1);
  if (count < 0)
    return fail(invalid_arguments(c, "Argument 1 was the wrong type. Expected a positive number but found " +
                                         std::to_string(count)));
  if (count == 0) return Value(Array{});
  std::int64_t last = 0;
  // The last value is computed rather than the one past it, so a range may end exactly at the
  // largest integer. For start 5 and count 3 it is 7. The zero count has returned already, so
  // count - 1 is not negative.
  if (__builtin_add_overflow(start, count - 1, &last))
    return fail(invalid_arguments(c, "The range overflowed the maximum value for an integer"));
  TRY(check_elements(c, static_cast<std::uint64_t>(count)));
  Elements out(kArray);
  TRY(out.reserve(static_cast<std::size_t>(count)));
  // The loop leaves on equality before i is incremented; a plain i <= last would overflow when
  // last is the largest integer.
  for (std::int64_t i = start;; ++i) {
    TRY(out.push_back(Value(i)));
    if (i == last) break;
  }
  return Value(TRY(std::move(out).take()));
}

Result<Value> array_remove(Call&, Args& a) {
  Array arr = a.take<Array>(0);
  // An index outside the array removes nothing and is not an error; -1 removes the last element.
  if (auto i = position(a.get<std::int64_t>(1), arr.size())) arr.erase(arr.begin() + static_cast<std::ptrdiff_t>(*i));
  return Value(std::move(arr));
}

Result<Value> array_repeat(Call& c, Args& a) {
  const std::uint64_t count = a.get<std::uint64_t>(1);
  const Value& v = a.get<Value>(0);
  // The whole cost is checked before anything is reserved or copied. A count of 0 skips the walk
  // over the value and gives an empty array.
  TRY(check_output_limit(c.name, saturating_mul(count, count ? copy_cost(v, limit_cap()) : 0)));
  Elements out(kArray);
  TRY(out.reserve(count > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(count)));
  for (std::uint64_t i = 0; i < count; ++i) TRY(out.push_back(TRY(v.try_copy())));
  return Value(TRY(std::move(out).take()));
}

Result<Value> array_reverse(Call&, Args& a) {
  Array arr = a.take<Array>(0);
  std::ranges::reverse(arr);
  return Value(std::move(arr));
}

Result<Value> array_shuffle(Call&, Args& a) {
  Array arr = a.take<Array>(0);
  // A Fisher-Yates shuffle: each slot from the back swaps with a uniformly drawn slot at or before
  // it, so every order is equally likely if the draws are. Stopping at 2 skips a pointless swap
  // and keeps the bound above 0.
  for (std::size_t i = arr.size(); i >= 2; --i) std::swap(arr[i - 1], arr[below(i)]);
  return Value(std::move(arr));
}

Result<Value> array_sort(Call&, Args& a) {
  const bool desc = wants_descending(a.opt<Value>(1));
  return sorted(a.take<Array>(0), desc);
}
Result<Value> array_sort_asc(Call&, Args& a) { return sorted(a.take<Array>(0), false); }
Result<Value> array_sort_desc(Call&, Args& a) { return sorted(a.take<Array>(0), true); }

// The bounds are checked on the indexes as given, the first one first.
Result<Value> array_swap(Call& c, Args& a) {
  Array arr = a.take<Array>(0);
  const auto len = static_cast<std::int64_t>(arr.size());
  const std::int64_t idx[2] = {a.get<std::int64_t>(1), a.get<std::int64_t>(2)};
  for (int k = 0; k < 2; ++k) {
    // For three elements the accepted indexes are -3 to 2. An empty array accepts none, so any
    // swap on it fails here.
    if (idx[k] < -len || idx[k] >= len)
      return fail(invalid_arguments(c, "Argument " + std::to_string(k + 1) +
                                           " is out of range. Expected a number between " +
                                           std::to_string(-len) + " and " + std::to_string(arr.size())));
  }
  // The check above guarantees that adding len brings a negative index into range: -1 in three
  // elements becomes 2. Equal indexes leave the array as it was.
  const auto i = static_cast<std::size_t>(idx[0] < 0 ? idx[0] + len : idx[0]);
  const auto j = static_cast<std::size_t>(idx[1] < 0 ? idx[1] + len : idx[1]);
  std::swap(arr[i], arr[j]);
  return Value(std::move(arr));
}

Result<Value> array_windows(Call& c, Args& a) {
  const Array& arr = a.get<Array>(0);
  const std::int64_t size = a.get<std::int64_t>(1);
  if (size <= 0) return fail(invalid_arguments(c, "The second argument must be an integer greater than 0"));
  const auto width = static_cast<std::uint64_t>(size);
  if (arr.size() < width) return Value(Array{});
  // Four elements in windows of 2 give 3 windows. The early return above keeps this subtraction
  // from wrapping.
  const std::uint64_t count = arr.size() - width + 1;
  // Element i is copied into every window that holds it.
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < arr.size() && bytes <= limit_cap(); ++i) {
    // The first and last window holding element i. With four elements and width 2, element 1 lies
    // in windows 0 and 1 and is charged twice, while element 3 lies only in window 2.
    const std::uint64_t first = i + 1 >= width ? i + 1 - width : 0, last = std::min<std::uint64_t>(i, count - 1);
    bytes = saturating_add(bytes, saturating_mul(last - first + 1, copy_cost(arr[i], limit_cap())));
  }
  TRY(check_output_limit(c.name, bytes));
  Elements out(kArray);
  TRY(out.reserve(count));
  for (std::size_t k = 0; k < count; ++k) {
    Elements w(kArray);
    TRY(w.reserve(width));
    // Elements are copied, not moved, because the next windows may need them again.
    for (std::size_t i = k; i < k + width; ++i) TRY(w.push_back(TRY(arr[i].try_copy())));
    TRY(out.push_back(Value(TRY(std::move(w).take()))));
  }
  return Value(TRY(std::move(out).take()));
}

// ---------------------------------------------------------------- by truth

namespace {

// An index past the end counts as false, which lets arrays of different lengths be combined.
bool truth(const Array& arr, std::size_t i) { return i < arr.size() && sql::value_ops::is_truthy(arr[i]); }

// The result is as long as the longer input: [true] and [true, true] under "and" give [true,
// false].
template <class Op>
Result<Value> booleans(Args& a, Op op) {
  const Array& l = a.get<Array>(0);
  const Array& r = a.get<Array>(1);
  const std::size_t n = std::max(l.size(), r.size());
  Elements out(kArray);
  TRY(out.reserve(n));
  for (std::size_t i = 0; i < n; ++i) TRY(out.push_back(Value(op(truth(l, i), truth(r, i)))));
  return Value(TRY(std::move(out).take()));
}

// The left element when its truth is the result's, else the right one when
// its truth is, else the result itself; a missing element is NULL.
template <class Op>
Result<Value> logicals(Args& a, Op op) {
  Array& l = a.get<Array>(0);
  Array& r = a.get<Array>(1);
  const std::size_t n = std::max(l.size(), r.size());
  Elements out(kArray);
  TRY(out.reserve(n));
  for (std::size_t i = 0; i < n; ++i) {
    Value lv = i < l.size() ? std::move(l[i]) : Value(sql::Null{});
    Value rv = i < r.size() ? std::move(r[i]) : Value(sql::Null{});
    const bool tl = sql::value_ops::is_truthy(lv), tr = sql::value_ops::is_truthy(rv);
    const bool t = op(tl, tr);
    // Under "and" and "or" one side always has the result's truth, so an original element is kept:
    // false or true gives the right one. Only "xor" with two truthy elements reaches the last
    // branch, and yields a plain false.
    if (tl == t) TRY(out.push_back(std::move(lv)));
    else if (tr == t) TRY(out.push_back(std::move(rv)));
    else TRY(out.push_back(Value(t)));
  }
  return Value(TRY(std::move(out).take()));
}

}  // namespace

Result<Value> array_boolean_and(Call&, Args& a) { return booleans(a, [](bool l, bool r) { return l && r; }); }
Result<Value> array_boolean_or(Call&, Args& a) { return booleans(a, [](bool l, bool r) { return l || r; }); }
Result<Value> array_boolean_xor(Call&, Args& a) { return booleans(a, [](bool l, bool r) { return l != r; }); }
Result<Value> array_boolean_not(Call&, Args& a) {
  Array arr = a.take<Array>(0);
  // Each slot is overwritten in place, so the length stays the same and no second array is built.
  for (Value& e : arr) e = Value(!sql::value_ops::is_truthy(e));
  return Value(std::move(arr));
}
Result<Value> array_logical_and(Call&, Args& a) { return logicals(a, [](bool l, bool r) { return l && r; }); }
Result<Value> array_logical_or(Call&, Args& a) { return logicals(a, [](bool l, bool r) { return l || r; }); }
Result<Value> array_logical_xor(Call&, Args& a) { return logicals(a, [](bool l, bool r) { return l != r; }); }

}  // namespace engine::fnc::body
