/*
 * Tests the keyed hashers, the byte forms that Sink helpers emit, and the functors that plug them
 * into unordered containers. SipHash is held to published values and to giving one result however
 * its input is split. A recording sink captures the bytes of each item form, independent of any
 * hasher. FastHasher has no expected values here, only properties: repeatable, sensitive to keys
 * and input, and well spread in its low bits.
 */
#include "base/hash/hash.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace base::hash {
namespace {

std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i);
  return v;
}

// Published SipHash-2-4 vectors: key 00..0f, message 00..(n-1). The 1-3
// variant shares the code and is checked against CPython's hash by the
// oracle test.
TEST(SipHash, ReferenceVectors24) {
  // The key bytes 00 to 0f read as two little-endian words, so byte 00 is the lowest of k0.
  const std::uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
  struct Case {
    std::size_t len;
    std::uint64_t want;
  };
  // Length 0 hashes only the final block. Length 15 fills one word and leaves seven tail bytes,
  // the most that fit beside the length byte in the last block.
  for (Case c : {Case{0, 0x726fdb47dd0e0e31ull}, Case{1, 0x74f839c593dc67fdull},
                 Case{2, 0x0d6c8009d9a94f5aull}, Case{15, 0xa129ca6149be45e5ull}}) {
    SipHasher24 h(k0, k1);
    h.bytes(counting(c.len));
    EXPECT_EQ(h.finish(), c.want) << "length " << c.len;
  }
}

// Holds only for a hasher that buffers partial words. FastHasher closes a block at each write, so
// it does not promise this.
template <class H>
void expect_split_invariant() {
  auto msg = counting(40);
  H whole(1, 2);
  whole.bytes(msg);
  for (std::size_t cut = 0; cut <= msg.size(); ++cut) {
    // A step of 7 against 8-byte words shifts the second cut's offset within a word each time.
    // With cut = 3 the first piece leaves three bytes pending, the empty middle piece must keep
    // them, and the last piece supplies the five that complete the word.
    for (std::size_t cut2 = cut; cut2 <= msg.size(); cut2 += 7) {
      H parts(1, 2);
      parts.bytes(msg.data(), cut);
      parts.bytes(msg.data() + cut, cut2 - cut);
      parts.bytes(msg.data() + cut2, msg.size() - cut2);
      ASSERT_EQ(parts.finish(), whole.finish()) << cut << " " << cut2;
    }
  }
}

TEST(SipHash, ResultIsThatOfTheConcatenation) {
  expect_split_invariant<SipHasher13>();
  expect_split_invariant<SipHasher24>();
}

// After "abc" and its end mark four bytes are pending. finish() has to mix them into copies of the
// state, or "def" would continue from a different point in a than in b.
TEST(SipHash, FinishLeavesTheStateAlone) {
  SipHasher13 a(3, 4), b(3, 4);
  a.str("abc");
  (void)a.finish();
  a.str("def");
  b.str("abc");
  b.str("def");
  EXPECT_EQ(a.finish(), b.finish());
}

// Joins all writes into one buffer, so it shows the bytes but not where one write ends. str(), for
// instance, makes two writes, a boundary that matters to FastHasher.
struct Recorder final : Sink {
  std::vector<std::uint8_t> out;
  void write(const void* d, std::size_t n) override {
    auto p = static_cast<const std::uint8_t*>(d);
    out.insert(out.end(), p, p + n);
  }
};

