// The byte layouts and bounds of the store's keys.
#include <gtest/gtest.h>

#include "engine/key/catalogue.h"
#include "engine/key/change.h"
#include "engine/key/index.h"
#include "engine/key/test_util.h"
#include "engine/key/thing.h"

namespace engine::key {
namespace {

using test::hex;
using test::show;
using sql::Dir;
using sql::Id;

// The greatest UUID there is, for testing that an upper bound lies above every possible one.
Uuid ones() {
  base::uuid::Bytes16 b;
  b.fill(0xFF);
  return Uuid(b);
}
// The braces zero the array, so only the last byte differs: small(7) is fifteen 00 bytes and then
// 07.
Uuid small(std::uint8_t last) {
  base::uuid::Bytes16 b{};
  b[15] = last;
  return Uuid(b);
}

// One expected layout: what labels a failure, got is the built key already turned to text by show,
// and bytes is the expected key in hex.
struct KeyRow {
  const char* what;
  std::string got;
  const char* bytes;
};

// Pins the exact bytes of definition keys, since a changed layout would no longer find data stored
// under the old one. Table t reads as / (2f), *n (2a 6e 00), *d (2a 64 00), !tb (21 74 62) and t
// (74 00). Most bounds replace the name after the tag with 00 or ff.
TEST(Keys, CatalogueLayouts) {
  const KeyRow rows[] = {
      {"table t", show(database::tb::encode("n", "d", "t")), "2f 2a 6e 00 2a 64 00 21 74 62 74 00"},
      {"tables from", show(database::tb::prefix("n", "d")), "2f 2a 6e 00 2a 64 00 21 74 62 00"},
      {"tables to", show(database::tb::suffix("n", "d")), "2f 2a 6e 00 2a 64 00 21 74 62 ff"},
      {"namespace a", show(root::ns::encode("a")), "2f 21 6e 73 61 00"},
      {"namespaces to", show(root::ns::suffix()), "2f 21 6e 73 ff"},
      {"root user", show(root::us::encode("u")), "2f 21 75 73 75 00"},
      {"root access", show(root::ac::encode("x")), "2f 21 61 63 78 00"},
      {"root grant", show(root::access::gr::encode("x", "g")), "2f 26 78 00 21 67 72 67 00"},
      {"root grants from", show(root::access::gr::prefix("x")), "2f 26 78 00 21 67 72 00"},
      {"database", show(namespace_::db::encode("n", "d")), "2f 2a 6e 00 21 64 62 64 00"},
      {"namespace user", show(namespace_::us::encode("n", "u")), "2f 2a 6e 00 21 75 73 75 00"},
      {"namespace access", show(namespace_::ac::encode("n", "a")), "2f 2a 6e 00 21 61 63 61 00"},
      {"namespace grant", show(namespace_::access::gr::encode("n", "a", "g")), "2f 2a 6e 00 26 61 00 21 67 72 67 00"},
      {"analyzer", show(database::az::encode("n", "d", "z")), "2f 2a 6e 00 2a 64 00 21 61 7a 7a 00"},
      {"function f", show(database::fc::encode("n", "d", "f")), "2f 2a 6e 00 2a 64 00 21 66 6e 66 00"},
      {"model m 1.0", show(database::ml::encode("n", "d", "m", "1.0")), "2f 2a 6e 00 2a 64 00 21 6d 6c 6d 00 31 2e 30 00"},
      {"models from", show(database::ml::prefix("n", "d")), "2f 2a 6e 00 2a 64 00 21 6d 6c 00"},
      {"models to", show(database::ml::suffix("n", "d")), "2f 2a 6e 00 2a 64 00 21 6d 6c ff"},
      {"param", show(database::pa::encode("n", "d", "p")), "2f 2a 6e 00 2a 64 00 21 70 61 70 00"},
      {"database user", show(database::us::encode("n", "d", "u")), "2f 2a 6e 00 2a 64 00 21 75 73 75 00"},
      {"database access", show(database::ac::encode("n", "d", "a")), "2f 2a 6e 00 2a 64 00 21 61 63 61 00"},
      {"config", show(database::cg::encode("n", "d", "graphql")),
       "2f 2a 6e 00 2a 64 00 21 63 67 67 72 61 70 68 71 6c 00"},
      {"database grant", show(database::access::gr::encode("n", "d", "a", "g")),
       "2f 2a 6e 00 2a 64 00 26 61 00 21 67 72 67 00"},
      {"database grants to", show(database::access::gr::suffix("n", "d", "a")), "2f 2a 6e 00 2a 64 00 26 61 00 21 67 72 ff"},
      {"field", show(table::fd::encode("n", "d", "t", "f")), "2f 2a 6e 00 2a 64 00 2a 74 00 21 66 64 66 00"},
      {"event", show(table::ev::encode("n", "d", "t", "e")), "2f 2a 6e 00 2a 64 00 2a 74 00 21 65 76 65 00"},
      {"view link", show(table::ft::encode("n", "d", "t", "v")), "2f 2a 6e 00 2a 64 00 2a 74 00 21 66 74 76 00"},
      {"index definition", show(table::ix::encode("n", "d", "t", "i")), "2f 2a 6e 00 2a 64 00 2a 74 00 21 69 78 69 00"},
      {"live query", show(table::lq::encode("n", "d", "t", small(1))),
       "2f 2a 6e 00 2a 64 00 2a 74 00 21 6c 71 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01"},
      {"live queries from", show(table::lq::prefix("n", "d", "t")), "2f 2a 6e 00 2a 64 00 2a 74 00 21 6c 71 00"},
      {"live queries to", show(table::lq::suffix("n", "d", "t")),
       "2f 2a 6e 00 2a 64 00 2a 74 00 21 6c 71 ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff 00"},
      {"empty name equals the prefix", show(database::tb::encode("n", "d", "")), "2f 2a 6e 00 2a 64 00 21 74 62 00"},
      {"root prefix", show(root_prefix()), "2f"},
      {"namespace prefix", show(namespace_prefix("n")), "2f 2a 6e 00"},
      {"database access prefix", show(database_access_prefix("n", "d", "a")), "2f 2a 6e 00 2a 64 00 26 61 00"},
  };
  // The expected hex is parsed and shown again, so both sides have the same text form and spacing
  // in the table does not matter.
  for (const auto& r : rows) EXPECT_EQ(r.got, show(hex(r.bytes))) << r.what;
  // The bound is sixteen ff bytes and one more 00. A live query whose UUID is all ff matches the
  // first sixteen, and only the extra byte keeps it below the bound.
  EXPECT_LT(*table::lq::encode("n", "d", "t", ones()), *table::lq::suffix("n", "d", "t"));
}

// What a cache of definitions may hold, told from the keys around it: a
// name that holds "!" or "*" changes nothing.
TEST(Keys, CatalogueEntriesAreToldFromOtherKeys) {
  // The names and the one-value list used by the index keys among the others below.
  const IndexNames n{"n", "d", "t", "i"};
  const sql::Array x{sql::Value("x")};
  using Of = Level::Of;
  // A key that must be recognised, with the level and the two-letter tag that catalogue_entry
  // should report for it.
  struct Entry {
    const char* what;
    Result<Key> key;
    Of level;
    const char* tag;
  };
  // Each level of the catalogue appears at least once. The grants sit one level deeper than their
  // neighbours, under an access method, and the table named with marks puts ! and * inside names,
  // where they must not be read as separators.
  const Entry entries[] = {
      {"namespace", root::ns::encode("a"), Of::Root, "ns"},
      {"node", root::nd::encode(small(7)), Of::Root, "nd"},
      {"root grant", root::access::gr::encode("x", "g"), Of::RootAccess, "gr"},
      {"database", namespace_::db::encode("n", "d"), Of::Namespace, "db"},
      {"namespace grant", namespace_::access::gr::encode("n", "a", "g"), Of::NamespaceAccess, "gr"},
      {"table", database::tb::encode("n", "d", "t"), Of::Database, "tb"},
      {"table named with marks", database::tb::encode("n!", "*d", "t"), Of::Database, "tb"},
      {"database grant", database::access::gr::encode("n", "d", "a", "g"), Of::DatabaseAccess, "gr"},
      {"field", table::fd::encode("n", "d", "t", "f"), Of::Table, "fd"},
      {"event", table::ev::encode("n", "d", "t", "e"), Of::Table, "ev"},
      {"index definition", table::ix::encode("n", "d", "t", "i"), Of::Table, "ix"},
      {"live query", table::lq::encode("n", "d", "t", small(1)), Of::Table, "lq"},
  };
  for (const auto& e : entries) {
    const auto got = catalogue_entry(*e.key);
    ASSERT_TRUE(got) << e.what;
    EXPECT_EQ(got->level, e.level) << e.what;
    // Exactly two characters are taken from the tag, so the comparison does not depend on what
    // follows them.
    EXPECT_EQ(std::string(got->tag, 2), e.tag) << e.what;
  }
  // Keys that share leading bytes with definitions but are none. The record whose id is !tb holds
  // the text of a table's tag, and the index's own entry has a ! and a tag of its own, but below
  // an index name.
  const std::pair<const char*, Result<Key>> others[] = {
      {"record", thing::encode("n", "d", "t", Id(1))},
      {"record with marks", thing::encode("n", "d", "t", Id(std::string("!tb")))},
      {"edge", graph::encode(graph::make("n", "d", "t", Id(1), Dir::Out, sql::Thing{"e", Id(2)}))},
      {"index entry", index::entry("n", "d", "t", "i", x, nullptr)},
      {"index's own entry", index::bc(n, 5)},
      {"change", change::encode("n", "d", Versionstamp{}, "t")},
      {"table prefix", table_prefix("n", "d", "t")},
      {"storage version", Result<Key>(version::encode())},
  };
  for (const auto& [what, k] : others) EXPECT_FALSE(catalogue_entry(*k)) << what;
  // Of those, the records alone name their table; of the entries, the
  // tables' definitions alone.
  for (const auto& [what, k] : others) {
    // The label decides what is expected: a row whose name starts with "record" must report the
    // table n, d, t and the rest must report none. A new row therefore needs a label that fits its
    // key.
    const auto got = place_of(*k).table;
    ASSERT_EQ(got.has_value(), std::string_view(what).starts_with("record")) << what;
    if (got) {
      EXPECT_EQ((std::array<std::string_view, 3>{(*got)[0], (*got)[1], (*got)[2]}),
                (std::array<std::string_view, 3>{"n", "d", "t"})) << what;
    }
  }
  for (const auto& e : entries) {
    const auto got = place_of(*e.key).table;
    // Among definitions only those tagged tb name a table here. A field or event key contains the
    // table's name too, yet must report none.
    ASSERT_EQ(got.has_value(), std::string_view(e.tag) == "tb") << e.what;
    if (got) {
      EXPECT_EQ((*got)[2], "t") << e.what;
    }
  }
  // The marks must come back as part of the names: n! and *d, not n and d.
  const Key marked = *database::tb::encode("n!", "*d", "t");
  const auto marks = place_of(marked).table;
  ASSERT_TRUE(marks);
  EXPECT_EQ((std::array<std::string_view, 3>{(*marks)[0], (*marks)[1], (*marks)[2]}),
            (std::array<std::string_view, 3>{"n!", "*d", "t"}));
  // Input that is empty, or that stops inside a name before its 0x00, gives no entry rather than
  // an error or a read past the end.
  EXPECT_FALSE(catalogue_entry(Key{}));
  EXPECT_FALSE(catalogue_entry(Key{'/', '*', 'n'}));
}

// Covers change feed, timestamp, node and id-counter keys, whose payloads are mostly fixed-width
// bytes instead of names closed by 0x00.
TEST(Keys, BookkeepingLayouts) {
  // Ten bytes that go into the key unchanged after the # (23), with the 5 in the eighth.
  Versionstamp vs{0, 0, 0, 0, 0, 0, 0, 5, 0, 0};
  // scan_end gives the first key after the given timestamp: for 1 it holds 2. The greatest
  // timestamp has no successor, so there the bound is the timestamp itself, eight ff bytes, with a
  // 00 appended, which still sorts just above it.
  const KeyRow rows[] = {
      {"change", show(change::encode("n", "d", vs, "t")),
       "2f 2a 6e 00 2a 64 00 23 00 00 00 00 00 00 00 05 00 00 2a 74 00"},
      {"change prefix", show(change::prefix("n", "d")), "2f 2a 6e 00 2a 64 00 23"},
      {"change suffix", show(change::suffix("n", "d")), "2f 2a 6e 00 2a 64 00 23 ff"},
      {"change tail", show(change::tail("t")), "2a 74 00"},
      {"versionstamp", show(database::vs::encode("n", "d")), "2f 2a 6e 00 2a 64 00 21 76 73"},
      {"timestamp 1", show(database::ts::encode("n", "d", 1)), "2f 2a 6e 00 2a 64 00 21 74 73 00 00 00 00 00 00 00 01"},
      {"timestamps from", show(database::ts::prefix("n", "d")), "2f 2a 6e 00 2a 64 00 21 74 73 00"},
      {"timestamps to", show(database::ts::suffix("n", "d")), "2f 2a 6e 00 2a 64 00 21 74 73 ff"},
      {"scan end at the last second", show(database::ts::scan_end("n", "d", UINT64_MAX)),
       "2f 2a 6e 00 2a 64 00 21 74 73 ff ff ff ff ff ff ff ff 00"},
      {"scan end", show(database::ts::scan_end("n", "d", 1)), "2f 2a 6e 00 2a 64 00 21 74 73 00 00 00 00 00 00 00 02"},
      {"node", show(root::nd::encode(small(7))), "2f 21 6e 64 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 07"},
      {"nodes from", show(root::nd::prefix()), "2f 21 6e 64 00"},
      {"nodes to", show(root::nd::suffix()), "2f 21 6e 64 ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff 00"},
      {"node live query", show(node::lq::encode(small(1), small(2))),
       "2f 24 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 21 6c 71 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02"},
      {"node live queries to", show(node::lq::suffix(small(1))),
       "2f 24 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 21 6c 71 ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff 00"},
      {"namespace ids", show(root::ni::encode()), "2f 21 6e 69"},
      {"database ids", show(namespace_::di::encode(1)), "2f 2b 00 00 00 01 21 64 69"},
      {"table ids", show(database::ti::encode(1, 2)), "2f 2b 00 00 00 01 2a 00 00 00 02 21 74 69"},
      {"storage version", show(version::encode()), "21 76"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.got, show(hex(r.bytes))) << r.what;
  // Four bytes of / ! n d, sixteen of ff and the closing 00 make 21.
  EXPECT_EQ(root::nd::suffix().size(), 21u);
  // As with live queries, the node whose UUID is all ff must still fall inside the scan. A bound
  // of sixteen ff bytes alone would equal its key, and a scan that excludes its end would miss it.
  EXPECT_LT(root::nd::encode(ones()), root::nd::suffix());
  EXPECT_LT(node::lq::encode(small(1), ones()), node::lq::suffix(small(1)));
  // The version key starts with ! (21) and the root prefix is / (2f), so a scan of everything
  // under / does not meet it.
  EXPECT_LT(version::encode(), root_prefix());
}

// Decodes what the builders wrote, then shortens the same keys step by step to see which error
// each cut gives.
TEST(Keys, ChangeAndTimestampKeysReadBack) {
  Versionstamp vs{0, 0, 0, 0, 0, 0, 0, 5, 0, 0};
  auto k = *change::encode("n", "d", vs, "t");
  auto cf = decode_cf(k);
  ASSERT_TRUE(cf);
  EXPECT_EQ(cf->ns, "n");
  EXPECT_EQ(cf->db, "d");
  EXPECT_EQ(cf->vs, vs);
  EXPECT_EQ(cf->tb, "t");
  EXPECT_EQ(cf->cf_sep, '#');
  // Drops the 0x00 that closes the table name, so the text read runs out of input.
  k.pop_back();
  EXPECT_EQ(decode_cf(k).error().message(), "Key decoding error: Encountered unexpected EOF when deserializing UTF8");
  // The names and the # take eight bytes, so twelve leave only four of the ten versionstamp bytes.
  // The error is now that of a fixed-width read, not of a text read.
  k.resize(12);
  EXPECT_EQ(decode_cf(k).error().message(), "Key decoding error: failed to fill whole buffer");

  // Eight different bytes, so a wrong byte order in the number would show.
  auto t = *database::ts::encode("n", "d", 0x0102030405060708);
  // A byte after the timestamp is ignored by the decoder.
  t.push_back(0xAA);
  auto ts = decode_ts(t);
  ASSERT_TRUE(ts);
  EXPECT_EQ(ts->ts, 0x0102030405060708u);
  EXPECT_EQ(ts->db, "d");
  // Removes the added byte and the last one of the timestamp, leaving seven of eight.
  t.resize(t.size() - 2);
  EXPECT_EQ(decode_ts(t).error().message(), "Key decoding error: failed to fill whole buffer");
}

TEST(Keys, RecordAndEdgeLayouts) {
  // An integer id is a four-byte kind, 00 00 00 00, and eight bytes with the sign bit flipped, so
  // 1 becomes 80 00 00 00 00 00 00 01 and negative ids sort before it. An edge key has ~ (7e) in
  // place of the record's second *, then the id, the direction in four bytes (00 00 00 01 for
  // Out), the edge table e (65 00) and the far id 2.
  const KeyRow rows[] = {
      {"record 1", show(thing::encode("n", "d", "t", Id(1))),
       "2f 2a 6e 00 2a 64 00 2a 74 00 2a 00 00 00 00 80 00 00 00 00 00 00 01"},
      {"records from", show(thing::prefix("n", "d", "t")), "2f 2a 6e 00 2a 64 00 2a 74 00 2a 00"},
      {"records to", show(thing::suffix("n", "d", "t")), "2f 2a 6e 00 2a 64 00 2a 74 00 2a ff"},
      {"record a", show(thing::encode("n", "d", "t", Id("a"))), "2f 2a 6e 00 2a 64 00 2a 74 00 2a 00 00 00 01 61 00"},
      {"edge", show(graph::encode(graph::make("n", "d", "t", Id(1), Dir::Out, sql::Thing{"e", Id(2)}))),
       "2f 2a 6e 00 2a 64 00 2a 74 00 7e 00 00 00 00 80 00 00 00 00 00 00 01 00 00 00 01 65 00 00 00 00 00 80 00 00 00 "
       "00 00 00 02"},
      {"edges from", show(graph::prefix("n", "d", "t", Id(1))),
       "2f 2a 6e 00 2a 64 00 2a 74 00 7e 00 00 00 00 80 00 00 00 00 00 00 01 00"},
      {"edges to", show(graph::suffix("n", "d", "t", Id(1))),
       "2f 2a 6e 00 2a 64 00 2a 74 00 7e 00 00 00 00 80 00 00 00 00 00 00 01 ff"},
      {"edges out from", show(graph::prefix_direction("n", "d", "t", Id(1), Dir::Out)),
       "2f 2a 6e 00 2a 64 00 2a 74 00 7e 00 00 00 00 80 00 00 00 00 00 00 01 00 00 00 01 00"},
      {"edges out to e from", show(graph::prefix_edge_table("n", "d", "t", Id(1), Dir::Out, "e")),
       "2f 2a 6e 00 2a 64 00 2a 74 00 7e 00 00 00 00 80 00 00 00 00 00 00 01 00 00 00 01 65 00 00"},
      {"edges out to e to", show(graph::suffix_edge_table("n", "d", "t", Id(1), Dir::Out, "e")),
       "2f 2a 6e 00 2a 64 00 2a 74 00 7e 00 00 00 00 80 00 00 00 00 00 00 01 00 00 00 01 65 00 ff"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.got, show(hex(r.bytes))) << r.what;

  // Two edges that differ only in direction, to see which ranges tell them apart.
  auto edge = *graph::encode(graph::make("n", "d", "t", Id(1), Dir::Out, sql::Thing{"e", Id(2)}));
  auto in = *graph::encode(graph::make("n", "d", "t", Id(1), Dir::In, sql::Thing{"e", Id(2)}));
  // Both ends count as inside. The bounds are dereferenced unchecked, which is fine for these
  // names as none holds a 0x00.
  auto inside = [](const Key& k, const Result<Key>& lo, const Result<Key>& hi) { return *lo <= k && k <= *hi; };
  EXPECT_TRUE(inside(edge, graph::prefix("n", "d", "t", Id(1)), graph::suffix("n", "d", "t", Id(1))));
  EXPECT_TRUE(inside(edge, graph::prefix_direction("n", "d", "t", Id(1), Dir::Out),
                     graph::suffix_direction("n", "d", "t", Id(1), Dir::Out)));
  EXPECT_TRUE(inside(edge, graph::prefix_edge_table("n", "d", "t", Id(1), Dir::Out, "e"),
                     graph::suffix_edge_table("n", "d", "t", Id(1), Dir::Out, "e")));
  // The range over the whole record takes in both directions, while the Out range must leave the
  // In edge out.
  EXPECT_TRUE(inside(in, graph::prefix("n", "d", "t", Id(1)), graph::suffix("n", "d", "t", Id(1))));
  EXPECT_FALSE(inside(in, graph::prefix_direction("n", "d", "t", Id(1), Dir::Out),
                      graph::suffix_direction("n", "d", "t", Id(1), Dir::Out)));
  // An edge table is looked up in two ranges, because the direction stands before the table name
  // in the key and so splits the table's edges. The In range comes first and the Out range second.
  auto ranges = *graph::edge_table_ranges("n", "d", "t", Id(1), "e");
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].first, *graph::prefix_edge_table("n", "d", "t", Id(1), Dir::In, "e"));
  EXPECT_EQ(ranges[1].second, *graph::suffix_edge_table("n", "d", "t", Id(1), Dir::Out, "e"));
  // The records of a table end before its index data and its edges.
  EXPECT_LT(*thing::suffix("n", "d", "t"), *index::index_prefix("n", "d", "t", "i"));
  // The byte after the table name decides the order: * (2a) for records, + (2b) for index data and
  // ~ (7e) for edges. The negative id shows that a low id cannot pull an edge below the records.
  EXPECT_LT(*thing::suffix("n", "d", "t"), *graph::prefix("n", "d", "t", Id(-5)));
}

TEST(Keys, RecordAndEdgeKeysReadBack) {
  // The names are views into the key's bytes, which outlive them here.
  const Key plain = hex("00 00 6e 00 2a 64 00 2a 74 00 2a 00 00 00 00 80 00 00 00 00 00 00 01");
  // This key starts with 00 00 where / and * belong. The decoder does not reject that but hands
  // both bytes back as level and ns_sep, so a caller who cares has to look at them.
  auto t = thing::decode(plain);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->level, 0);
  EXPECT_EQ(t->ns_sep, 0);
  EXPECT_EQ(t->ns, "n");
  EXPECT_TRUE(t->id == Id(1));
  // Three bytes follow the complete id here, and decoding succeeds without them.
  const Key longer = hex("2f 2a 6e 00 2a 64 00 2a 74 00 2a 00 00 00 00 80 00 00 00 00 00 00 01 01 02 03");
  auto more = thing::decode(longer);
  ASSERT_TRUE(more);
  EXPECT_EQ(more->tb, "t");
  // After the / the next read is a single separator byte, so the buffer error is expected. The
  // next case has its separator and the n but no closing 0x00, so the text error is expected
  // instead.
  EXPECT_EQ(thing::decode(hex("2f")).error().message(), "Key decoding error: failed to fill whole buffer");
  EXPECT_EQ(thing::decode(hex("2f 2a 6e")).error().message(),
            "Key decoding error: Encountered unexpected EOF when deserializing UTF8");
  // Number and text ids read back whole on the short path; a key cut before
  // its end, or with a name that is not UTF-8, fails as the general reading
  // fails. Other ids still take the general reading.
  const std::string_view cut_number = "Key decoding error: failed to fill whole buffer";
  const std::string_view cut_text = "Key decoding error: Encountered unexpected EOF when deserializing UTF8";
  // An id and the error expected once the last byte of its key is gone. A number ends in a fixed
  // eight bytes, so the cut leaves too few; a text ends in 0x00, so the cut removes its
  // terminator.
  const struct {
    Id id;
    std::string_view cut;
  } short_path[] = {
      {Id(INT64_MIN), cut_number}, {Id(std::int64_t{-1}), cut_number}, {Id(std::int64_t{0}), cut_number},
      {Id(std::int64_t{255}), cut_number}, {Id(INT64_MAX), cut_number}, {Id("a"), cut_text},
      {Id("snippet-7x"), cut_text}, {Id("京都"), cut_text}, {Id(""), cut_text},
  };
  // The integers include both extremes and the values around zero, where the flipped sign bit
  // changes the leading byte: -1 is stored as 7f and seven ff bytes, 0 as 80 and seven 00 bytes.
  for (std::size_t i = 0; i < std::size(short_path); ++i) {
    const auto& c = short_path[i];
    // A named key, as the table name read back below is a view into it.
    const Key k = *thing::encode("ns", "db", "tb", c.id);
    auto back = thing::decode(k);
    ASSERT_TRUE(back) << "case " << i;
    EXPECT_TRUE(back->id == c.id) << "case " << i;
    EXPECT_EQ(back->tb, "tb") << "case " << i;
    EXPECT_EQ(thing::decode(std::span(k).first(k.size() - 1)).error().message(), c.cut) << "case " << i;
  }
  // The byte ff occurs nowhere in UTF-8. It stands in the table name here and in the text id in
  // the next case, so both reads must check their text.
  EXPECT_EQ(thing::decode(hex("2f 2a 6e 00 2a 64 00 2a ff 00 2a 00 00 00 00 80 00 00 00 00 00 00 01")).error().message(),
            "Key decoding error: Attempted to deserialize invalid UTF8");
  EXPECT_EQ(thing::decode(hex("2f 2a 6e 00 2a 64 00 2a 74 00 2a 00 00 00 01 ff 00")).error().message(),
            "Key decoding error: Attempted to deserialize invalid UTF8");
  // A UUID and an array, neither a number nor a text, for the general reading.
  for (const Id& id : {Id(sql::Uuid{}), Id(sql::Array{Value(1), Value("x")})}) {
    const Key k = *thing::encode("ns", "db", "tb", id);
    auto back = thing::decode(k);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->id == id);
  }

