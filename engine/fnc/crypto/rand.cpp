// The rand family. Numbers, texts and ULIDs come from the thread's ChaCha
// generator; identifiers from generators seeded afresh from the kernel;
// UUIDs from the kernel through base::uuid.
#include <cmath>

#include "base/uuid/uuid.h"
#include "engine/fnc/builtin.h"
#include "engine/fnc/crypto/chacha.h"

namespace engine::fnc::body {

namespace {

using sql::Value;
using crypto::ChaCha;

constexpr std::string_view kAlphanumeric = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kIdentifier = "0123456789abcdefghijklmnopqrstuvwxyz";
// Lies above sql::Datetime::kMaxUnixSecs, so a bound can pass the argument check and still be past
// the last datetime.
constexpr std::int64_t kTimeLimit = 8210298412799;

// A length or a second: the default, one value in [1, max], or a value
// drawn between two bounds in either order, the first in [1, max].
struct Bounds {
  std::int64_t max;
  std::string one;  // the message for one bad argument
  std::string two;  // for a bad pair
};

using Span = std::pair<std::int64_t, std::int64_t>;

// Given arguments, the result keeps 1 <= lo <= hi <= max; the default comes back unchecked, so the
// caller must pass a fitting one. With max 64, (10, 5) gives {5, 10}, while (65, 1) fails on its
// first argument although the second is in range.
Result<Span> span_of(Call& c, Args& a, std::int64_t dflt, const Bounds& b) {
  if (!a.has(0)) return Span{dflt, dflt};
  const std::int64_t x = a.get<std::int64_t>(0);
  if (!a.has(1)) {
    if (x < 1 || x > b.max) return fail(invalid_arguments(c, b.one));
    return Span{x, x};
  }
  const std::int64_t y = a.get<std::int64_t>(1);
  if (x < 1 || x > b.max) return fail(invalid_arguments(c, b.two));
  if (x <= y && y <= b.max) return Span{x, y};
  // Swapped bounds need no test of y against the maximum: y is below x, and x has already passed
  // it.
  if (0 < y && y < x) return Span{y, x};
  return fail(invalid_arguments(c, b.two));
}

// Both ends of the span can be drawn. The cast to size_t relies on a span without negatives, so
// dflt must be positive.
Result<std::size_t> length(Call& c, Args& a, ChaCha& g, std::int64_t dflt, const Bounds& b) {
  const auto [lo, hi] = TRY(span_of(c, a, dflt, b));
  return static_cast<std::size_t>(crypto::uniform_i64(g, lo, hi));
}

std::string limit_text(std::string_view head, std::int64_t max) {
  return std::string(head) + std::to_string(max) + ".";
}

Bounds length_bounds(std::string_view what, std::int64_t max) {
  return {max,
          limit_text("To generate a " + std::string(what) +
                         " of X characters in length, the argument must be a positive number and no higher than ",
                     max),
          limit_text("To generate a " + std::string(what) +
                         " of between X and Y characters in length, the 2 arguments must be positive numbers and no "
                         "higher than ",
                     max)};
}

}  // namespace

Result<Value> rand(Call&, Args&) {
  ChaCha* g = TRY(crypto::thread_rng());
  // A double holds 53 bits exactly, so the largest result is 1 - 2^-53 and 1.0 is never returned.
  return Value(static_cast<double>(g->next_u64() >> 11) * 0x1p-53);
}

Result<Value> rand_bool(Call&, Args&) {
  ChaCha* g = TRY(crypto::thread_rng());
  return Value((g->next_u32() >> 31) != 0);
}

Result<Value> rand_int(Call&, Args& a) {
  ChaCha* g = TRY(crypto::thread_rng());
  if (!a.has(0)) return Value(static_cast<std::int64_t>(g->next_u64()));
  const auto [lo, hi] = std::minmax(a.get<std::int64_t>(0), a.get<std::int64_t>(1));
  return Value(crypto::uniform_i64(*g, lo, hi));
}

// Bounds whose span is no finite double have no uniform draw: refused.
Result<Value> rand_float(Call& c, Args& a) {
  ChaCha* g = TRY(crypto::thread_rng());
  if (!a.has(0)) return Value(static_cast<double>(g->next_u64() >> 11) * 0x1p-53);
  const auto [lo, hi] = std::minmax(a.get<double>(0), a.get<double>(1));
  constexpr double kMax = 1.0 - 0x1p-52;
  // kMax is the largest u drawn below, so dividing by it lets the top draw land on hi itself.
  // Rounding can push that product just past hi; the loop then lowers scale one double at a time
  // until it fits. The finite test also catches overflow: -1.7e308 and 1.7e308 are finite, but
  // their difference is not.
  double scale = (hi - lo) / kMax;
  if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(scale))
    return fail(invalid_arguments(c, "Expected two finite bounds whose difference is finite"));
  while (scale * kMax + lo > hi) scale = std::nextafter(scale, 0.0);
  const double u = static_cast<double>(g->next_u64() >> 12) * 0x1p-52;
  return Value(lo + scale * u);
}

