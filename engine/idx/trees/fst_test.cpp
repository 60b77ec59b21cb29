/*
 * Checks the FST map from both ends: exact bytes for small hand-checked maps, and round trips for
 * generated ones. Most cases start from a sorted std::map, turn it into bytes through Builder,
 * open those with Map::open, and compare length, lookups and enumeration with the entries they
 * came from. The later tests edit finished bytes instead, expecting either a refusal or a map
 * whose count, stream and lookups still agree. Offsets are counted from a 16-byte header and a
 * 20-byte footer of key count, root address and checksum.
 */
#include "engine/idx/trees/fst.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/idx/trees/trees_test_env.h"

namespace engine::idx::trees::fst {
namespace {

using test::hex;
using test::le64;

// The std::map supplies the order the builder demands: std::string compares its chars as unsigned
// bytes and puts a prefix before its extensions, so "\x7f" comes before "\x80".
std::string build_of(const std::map<std::string, std::uint64_t>& entries) {
  Builder b;
  for (const auto& [k, v] : entries) EXPECT_TRUE(b.insert(k, v));
  return std::move(b).finish();
}

Map open_ok(std::string bytes) {
  auto m = Map::open(std::move(bytes));
  EXPECT_TRUE(m) << (m ? "" : m.error());
  return std::move(*m);
}

std::vector<std::pair<std::string, std::uint64_t>> all_of(const Map& m) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  // The key is copied because its view lasts only until the following next().
  for (auto s = m.stream(); s.next();) out.emplace_back(std::string(s.key()), s.output());
  return out;
}

// For {"a", 1}, the 16 header bytes and the four node bytes 01 00 11 85 put the node's last byte
// at offset 19, which is the root 0x13 in the footer. The map holding only the empty key writes no
// node at all: its root is 0 and its size is 16 + 20 = 36.
TEST(FstMap, SmallMapsHaveTheirExactBytes) {
  const std::string header = "03" + std::string(30, '0');
  struct Case {
    std::map<std::string, std::uint64_t> entries;
    std::string bytes;
  } cases[] = {
      {{}, header + "000000" + "0000000000000000" + "1200000000000000" + "546b2d0f"},
      {{{"", 0}}, header + "0100000000000000" + "0000000000000000" + "c4679536"},
      {{{"a", 1}}, header + "01001185" + "0100000000000000" + "1300000000000000" + "ac0d0069"},
  };
  for (const auto& c : cases) {
    const std::string bytes = build_of(c.entries);
    EXPECT_EQ(hex(bytes), c.bytes);
    Map m = open_ok(bytes);
    EXPECT_EQ(m.len(), c.entries.size());
    EXPECT_EQ(all_of(m), (std::vector<std::pair<std::string, std::uint64_t>>(c.entries.begin(), c.entries.end())));
  }
  EXPECT_EQ(build_of({}).size(), 39u);
  EXPECT_EQ(open_ok(build_of({{"", 0}})).root(), 0u);
  EXPECT_EQ(open_ok(build_of({{"a", 1}})).get("a"), 1u);
}

TEST(FstMap, NodeFormsFollowTheirLayouts) {
  // One node below the header: the transitions' targets are all the empty
  // final node, so the root starts at offset 16.
  struct Fanout {
    // With zero outputs and one-byte targets, 33 transitions take 33 input bytes, 33 target bytes,
    // a 256-byte index and two closing bytes, 324 in all; 32 transitions still go without the
    // index. At 64 the count needs a byte of its own. A count of 256 does not fit there and is
    // written as 1, which is free because a single transition has its own form.
    int transitions;
    std::size_t root_size;
    int count_byte;  // -1: none
  } fanouts[] = {{32, 32 + 32 + 1 + 1, -1}, {33, 33 + 33 + 256 + 1 + 1, -1}, {64, 64 + 64 + 256 + 3, 64},
                 {256, 256 + 256 + 256 + 3, 1}};
  for (const auto& f : fanouts) {
    std::map<std::string, std::uint64_t> entries;
    // The step keeps the first bytes distinct and spread out: 33 transitions give a step of 7, so
    // the bytes run from 0 to 224.
    for (int i = 0; i < f.transitions; ++i) entries[std::string(1, static_cast<char>(i * (256 / f.transitions)))] = 0;
    const std::string bytes = build_of(entries);
    const std::uint64_t root = le64(bytes, bytes.size() - 12);
    // A node's address is that of its last byte, hence the + 1 for an inclusive size.
    EXPECT_EQ(root - 16 + 1, f.root_size) << f.transitions;
    if (f.count_byte >= 0) {
      EXPECT_EQ(static_cast<unsigned char>(bytes[root - 1]), f.count_byte) << f.transitions;
    }
    Map m = open_ok(bytes);
    for (const auto& [k, v] : entries) EXPECT_EQ(m.get(k), v) << f.transitions;
    // With 256 transitions the first \x01 is found, and the lookup must then fail on the second
    // byte, since the empty final node has no transitions.
    EXPECT_EQ(m.get("\x01\x01"), std::nullopt);
    EXPECT_EQ(all_of(m).size(), entries.size());
  }

  // The node area, offsets 16 up to the footer.
  auto area = [](const std::map<std::string, std::uint64_t>& e) {
    const std::string b = build_of(e);
    return hex(b.substr(16, b.size() - 36));
  };
  // The largest output takes eight bytes; a zero output on one transition none.
  EXPECT_EQ(area({{"a", UINT64_MAX}}), "ffffffffffffffff001885");
  EXPECT_EQ(area({{"a", 0}}), "001085");
  // Bytes outside the common list carry their input byte: a one-transition
  // node, then a next-form node pointing at it.
  EXPECT_EQ(area({{"\x01", 0}}), "00100180");
  // The node for \x02 comes first, as 00 10 02 80, because targets are written before the nodes
  // that lead to them. The node for \x01 is then just 01 c0: the next form stores no address, its
  // target being the node that ends right before it.
  EXPECT_EQ(area({{"\x01\x02", 0}}), "0010028001c0");
  EXPECT_EQ(area({{"ta", 0}}), "001085c1");
}

TEST(FstMap, BuilderRefusesKeysOutOfOrder) {
  Builder b;
  ASSERT_TRUE(b.insert("b", 1));
  EXPECT_FALSE(b.insert("b", 2));
  EXPECT_FALSE(b.insert("a", 2));
  EXPECT_FALSE(b.insert("", 2));
  // The refused inserts must leave "b" as the previous key with output 1, or this insert or the
  // final comparison would fail.
  ASSERT_TRUE(b.insert("ba", 3));
  Map m = open_ok(std::move(b).finish());
  EXPECT_EQ(all_of(m), (std::vector<std::pair<std::string, std::uint64_t>>{{"b", 1}, {"ba", 3}}));
}

// Draws up to 300 keys of at most six bytes. A repeated key overwrites its output, so the map may
// be smaller than n; with a width of 1 only the seven keys from "" to "aaaaaa" exist. Narrow
// alphabets make keys share prefixes and suffixes, while the outputs range over all widths from
// none to eight bytes.
std::map<std::string, std::uint64_t> random_map(std::mt19937_64& rng) {
  static constexpr char alphabet[] = {'a', 'b', 't', 'e', 'X', '\0', '\x01', '\x7f', '\x80', '\xff'};
  std::map<std::string, std::uint64_t> m;
  const std::size_t n = rng() % 301;
  const unsigned width = 1 + rng() % 10;
  for (std::size_t i = 0; i < n; ++i) {
    std::string k;
    for (std::size_t len = rng() % 7; len > 0; --len) k += alphabet[rng() % width];
    std::uint64_t v;
    switch (rng() % 4) {
      case 0: v = 0; break;
      case 1: v = rng() % 300; break;
      case 2: v = UINT64_MAX - rng() % 3; break;
      default: v = rng() >> (rng() % 64); break;
    }
    m[k] = v;
  }
  return m;
}

TEST(FstMap, GeneratedMapsAnswerLikeTheirEntries) {
  std::mt19937_64 rng(20261216);
  std::string lines;
  std::vector<std::string> built;
  for (int round = 0; round < 300; ++round) {
    const auto entries = random_map(rng);
    const std::string bytes = build_of(entries);
    Map m = open_ok(bytes);
    ASSERT_EQ(m.len(), entries.size());
    EXPECT_EQ(all_of(m), (std::vector<std::pair<std::string, std::uint64_t>>(entries.begin(), entries.end())));
    for (const auto& [k, v] : entries) ASSERT_EQ(m.get(k), v) << hex(k);
    for (int i = 0; i < 50; ++i) {
      std::string probe;
      // Probes may be one byte longer than the longest key, and \x02 is outside the alphabet, so
      // both overlong keys and unknown bytes are looked up.
      for (std::size_t len = rng() % 8; len > 0; --len) probe += static_cast<char>("abtX\x01\xff\x02"[rng() % 7]);
      if (!entries.contains(probe)) {
        ASSERT_EQ(m.get(probe), std::nullopt) << hex(probe);
      }
    }
    // Early stop: the first entries come without walking the rest.
    auto s = m.stream();
    if (!entries.empty()) {
      ASSERT_TRUE(s.next());
      EXPECT_EQ(s.key(), entries.begin()->first);
    }
    lines += hex(bytes) + "\n";
    built.push_back(bytes);
  }
  // The footer's checksum, against python3-crc32c and the framing mask.
  const std::string out = test::run_python(
      "import sys, crc32c\n"
      "for line in sys.stdin:\n"
      "    b = bytes.fromhex(line.strip())\n"
      "    c = crc32c.crc32c(b[:-4])\n"
      "    m = (((c >> 15) | (c << 17)) + 0xa282ead8) & 0xffffffff\n"
      "    print(m.to_bytes(4, 'little').hex())\n",
      lines);
  std::istringstream got(out);
  // The script prints one line per map in input order, so the two sequences are read in step.
  for (const auto& bytes : built) {
    std::string line;
    ASSERT_TRUE(std::getline(got, line));
    EXPECT_EQ(line, hex(bytes.substr(bytes.size() - 4)));
  }
}

TEST(FstMap, OpeningRefusesWhatItCannotRead) {
  const std::string good = build_of({{"ab", 5}, {"ac", 7}, {"b", 1}});
  // Overwrites in place, so the size and the footer offsets stay valid. Replacements holding zero
  // bytes are passed with an explicit length, as a plain literal would end at the first zero.
  auto with = [&](std::size_t at, std::string_view bytes) {
    std::string b = good;
    b.replace(at, bytes.size(), bytes);
    return b;
  };
  const std::size_t root_at = good.size() - 12, count_at = good.size() - 20;
  const std::string refused[] = {
      std::string(35, '\0'),
      with(0, std::string("\0", 1)),  // version 0
      with(0, "\x04"),               // version 4
      with(root_at, std::string(8, '\0')),  // root 0 in a map of more than 36 bytes
      with(root_at, std::string("\xff\0\0\0\0\0\0\0", 8)),  // root outside the bytes
      with(root_at, std::string("\x0f\0\0\0\0\0\0\0", 8)),  // root inside the header
      with(count_at, std::string("\x04\0\0\0\0\0\0\0", 8)),  // count the nodes disagree with
  };
  for (const auto& b : refused) {
    auto m = Map::open(b);
    ASSERT_FALSE(m) << hex(b);
    EXPECT_EQ(m.error(), "FST error");
  }
  // The checksum is not verified, and the type is accepted as it is.
  EXPECT_TRUE(Map::open(with(good.size() - 4, "zzzz")));
  EXPECT_TRUE(Map::open(with(8, "\x07")));
}

TEST(FstMap, DamagedBytesAreRefusedOrReadConsistently) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 6; ++round) {
    const std::string good = build_of(random_map(rng));
    // Only the node area is damaged: the bound stops short of the 20 footer bytes, so the stored
    // count and root stay those of the good map.
    for (std::size_t at = 16; at + 20 < good.size(); ++at) {
      for (unsigned char x : {0x01, 0x10, 0x80, 0xff}) {
        std::string b = good;
        b[at] = static_cast<char>(b[at] ^ x);
        auto m = Map::open(b);
        if (!m) continue;
        std::uint64_t n = 0;
        std::string last;
        for (auto s = m->stream(); s.next(); ++n) {
          // The first key may be empty and would not compare above the initial empty `last`.
          if (n > 0) {
            ASSERT_LT(last, s.key());
          }
          last = s.key();
          ASSERT_EQ(m->get(s.key()), s.output());
        }
        ASSERT_EQ(n, m->len());
      }
    }
  }
}

}  // namespace
}  // namespace engine::idx::trees::fst
