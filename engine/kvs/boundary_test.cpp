/*
 * Checks the boundary functions against expected values built by other means: bytes encoded by a
 * Python script, ranges rebuilt from the key prefix, and tables of cases with their results. Small
 * builders at the top of each group make grants, kinds and analyzers, so that a case reads as one
 * line. Grants are compared through their stored bytes, kinds both as text and by value. The cache
 * test also follows who owns each mapper, to tell an entry that was removed from one that is
 * merely still in use elsewhere.
 */
#include "engine/kvs/boundary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/ctx/mapper_cache.h"
#include "engine/key/thing.h"
#include "engine/kvs/tx/test_support.h"
#include "engine/rev/stored.h"
#include "engine/sql/fmt.h"
#include "engine/sql/kind_type.h"
#include "engine/sql/statement/access.h"
#include "engine/sql/statement/define.h"

namespace engine::kvs {
namespace {

using sql::AccessGrant;
using sql::Grant;
using sql::Kind;

// Dereferences the result unchecked, so the arguments must form a valid time.
base::time::DateTime at(std::int64_t secs, std::uint32_t nanos = 0) {
  return *base::time::DateTime::from_unix(secs, nanos);
}
// All sixteen bytes are equal, so different fills give ids that are easy to tell apart.
sql::Uuid uuid(std::uint8_t fill) {
  base::uuid::Bytes16 b;
  b.fill(fill);
  return sql::Uuid(b);
}

// The id appears twice, in the grant and in its bearer part. There is no expiration but there is a
// revocation, so the stored form holds an option tag of each sort, as the script below writes them
// by hand.
AccessGrant bearer(std::string id) {
  return AccessGrant{id, "a", at(1700000000, 5), std::nullopt, at(1700000001), sql::Subject{sql::Subject::User{"u"}},
                     Grant{Grant::Bearer{sql::GrantBearer{id, "k"}}}};
}

// The stored form written by hand in Python: revision, Ident = revision,
// length, bytes; Datetime = revision, zig-zag seconds, nanoseconds.
constexpr const char* kBearerInPython = R"(
import struct
def v(n):
    if n <= 250: return bytes([n])
    if n < 1 << 16: return b"\xfb" + struct.pack("<H", n)
    if n < 1 << 32: return b"\xfc" + struct.pack("<I", n)
    return b"\xfd" + struct.pack("<Q", n)
def ident(s): return v(1) + v(len(s)) + s.encode()
def dt(s, ns): return v(1) + v(s * 2) + v(ns)
out = v(1) + ident("g1") + ident("a") + dt(1700000000, 5) + b"\x00" + b"\x01" + dt(1700000001, 0)
out += v(1) + v(1) + ident("u")
out += v(1) + v(2) + v(1) + ident("g1") + ident("k")
print(out.hex())
)";

// Encoding and decoding are checked apart: a fault made alike in both would pass a plain round
// trip, but not the comparison with bytes written outside this code.
TEST(DecodeAccessGrants, StoredFormMatchesAnOutsideEncoding) {
  auto want = test::python_bytes(kBearerInPython);
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(rev::to_stored_value(bearer("g1")).value(), want);
  auto back = decode_access_grants({{Key{'k'}, want}});
  ASSERT_TRUE(back) << back.error().message();
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ(rev::to_stored_value((*back)[0]).value(), want);
}

TEST(DecodeAccessGrants, KeepsTheOrderAndLengthOfThePairs) {
  EXPECT_EQ(decode_access_grants({})->size(), 0u);

  // Together with the bearer grant, the two below cover the three grant forms, both subject forms,
  // and expiration and revocation each present and absent.
  AccessGrant jwt{"g2", "a", at(0), at(10, 7), std::nullopt, sql::Subject{sql::Subject::User{"u"}},
                  Grant{Grant::Jwt{sql::GrantJwt{uuid(1), std::string("tok")}}}};
  // The creation time lies before 1970, so a negative count of seconds has to survive the round
  // trip.
  AccessGrant record{"g3", "a", at(-5), std::nullopt, std::nullopt,
                     sql::Subject{sql::Subject::Record{sql::Thing{"person", 1}}},
                     Grant{Grant::Record{sql::GrantRecord{uuid(2), uuid(3), std::nullopt}}}};
  std::vector<AccessGrant> in = {bearer("g1"), jwt, record};
  std::vector<Pair> pairs;
  // The pair's key is only a label here: decoding reads the value alone, and the id comes back
  // from there.
  for (const auto& g : in) pairs.emplace_back(Key(g.id.begin(), g.id.end()), rev::to_stored_value(g).value());
  auto got = decode_access_grants(std::move(pairs));
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*got)[i].id, in[i].id);
    EXPECT_EQ(rev::to_stored_value((*got)[i]).value(), rev::to_stored_value(in[i]).value()) << i;
  }
  // An optional token is kept when present, and stays absent when it was absent.
  EXPECT_EQ(std::get<Grant::Jwt>((*got)[1].grant.v).v.token, std::optional<std::string>("tok"));
  EXPECT_FALSE(std::get<Grant::Record>((*got)[2].grant.v).v.token);
}

