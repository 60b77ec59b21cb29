/*
 * Runs the rand built-ins by name through the synchronous dispatcher, so argument conversion and
 * error texts are tested along with the bodies. Failures are compared word for word. Successful
 * draws are random, so they are checked by range, alphabet and length, and by repeating them until
 * a missing value would be all but impossible. Time stamps given as arguments make part of an
 * identifier predictable, and that part is compared exactly. The last test calls the uniform draw
 * directly on the thread's generator.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "engine/fnc/crypto/chacha.h"
#include "engine/fnc/dispatch.h"

namespace engine::fnc {
namespace {

using sql::Value;

// Takes the synchronous route alone: an asynchronous name would come back as an unknown function.
Result<Value> call(std::string_view name, std::vector<Value> args = {}) {
  Call c{.name = name};
  return dispatch_builtin(c, std::move(args));
}

// A failed call is recorded and yields a default Value, so the test goes on. The error is read
// only when the expectation fails, because gtest skips the streamed message otherwise.
Value ok(std::string_view name, std::vector<Value> args = {}) {
  auto r = call(name, std::move(args));
  EXPECT_TRUE(r) << name << ": " << r.error().message();
  return r ? *r : Value();
}

// Gives a plain literal the type std::int64_t before it reaches Value's constructor.
std::int64_t i(std::int64_t v) { return v; }

TEST(Rand, ArgumentErrors) {
  const std::string s1 =
      "To generate a string of X characters in length, the argument must be a positive number and no higher than "
      "65536.";
  const std::string s2 =
      "To generate a string of between X and Y characters in length, the 2 arguments must be positive numbers and "
      "no higher than 65536.";
  const std::string g1 =
      "To generate a guid of X characters in length, the argument must be a positive number and no higher than 64.";
  const std::string g2 =
      "To generate a guid of between X and Y characters in length, the 2 arguments must be positive numbers and no "
      "higher than 64.";
  const std::string t2 =
      "To generate a time between X and Y seconds, the 2 arguments must be positive numbers and no higher than "
      "8210298412799.";
  struct Case {
    const char* fn;
    std::vector<Value> args;
    // Just the tail of the error; the prefix naming the function is added in the comparison.
    std::string message;
  };
  // Pairs are tried in both orders because each order takes its own path: (5, 0) passes the check
  // on its first bound and fails on the second, while (65, 1) fails at once. The two huge float
  // bounds are finite, but their difference of 3.4e308 is beyond a double.
  const std::vector<Case> cases = {
      {"rand::string", {Value(i(65537))}, s1}, {"rand::string", {Value(i(0))}, s1},
      {"rand::string", {Value(i(-1))}, s1},    {"rand::string", {Value(i(5)), Value(i(0))}, s2},
      {"rand::string", {Value(i(0)), Value(i(5))}, s2}, {"rand::string", {Value(i(1)), Value(i(65537))}, s2},
      {"rand::guid", {Value(i(65))}, g1},      {"rand::guid", {Value(i(0))}, g1},
      {"rand::guid", {Value(i(1)), Value(i(65))}, g2}, {"rand::guid", {Value(i(65)), Value(i(1))}, g2},
      {"rand::time", {Value(i(0)), Value(i(5))}, t2}, {"rand::time", {Value(i(5)), Value(i(0))}, t2},
      {"rand::time", {Value(i(1)), Value(i(8210298412800))}, t2},
      // every second of the span lies past the last one a datetime holds
      {"rand::time", {Value(i(8210266876800)), Value(i(8210298412799))},
       "Expected a valid datetime, but were unable to generate one"},
      {"rand::float", {Value(0.0), Value(std::numeric_limits<double>::infinity())},
       "Expected two finite bounds whose difference is finite"},
      {"rand::float", {Value(-1.7e308), Value(1.7e308)}, "Expected two finite bounds whose difference is finite"},
      {"rand::float", {Value(std::nan("")), Value(1.0)}, "Expected two finite bounds whose difference is finite"},
  };
  for (const Case& k : cases) {
    auto r = call(k.fn, k.args);
    // Must stop the test here, since a result that succeeded has no error to read below.
    ASSERT_FALSE(r) << k.fn << " gave " << r->to_string();
    EXPECT_EQ(r.error().message(), "Incorrect arguments for function " + std::string(k.fn) + "(). " + k.message);
  }
}

// The ruling on the datetime range: bounds reaching past the last second
// still draw, but never past it.
TEST(Rand, TimeNeverPassesTheLastDatetime) {
  constexpr std::int64_t last = sql::Datetime::kMaxUnixSecs;
  for (int k = 0; k < 200; ++k) {
    // Four seconds of this span are valid and over thirty million lie past the end, so a draw that
    // was not cut would almost surely show within 200 rounds.
    const Value v = ok("rand::time", {Value(i(last - 3)), Value(i(8210298412799))});
    ASSERT_TRUE(v.is(sql::ValueKind::Datetime));
    const std::int64_t s = v.as_datetime().unix_secs();
    EXPECT_TRUE(s >= last - 3 && s <= last) << s;
  }
  EXPECT_EQ(ok("rand::time", {Value(i(1)), Value(i(1))}).to_string(), "d'1970-01-01T00:00:01Z'");
  for (int k = 0; k < 100; ++k) {
    const std::int64_t s = ok("rand::time", {Value(i(10)), Value(i(5))}).as_datetime().unix_secs();
    EXPECT_TRUE(s >= 5 && s <= 10);
    EXPECT_LE(ok("rand::time").as_datetime().unix_secs(), last);
  }
}

TEST(Rand, DrawsStayInTheirRangesAndReachEveryValue) {
  std::set<std::int64_t> ints;
  std::set<std::size_t> lengths;
  // With at most six equally likely values, 400 rounds miss one with a chance below 1 in 10^30, so
  // the exact set comparisons below do not fail by bad luck.
  for (int k = 0; k < 400; ++k) {
    ints.insert(ok("rand::int", {Value(i(5)), Value(i(1))}).as_number().as_int());
    lengths.insert(ok("rand::string", {Value(i(10)), Value(i(5))}).as_strand().size());
    const double f = ok("rand::float", {Value(2.0), Value(1.0)}).as_number().as_float();
    EXPECT_TRUE(f >= 1.0 && f <= 2.0) << f;
    const double u = ok("rand").as_number().as_float();
    EXPECT_TRUE(u >= 0.0 && u < 1.0) << u;
  }
  EXPECT_EQ(ints, (std::set<std::int64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(lengths, (std::set<std::size_t>{5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(ok("rand::int", {Value(i(3)), Value(i(3))}).as_number().as_int(), 3);
  EXPECT_EQ(ok("rand::float", {Value(1.5), Value(1.5)}).as_number().as_float(), 1.5);
  // The widest span holds 2^64 values, a count that does not fit in 64 bits; here it is enough
  // that the call succeeds.
  ok("rand::int", {Value(std::numeric_limits<std::int64_t>::min()), Value(std::numeric_limits<std::int64_t>::max())});
}

TEST(Rand, TextsUseTheirAlphabets) {
  struct Case {
    const char* fn;
    std::vector<Value> args;
    std::size_t size;
    std::string_view alphabet;
  };
  const std::string_view alnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::string_view ident = "0123456789abcdefghijklmnopqrstuvwxyz";
  const std::string_view crockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  const std::vector<Case> cases = {
      {"rand::string", {}, 32, alnum}, {"rand::string", {Value(i(65536))}, 65536, alnum},
      {"rand::guid", {}, 20, ident},   {"rand::guid", {Value(i(64))}, 64, ident},
      {"rand::guid", {Value(i(1))}, 1, ident}, {"rand::ulid", {}, 26, crockford},
  };
  for (const Case& k : cases) {
    std::set<char> seen;
    for (int n = 0; n < 20; ++n) {
      const std::string s = ok(k.fn, k.args).as_strand();
      ASSERT_EQ(s.size(), k.size) << k.fn;
      for (char ch : s) {
        ASSERT_NE(k.alphabet.find(ch), std::string_view::npos) << k.fn << " gave " << s;
        seen.insert(ch);
      }
    }
    // Every letter shows where a fair draw misses one less than once in a
    // billion runs (20 texts of 32 letters miss one in 500, too often).
    const double letters = static_cast<double>(k.alphabet.size());
    // The left side bounds the chance that some letter is missing after 20 texts. For 64-letter
    // guids it is 36 * (35/36)^1280, about 8e-15, so the check runs; for 20-letter ones it is
    // about 5e-4, so it is skipped. Ulids are left out because their first ten letters encode the
    // time and are not fair draws.
    if (k.alphabet != crockford && letters * std::pow(1 - 1 / letters, 20.0 * static_cast<double>(k.size)) < 1e-9) {
      EXPECT_EQ(seen.size(), k.alphabet.size()) << k.fn;
    }
  }
}

TEST(Rand, StampedIdentifiers) {
  // One day before the epoch, to show that a negative time is stamped as zero.
  const sql::Datetime before = *sql::Datetime::from_unix(-86400);
  const std::string u = ok("rand::ulid", {Value(before)}).as_strand();
  EXPECT_EQ(u.substr(0, 10), "0000000000");
  const sql::Datetime at = *sql::Datetime::from_unix(1700000000, 123000000);
  const std::string a = ok("rand::uuid", {Value(at)}).as_uuid().to_string();
  const std::string b = ok("rand::uuid::v7", {Value(at)}).as_uuid().to_string();
  // 1700000000123 ms = 0x018bcfe5687b
  EXPECT_EQ(a.substr(0, 14), "018bcfe5-687b-");
  EXPECT_EQ(b.substr(0, 15), "018bcfe5-687b-7");
  // The same millisecond must still give different identifiers, through their random bits.
  EXPECT_NE(a, b);
  // Ten letters of five bits carry the milliseconds: 1700000000123 mod 32 is 27, which is V, the
  // last of them.
  EXPECT_EQ(ok("rand::ulid", {Value(at)}).as_strand().substr(0, 10), "01HF7YAT3V");
}

TEST(Rand, UniformCoversTheFullRange) {
  crypto::ChaCha* g = *crypto::thread_rng();
  std::uint64_t ors = 0;
  // Each bit stays clear through all 64 draws with chance 2^-64, so a zero left in ors means that
  // bit is never set.
  for (int k = 0; k < 64; ++k) ors |= crypto::uniform_u64(*g, 0, UINT64_MAX);
  EXPECT_EQ(ors, UINT64_MAX);
  // 1 << 63 + 1 values: rejection zone close to half the draws.
  for (int k = 0; k < 100; ++k) EXPECT_LE(crypto::uniform_u64(*g, 0, 1ull << 63), 1ull << 63);
}

}  // namespace
}  // namespace engine::fnc