  // Uses a text id and the third direction, so the decoder has to find where the id ends before it
  // can read the direction.
  const Key edge = *graph::encode(graph::make("n", "d", "t", Id("a"), Dir::Both, sql::Thing{"e", Id(2)}));
  auto e = graph::decode(edge);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dir, Dir::Both);
  EXPECT_EQ(e->ft, "e");
  EXPECT_TRUE(e->fk == Id(2));
  EXPECT_TRUE(e->id == Id("a"));
  auto bad = *graph::encode(graph::make("n", "d", "t", Id(1), Dir::In, sql::Thing{"e", Id(2)}));
  // Eleven bytes lead up to and include the ~, and the integer id takes twelve more, so the
  // direction fills positions 23 to 26. Setting the last of them makes it 3, one past the greatest
  // valid direction. A change of the names or the id would move this position.
  bad[26] = 3;
  EXPECT_EQ(graph::decode(bad).error().message(),
            "Key decoding error: invalid value: integer `3`, expected variant index 0 <= i < 3");
}

// Pins the layouts of index keys first, then the order among entries and bounds that range scans
// rely on.
TEST(Keys, IndexLayouts) {
  const sql::Array x{sql::Value("x")};
  const sql::Array xy{sql::Value("x"), sql::Value("y")};
  const Id one(1);
  const IndexNames n{"n", "d", "t", "i"};
  // Wraps a vector as hv expects it. In the rows below the float 1.0 is 3f 80 00 00 and is stored
  // with its sign bit flipped as bf 80 00 00; the 16-bit -2 is ff fe and is stored as 7f fe.
  auto vec = [](SerializedVector v) { return std::make_shared<const SerializedVector>(std::move(v)); };
  // The index prefix shared by all rows but bs. The space at the end lets a row append its own
  // bytes directly.
  const std::string p = "2f 2a 6e 00 2a 64 00 2a 74 00 2b 69 00 ";
  // The one-value list of x is the value's kind 00 00 00 04, the text 78 00 and the end byte 01.
  // After it an entry has 00 without an id, or 01 and the id. The exact bounds add a byte after
  // that 01, whereas the composite bounds replace it.
  const std::pair<std::string, std::string> rows[] = {
      {show(index::index_prefix("n", "d", "t", "i")), p},
      {show(index::entry("n", "d", "t", "i", x, nullptr)), p + "2a 00 00 00 04 78 00 01 00"},
      {show(index::entry("n", "d", "t", "i", x, &one)), p + "2a 00 00 00 04 78 00 01 01 00 00 00 00 80 00 00 00 00 00 00 01"},
      {show(index::entries_beg("n", "d", "t", "i")), p + "2a 00"},
      {show(index::entries_end("n", "d", "t", "i")), p + "2a ff"},
      {show(index::values_beg("n", "d", "t", "i", x)), p + "2a 00 00 00 04 78 00 01 00"},
      {show(index::values_end("n", "d", "t", "i", x)), p + "2a 00 00 00 04 78 00 01 ff"},
      {show(index::values_composite_beg("n", "d", "t", "i", x)), p + "2a 00 00 00 04 78 00 00"},
      {show(index::values_composite_end("n", "d", "t", "i", x)), p + "2a 00 00 00 04 78 00 ff"},
      {show(index::bc(n, 5)), p + "21 62 63 00 00 00 00 00 00 00 05"},
      {show(index::bd(n, std::nullopt)), p + "21 62 64 00"},
      {show(index::bd(n, 7)), p + "21 62 64 01 00 00 00 00 00 00 00 07"},
      {show(index::bf(n, 5, 9)), p + "21 62 66 00 00 00 00 00 00 00 05 00 00 00 00 00 00 00 09"},
      {show(index::bi(n, 9)), p + "21 62 69 00 00 00 00 00 00 00 09"},
      {show(index::bk(n, 9)), p + "21 62 6b 00 00 00 00 00 00 00 09"},
      {show(index::bl(n, 1)), p + "21 62 6c 01 00 00 00 00 00 00 00 01"},
      {show(index::bo(n, 9, 5)), p + "21 62 6f 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 05"},
      {show(index::bp(n, std::nullopt)), p + "21 62 70 00"},
      {show(index::bt(n, 2)), p + "21 62 74 01 00 00 00 00 00 00 00 02"},
      {show(index::bu(n, 5)), p + "21 62 75 00 00 00 00 00 00 00 05"},
      {show(index::hd(n, std::nullopt)), p + "21 68 64 00"},
      {show(index::he(n, 3)), p + "21 68 65 00 00 00 00 00 00 00 03"},
      {show(index::hi(n, one)), p + "21 68 69 00 00 00 00 80 00 00 00 00 00 00 01"},
      {show(index::hl(n, 1, 2)), p + "21 68 6c 00 01 00 00 00 02"},
      {show(index::hs(n)), p + "21 68 73"},
      {show(index::hv(n, vec({std::vector<float>{1.0f}}))), p + "21 68 76 00 00 00 01 bf 80 00 00 01"},
      {show(index::hv(n, vec({std::vector<std::int16_t>{-2}}))), p + "21 68 76 00 00 00 04 7f fe 01"},
      {show(index::vm(n, std::nullopt)), p + "21 76 6d 00"},
      {show(index::ia("n", "d", "t", "i", 3)), p + "21 69 61 00 00 00 03"},
      {show(index::ip("n", "d", "t", "i", one)), p + "21 69 70 00 00 00 00 80 00 00 00 00 00 00 01"},
      {show(index::bs("n", "d", "t", "i")), "2f 2a 6e 00 2a 64 00 2a 74 00 21 62 73 69 00"},
  };
  for (const auto& [got, want] : rows) EXPECT_EQ(got, show(hex(want)));

  // The pair must match the bounds built by hand from a one-element list.
  auto pair = *index::value_range("n", "d", "t", "i", sql::Value("x"));
  EXPECT_EQ(pair.first, *index::values_beg("n", "d", "t", "i", x));
  EXPECT_EQ(pair.second, *index::values_end("n", "d", "t", "i", x));
  auto entry_xy = *index::entry("n", "d", "t", "i", xy, nullptr);
  // A lookup by the first column alone has to find the entry of x, y.
  EXPECT_TRUE(*index::values_composite_beg("n", "d", "t", "i", x) <= entry_xy &&
              entry_xy <= *index::values_composite_end("n", "d", "t", "i", x));
  // Where the list x ends with 01, the list x, y goes on with the 00 of its next value's kind. The
  // longer list therefore sorts first and stays out of the exact range of x.
  EXPECT_LT(entry_xy, *index::values_beg("n", "d", "t", "i", x));
  // A value's entries keyed by a record follow its one entry without.
  auto x_by_one = *index::entry("n", "d", "t", "i", x, &one);
  // The entry without an id has 00 after the list and the bound has 01, so a scan from the bound
  // skips it.
  EXPECT_LT(*index::entry("n", "d", "t", "i", x, nullptr), *index::values_by_record_beg("n", "d", "t", "i", x));
  EXPECT_TRUE(*index::values_by_record_beg("n", "d", "t", "i", x) <= x_by_one &&
              x_by_one < *index::values_end("n", "d", "t", "i", x));
  // One index name is the beginning of the other, yet the 0x00 after i differs from the x of ix.
  // Otherwise deleting everything under the prefix of i would also delete the data of ix.
  auto ix = *index::index_prefix("n", "d", "t", "ix");
  auto i = *index::index_prefix("n", "d", "t", "i");
  EXPECT_FALSE(std::equal(i.begin(), i.end(), ix.begin()));
  // Differs from the prefix right after the table name, with ! in place of +, so deleting by
  // prefix does not reach this key. Both comparisons read as many bytes as the prefix of i has,
  // and the other key is longer each time.
  auto state = *index::bs("n", "d", "t", "i");
  EXPECT_FALSE(std::equal(i.begin(), i.end(), state.begin()));
  // The number 0x01020304 has four different bytes, so a wrong byte order would show; 0 and
  // 0xFFFFFFFF are the two ends of the range.
  for (std::uint32_t n : {0u, 3u, 0x01020304u, 0xFFFFFFFFu})
    EXPECT_EQ(index::ia_number(*index::ia("n", "d", "t", "i", n)), n);
  // Three bytes cannot hold the number and must give an error.
  EXPECT_FALSE(index::ia_number(Key{1, 2, 3}));
}

