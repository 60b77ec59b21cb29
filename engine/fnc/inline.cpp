// The small bodies that run inside the synchronous dispatcher.
#include <chrono>
#include <cmath>

#include "engine/fnc/args.h"
#include "engine/fnc/builtin.h"
#include "engine/fnc/fuzzy.h"
#include "engine/sql/array_ops.h"
#include "engine/sql/memory.h"
#include "engine/sql/value_ops.h"

namespace engine::fnc::body {

namespace {

using sql::Value;
using sql::ValueKind;

// Tells which alternative of a geometry's variant is held. A value that is no geometry at all
// gives a null g and so false, which lets the tests below run on a value of any kind.
template <class Shape>
bool is_shape(const Value& v) {
  const auto* g = v.get_if<sql::Geometry>();
  return g && std::holds_alternative<Shape>(g->v);
}

// Compares the index of the active alternative in the number's variant. The tests below pass 0 for
// int, 1 for float and 2 for decimal, so they depend on the order in which that variant lists its
// types.
bool is_number_of(const Value& v, std::size_t rep) { return v.is_number() && v.as_number().v.index() == rep; }

Value boolean(bool b) { return Value(b); }

// Counts read as signed like every count the language returns; totals past
// i64 fail rather than come back negative.
Result<Value> count(std::string_view name, unsigned __int128 n) {
  // The total arrives in 128 bits so that this comparison happens before any narrowing. INT64_MAX
  // itself still passes; one more fails under the built-in's name.
  if (n > static_cast<unsigned __int128>(INT64_MAX))
    return fail(err::ArithmeticOverflow(std::string(name)));
  return Value(static_cast<std::int64_t>(n));
}

Result<Value> scaled(const Call& c, std::uint64_t x, std::uint64_t factor) {
  // Dividing the limit avoids performing the multiplication that might wrap. With factor 60 the
  // largest accepted x is 307445734561825860, and one more fails. The test for 0 guards the
  // division.
  if (factor != 0 && x > UINT64_MAX / factor) return fail(err::ArithmeticOverflow(std::string(c.name)));
  return Value(sql::Duration::from_secs(x * factor));
}

// Turns a record id into the plain value it holds. The id is taken by value, so the visitor may
// move strings, arrays and objects out of it instead of copying them.
Value id_value(sql::Id id) {
  struct V {
    Value operator()(std::int64_t n) { return Value(n); }
    Value operator()(std::string& s) { return Value(std::move(s)); }
    Value operator()(sql::Uuid u) { return Value(u); }
    Value operator()(sql::Box<sql::Array>& a) { return Value(std::move(*a)); }
    Value operator()(sql::Box<sql::Object>& o) { return Value(std::move(*o)); }
    // A generator stands for an id not yet made, so converting it makes one now, and two
    // conversions of the same generator give separate results. The Ulid case gets a whole Id back
    // and goes through id_value again to unwrap it.
    Value operator()(sql::Gen g) {
      switch (g) {
        case sql::Gen::Rand: return Value(sql::value_ops::random_id());
        case sql::Gen::Ulid: return id_value(sql::Id::ulid());
        case sql::Gen::Uuid: return Value(sql::Uuid::new_v7());
      }
      return Value();
    }
    // Each bound is itself an id and is converted by recursion, keeping whether it was included or
    // excluded. A bound that is neither stays unbounded.
    Value operator()(sql::Box<sql::IdRange>& r) {
      auto bound = [](sql::Bound<sql::Id>& b) -> sql::Bound<Value> {
        if (auto* i = std::get_if<sql::Included<sql::Id>>(&b.v)) return sql::Bound<Value>::included(id_value(std::move(i->value)));
        if (auto* e = std::get_if<sql::Excluded<sql::Id>>(&b.v)) return sql::Bound<Value>::excluded(id_value(std::move(e->value)));
        return sql::Bound<Value>::unbounded();
      };
      return Value(sql::Range{bound(r->beg), bound(r->end)});
    }
  };
  return std::visit(V{}, id.v);
}

}  // namespace

// ---------------------------------------------------------------- kind tests

#define KIND_TEST(id, test) \
  Result<Value> id(Call&, Args& a) { const Value& v = a.get<Value>(0); return boolean(test); }
// Each test borrows argument 0 and answers for a value of any kind: one of another kind gives
// false, not an error.
KIND_TEST(type_is_array, v.is_array())
KIND_TEST(type_is_bool, v.is_bool())
KIND_TEST(type_is_bytes, v.is(ValueKind::Bytes))
KIND_TEST(type_is_collection, is_shape<sql::Collection>(v))
KIND_TEST(type_is_datetime, v.is(ValueKind::Datetime))
KIND_TEST(type_is_decimal, is_number_of(v, 2))
KIND_TEST(type_is_duration, v.is(ValueKind::Duration))
KIND_TEST(type_is_float, is_number_of(v, 1))
KIND_TEST(type_is_geometry, v.is(ValueKind::Geometry))
KIND_TEST(type_is_int, is_number_of(v, 0))
KIND_TEST(type_is_line, is_shape<sql::Line>(v))
KIND_TEST(type_is_multiline, is_shape<sql::MultiLine>(v))
KIND_TEST(type_is_multipoint, is_shape<sql::MultiPoint>(v))
KIND_TEST(type_is_multipolygon, is_shape<sql::MultiPolygon>(v))
KIND_TEST(type_is_none, v.is_none())
KIND_TEST(type_is_null, v.is_null())
KIND_TEST(type_is_number, v.is_number())
KIND_TEST(type_is_object, v.is_object())
KIND_TEST(type_is_point, is_shape<sql::Point>(v))
KIND_TEST(type_is_polygon, is_shape<sql::Polygon>(v))
KIND_TEST(type_is_string, v.is_strand())
KIND_TEST(type_is_uuid, v.is(ValueKind::Uuid))
KIND_TEST(not_, !sql::value_ops::is_truthy(v))
#undef KIND_TEST

// ---------------------------------------------------------------- durations

#define DURATION_GET(id, total) \
  Result<Value> id(Call& c, Args& a) { const sql::Duration d = a.get<sql::Duration>(0); return count(c.name, total); }
DURATION_GET(duration_secs, d.secs())
DURATION_GET(duration_mins, d.secs() / 60)
DURATION_GET(duration_hours, d.secs() / 3600)
DURATION_GET(duration_days, d.secs() / 86400)
DURATION_GET(duration_weeks, d.secs() / 604800)
DURATION_GET(duration_years, d.secs() / 31536000)
DURATION_GET(duration_millis, d.as_millis())
DURATION_GET(duration_micros, d.as_micros())
DURATION_GET(duration_nanos, d.as_nanos())
#undef DURATION_GET

#define DURATION_FROM(id, factor) \
  Result<Value> id(Call& c, Args& a) { return scaled(c, a.get<std::uint64_t>(0), factor); }
DURATION_FROM(duration_from_secs, 1)
DURATION_FROM(duration_from_mins, 60)
DURATION_FROM(duration_from_hours, 3600)
DURATION_FROM(duration_from_days, 86400)
DURATION_FROM(duration_from_weeks, 604800)
#undef DURATION_FROM

Result<Value> duration_from_millis(Call&, Args& a) { return Value(sql::Duration::from_millis(a.get<std::uint64_t>(0))); }
// Units below a second divide down to seconds instead of multiplying up, so the count is passed on
// without the overflow check that scaled makes.
Result<Value> duration_from_micros(Call&, Args& a) { return Value(sql::Duration::from_micros(a.get<std::uint64_t>(0))); }
Result<Value> duration_from_nanos(Call&, Args& a) { return Value(sql::Duration::from_nanos(a.get<std::uint64_t>(0))); }

// ---------------------------------------------------------------- record ids

Result<Value> record_id(Call&, Args& a) { return id_value(std::move(a.get<sql::Thing>(0).id)); }
// Moves the name out of the argument, so the Thing must not be read again after this.
Result<Value> record_table(Call&, Args& a) { return Value(std::move(a.get<sql::Thing>(0).tb)); }

// ---------------------------------------------------------------- arrays

Result<Value> array_len(Call&, Args& a) { return Value(static_cast<std::int64_t>(a.get<sql::Array>(0).size())); }
Result<Value> array_is_empty(Call&, Args& a) { return Value(a.get<sql::Array>(0).empty()); }

Result<Value> array_at(Call&, Args& a) {
  sql::Array& arr = a.get<sql::Array>(0);
  std::int64_t i = a.get<std::int64_t>(1);
  const auto n = static_cast<std::int64_t>(arr.size());
  // A negative index counts back from the end. With three elements, -1 becomes 2 and gives the
  // last one, while -4 becomes -1 and is caught by the range check below.
  if (i < 0) i += n;
  if (i < 0 || i >= n) return Value();
  // The element is moved out through a reference into the arguments, so the array left there holds
  // a moved-from slot.
  return std::move(arr[static_cast<std::size_t>(i)]);
}

// The array grows through Built, where both adding the element and taking the finished array can
// fail; either error is returned in place of a value.
Result<Value> array_append(Call&, Args& a) {
  sql::memory::Built<sql::Array> arr("an array", a.take<sql::Array>(0));
  TRY(arr.push_back(a.take<Value>(1)));
  return Value(TRY(std::move(arr).take()));
}

// The result is the last element, not the shortened array, and an empty array gives a default
// Value.
Result<Value> array_pop(Call&, Args& a) {
  sql::Array& arr = a.get<sql::Array>(0);
  if (arr.empty()) return Value();
  return std::move(arr.back());
}

// Works out a half-open range from s to e with 0 <= s <= e <= n, so odd arguments shorten the
// result instead of failing. With neither start nor length the array goes back whole.
Result<Value> array_slice(Call&, Args& a) {
  sql::Array arr = a.take<sql::Array>(0);
  const auto start = a.opt<std::int64_t>(1);
  const auto length = a.opt<std::int64_t>(2);
  if (!start && !length) return Value(std::move(arr));
  const auto n = static_cast<std::int64_t>(arr.size());
  std::int64_t s = start.value_or(0);
  // With five elements a start of -2 becomes 3, and -7 would become -2 and is raised to 0.
  if (s < 0) s = std::max<std::int64_t>(0, n + s);
  // A start past the end becomes n, which leaves an empty slice.
  s = std::min(s, n);
  std::int64_t e = n;
  if (length) {
    std::int64_t k = *length;
    // A negative length leaves that many elements off the end. With n = 5, s = 1 and length -1, k
    // is 4 - 1 = 3, so the slice covers indexes 1 to 3. Leaving off more than there are gives 0.
    if (k < 0) k = std::max<std::int64_t>(0, (n - s) + k);
    // The length is cut to what remains before it is added to s, so a huge length can't overflow
    // the sum.
    e = s + std::min(k, n - s);
  }
  sql::Array out(std::make_move_iterator(arr.begin() + s), std::make_move_iterator(arr.begin() + e));
  return Value(std::move(out));
}

Result<Value> array_concat(Call&, Args& a) { return sql::array_ops::concat(a.take<std::vector<sql::Array>>(0)); }
// Every pair copies two elements: held to the generation limit like the
// other array generators, so two long arrays cannot exhaust memory.
Result<Value> array_combine(Call& c, Args& a) {
  // Casting the first size makes the whole product 128 bits wide, so two long arrays can't wrap
  // round to a small total.
  const unsigned __int128 copies =
      static_cast<unsigned __int128>(a.get<sql::Array>(0).size()) * a.get<sql::Array>(1).size() * 2 * 56;
  // This must come before combine, which does the copying. A total too large for 64 bits is passed
  // as UINT64_MAX, since plain narrowing could turn it into a small one.
  TRY(check_output_limit(c.name, copies > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(copies)));
  return Value(TRY(sql::array_ops::combine(a.get<sql::Array>(0), a.get<sql::Array>(1))));
}
Result<Value> array_complement(Call&, Args& a) {
  return Value(TRY(sql::array_ops::complement(a.take<sql::Array>(0), a.get<sql::Array>(1))));
}
Result<Value> array_difference(Call&, Args& a) {
  return Value(TRY(sql::array_ops::difference(a.take<sql::Array>(0), a.take<sql::Array>(1))));
}
Result<Value> array_intersect(Call&, Args& a) {
  return Value(TRY(sql::array_ops::intersect(a.take<sql::Array>(0), a.take<sql::Array>(1))));
}
Result<Value> array_distinct(Call&, Args& a) { return Value(sql::array_ops::uniq(a.take<sql::Array>(0))); }
Result<Value> array_flatten(Call&, Args& a) { return Value(TRY(sql::array_ops::flatten(a.take<sql::Array>(0)))); }
Result<Value> array_transpose(Call&, Args& a) { return Value(TRY(sql::array_ops::transpose(a.get<sql::Array>(0)))); }

// ---------------------------------------------------------------- others

Result<Value> bytes_len(Call&, Args& a) { return Value(static_cast<std::int64_t>(a.get<sql::Bytes>(0).data.size())); }
Result<Value> object_len(Call&, Args& a) { return Value(static_cast<std::int64_t>(a.get<sql::Object>(0).size())); }

Result<Value> string_is_ascii(Call&, Args& a) {
  // Reading each byte as unsigned matters: where char is signed, bytes from 128 up would be
  // negative and pass the test. An empty text has no such byte and counts as ASCII.
  for (unsigned char ch : a.get<std::string>(0))
    if (ch >= 128) return Value(false);
  return Value(true);
}

// A time of the text's length times the pattern's: the query's deadline
// and flag are asked as it goes.
Result<Value> string_similarity_fuzzy(Call& c, Args& a) {
  // Without a context the check is built on a null pointer.
  ctx::StopCheck stop(c.ctx != nullptr ? c.ctx->get() : nullptr);
  const std::optional<std::int64_t> score = fuzzy::shared().score(a.get<std::string>(0), a.get<std::string>(1), &stop);
  // The matcher returns nothing both for a text that doesn't match and for a stopped query. Asking
  // the check again tells them apart: a stop becomes its error, a plain mismatch falls through to
  // a score of 0.
  if (!score && stop.now()) return fail(stop.error());
  return Value(score.value_or(0));
}

Result<Value> math_abs(Call&, Args& a) {
  const sql::Number& n = a.get<sql::Number>(0);
  if (n.is_int()) {
    const std::int64_t i = n.as_int();
    // INT64_MIN has no positive counterpart in 64 bits and negating it would overflow, so it is
    // returned unchanged.
    return Value(i == INT64_MIN ? i : (i < 0 ? -i : i));
  }
  if (n.is_float()) return Value(std::fabs(n.as_float()));
  return Value(n.as_decimal().abs());
}

Result<Value> math_fixed(Call&, Args& a) {
  return Value(TRY(a.get<sql::Number>(0).fixed(a.get<std::int64_t>(1))));
}

Result<Value> time_now(Call&, Args&) { return Value(sql::Datetime::now()); }

Result<Value> time_max(Call&, Args& a) {
  const auto& l = a.get<std::vector<sql::Datetime>>(0);
  // For an empty list max_element returns the end iterator, which must not be dereferenced.
  if (l.empty()) return Value();
  return Value(*std::max_element(l.begin(), l.end()));
}

Result<Value> time_min(Call&, Args& a) {
  const auto& l = a.get<std::vector<sql::Datetime>>(0);
  // The same guard as in time_max: an empty list has no element to point at.
  if (l.empty()) return Value();
  return Value(*std::min_element(l.begin(), l.end()));
}

Result<Value> rand_uuid_v4(Call&, Args&) { return Value(sql::Uuid::new_v4()); }
Result<Value> rand_enum(Call&, Args& a) { return a.take<Value>(0); }

// A character outside the geohash alphabet is refused: reading its low bits
// would decode a cell the text never named.
Result<Value> geo_hash_decode(Call&, Args& a) {
  const Value& v = a.get<Value>(0);
  if (!v.is_strand()) return Value();
  // A character's place in this string is its five-bit value, so the order matters and must agree
  // with the alphabet that geo_hash_encode uses. Upper-case letters are absent and therefore
  // refused.
  static constexpr std::string_view kAlphabet = "0123456789bcdefghjkmnpqrstuvwxyz";
  double lon[2] = {-180, 180}, lat[2] = {-90, 90};
  // Bits alternate between longitude and latitude, starting with longitude. The flag lives outside
  // the character loop because five bits is an odd number: the second character starts with
  // latitude.
  bool even = true;
  for (char ch : v.as_strand()) {
    const auto pos = kAlphabet.find(ch);
    if (pos == std::string_view::npos)
      return fail(invalid_arguments("geo::hash::decode", "Invalid geohash character '" + std::string(1, ch) + "'"));
    // The highest bit comes first, and each one halves a range. For "s", value 24 or 11000,
    // longitude shrinks to 0..180, 0..90 and 0..45 and latitude to 0..90 and 0..45.
    for (int bit = 4; bit >= 0; --bit) {
      double* r = even ? lon : lat;
      const double mid = (r[0] + r[1]) / 2;
      if ((pos >> bit) & 1) r[0] = mid;
      else r[1] = mid;
      even = !even;
    }
  }
  // The result is the centre of the remaining cell: 22.5, 22.5 for "s". An empty text leaves both
  // ranges whole and gives 0, 0.
  return Value(sql::Geometry(sql::Point{(lon[0] + lon[1]) / 2, (lat[0] + lat[1]) / 2}));
}

}  // namespace engine::fnc::body