TEST(Sink, ItemForms) {
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture.
    void (*feed)(Sink&);
    Bytes want;
  };
  const Case cases[] = {
      {"u8", [](Sink& s) { s.u8(0xAB); }, {0xAB}},
      {"u16 little-endian", [](Sink& s) { s.u16(0x0102); }, {0x02, 0x01}},
      {"u32", [](Sink& s) { s.u32(0x01020304); }, {4, 3, 2, 1}},
      {"u64", [](Sink& s) { s.u64(0x0102030405060708ull); }, {8, 7, 6, 5, 4, 3, 2, 1}},
      {"i64 two's complement", [](Sink& s) { s.i64(-2); }, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"i32", [](Sink& s) { s.i32(-1); }, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"usize is 8 bytes", [](Sink& s) { s.usize(3); }, {3, 0, 0, 0, 0, 0, 0, 0}},
      {"bool", [](Sink& s) { s.boolean(true); s.boolean(false); }, {1, 0}},
      {"f64 bits keep -0.0", [](Sink& s) { s.f64_bits(-0.0); }, {0, 0, 0, 0, 0, 0, 0, 0x80}},
      {"f32 bits", [](Sink& s) { s.f32_bits(1.0f); }, {0, 0, 0x80, 0x3F}},
      {"text ends in 0xFF", [](Sink& s) { s.str("ab"); s.str(""); }, {'a', 'b', 0xFF, 0xFF}},
      {"raw bytes: no length", [](Sink& s) { s.bytes("xy", 2); }, {'x', 'y'}},
      {"byte list: count first",
       [](Sink& s) { const std::uint8_t b[] = {9}; s.byte_list(b); },
       {1, 0, 0, 0, 0, 0, 0, 0, 9}},
      {"index and count are 8 bytes", [](Sink& s) { s.index(1); s.count(2); },
       {1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Recorder r;
    c.feed(r);
    EXPECT_EQ(r.out, c.want) << c.what;
  }
}

TEST(FastHasher, DeterministicAndKeyed) {
  auto h = [](std::uint64_t k0, std::uint64_t k1, auto&& feed) {
    FastHasher f(k0, k1);
    feed(f);
    return f.finish();
  };
  auto text = [](Sink& s) { s.str("snippet"); };
  EXPECT_EQ(h(1, 2, text), h(1, 2, text));
  // Each of these changes one key word: k1 enters only in finish(), while k0 is the starting
  // state.
  EXPECT_NE(h(1, 2, text), h(1, 3, text));
  EXPECT_NE(h(1, 2, text), h(5, 2, text));
  // Zero-padded tails of different lengths must not meet.
  EXPECT_NE(h(1, 2, [](Sink& s) { s.bytes("ab", 2); }), h(1, 2, [](Sink& s) { s.bytes("ab\0", 3); }));
  // One zero word against two: the multiply step runs once more, so the number of items counts
  // even when their bits are zero.
  EXPECT_NE(h(1, 2, [](Sink& s) { s.u64(0); }), h(1, 2, [](Sink& s) { s.u64(0); s.u64(0); }));
  EXPECT_NE(h(1, 2, [](Sink& s) { s.u64(1); }), h(1, 2, [](Sink& s) { s.u64(2); }));
}

TEST(FastHasher, SpreadsSmallIntegers) {
  std::unordered_set<std::uint64_t> seen;
  for (std::uint64_t i = 0; i < 10000; ++i) {
    FastHasher f(7, 9);
    f.u64(i);
    // Keeps 20 bits, 1,048,576 possible values. Random hashes of 10,000 items would lose about 48
    // to collisions, so the bound of 9,800 leaves ample slack.
    seen.insert(f.finish() & 0xFFFFF);  // the low bits a table uses
  }
  EXPECT_GT(seen.size(), 9800u);
}

TEST(RandomState, FreshKeysPerMap) {
  // Both come from the same thread's seed, so b has a's k1 and a k0 one higher; a single differing
  // word makes them unequal.
  RandomState a = RandomState::make(), b = RandomState::make();
  EXPECT_NE(a, b);
  SipHashFn<std::string> f1, f2;
  EXPECT_NE(f1.state, f2.state);
  // A copied functor must keep its keys, or a copied container could not find its own elements.
  auto copy = f1;
  EXPECT_EQ(copy("x"), f1("x"));
}

// Its hash() member satisfies SelfHashing, so feed() picks it up. The equality operator is needed
// too, since the set compares elements whose hashes meet.
struct Point {
  std::int64_t x, y;
  void hash(Sink& s) const {
    s.i64(x);
    s.i64(y);
  }
  bool operator==(const Point&) const = default;
};

TEST(HashFn, ServesUnorderedContainers) {
  std::unordered_set<std::string, SipHashFn<std::string>> words;
  std::unordered_set<Point, FastHashFn<Point>> points;
  // Each word is inserted twice and each point four times, so the sizes of 500 and 250 below show
  // that equal values hash alike under one functor.
  for (int i = 0; i < 1000; ++i) {
    words.insert("w" + std::to_string(i % 500));
    points.insert(Point{i % 250, 1});
  }
  EXPECT_EQ(words.size(), 500u);
  EXPECT_TRUE(words.contains("w499"));
  EXPECT_FALSE(words.contains("w500"));
  EXPECT_EQ(points.size(), 250u);
  EXPECT_TRUE(points.contains(Point{3, 1}));
  RandomState st{1, 2};
  EXPECT_EQ(sip_hash_one(st, Point{1, 2}), sip_hash_one(st, Point{1, 2}));
  EXPECT_NE(sip_hash_one(st, Point{1, 2}), sip_hash_one(st, Point{2, 1}));
  // Both text types feed through str(), so they hash alike under the same keys.
  EXPECT_EQ(fast_hash_one(st, std::string("a")), fast_hash_one(st, std::string_view("a")));
  EXPECT_EQ(sip_hash_one(st, "a"), sip_hash_one(st, std::string("a")));
  // The literal feeds 'a' and 0xFF, while true feeds the single byte 1. Without the const char*
  // overload the literal would convert to bool and the two would match.
  EXPECT_NE(sip_hash_one(st, "a"), sip_hash_one(st, true));
}

}  // namespace
}  // namespace base::hash
