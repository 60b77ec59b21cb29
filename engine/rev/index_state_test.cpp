/*
 * Pins the stored bytes of the index records and what their readers make of good and bad input.
 * Two tables compare fixed hex strings: one with what writing a value gives, the other with what
 * reading gives, either the bytes written back or the error text. The later tests draw records
 * from StateGen with fixed seeds, check that writing and reading undo each other, and hand the
 * free-id sets to CRoaring as a second reader. Helpers such as stored, read_hex, hex and unhex
 * come from the fixture namespace.
 */
#include "engine/rev/index_state.h"

#include <gtest/gtest.h>

#include "engine/rev/rev_test_env.h"

#include <cstring>
#include <roaring/roaring64map.hh>

#include <functional>
#include <random>

namespace engine::rev {
namespace {

using namespace fixture;
using base::roaring::Bitmap64;


Bitmap64 bitmap(std::initializer_list<std::uint64_t> members) {
  Bitmap64 b;
  for (auto m : members) b.add(m);
  return b;
}
// Keeps the ids in the order given. The array has eight places and the index is not checked, so
// pass at most eight.
Ids64 inline_ids(std::initializer_list<std::uint64_t> ids) {
  Ids64::Inline inl;
  for (auto id : ids) inl.ids[inl.count++] = id;
  return Ids64{inl};
}

// The portable form of {5}: one bucket, high half 0, one array container.
constexpr std::string_view kFive = "01 00 00 00 00 00 00 00 00 00 00 00 3A 30 00 00 01 00 00 00 00 00 00 00 10 00 00 00 05 00";
// An empty set is just its bucket count of zero.
constexpr std::string_view kEmptySet = "00 00 00 00 00 00 00 00";

// The expected strings are the storage format itself, so a change that breaks one of them also
// changes how the record is stored.
TEST(IndexState, WrittenForms) {
  // The value is written while the table is built, so got already holds bytes when the loop at the
  // end compares them.
  struct Case {
    std::string_view what;
    Bytes8 got;
    std::string want;
  };
  // No list before and a list of one value after, so that both marker bytes appear in a single
  // record.
  Appending queued{std::nullopt, std::vector<sql::Value>{sql::Value(5)}, sql::Id(1)};
  // Numbers up to 250 take one byte; larger ones start with FB, FC, FD or FE, followed by 2, 4, 8
  // or 16 little-endian bytes. So 300 is FB 2C 01, and 600 is FB 58 02. Signed elements are
  // zigzagged first: 40000 becomes 80000, or FC 80 38 01 00, and the smallest 64-bit integer
  // becomes FD with eight FF bytes.
  const Case cases[] = {
      {"empty tree", stored(BState{100, std::nullopt, 0, 0}), "02 64 00 00 00"},
      {"tree with root", stored(BState{100, 5, 300, 0}), "02 64 01 05 FB 2C 01 00"},
      {"m-tree", stored(MState{40, 2, 3, 4}), "02 28 01 02 03 04"},
      {"allocator without free ids", stored(IdAllocatorState{BState{2, std::nullopt, 0, 1}, std::nullopt, 7}),
       "01 02 02 00 00 01 00 07"},
      {"allocator with free ids", stored(IdAllocatorState{BState{2, 0, 1, 1}, bitmap({5}), 9}),
       "01 02 02 01 00 01 01 01 " + std::string(kFive) + " 09"},
      {"full-text totals", stored(FullTextState{1000, 3}), "01 FB E8 03 03"},
      {"full-text totals past 64 bits", stored(FullTextState{(unsigned __int128){1} << 64, 1}),
       "01 FE 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 01"},
      {"hnsw documents", stored(HnswDocsState{Bitmap64(), 0}), "01 " + std::string(kEmptySet) + " 00"},
      {"hnsw documents with free ids", stored(HnswDocsState{bitmap({5}), 6}), "01 " + std::string(kFive) + " 06"},
      {"default hnsw state", stored(HnswState{}), "02 00 00 01 00 00 00 00"},
      {"hnsw state", stored(HnswState{5, 6, LayerState{3, 1}, {LayerState{2, 1}}, {}}),
       "02 01 05 06 01 03 01 01 01 02 01 00"},
      {"hnsw state with ids to take again", stored(HnswState{5, 600, LayerState{3, 1}, {}, {4, 300}}),
       "02 01 05 FB 58 02 01 03 01 00 02 04 FB 2C 01"},
      {"no ids", stored(inline_ids({})), "01 00"},
      {"one id", stored(inline_ids({7})), "01 01 07"},
      {"id zero", stored(inline_ids({0})), "01 01 00"},
      {"two ids", stored(inline_ids({5, 300})), "01 02 05 FB 2C 01"},
      {"eight ids kept in their order", stored(inline_ids({8, 7, 6, 5, 4, 3, 2, 1})),
       "01 08 08 07 06 05 04 03 02 01"},
      {"id bitmap", stored(Ids64{bitmap({5})}), "01 09 " + std::string(kFive)},
      {"element documents", stored(ElementDocs{3, inline_ids({1, 2})}), "01 03 01 02 01 02"},
      {"i16 vector", stored(SerializedVector{std::vector<std::int16_t>{-1, 1}}), "01 04 02 01 02"},
      {"i32 vector", stored(SerializedVector{std::vector<std::int32_t>{40000}}), "01 03 01 FC 80 38 01 00"},
      {"i64 vector", stored(SerializedVector{std::vector<std::int64_t>{INT64_MIN}}),
       "01 02 01 FD FF FF FF FF FF FF FF FF"},
      {"f64 vector", stored(SerializedVector{std::vector<double>{1.5}}), "01 00 01 00 00 00 00 00 00 F8 3F"},
      {"f32 vector", stored(SerializedVector{std::vector<float>{1.5f, -2.0f}}),
       "01 01 02 00 00 C0 3F 00 00 00 C0"},
      {"empty vector", stored(SerializedVector{std::vector<float>{}}), "01 01 00"},
      {"queued change", stored(queued), "01 00 01 01 02 03 01 00 0A 02 00 02"},
      {"queued removal", stored(Appending{std::vector<sql::Value>{}, std::nullopt, sql::Id("a")}),
       "01 01 00 00 02 01 01 61"},
      {"queue number", stored(PrimaryAppending{5}), "01 05"},
      {"nothing given", stored(GivenKinds{}), "01 00 00 00 00 00 00"},
      {"given kinds", stored(GivenKinds{(1u << 4) | (1ull << 31), true, false, true, {"a", "tb"}, true}),
       "01 FC 10 00 00 80 01 00 01 02 01 61 02 74 62 01"},
  };
  // The comparison is made on hex text, so a failure shows both byte strings along with the name
  // of the case.
  for (const auto& c : cases) EXPECT_EQ(hex(c.got), c.want) << c.what;
}

// What reading gives: the bytes the value read writes back, or the engine's
// error text.
constexpr std::string_view kEof = "Versioned error: An IO error occured: failed to fill whole buffer";
// Expected where a number is a valid varint but too wide for its field, such as 2 to the power 32
// in a 32-bit one.
constexpr std::string_view kTooWide =
    "Versioned error: Encountered integer which doesn't fit the target integer type during deserialization.";

// Covers older revisions, revisions one past the current, markers and form numbers out of range,
// numbers too wide for their field, and records cut short.
TEST(IndexState, Reading) {
  using Reader = std::function<std::string(std::string_view)>;
  // The reader is part of the case, so one table can hold all the record types.
  struct Case {
    std::string_view what;
    Reader read;
    std::string bytes;
    std::string want;
  };
  // The read_hex instantiations share one signature, which lets them stand in the same
  // std::function type.
  const Reader tree = read_hex<BState>, mtree = read_hex<MState>, alloc = read_hex<IdAllocatorState>,
               ft = read_hex<FullTextState>, docs = read_hex<HnswDocsState>, hnsw = read_hex<HnswState>,
               ids = read_hex<Ids64>, element = read_hex<ElementDocs>, vec = read_hex<SerializedVector>,
               queue = read_hex<Appending>, primary = read_hex<PrimaryAppending>, given = read_hex<GivenKinds>;
  // In the run-container case the cookie 3B 30 is followed by a run-flag byte of 0, so its one
  // container is an array with the member 0. The byte after it, 01, is the next id, and the four
  // bytes left over are not read. Written back, the set takes the longer form with cookie 3A 30
  // and an offset. In the case with too many containers the count is 65537, and the size error
  // wins although the input ends right there.
  const Case cases[] = {
      // Older tree states read with generation 0 and write back in the current revision.
      {"first tree revision", tree, "01 02 00 00", "02 02 00 00 00"},
      {"first tree revision with its flag", tree, "01 02 00 00 01", "02 02 00 00 00"},
      {"tree revision 3", tree, "03 02 00 00 00",
       "Versioned error: A deserialization error occured: Invalid revision `3` for type `BState`"},
      {"tree degree past 32 bits", tree, "02 FD 00 00 00 00 01 00 00 00 00 00 00", std::string(kTooWide)},
      {"tree root marker 2", tree, "02 02 02 00 00",
       "Versioned error: A deserialization error occured: Invalid option value 2"},
      {"tree cut short", tree, "02 02 00 00", std::string(kEof)},
      {"first m-tree revision", mtree, "01 28 01 05 07", "02 28 01 05 07 00"},
      {"m-tree revision 3", mtree, "03 28 00 00 00",
       "Versioned error: A deserialization error occured: Invalid revision `3` for type `MState`"},
      {"m-tree capacity past 16 bits", mtree, "02 FC 00 00 01 00 00 00 00", std::string(kTooWide)},
      // The allocator tries its tree layouts in turn.
      {"allocator over a first-revision tree", alloc, "01 01 02 00 00 00 07", "01 02 02 00 00 00 00 07"},
      {"allocator over a flagged tree", alloc, "01 01 02 00 00 01 00 07", "01 02 02 00 00 00 00 07"},
      {"allocator with free ids", alloc, "01 02 02 00 00 00 01 " + std::string(kFive) + " 09",
       "01 02 02 00 00 00 01 " + std::string(kFive) + " 09"},
      {"allocator revision 2", alloc, "02 02 02 00 00 00 00 07",
       "Versioned error: A deserialization error occured: Invalid revision `2` for type `State`"},
      {"allocator over a third tree revision", alloc, "01 03 02 00 00 00 00 07",
       "Versioned error: A deserialization error occured: Invalid revision `3` for type `BState`"},
      {"allocator cut short", alloc, "01 02 02 00 00 00", std::string(kEof)},
      {"full-text totals revision 2", ft, "02 00 00",
       "Versioned error: A deserialization error occured: Invalid revision `2` for type `State`"},
      {"full-text totals in the 254 form", ft, "01 FE 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 01",
       "01 FE 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 01"},
      {"hnsw documents revision 2", docs, "02 " + std::string(kEmptySet) + " 00",
       "Versioned error: A deserialization error occured: Invalid revision `2` for type `State`"},
      {"hnsw documents cut inside the set", docs, "01 00 00 00 00", std::string(kEof)},
      {"hnsw documents with a foreign cookie", docs,
       "01 01 00 00 00 00 00 00 00 00 00 00 00 39 30 00 00 01 00 00 00 00 00 00 00 10 00 00 00 05 00 00",
       "Versioned error: A deserialization error occured: unknown cookie value"},
      // A set in the form with run containers takes fewer bytes than it
      // would written again: the reader goes on after the bytes it took.
      {"hnsw documents with a run-container set", docs,
       "01 01 00 00 00 00 00 00 00 00 00 00 00 3B 30 00 00 00 00 00 00 00 00 00 01 00 00 CD 00",
       "01 01 00 00 00 00 00 00 00 00 00 00 00 3A 30 00 00 01 00 00 00 00 00 00 00 10 00 00 00 00 00 01"},
      {"hnsw documents with too many containers", docs,
       "01 01 00 00 00 00 00 00 00 00 00 00 00 3A 30 00 00 01 00 01 00 00",
       "Versioned error: A deserialization error occured: size is greater than supported"},
      // The first revision holds no ids to take again.
      {"first hnsw state revision", hnsw, "01 01 05 06 01 03 01 01 01 02 01", "02 01 05 06 01 03 01 01 01 02 01 00"},
      {"hnsw state revision 3", hnsw, "03 00 00 01 00 00 00 00",
       "Versioned error: A deserialization error occured: Invalid revision `3` for type `HnswState`"},
      {"ids to take again past the input", hnsw, "02 00 00 01 00 00 00 05 01 02", std::string(kEof)},
      {"layer revision 2", hnsw, "01 00 00 02 00 00 00",
       "Versioned error: A deserialization error occured: Invalid revision `2` for type `LayerState`"},
      {"layer chunks past 32 bits", hnsw, "01 00 00 01 00 FD 00 00 00 00 01 00 00 00 00", std::string(kTooWide)},
      {"entry point marker 3", hnsw, "01 03", "Versioned error: A deserialization error occured: Invalid option value 3"},
      {"upper layer count past the input", hnsw, "01 00 00 01 00 00 FD FF FF FF FF FF FF FF 0F", std::string(kEof)},
      {"bitmap id set", ids, "01 09 " + std::string(kFive), "01 09 " + std::string(kFive)},
      {"id set form 10", ids, "01 0A",
       "Versioned error: A deserialization error occured: Invalid discriminant `10` for enum `Ids64` revision `1`"},
      {"id set revision 2", ids, "02 00",
       "Versioned error: A deserialization error occured: Invalid revision `2` for type `Ids64`"},
      {"id set cut before its third id", ids, "01 03 01 02", std::string(kEof)},
      {"id set marker 255", ids, "01 01 FF", "Versioned error: Encountered invalid integer encoding."},
      {"element documents revision 2", element, "02 03 01 00",
       "Versioned error: A deserialization error occured: Invalid revision `2` for type `ElementDocs`"},
      {"vector variant 5", vec, "01 05 00",
       "Versioned error: A deserialization error occured: Invalid discriminant `5` for enum `SerializedVector` "
       "revision `1`"},
      {"vector revision 2", vec, "02 00 00",
       "Versioned error: A deserialization error occured: Invalid revision `2` for type `SerializedVector`"},
      {"i16 element 40000", vec, "01 04 01 FC 80 38 01 00", std::string(kTooWide)},
      {"i32 element 40000", vec, "01 03 01 FC 80 38 01 00", "01 03 01 FC 80 38 01 00"},
      {"f64 count past the input", vec, "01 00 02 00 00 00 00 00 00 F8 3F", std::string(kEof)},
      {"queued change", queue, "01 00 01 01 02 03 01 00 0A 02 00 02", "01 00 01 01 02 03 01 00 0A 02 00 02"},
      {"queued change with a bad value", queue, "01 01 01 03 00 00 02 00 02",
       "Versioned error: A deserialization error occured: Invalid revision `3` for type `Value`"},
      {"queue revision 2", queue, "02 00 00 02 00 02",
       "Versioned error: A deserialization error occured: Invalid revision `2` for type `Appending`"},
      {"queue number past 32 bits", primary, "01 FD 00 00 00 00 01 00 00 00", std::string(kTooWide)},
      {"queue number revision 2", primary, "02 05",
       "Versioned error: A deserialization error occured: Invalid revision `2` for type `PrimaryAppending`"},
      {"given kinds revision 2", given, "02 00 00 00 00 00 00",
       "Versioned error: A deserialization error occured: Invalid revision `2` for type `GivenKinds`"},
      {"given kinds with a table past the input", given, "01 00 00 00 00 02 01 61", std::string(kEof)},
      {"given kinds with a table that is no text", given, "01 00 00 00 00 01 01 FF 00",
       "Versioned error: Invalid UTF-8 characters in string: invalid utf-8 sequence of 1 bytes from index 0"},
  };
  // Success and failure both come back as text, so one comparison serves both kinds of case.
  for (const auto& c : cases) EXPECT_EQ(c.read(c.bytes), c.want) << c.what;
}

// A reader takes exactly the bytes of its record: what follows is left.
TEST(IndexState, ReadersStopAtTheirRecord) {
  // An allocator over a tree with the old flag byte, then EE, which belongs to no field. The first
  // layout takes the flag as the marker for free ids, fails in the bitmap and uses up its input,
  // so this also shows that the failed attempt does not move the caller's input.
  const auto bytes = unhex("01 01 02 00 00 01 00 07 EE");
  Input in(bytes);
  auto r = read_versioned<IdAllocatorState>(in);
  ASSERT_TRUE(r);
  // Just EE is left: the second layout took the flag, the marker for no free ids and the next id
  // 7.
  EXPECT_EQ(in.remaining(), 1u);
  EXPECT_EQ(r->next_id, 7u);
}

// Draws the records from one random engine, so a value depends on all the draws before it. Adding
// or reordering a draw changes the records that follow, though not what the tests demand of them.
struct StateGen {
  std::mt19937_64 rng;
  std::uint64_t u64() {
    // Small numbers, the edges of every varint width, and anything.
    static const std::uint64_t edges[] = {0, 250, 251, 65535, 65536, 0xFFFFFFFFull, 1ull << 32, UINT64_MAX};
    // The three sources are equally likely. The first stays below 300 and so crosses the step from
    // one byte to three at 251; the last shifts by 0 to 63 bits, which gives numbers of many
    // lengths instead of mostly huge ones.
    switch (rng() % 3) {
      case 0: return rng() % 300;
      case 1: return edges[rng() % 8];
      default: return rng() >> (rng() % 64);
    }
  }
  // Absent about half the time; a present value may be 0, which must not be confused with absence.
  std::optional<std::uint64_t> opt() { return rng() % 2 ? std::optional(u64()) : std::nullopt; }
  // Up to three scattered ids, which usually fall into different buckets or containers, or no ids
  // at all.
  Bitmap64 set() {
    Bitmap64 b;
    const int n = static_cast<int>(rng() % 4);
    for (int i = 0; i < n; ++i) b.add(u64());
    // The 5000 even numbers from 0 to 9998 share one container and exceed the 4096 members an
    // array may hold. About one set in eight gets them.
    if (rng() % 8 == 0)
      for (std::uint64_t i = 0; i < 5000; ++i) b.add(i * 2);  // a bitmap container
    return b;
  }
  // The degree is cut to 32 bits on purpose, so the edge value 2 to the power 32 turns into 0 here
  // and the record stays writable and readable.
  BState tree() { return BState{static_cast<std::uint32_t>(u64()), opt(), u64(), u64()}; }
  LayerState layer() { return LayerState{u64(), static_cast<std::uint32_t>(u64())}; }
  Ids64 ids() {
    // A bitmap one time in five, and it may hold fewer than nine ids or none. That is a valid set,
    // since the stored form follows the alternative and not the size.
    if (rng() % 5 == 0) return Ids64{set()};
    Ids64::Inline inl;
    // Gives 0 to 8, the full range of inline counts.
    inl.count = static_cast<std::uint8_t>(rng() % 9);
    for (int i = 0; i < inl.count; ++i) inl.ids[i] = u64();
    return Ids64{inl};
  }
  // Zero to four elements of the given type, the empty vector included.
  template <class E>
  std::vector<E> elements() {
    std::vector<E> v(rng() % 5);
    for (auto& e : v) {
      // Dividing an integer gives a finite number, so no NaN arises; a NaN is not equal to itself
      // and would fail the comparison in round_trip.
      if constexpr (std::is_floating_point_v<E>) e = static_cast<E>(static_cast<std::int64_t>(rng()) / 1e9);
      else e = static_cast<E>(rng());
    }
    return v;
  }
  // Picks one of the five element types, so the stored index and the element coding are exercised
  // together.
  SerializedVector vector() {
    switch (rng() % 5) {
      case 0: return {elements<double>()};
      case 1: return {elements<float>()};
      case 2: return {elements<std::int64_t>()};
      case 3: return {elements<std::int32_t>()};
      default: return {elements<std::int16_t>()};
    }
  }
  // Absent one time in three, otherwise zero to three values, so that absent and empty lists both
  // occur. The values are integers or short texts, the empty text among them.
  std::optional<std::vector<sql::Value>> values() {
    if (rng() % 3 == 0) return std::nullopt;
    std::vector<sql::Value> v;
    for (std::uint64_t i = rng() % 4; i > 0; --i) {
      if (rng() % 2) v.emplace_back(static_cast<std::int64_t>(u64()));
      else v.emplace_back(std::string(rng() % 5, 'x'));
    }
    return v;
  }
  // Number ids and text ids in equal shares; the text may be empty.
  sql::Id id() { return rng() % 2 ? sql::Id(static_cast<std::int64_t>(u64())) : sql::Id(std::string(rng() % 4, 'k')); }
};

// write -> read is the identity, reading consumes exactly the record, and
// every strict prefix of it fails.
template <class T, class Make>
void round_trip(const char* what, Make make) {
  // The same seed for each call, so a record type starts from the same draws however many types
  // are tested before it.
  StateGen g{std::mt19937_64(17)};
  for (int i = 0; i < 300; ++i) {
    const T v = make(g);
    auto bytes = stored(v);
    // A byte that is not part of the record. A reader that takes too much leaves 0 bytes instead
    // of 1, and one that takes too little leaves more.
    bytes.push_back(0xEE);
    Input in(bytes);
    auto back = read_versioned<T>(in);
    ASSERT_TRUE(back) << what << " " << hex(bytes) << ": " << back.error().message();
    EXPECT_EQ(in.remaining(), 1u) << what << " " << hex(bytes);
    // Removed again, since the comparison and the prefixes below need the record alone.
    bytes.pop_back();
    // Writing the value read must give the same bytes. For Appending, which has no equality
    // operator, this is the check on the contents.
    EXPECT_EQ(stored(*back), bytes) << what;
    // Skipped for types that cannot be compared, so that the template still compiles for them.
    if constexpr (std::equality_comparable<T>) {
      EXPECT_TRUE(*back == v) << what << " " << hex(bytes);
    }
    // Tries each length from 0 to 16, then takes steps that grow by one for every 16 bytes: 16,
    // 18, 20 and so on to 32, then 35. This keeps the number of reads small for records with an
    // 8192-byte bitmap container. For the allocator, a cut record must fail in all three tree
    // layouts.
    for (std::size_t n = 0; n < bytes.size(); n += 1 + n / 16)
      EXPECT_FALSE(from_stored_value<T>(std::span(bytes.data(), n))) << what << " " << hex(bytes) << " at " << n;
  }
}

// Ids64 and LayerState have no call of their own; they are covered as parts of ElementDocs and
// HnswState.
TEST(IndexState, GeneratedRecordsRoundTrip) {
  round_trip<BState>("tree", [](StateGen& g) { return g.tree(); });
  round_trip<MState>("m-tree", [](StateGen& g) {
    // Cut to 16 bits, because a wider capacity could not be held by the record.
    return MState{static_cast<std::uint16_t>(g.u64()), g.opt(), g.u64(), g.u64()};
  });
  round_trip<IdAllocatorState>("allocator", [](StateGen& g) {
    // The set is absent half the time, and a present one may be empty; the marker byte has to keep
    // the two apart.
    return IdAllocatorState{g.tree(), g.rng() % 2 ? std::optional(g.set()) : std::nullopt, g.u64()};
  });
  round_trip<FullTextState>("full-text", [](StateGen& g) {
    // Half of the totals have their first number moved up by 64 bits, which gives values that need
    // the sixteen-byte form; the others stay within 64 bits.
    return FullTextState{(static_cast<unsigned __int128>(g.u64()) << (g.rng() % 2 ? 64 : 0)) | g.u64(), g.u64()};
  });
  round_trip<HnswDocsState>("hnsw documents", [](StateGen& g) { return HnswDocsState{g.set(), g.u64()}; });
  round_trip<HnswState>("hnsw", [](StateGen& g) {
    // The two lists start empty and get zero to three entries below, so states without upper
    // layers or without free ids occur too.
    HnswState s{g.opt(), g.u64(), g.layer(), {}, {}};
    for (std::uint64_t i = g.rng() % 4; i > 0; --i) s.layers.push_back(g.layer());
    // Neither sorted nor unique, as the list must come back in exactly the order it was written.
    for (std::uint64_t i = g.rng() % 4; i > 0; --i) s.free_ids.push_back(g.u64());
    return s;
  });
  round_trip<ElementDocs>("element documents", [](StateGen& g) { return ElementDocs{g.u64(), g.ids()}; });
  round_trip<SerializedVector>("vector", [](StateGen& g) { return g.vector(); });
  round_trip<Appending>("queued change", [](StateGen& g) { return Appending{g.values(), g.values(), g.id()}; });
  round_trip<PrimaryAppending>("queue number", [](StateGen& g) {
    return PrimaryAppending{static_cast<std::uint32_t>(g.u64())};
  });
  round_trip<GivenKinds>("given kinds", [](StateGen& g) {
    GivenKinds k{g.u64(), g.rng() % 2 == 0, g.rng() % 2 == 0, g.rng() % 2 == 0, {}, g.rng() % 2 == 0};
    // Names of zero to four equal letters. With three tables the letters are d, c and b in that
    // order, so a change in the order of the names would show.
    for (std::uint64_t i = g.rng() % 4; i > 0; --i) k.tables.push_back(std::string(g.rng() % 5, 'a' + char(i)));
    return k;
  });
}

// The free-id sets inside the states are the portable Roaring form as
// CRoaring's own reader sees it.
TEST(IndexState, FreeIdsReadThroughCRoaring) {
  StateGen g{std::mt19937_64(5)};
  for (int i = 0; i < 100; ++i) {
    // The next id 77 fits in one byte, which the size and last-byte checks below depend on.
    const HnswDocsState s{g.set(), 77};
    const auto bytes = stored(s);
    // CRoaring loads words in place: hand it an aligned copy.
    std::vector<std::uint64_t> aligned((bytes.size() + 7) / 8);
    // Leaves out the revision byte, so that the set starts at the aligned address. The next id is
    // copied along as the last byte.
    std::memcpy(aligned.data(), bytes.data() + 1, bytes.size() - 1);
    // The length given is the most CRoaring may read. It includes the next id, so the size check
    // below is what shows that the set ends just before it.
    auto theirs = ::Roaring64Map::readSafe(reinterpret_cast<const char*>(aligned.data()), bytes.size() - 1);
    // The array must have room for every member before toUint64Array fills it.
    std::vector<std::uint64_t> members(theirs.cardinality());
    theirs.toUint64Array(members.data());
    // Compares the members in order, so both sides must list them alike.
    EXPECT_EQ(members, s.free_ids.values());
    // The portable size plus two: the revision byte before the set and the next id after it.
    ASSERT_EQ(theirs.getSizeInBytes(true) + 2, bytes.size());
    // The next id follows the set directly, with no length or padding between them.
    EXPECT_EQ(bytes.back(), 77);
  }
}

}  // namespace
}  // namespace engine::rev
