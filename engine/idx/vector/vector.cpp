/*
 * Converts SQL values and numbers into typed vectors, hashes them under a process-wide key, and
 * copies them to and from their stored and key records. The factories share build_vector, which
 * picks element type and converter while the caller's fill function supplies the numbers. hash()
 * consumes a finished Vector into a SharedVector, which eq(), feed() and the error payload take.
 * The key is drawn at the first hash and then stays fixed.
 */
#include "engine/idx/vector/vector.h"

#include <sys/random.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/debug_text.h"
#include "base/hash/hash.h"
#include "engine/key/index.h"
#include "engine/rev/index_state.h"
#include "engine/sql/payload.h"
#include "engine/sql/value.h"

namespace engine::idx::vector {

namespace {

struct VectorHashKey {
  std::uint64_t k0, k1;
};

VectorHashKey draw_vector_hash_key() {
  std::uint64_t w[2] = {0, 0};
  auto* p = reinterpret_cast<std::uint8_t*>(w);
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop asks
  // for the rest. After another error the bytes already drawn are dropped for the fallback key.
  while (got < sizeof w) {
    const ssize_t n = getrandom(p + got, sizeof w - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
    else if (n < 0 && errno != EINTR) break;
  }
  // Without the kernel's bytes the map keys' own fallback still differs
  // between runs.
  if (got < sizeof w) {
    const auto st = base::hash::RandomState::make();
    return {st.k0, st.k1};
  }
  return {w[0], w[1]};
}

// One key for the whole process: a thread that loses the race drops its own
// draw and takes the winner's. Never freed, as every SharedVector uses it.
const VectorHashKey& vector_hash_key() {
  static std::atomic<const VectorHashKey*> key{nullptr};
  const VectorHashKey* k = key.load(std::memory_order_acquire);
  if (k) return *k;
  auto* fresh = new VectorHashKey(draw_vector_hash_key());
  const VectorHashKey* expected = nullptr;
  if (key.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
    return *fresh;
  delete fresh;
  // The failed exchange has stored the winner's pointer in expected. This relies on the strong
  // form, since a weak one may fail spuriously and leave null here.
  return *expected;
}

// XORs the two halves of the 128-bit product: 2^63 times 6 is 3 * 2^64, with halves 3 and 0, so
// the result is 3.
std::uint64_t fold_mul_vector(std::uint64_t u, std::uint64_t v) {
  const unsigned __int128 p = static_cast<unsigned __int128>(u) * v;
  return static_cast<std::uint64_t>(p >> 64) ^ static_cast<std::uint64_t>(p);
}

// Widens with zeros, not the sign: an int16_t 1 and an int64_t 1 give the same pattern, but -1
// gives 0xFFFF for the one and 64 set bits for the other.
template <class T>
std::uint64_t bit_pattern(T v) {
  if constexpr (sizeof(T) == 8) return std::bit_cast<std::uint64_t>(v);
  else if constexpr (sizeof(T) == 4) return std::bit_cast<std::uint32_t>(v);
  else return std::bit_cast<std::uint16_t>(v);
}

// Takes the number as it was given, so the message shows 1e20f itself and not the saturated 64-bit
// limit.
Error out_of_range(const sql::Number& n, const char* into) {
  return err::ConvertTo(sql::payload(sql::Value(n)), into);
}

// Appends the numbers of `root` depth-first without recursing, so a deeply
// nested value cannot exhaust the stack.
template <class T, class Convert>
Result<void> flatten_into(std::vector<T>& out, const sql::Value& root, Convert&& convert) {
  auto add_one = [&](const sql::Value& v) -> Result<void> {
    if (!v.is_number()) return fail(err::InvalidVectorValue(sql::RawText{v}));
    out.push_back(TRY(convert(v.as_number())));
    return {};
  };
  if (!root.is_array()) return add_one(root);
  struct Frame {
    const sql::Array* array;
    std::size_t next;
  };
  // For [[1, 2], [3]] the stack holds the root, then root and [1, 2], then root and [3], and out
  // receives 1, 2, 3. An empty array is pushed and popped without adding a number.
  std::vector<Frame> stack{{&root.as_array(), 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.array->size()) {
      stack.pop_back();
      continue;
    }
    // next must advance before the push below, because push_back may reallocate the stack and
    // leave f dangling. v refers into the array, not the stack, and stays valid.
    const sql::Value& v = (*f.array)[f.next++];
    if (v.is_array()) stack.push_back({&v.as_array(), 0});
    else TRY(add_one(v));
  }
  return {};
}

// fill gets an empty array and the matching converter. If it fails, TRY returns its error and the
// partly filled array is discarded.
template <class F>
Result<Vector> build_vector(sql::VectorType t, F&& fill) {
  auto run = [&]<class T>(auto convert) -> Result<Vector> {
    std::vector<T> out;
    TRY(fill(out, convert));
    return Vector(Vector::Elements(std::move(out)));
  };
  switch (t) {
    case sql::VectorType::F64:
      // This conversion cannot be out of range, yet its lambda returns a Result so that fill can
      // apply TRY to whichever converter it receives.
      return run.template operator()<double>([](const sql::Number& n) -> Result<double> { return Vector::to_f64(n); });
    case sql::VectorType::F32:
      return run.template operator()<float>([](const sql::Number& n) -> Result<float> { return Vector::to_f32(n); });
    case sql::VectorType::I64:
      return run.template operator()<std::int64_t>(
          [](const sql::Number& n) -> Result<std::int64_t> { return Vector::to_i64(n); });
    case sql::VectorType::I32:
      return run.template operator()<std::int32_t>([](const sql::Number& n) { return Vector::to_i32(n); });
    case sql::VectorType::I16:
      return run.template operator()<std::int16_t>([](const sql::Number& n) { return Vector::to_i16(n); });
  }
  return fail(err::unreachable("Vector::make"));
}

// Copies the active array; the target alternative is chosen by the array's type, not by its index.
template <class To, class From>
To convert_elements(const From& from) {
  return std::visit([](const auto& v) { return To{v}; }, from);
}

}  // namespace

double Vector::to_f64(const sql::Number& n) { return n.to_float(); }

float Vector::to_f32(const sql::Number& n) { return static_cast<float>(n.to_float()); }

std::int64_t Vector::to_i64(const sql::Number& n) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  if (n.is_int()) return n.as_int();
  if (n.is_float()) {
    const double f = n.as_float();
    // NaN and the limits come before the cast, since casting a double outside the int64_t range is
    // undefined. 2^63 itself saturates, as the largest int64_t is 2^63 - 1.
    if (std::isnan(f)) return 0;
    if (f >= 0x1p63) return kMax;
    if (f <= -0x1p63) return kMin;
    return static_cast<std::int64_t>(f);
  }
  // A decimal beyond the 64-bit range saturates as a float does.
  const auto t = n.as_decimal().trunc_to_i128();
  if (t > kMax) return kMax;
  if (t < kMin) return kMin;
  return static_cast<std::int64_t>(t);
}

Result<std::int32_t> Vector::to_i32(const sql::Number& n) {
  // The range is tested after truncation, so 2147483647.9 passes as 2147483647 and NaN as 0, while
  // a saturated 64-bit limit is refused.
  const std::int64_t v = to_i64(n);
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    return fail(out_of_range(n, "i32"));
  return static_cast<std::int32_t>(v);
}

Result<std::int16_t> Vector::to_i16(const sql::Number& n) {
  const std::int64_t v = to_i64(n);
  if (v < std::numeric_limits<std::int16_t>::min() || v > std::numeric_limits<std::int16_t>::max())
    return fail(out_of_range(n, "i16"));
  return static_cast<std::int16_t>(v);
}

Result<Vector> Vector::make(sql::VectorType t, std::size_t dimension, const sql::Value& v) {
  return build_vector(t, [&](auto& out, auto convert) -> Result<void> {
    out.reserve(dimension);
    return flatten_into(out, v, convert);
  });
}

Result<Vector> Vector::of_index(sql::VectorType t, std::size_t dimension, const sql::Value& v) {
  Vector vec = TRY(make(t, dimension, v));
  // Conversion comes first, so a bad element is reported ahead of a wrong length. The length is
  // that after flattening: [[1, 2], [3]] counts as 3.
  if (vec.len() != dimension)
    return fail(err::InvalidVectorDimension(std::uint64_t(vec.len()), std::uint64_t(dimension)));
  return vec;
}

Result<Vector> Vector::try_from_value(sql::VectorType t, std::span<const sql::Number> numbers) {
  return build_vector(t, [&](auto& out, auto convert) -> Result<void> {
    out.reserve(numbers.size());
    for (const auto& n : numbers) out.push_back(TRY(convert(n)));
    return {};
  });
}

std::size_t Vector::len() const {
  return std::visit([](const auto& v) { return v.size(); }, e_);
}

SharedVector Vector::hash() && {
  // Must run before e_ is moved out below. XOR ignores order and cancels equal pairs, so [5, 5]
  // folds to 0 like an empty vector; eq() resolves such collisions by comparing elements.
  const std::uint64_t x = std::visit(
      [](const auto& v) {
        std::uint64_t acc = 0;
        for (auto e : v) acc ^= bit_pattern(e);
        return acc;
      },
      e_);
  constexpr std::uint64_t kMul = 6364136223846793005ull;
  const auto& key = vector_hash_key();
  const std::uint64_t t = fold_mul_vector(key.k1 ^ x, kMul);
  const std::uint64_t h = std::rotl(fold_mul_vector(t, key.k0), static_cast<int>(t % 64));
  return SharedVector(std::make_shared<const Vector>(std::move(*this)), h);
}

bool Vector::eq(const SharedVector& a, const SharedVector& b) {
  // Different hashes decide without reading the elements. When they match, the variant comparison
  // also demands the same element type, so I64 [1] and I32 [1] are unequal.
  if (a.hash() != b.hash()) return false;
  // Element-wise ==: NaN is unequal to itself, 0.0 equals -0.0.
  return a.vector().e_ == b.vector().e_;
}

rev::SerializedVector Vector::to_stored() const {
  return rev::SerializedVector{convert_elements<decltype(rev::SerializedVector::elements)>(e_)};
}
Vector Vector::from_stored(const rev::SerializedVector& s) { return Vector(convert_elements<Elements>(s.elements)); }

key::SerializedVector Vector::to_key() const {
  return key::SerializedVector{convert_elements<decltype(key::SerializedVector::v)>(e_)};
}
Vector Vector::from_key(const key::SerializedVector& s) { return Vector(convert_elements<Elements>(s.v)); }

void Vector::debug(base::DebugOut& o) const {
  // Indexed by the variant's alternative, so the order here must match Elements.
  static constexpr const char* kNames[] = {"F64", "F32", "I64", "I32", "I16"};
  base::DebugTuple(o, kNames[e_.index()])
      .item([&] { std::visit([&](const auto& v) { o.array(std::span(v)); }, e_); })
      .finish();
}

void SharedVector::debug(base::DebugOut& o) const {
  base::DebugTuple(o, "SharedVector").item([&] { v_->debug(o); }).item([&] { o.u64(hash_); }).finish();
}

std::string SharedVector::to_string() const {
  std::string s;
  base::DebugOut o(s, false);
  debug(o);
  return s;
}

// Feeds the cached 64-bit hash, so the cost does not grow with the vector. eq() requires equal
// hashes, so equal vectors feed the same value.
void feed(base::hash::Sink& s, const SharedVector& v) { s.u64(v.hash()); }

namespace {

// Holds its own share of the vector, so the error can still print the elements after the other
// holders have let go.
class SharedVectorPayload final : public err::Payload {
 public:
  explicit SharedVectorPayload(SharedVector v) : v_(std::move(v)) {}
  void fmt(std::string& out) const override { out += v_.to_string(); }
  void debug(base::DebugOut& out) const override { v_.debug(out); }

 private:
  SharedVector v_;
};

}  // namespace

err::PayloadPtr payload(SharedVector v) { return std::make_shared<SharedVectorPayload>(std::move(v)); }

}  // namespace engine::idx::vector