// A 0x00 ends each name inside a key, so a name that contains one could be read back as a shorter
// name followed by other data. The builders must refuse it.
TEST(Keys, RefuseNulInNames) {
  using namespace std::string_literals;
  // The s suffix keeps all three characters; a plain literal turned into a string would stop at
  // the 0x00 and leave a valid name.
  const std::string bad = "a\0b"s;
  // Puts the bad text at different levels, from namespace to index name, and once in a record id.
  // The other arguments are valid, so the bad one alone can cause the failure.
  const Result<Key> built[] = {
      root::ns::encode(bad),
      database::tb::encode("n", bad, "t"),
      table::fd::encode("n", "d", "t", bad),
      root::access::gr::encode(bad, "g"),
      thing::encode("n", "d", bad, Id(1)),
      thing::encode("n", "d", "t", Id(bad)),
      index::entry("n", "d", "t", bad, {}, nullptr),
      index::bs("n", "d", "t", bad),
      change::tail(bad),
      database::ts::prefix(bad, "d"),
  };
  for (const auto& k : built) {
    ASSERT_FALSE(k);
    // Names and record ids share one message, so it does not tell which argument was refused.
    EXPECT_EQ(k.error().message(), "Key encoding error: a name or record id holds the byte 0x00");
  }
}

}  // namespace
}  // namespace engine::key
