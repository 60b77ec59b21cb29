/*
 * Checks both key block kinds through their public calls: splitting, ordered lookups, the change
 * between map and trie form, and the stored bytes. Typed tests run one body for both kinds, and
 * FST blocks are tried in both forms. The codec tests set the results against outside references,
 * such as a Python snappy decoder and lists assembled by hand, while a long random run is held
 * against std::map. Helpers build blocks by insertion and read them back by index and by key.
 */
#include "engine/idx/trees/bkeys.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/snappy/frame.h"
#include "engine/idx/trees/trees_test_env.h"

namespace engine::idx::trees {
namespace {

using test::hex;

template <class BK>
BK block_of(const std::vector<KeyEntry>& entries) {
  // Built through insert, so the entries may come unsorted or repeated, and the later of two equal
  // keys wins.
  BK k;
  for (const auto& [key, p] : entries) k.insert(key, p);
  return k;
}

// A map-form FST block, as decoded from the store.
FSTKeys stored_fst(const std::vector<KeyEntry>& entries) {
  FSTKeys k = block_of<FSTKeys>(entries);
  k.to_map();
  return k;
}

template <class BK>
std::vector<KeyEntry> entries_of(const BK& k) {
  std::vector<KeyEntry> out;
  for (std::size_t i = 0;; ++i) {
    auto key = k.key_at(i);
    if (!key) break;
    // The payload is fetched by key although the key came by index, so the listing and the search
    // have to agree for the result to be right.
    out.emplace_back(*key, *k.get(*key));
  }
  return out;
}

template <class BK>
class KeyBlocks : public ::testing::Test {};
using BlockKinds = ::testing::Types<TrieKeys, FSTKeys>;
TYPED_TEST_SUITE(KeyBlocks, BlockKinds);

TYPED_TEST(KeyBlocks, SplitAroundTheMedian) {
  struct Case {
    std::vector<std::string> keys;
    std::vector<std::string> left;
    std::string median;
    std::vector<std::string> right;
  } cases[] = {
      {{"a"}, {}, "a", {}},
      {{"a", "b"}, {"a"}, "b", {}},
      {{"a", "b", "c", "d"}, {"a", "b"}, "c", {"d"}},
      {{"a", "b", "c", "d", "e"}, {"a", "b"}, "c", {"d", "e"}},
  };
  for (const auto& c : cases) {
    std::vector<KeyEntry> in;
    // Payloads are 10 plus the index, so the median's payload gives away its position: of four
    // keys, "c" at index 2 carries 12.
    for (std::size_t i = 0; i < c.keys.size(); ++i) in.emplace_back(c.keys[i], 10 + i);
    for (bool stored : {false, true}) {
      TypeParam k = block_of<TypeParam>(in);
      // TrieKeys has no to_map, so the call must not be compiled for it. Its two passes are the
      // same.
      if constexpr (std::is_same_v<TypeParam, FSTKeys>) {
        if (stored) k.to_map();
      }
      auto s = std::move(k).split_keys();
      ASSERT_TRUE(s);
      auto keys = [](const TypeParam& b) {
        std::vector<std::string> out;
        for (const auto& [key, p] : entries_of(b)) out.push_back(key);
        return out;
      };
      EXPECT_EQ(keys(s->left), c.left);
      EXPECT_EQ(keys(s->right), c.right);
      EXPECT_EQ(s->median_key, c.median);
      EXPECT_EQ(s->median_index, c.left.size());
      EXPECT_EQ(s->median_payload, 10 + c.left.size());
      if constexpr (std::is_same_v<TypeParam, FSTKeys>) {
        // The halves are in trie form even when the block that was split held a map.
        EXPECT_FALSE(s->left.is_map());
        EXPECT_FALSE(s->right.is_map());
      }
    }
  }
  // An empty block has no median to hand back, so the split is an error rather than two empty
  // halves.
  auto empty = TypeParam().split_keys();
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(),
            "The database encountered unreachable logic: engine/idx/trees/bkeys:380: BKeys/TrieKeys::split_keys");
}

TYPED_TEST(KeyBlocks, OrderedReads) {
  for (bool stored : {false, true}) {
    auto make = [&](const std::vector<KeyEntry>& e) {
      if constexpr (std::is_same_v<TypeParam, FSTKeys>) {
        if (stored) return stored_fst(e);
      }
      return block_of<TypeParam>(e);
    };
    const TypeParam xs = make({{"x", 1}, {"xyz", 2}});
    // "xy" falls between "x" and its extension "xyz", so one key is below it. An exact match is
    // not below itself, which gives 0 for "x" and 1 for "xyz".
    EXPECT_EQ(xs.child_index("xy"), 1u);
    EXPECT_EQ(xs.child_index("x"), 0u);
    EXPECT_EQ(xs.child_index("xyz"), 1u);
    EXPECT_EQ(xs.child_index("y"), 2u);
    const TypeParam k = make({{"ab", 1}, {"b", 2}});
    EXPECT_EQ(k.child_index("a"), 0u);
    // "abc" sorts after its prefix "ab" but before "b", whatever the lengths.
    EXPECT_EQ(k.child_index("abc"), 1u);
    EXPECT_EQ(k.child_index("c"), 2u);
    EXPECT_EQ(k.child_index(""), 0u);
    EXPECT_EQ(k.key_at(1), "b");
    EXPECT_EQ(k.key_at(2), std::nullopt);
    EXPECT_EQ(k.first_entry(), (KeyEntry{"ab", 1}));
    EXPECT_EQ(k.last_entry(), (KeyEntry{"b", 2}));
    EXPECT_EQ(k.get("ab"), 1u);
    EXPECT_EQ(k.get("a"), std::nullopt);
    EXPECT_EQ(k.len(), 2u);
    const TypeParam none = make({});
    EXPECT_EQ(none.first_entry(), std::nullopt);
    EXPECT_EQ(none.last_entry(), std::nullopt);
    EXPECT_EQ(none.key_at(0), std::nullopt);
    // The empty key sorts first and is stored like any other.
    const TypeParam with_empty = make({{"b", 2}, {"", 7}});
    EXPECT_EQ(with_empty.first_entry(), (KeyEntry{"", 7}));
    EXPECT_EQ(with_empty.get(""), 7u);
    EXPECT_EQ(with_empty.text(), "=>7, b=>2");
    if constexpr (std::is_same_v<TypeParam, FSTKeys>) {
      EXPECT_EQ(k.is_map(), stored);
      // A map compiled from no keys is still a map: the form does not depend on the number of
      // entries.
      EXPECT_EQ(none.is_map(), stored);
    }
  }
  // Invalid UTF-8 reads as U+FFFD in the text form.
  EXPECT_EQ(block_of<TypeParam>({{"a\xff", 1}, {"\xc3\xa9", 2}}).text(), "a\xEF\xBF\xBD=>1, \xc3\xa9=>2");
}

TEST(FstKeys, ChangesTurnTheMapIntoATrie) {
  FSTKeys k = stored_fst({{"a", 1}, {"b", 2}});
  // No entry changes, yet the map is dropped, because that happens before the search.
  EXPECT_EQ(k.remove("zz"), std::nullopt);
  EXPECT_FALSE(k.is_map());
  EXPECT_EQ(k.len(), 2u);

  k = stored_fst({{"a", 1}});
  // The old payload comes back and the count stays at 1, but the map would still say 1 for "a", so
  // it has to go.
  EXPECT_EQ(k.insert("a", 5), 1u);
  EXPECT_FALSE(k.is_map());
  EXPECT_EQ(k.len(), 1u);
  EXPECT_EQ(k.get("a"), 5u);

  k = stored_fst({{"a", 1}});
  // An empty argument returns before the conversion, so the map survives.
  k.append(FSTKeys());
  EXPECT_TRUE(k.is_map());
  // The argument is in map form itself. Its entries come from the trie it holds beside the map,
  // and its 9 replaces the 1 of "a".
  k.append(stored_fst({{"a", 9}, {"c", 3}}));
  EXPECT_FALSE(k.is_map());
  EXPECT_EQ(entries_of(k), (std::vector<KeyEntry>{{"a", 9}, {"c", 3}}));

  // A copy shares the map; converting one leaves the other as it was.
  FSTKeys a = stored_fst({{"a", 1}});
  FSTKeys b = a;
  // `b` drops its own pointer to the map and changes its own trie, so `a` keeps both the map and
  // its single key.
  b.insert("b", 2);
  EXPECT_TRUE(a.is_map());
  EXPECT_EQ(a.len(), 1u);
  EXPECT_EQ(b.len(), 2u);
}

TEST(TrieKeys, AppendAndRemove) {
  TrieKeys k = block_of<TrieKeys>({{"a", 1}, {"b", 2}});
  // "b" is on both sides and must take the appended block's payload without becoming a second
  // entry.
  k.append(block_of<TrieKeys>({{"b", 20}, {"c", 30}}));
  EXPECT_EQ(entries_of(k), (std::vector<KeyEntry>{{"a", 1}, {"b", 20}, {"c", 30}}));
  EXPECT_EQ(k.remove("b"), 20u);
  EXPECT_EQ(k.remove("b"), std::nullopt);
  EXPECT_EQ(k.len(), 2u);
}

template <class BK>
BK decoded(const BK& k) {
  Bytes out;
  EXPECT_TRUE(k.encode(out));
  std::string_view in(reinterpret_cast<const char*>(out.data()), out.size());
  auto back = BK::decode(in);
  EXPECT_TRUE(back) << (back ? "" : back.error().message());
  // Decoding must use up exactly what encode wrote, since a reader goes on with whatever follows
  // the block.
  EXPECT_TRUE(in.empty());
  // The block may outlive `out`: it reads from the decompressed list or from its own copy of the
  // map, not from the encoded bytes.
  return std::move(*back);
}

std::string bytes_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(KeyBlockCodec, RoundTripsBothKinds) {
  // The fixed seed gives the same blocks on each run.
  std::mt19937_64 rng(11);
  for (int round = 0; round < 40; ++round) {
    std::vector<KeyEntry> entries;
    // Up to 59 entries draw on 13 possible keys (the empty one, and one to four repeats of three
    // letters), so duplicates are common. A count of 0 gives an empty block. The shift by 0 to 63
    // bits spreads the payloads over small and large values.
    for (std::size_t n = rng() % 60; n > 0; --n)
      entries.emplace_back(std::string(rng() % 5, static_cast<char>('a' + rng() % 3)), rng() >> (rng() % 64));
    const TrieKeys trie = block_of<TrieKeys>(entries);
    EXPECT_EQ(entries_of(decoded(trie)), entries_of(trie));
    const FSTKeys fst = stored_fst(entries);
    const FSTKeys back = decoded(fst);
    EXPECT_TRUE(back.is_map());
    EXPECT_EQ(back.map_bytes(), fst.map_bytes());
    EXPECT_EQ(entries_of(back), entries_of(trie));
    // A trie-form block encodes as its compiled map.
    Bytes a, b;
    ASSERT_TRUE(block_of<FSTKeys>(entries).encode(a));
    ASSERT_TRUE(fst.encode(b));
    EXPECT_EQ(a, b);
  }
}

TEST(KeyBlockCodec, TrieStreamIsSnappyFramedEntryList) {
  // No entries, an empty key, the largest payload, and a key of 70000 bytes. The last exceeds the
  // 65536 uncompressed bytes that one chunk of the snappy framing may hold, so its stream needs
  // more than one.
  const std::vector<std::vector<KeyEntry>> blocks = {
      {}, {{"", 0}}, {{"ab", 1}, {"b", UINT64_MAX}}, {{std::string(70000, 'q'), 3}, {"r", 4}}};
  std::string lines;
  std::vector<std::string> lists;
  for (const auto& e : blocks) {
    Bytes out;
    ASSERT_TRUE(block_of<TrieKeys>(e).encode(out));
    const std::string s = bytes_text(out);
    // The first word counts the bytes behind it, hence the 8 taken off.
    ASSERT_EQ(test::le64(s, 0), s.size() - 8);
    lines += hex(s.substr(8)) + "\n";
    Bytes list;
    // The expected list is assembled here word by word, so the layout is checked against something
    // other than the encoder.
    put_u64(list, e.size());
    for (const auto& [k, p] : e) {
      put_u64(list, k.size());
      list.insert(list.end(), k.begin(), k.end());
      put_u64(list, p);
    }
    lists.push_back(hex(bytes_text(list)));
  }
  // An empty block still stores its count word.
  EXPECT_EQ(lists[0], "0000000000000000");
  // An outside decoder reads the streams, so an error that the compressor and decompressor here
  // had in common would still show. Each stream is one hex line, and the order of the lines
  // matches them to their lists.
  const std::string out = test::run_python(
      "import sys, crc32c, snappy\n"
      "sys.modules['snappy.snappy']._crc32c = crc32c.crc32c\n"
      "for line in sys.stdin:\n"
      "    d = snappy.StreamDecompressor()\n"
      "    out = d.decompress(bytes.fromhex(line.strip()))\n"
      "    d.flush()\n"
      "    print(out.hex())\n",
      lines);
  std::string expected;
  for (const auto& l : lists) expected += l + "\n";
  EXPECT_EQ(out, expected);
}

TEST(KeyBlockCodec, RefusesDamagedBlocks) {
  Bytes good;
  ASSERT_TRUE(block_of<TrieKeys>({{"a", 1}}).encode(good));
  Bytes fst;
  ASSERT_TRUE(stored_fst({{"a", 1}}).encode(fst));
  auto trie_of = [](Bytes b) {
    std::string_view in(reinterpret_cast<const char*>(b.data()), b.size());
    auto r = TrieKeys::decode(in);
    return r ? std::string("ok") : r.error().message();
  };
  auto fst_of = [](Bytes b) {
    std::string_view in(reinterpret_cast<const char*>(b.data()), b.size());
    auto r = FSTKeys::decode(in);
    return r ? std::string("ok") : r.error().message();
  };
  Bytes cut = good;
  // One byte fewer than the length word announces, so the block is refused before it is
  // decompressed.
  cut.pop_back();
  Bytes bad_stream = good;
  // The stream starts at byte 8, behind the length word. That word is intact, so it is the framing
  // decoder that refuses.
  bad_stream[8] ^= 1;  // the stream identifier
  Bytes huge_count;
  // Read as the stream's length, with nothing behind it. Entry counts that are too large get their
  // own case below.
  put_u64(huge_count, UINT64_MAX);
  Bytes bad_fst = fst;
  bad_fst[8] = 9;  // the FST version
  Bytes short_fst = fst;
  // Leaves 12 bytes behind the length word, fewer than it announces, so the map is never opened.
  short_fst.resize(20);
  EXPECT_EQ(trie_of(good), "ok");
  EXPECT_EQ(trie_of({}), "Bincode error: unexpected end of input");
  EXPECT_EQ(trie_of(cut), "Bincode error: unexpected end of input");
  EXPECT_EQ(trie_of(huge_count), "Bincode error: unexpected end of input");
  // Only the start is compared, since the rest is the decoder's own wording.
  EXPECT_TRUE(trie_of(bad_stream).starts_with("I/O error: ")) << trie_of(bad_stream);
  EXPECT_EQ(fst_of(fst), "ok");
  EXPECT_EQ(fst_of(bad_fst), "FstError error: FST error");
  EXPECT_EQ(fst_of(short_fst), "Bincode error: unexpected end of input");

  // A framed list announcing more entries than it holds, or a key longer
  // than the rest.
  for (const auto& list : {std::vector<std::uint64_t>{1000}, std::vector<std::uint64_t>{1, 1u << 30, 0}}) {
    // The stream is well formed here and only the list inside is wrong. A count of 1000 has no
    // bytes behind it, and 0 / 16 allows no entry. In the second list 16 bytes allow the one
    // entry, but its key length of 2^30 exceeds the 8 bytes left.
    Bytes raw;
    for (auto v : list) put_u64(raw, v);
    const std::string stream = base::snappy::compress(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
    Bytes block;
    put_u64(block, stream.size());
    block.insert(block.end(), stream.begin(), stream.end());
    EXPECT_EQ(trie_of(block), "Bincode error: unexpected end of input");
  }
}

// Lists written elsewhere may hold keys out of order or twice: they read as
// the keys inserted one by one, and are written back in order.
TEST(KeyBlockCodec, UnorderedListsReadAsInserted) {
  // The first list is only out of order, the second only repeats a key, and the third does both.
  // The second must leave one entry, "a" with 2.
  const std::vector<std::vector<KeyEntry>> lists = {
      {{"b", 1}, {"a", 2}}, {{"a", 1}, {"a", 2}}, {{"c", 1}, {"a", 2}, {"c", 3}, {"b", 4}}};
  for (const auto& list : lists) {
    Bytes raw;
    put_u64(raw, list.size());
    for (const auto& [k, p] : list) {
      put_u64(raw, k.size());
      raw.insert(raw.end(), k.begin(), k.end());
      put_u64(raw, p);
    }
    const std::string stream =
        base::snappy::compress(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
    Bytes block;
    put_u64(block, stream.size());
    block.insert(block.end(), stream.begin(), stream.end());
    std::string_view in(reinterpret_cast<const char*>(block.data()), block.size());
    auto got = TrieKeys::decode(in);
    ASSERT_TRUE(got) << got.error().message();
    const TrieKeys want = block_of<TrieKeys>(list);
    EXPECT_EQ(entries_of(*got), entries_of(want));
    Bytes again, expected;
    ASSERT_TRUE(got->encode(again));
    ASSERT_TRUE(want.encode(expected));
    // The bytes must match too: a block that had to be reordered shares nothing with the list it
    // was read from.
    EXPECT_EQ(again, expected);
  }
}

// Random changes on both kinds agree with std::map; both blocks are
// encoded and decoded again now and then, as a node passing through the
// store would be.
TEST(KeyBlockChanges, AgreeWithAnOrderedMap) {
  std::mt19937_64 rng(5);
  std::map<std::string, Payload> model;
  TrieKeys trie;
  FSTKeys fst;
  for (int step = 0; step < 4000; ++step) {
    // Only 10 keys are possible, so inserts and removes often meet a key that is present. The byte
    // 0xff must sort last, which a comparison of signed chars would get wrong.
    const std::string key(rng() % 4, static_cast<char>("ab\xff"[rng() % 3]));
    const Payload p = rng();
    switch (rng() % 5) {
      case 0:
      case 1: {
        auto it = model.find(key);
        // Read before the model changes, as insert and remove return the payload that was there
        // before.
        std::optional<Payload> before = it == model.end() ? std::nullopt : std::optional(it->second);
        model[key] = p;
        ASSERT_EQ(trie.insert(key, p), before);
        ASSERT_EQ(fst.insert(key, p), before);
        break;
      }
      case 2: {
        auto it = model.find(key);
        std::optional<Payload> before = it == model.end() ? std::nullopt : std::optional(it->second);
        if (it != model.end()) model.erase(it);
        ASSERT_EQ(trie.remove(key), before);
        ASSERT_EQ(fst.remove(key), before);
        break;
      }
      case 3: {
        fst = decoded(fst);
        // A block read back and changed encodes as one built afresh with
        // the same entries, whatever of its list it still shares; a copy
        // changes apart from the block it was made from.
        Bytes again, fresh;
        // Encoded before the trie is decoded again, because the changes since the last decoding
        // are what mixes runs of the old list with keys of its own.
        ASSERT_TRUE(trie.encode(again));
        ASSERT_TRUE(block_of<TrieKeys>({model.begin(), model.end()}).encode(fresh));
        ASSERT_EQ(again, fresh);
        trie = decoded(trie);
        TrieKeys copy = trie;
        // "c" is not among the random keys, so it is new to the copy and must stay unknown to
        // `trie`. Both share the decoded list at this point, and removing the copy's first key
        // must not alter the original's count.
        copy.insert("c", 1);
        if (!model.empty()) copy.remove(model.begin()->first);
        ASSERT_EQ(trie.get("c"), std::nullopt);
        ASSERT_EQ(trie.len(), model.size());
        break;
      }
      default: {
        std::size_t below = 0;
        // Counts the smaller keys one by one, as a reference for the bisection.
        for (const auto& [k, v] : model) below += k < key;
        ASSERT_EQ(trie.child_index(key), below);
        ASSERT_EQ(fst.child_index(key), below);
        break;
      }
    }
    ASSERT_EQ(trie.len(), model.size());
    ASSERT_EQ(fst.len(), model.size());
  }
  // The steps compared only lengths and single results; this compares the whole contents.
  EXPECT_EQ(entries_of(fst), (std::vector<KeyEntry>(model.begin(), model.end())));
}

}  // namespace
}  // namespace engine::idx::trees