TEST(DecodeAccessGrants, AValueThatDoesNotDecodeEndsTheList) {
  auto good = rev::to_stored_value(bearer("g1")).value();
  auto bad_option = good;
  // The expiration's option tag follows revision, id, ac and creation.
  std::size_t tag = 1 + 4 + 3 + (1 + 5 + 1);
  // The offset is 1 + 4 + 3 + 7 = 15: one revision byte, "g1" and "a" each with a revision and a
  // length byte, then a time whose seconds, doubled to 3400000000, take a marker and four bytes.
  // This check catches a change of layout before the wrong byte is altered.
  ASSERT_EQ(bad_option[tag], 0x00);
  // Neither 0 (absent) nor 1 (present), so the decoder must refuse it.
  bad_option[tag] = 7;
  auto bad_revision = good;
  bad_revision[0] = 2;
  struct Case {
    Val bad;
    std::string want;
  };
  const std::vector<Case> cases = {
      {Val{}, "Versioned error: An IO error occured: failed to fill whole buffer"},
      {bad_revision, "Versioned error: A deserialization error occured: Invalid revision `2` for type `AccessGrant`"},
      {bad_option, "Versioned error: A deserialization error occured: Invalid option value 7"},
  };
  for (const auto& c : cases) {
    // The bad value sits between two good ones: the one before it must not be returned as a
    // partial list, nor the one after it hide the error.
    auto got = decode_access_grants({{Key{'a'}, good}, {Key{'b'}, c.bad}, {Key{'c'}, good}});
    ASSERT_FALSE(got) << c.want;
    EXPECT_TRUE(got.error().is(err::Kind::Revision));
    EXPECT_EQ(got.error().message(), c.want);
  }
}

TEST(BothDirectionEdgeRanges, InThenOutPerTableInListOrder) {
  const std::vector<std::string_view> tables = {"a", "b"};
  auto got = both_direction_edge_ranges("n", "d", "person", sql::Id(7), tables);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 4u);
  // The expected direction at each position; tables[i / 2] goes with it, so positions 0 and 1
  // belong to "a", 2 and 3 to "b".
  const sql::Dir dirs[] = {sql::Dir::In, sql::Dir::Out, sql::Dir::In, sql::Dir::Out};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& [start, end] = (*got)[i];
    EXPECT_EQ(start, *key::graph::prefix_edge_table("n", "d", "person", 7, dirs[i], tables[i / 2])) << i;
    ASSERT_FALSE(start.empty());
    EXPECT_EQ(start.back(), 0x00);
    // The end is the start with its last byte raised from 0x00 to 0xFF, so the range spans the
    // keys that continue the same prefix.
    Key swapped = start;
    swapped.back() = 0xFF;
    EXPECT_EQ(end, swapped) << i;
  }
  EXPECT_NE((*got)[0].first, (*got)[1].first);
  EXPECT_TRUE(both_direction_edge_ranges("n", "d", "person", 7, {})->empty());
  // The length is given because a view made from the bare literal would stop at the zero byte and
  // hold the valid name "d".
  EXPECT_FALSE(both_direction_edge_ranges("n", std::string_view("d\0", 2), "person", 7, tables));
}

Kind str() { return Kind::String{}; }
Kind integer() { return Kind::Int{}; }
Kind opt(Kind k) { return Kind::Option{std::move(k)}; }
// The bound is optional, so that cases can show the outer bound dropped, as in set(integer(), 5),
// and an inner one kept, as in arr(arr(str(), 3)).
Kind arr(Kind k, std::optional<std::uint64_t> max = std::nullopt) { return Kind::Array{std::move(k), max}; }
Kind set(Kind k, std::optional<std::uint64_t> max = std::nullopt) { return Kind::Set{std::move(k), max}; }
Kind either(std::vector<Kind> ks) { return Kind::Either{std::move(ks)}; }