Result<Value> rand_string(Call& c, Args& a) {
  ChaCha* g = TRY(crypto::thread_rng());
  static const Bounds b = length_bounds("string", 65536);
  const std::size_t n = TRY(length(c, a, *g, 32, b));
  std::string out;
  out.reserve(n);
  while (out.size() < n) {
    // Six bits give 0 to 63; 62 and 63 are dropped and drawn again, since folding them back with a
    // remainder would favour the first two letters.
    const std::uint32_t i = g->next_u32() >> 26;
    if (i < kAlphanumeric.size()) out.push_back(kAlphanumeric[i]);
  }
  return Value(std::move(out));
}

Result<Value> rand_guid(Call& c, Args& a) {
  ChaCha* g = TRY(crypto::thread_rng());
  static const Bounds b = length_bounds("guid", 64);
  const std::size_t n = TRY(length(c, a, *g, 20, b));
  std::string out;
  out.reserve(n);
  // On average 36 of 64 bytes name a letter, so the 32 bytes made for 20 letters yield about 18
  // and a second round, with a new seed, is common. An empty batch would keep the loop from
  // ending.
  std::vector<std::uint8_t> batch(std::max<std::size_t>(1, 8 * n / 5));
  while (out.size() < n) {
    std::uint8_t seed[32];
    TRY(crypto::os_random(seed));
    ChaCha fresh{std::span<const std::uint8_t, 32>(seed)};
    fresh.fill(batch);
    for (std::uint8_t byte : batch) {
      const unsigned i = byte & 63;
      if (i < kIdentifier.size() && out.size() < n) out.push_back(kIdentifier[i]);
    }
  }
  return Value(std::move(out));
}

// A second past the last one a datetime holds is never drawn: the draw is
// cut there, and bounds wholly beyond it cannot be met.
Result<Value> rand_time(Call& c, Args& a) {
  ChaCha* g = TRY(crypto::thread_rng());
  static const Bounds b{kTimeLimit, "",
                        limit_text("To generate a time between X and Y seconds, the 2 arguments must be positive "
                                   "numbers and no higher than ",
                                   kTimeLimit)};
  constexpr std::int64_t kLast = sql::Datetime::kMaxUnixSecs;
  Span span{0, kLast};
  if (a.has(0)) span = TRY(span_of(c, a, 0, b));
  const auto [lo, hi] = span;
  std::optional<sql::Datetime> dt;
  // Without the guard, a lo past kLast would exceed the cut upper bound and the draw would get an
  // inverted span; dt stays empty instead and the call fails.
  if (lo <= kLast) dt = sql::Datetime::from_unix(crypto::uniform_i64(*g, lo, std::min(hi, kLast)));
  if (!dt) return fail(invalid_arguments(c, "Expected a valid datetime, but were unable to generate one"));
  return Value(*dt);
}

Result<Value> rand_uuid(Call&, Args& a) {
  if (auto dt = a.opt<sql::Datetime>(0)) return Value(sql::Uuid::new_v7_at(dt->unix_millis()));
  return Value(sql::Uuid::new_v7());
}

Result<Value> rand_ulid(Call&, Args& a) {
  ChaCha* g = TRY(crypto::thread_rng());
  const std::int64_t ms = a.opt<sql::Datetime>(0).value_or(sql::Datetime::now()).unix_millis();
  // The 80 random bits are 16 above 64. The widening cast must come before the shift, as shifting
  // a 32-bit value by 64 is undefined.
  const unsigned __int128 random = static_cast<unsigned __int128>(g->next_u32() & 0xFFFF) << 64 | g->next_u64();
  // A time before 1970 is stamped 0; a negative count cast directly would wrap to a huge one.
  return Value(base::uuid::Ulid::from_parts(ms < 0 ? 0 : static_cast<std::uint64_t>(ms), random).to_string());
}

}  // namespace engine::fnc::body