// Only outer options are looked through: an option inside an array is part of the element kind and
// stays.
TEST(KindFilterMap, ElementKinds) {
  struct Case {
    Kind in;
    std::optional<Kind> want;
  };
  const std::vector<Case> cases = {
      {arr(str()), str()},
      {set(integer(), 5), integer()},
      {opt(arr(str())), str()},
      {opt(opt(arr(integer()))), integer()},
      {arr(opt(str())), opt(str())},
      {arr(arr(str(), 3)), arr(str(), 3)},
      {either({arr(str()), set(integer())}), either({str(), integer()})},
      {either({arr(str()), integer()}), either({str()})},
      {either({integer(), str()}), std::nullopt},
      {Kind::Any{}, std::nullopt},
      {Kind::Record{}, std::nullopt},
      {Kind::Literal{sql::Literal{sql::Literal::String{"x"}}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = kind_filter_map(c.in);
    // Text makes a failure readable and gives an absent kind a form to compare; the equality check
    // below catches kinds that differ but print alike.
    auto text = [](const std::optional<Kind>& k) { return k ? sql::to_string(*k) : std::string("absent"); };
    EXPECT_EQ(text(got), text(c.want)) << sql::to_string(c.in);
    if (got && c.want) {
      EXPECT_TRUE(*got == *c.want);
    }
  }
}

// An absent filter list and a list without mappers are different inputs, and each has its own case
// below.
sql::DefineAnalyzerStatement analyzer(std::optional<std::vector<sql::Filter>> filters) {
  sql::DefineAnalyzerStatement az;
  az.name = "az";
  az.filters = std::move(filters);
  return az;
}
sql::Filter mapper(std::string path) { return sql::Filter{sql::Filter::Mapper{std::move(path)}}; }
sql::Filter lowercase() { return sql::Filter{sql::Filter::Lowercase{}}; }

TEST(RemoveCachedEntries, KeepsOnlyTheMappersStillNamed) {
  using Analyzers = std::vector<sql::DefineAnalyzerStatement>;
  struct Case {
    const char* name;
    Analyzers analyzers;
    std::vector<std::string> kept;
  };
  // No case names p2, so it is removed in each of them, while p1 and p3 vary.
  const std::vector<Case> cases = {
      {"one mapper named", Analyzers{analyzer(std::vector{lowercase(), mapper("p1")})}, {"p1"}},
      {"two analyzers", Analyzers{analyzer(std::vector{mapper("p3")}), analyzer(std::vector{mapper("p1")})},
       {"p1", "p3"}},
      {"unknown path ignored", Analyzers{analyzer(std::vector{mapper("elsewhere")})}, {}},
      {"no definitions", Analyzers{}, {}},
      {"no mapper filters", Analyzers{analyzer(std::vector{lowercase()})}, {}},
      {"filters absent", Analyzers{analyzer(std::nullopt)}, {}},
  };
  for (const auto& c : cases) {
    ctx::MapperCache cache;
    // Each mapper is owned by a token, so that a test can see who holds it.
    std::vector<std::weak_ptr<int>> tokens;
    // Keeps a second owner for p2, standing for a user that still holds the mapper when the cache
    // drops it.
    std::shared_ptr<int> held;
    for (std::string p : {"p1", "p2", "p3"}) {
      // The local owner ends with each pass of the loop, which leaves the cache as the sole owner
      // of p1 and p3.
      auto token = std::make_shared<int>(0);
      tokens.push_back(token);
      if (p == "p2") held = token;
      // Never dereferenced: the test only tracks ownership.
      cache.insert(p, ctx::MapperPtr(token, reinterpret_cast<const ctx::Mapper*>(token.get())));
    }
    remove_cached_entries(cache, c.analyzers);
    auto paths = cache.paths();
    // Sorted so that the comparison does not depend on the order in which the cache lists its
    // paths.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, c.kept) << c.name;
    for (std::size_t i = 0; i < 3; ++i) {
      std::string p = "p" + std::to_string(i + 1);
      // With only p1 named, p1 is cached and alive, p2 is gone from the cache but alive through
      // `held`, and p3 is gone with its token expired.
      bool cached = std::find(c.kept.begin(), c.kept.end(), p) != c.kept.end();
      // A removed mapper lives on only with whoever still holds it.
      EXPECT_EQ(!tokens[i].expired(), cached || p == "p2") << c.name << " " << p;
      EXPECT_EQ(cache.get(p) != nullptr, cached) << c.name << " " << p;
    }
  }
}

TEST(StorageVersionToBytes, TwoBytesHighFirst) {
  EXPECT_EQ(storage_version_to_bytes(2), (Val{0x00, 0x02}));
  EXPECT_EQ(storage_version_to_bytes(1), (Val{0x00, 0x01}));
  // Two different bytes show the order; the small versions above show that the leading zero byte
  // is kept.
  EXPECT_EQ(storage_version_to_bytes(0x1234), (Val{0x12, 0x34}));
  EXPECT_EQ(storage_version_to_bytes(0xFFFF), (Val{0xFF, 0xFF}));
}

// A default-made config already answers with this name, with no field set.
TEST(ConfigInner, NameIsGraphQL) {
  sql::ConfigInner c;
  EXPECT_EQ(c.name(), "GraphQL");
}

}  // namespace
}  // namespace engine::kvs
