/*
 * Pins what the descriptions of the statement types promise: the order and stored indexes of their
 * alternatives, the order of their fields, the redaction of secrets, and the agreement of
 * equality, order and hash for index scoring. Two templates turn a type's description into a line
 * of names, which table-driven tests compare with literal lists. The scoring test records the
 * bytes fed to a hash sink, so that it can compare the feed itself and not just a digest.
 */
#include "engine/sql/statement/statement.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "base/describe_debug.h"
#include "base/hash/hash.h"
#include "engine/sql/walk.h"

namespace engine::sql {
namespace {

namespace d = base::describe;

// Variant names in stored order; fails on any index that is not its position.
template <class T>
std::string variant_names() {
  std::string out;
  std::uint32_t pos = 0;
  // Enums and variant types are described by different lists; if constexpr discards the branch
  // that would not compile for T.
  if constexpr (d::DescribedEnum<T>) {
    for (const auto& e : d::enumerators_of<T>) {
      // Compares first and advances afterwards, so indexes 0, 1, 3 fail at the third entry, where
      // 3 meets position 2. The returned message then differs from the expected list, and the
      // failed comparison names the culprit.
      if (e.index != pos++) return "bad index at " + std::string(e.name);
      out += (out.empty() ? "" : " ") + std::string(e.name);
    }
  } else {
    for (const auto& v : d::variants_of<T>) {
      if (v.index != pos++) return "bad index at " + std::string(v.name);
      out += (out.empty() ? "" : " ") + std::string(v.name);
    }
  }
  return out;
}

template <class T>
std::string field_names() {
  std::string out;
  // Visits fields kept only for older revisions as well, which is why a name can occur twice in
  // the result.
  d::for_each_field_desc<T>([&](const auto& f) { out += (out.empty() ? "" : " ") + std::string(f.name); });
  return out;
}

TEST(StatementTypes, VariantsInStoredOrder) {
  struct Case {
    const char* type;
    std::string got, want;
  };
  // A word's position is its stored index, so inserting a kind in the middle would shift all those
  // behind it. The indexes belong to one enumeration and don't carry over: Set is 21 in Statement
  // and 1 in BlockEntry, and Subquery has no such alternative.
  const Case cases[] = {
      {"Statement", variant_names<Statement>(),
       "Value Analyze Begin Break Continue Cancel Commit Create Define Delete Foreach Ifelse Info Insert Kill Live "
       "Option Output Relate Remove Select Set Show Sleep Update Throw Use Rebuild Upsert Alter Access"},
      {"BlockEntry", variant_names<BlockEntry>(),
       "Value Set Ifelse Select Create Update Delete Relate Insert Output Define Remove Throw Break Continue "
       "Foreach Rebuild Upsert Alter"},
      {"Subquery", variant_names<Subquery>(),
       "Value Ifelse Output Select Create Update Delete Relate Insert Define Remove Rebuild Upsert Alter"},
      {"DefineStatement", variant_names<DefineStatement>(),
       "Namespace Database Function Analyzer Param Table Event Field Index User Model Access Config"},
      {"RemoveStatement", variant_names<RemoveStatement>(),
       "Namespace Database Function Analyzer Access Param Table Event Field Index User Model"},
      {"AlterStatement", variant_names<AlterStatement>(), "Table"},
      {"RebuildStatement", variant_names<RebuildStatement>(), "Index"},
      {"AnalyzeStatement", variant_names<AnalyzeStatement>(), "Idx"},
      {"InfoStatement", variant_names<InfoStatement>(), "Root Ns Db Tb User Index"},
      {"ShowSince", variant_names<ShowSince>(), "Timestamp Versionstamp"},
      {"AccessStatement", variant_names<AccessStatement>(), "Grant Show Revoke Purge"},
      {"Subject", variant_names<Subject>(), "Record User"},
      {"Data", variant_names<Data>(),
       "EmptyExpression SetExpression UnsetExpression PatchExpression MergeExpression ReplaceExpression "
       "ContentExpression SingleExpression ValuesExpression UpdateExpression"},
      {"Output", variant_names<Output>(), "None Null Diff After Before Fields"},
      {"With", variant_names<With>(), "NoIndex Index"},
      {"Permission", variant_names<Permission>(), "None Full Specific"},
      {"Base", variant_names<Base>(), "Root Ns Db Sc"},
      {"TableType", variant_names<TableType>(), "Any Normal Relation"},
      {"Index", variant_names<Index>(), "Idx Uniq Search MTree Hnsw"},
      {"Scoring", variant_names<Scoring>(), "Bm Vs"},
      {"VectorType", variant_names<VectorType>(), "F64 F32 I64 I32 I16"},
      {"Tokenizer", variant_names<Tokenizer>(), "Blank Camel Class Punct"},
      {"Filter", variant_names<Filter>(), "Ascii EdgeNgram Lowercase Ngram Snowball Uppercase Mapper"},
      {"Language", variant_names<Language>(),
       "Arabic Danish Dutch English French German Greek Hungarian Italian Norwegian Portuguese Romanian Russian "
       "Spanish Swedish Tamil Turkish"},
      {"ConfigInner", variant_names<ConfigInner>(), "GraphQL"},
      {"TablesConfig", variant_names<TablesConfig>(), "None Auto Include Exclude"},
      {"FunctionsConfig", variant_names<FunctionsConfig>(), "None Auto Include Exclude"},
      {"AccessType", variant_names<AccessType>(), "Record Jwt Bearer"},
      {"BearerAccessSubject", variant_names<BearerAccessSubject>(), "Record User"},
      {"JwtAccessVerify", variant_names<JwtAccessVerify>(), "Key Jwks"},
      {"Algorithm", variant_names<Algorithm>(),
       "EdDSA Es256 Es384 Es512 Hs256 Hs384 Hs512 Ps256 Ps384 Ps512 Rs256 Rs384 Rs512"},
      {"ResourceKind", variant_names<ResourceKind>(),
       "Any Namespace Database Record Table Document Option Function Analyzer Parameter Model Event Field Index "
       "Access Config Actor"},
      {"ConfigKind", variant_names<ConfigKind>(), "GraphQL"},
      {"Level", variant_names<Level>(), "No Root Namespace Database Record"},
      {"Role", variant_names<Role>(), "Viewer Editor Owner"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.type;
}

TEST(StatementTypes, FieldsInDeclaredOrder) {
  struct Case {
    const char* type;
    std::string got, want;
  };
  // The lists follow the descriptions, so a field that is a member but was left out of its
  // description is missing here as well. Reordering a description fails the test even if the
  // members stay where they are.
  const Case cases[] = {
      // The first "order" is the older revision's form, read and converted.
      {"SelectStatement", field_names<SelectStatement>(),
       "expr omit only what with cond split group order order limit start fetch version timeout parallel explain "
       "tempfiles"},
      {"DefineTableStatement", field_names<DefineTableStatement>(),
       "id name drop full view permissions changefeed comment if_not_exists kind overwrite cache_fields_ts "
       "cache_events_ts cache_tables_ts cache_indexes_ts cache_lives_ts"},
      {"DefineFieldStatement", field_names<DefineFieldStatement>(),
       "name what flex kind readonly value assert default permissions comment if_not_exists overwrite"},
      {"DefineFunctionStatement", field_names<DefineFunctionStatement>(),
       "name args block comment permissions if_not_exists overwrite returns"},
      {"DefineIndexStatement", field_names<DefineIndexStatement>(),
       "name what cols index comment if_not_exists overwrite concurrently"},
      {"DefineModelStatement", field_names<DefineModelStatement>(),
       "hash name version comment permissions if_not_exists overwrite"},
      {"InsertStatement", field_names<InsertStatement>(),
       "into data ignore update output timeout parallel relation version"},
      {"RelateStatement", field_names<RelateStatement>(),
       "only kind from with uniq data output timeout parallel"},
      {"LiveStatement", field_names<LiveStatement>(), "id node expr what cond fetch auth session diff"},
      {"AlterTableStatement", field_names<AlterTableStatement>(),
       "name if_exists drop full permissions changefeed comment kind"},
      {"HnswParams", field_names<HnswParams>(),
       "dimension distance vector_type m m0 ef_construction extend_candidates keep_pruned_connections ml"},
      {"SearchParams", field_names<SearchParams>(),
       "az hl sc doc_ids_order doc_lengths_order postings_order terms_order doc_ids_cache doc_lengths_cache "
       "postings_cache terms_cache"},
      {"Permissions", field_names<Permissions>(), "select create update delete"},
      {"AccessStatementPurge", field_names<AccessStatementPurge>(), "ac base expired revoked grace"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.type;
}

TEST(StatementTypes, SecretsNeverReachDiagnosticText) {
  const std::string secret = "s3cr3t-key-material";
  // The same text serves as the verifying and the issuing key, so a single search finds a leak
  // from either.
  JwtAccess jwt{JwtAccessVerify{JwtAccessVerify::Key{JwtAccessVerifyKey{Algorithm::Hs512, secret}}},
                JwtAccessIssue{Algorithm::Hs512, secret}};
  DefineUserStatement user;
  user.name = "u";
  // Both secret fields get the same text, for one search to cover them.
  user.hash = secret;
  user.code = secret;
  DefineAccessStatement access;
  access.kind = AccessType{AccessType::Jwt{jwt}};
  for (bool pretty : {false, true}) {
    // The access record reaches its keys through several nested variants, while the user record
    // holds its secrets directly; both ways have to redact.
    const std::string texts[] = {base::debug_text(access, pretty), base::debug_text(user, pretty)};
    for (const auto& t : texts) {
      EXPECT_EQ(t.find(secret), std::string::npos) << t;
      // Requires the marker as well, since a secret field that vanished from the text would
      // satisfy the search above.
      EXPECT_NE(t.find(kRedacted), std::string::npos) << t;
    }
  }
  EXPECT_EQ(base::debug_text(JwtAccessIssue{Algorithm::Hs512, secret}),
            "JwtAccessIssue { alg: Hs512, key: [REDACTED] }");
  // Compares only the beginning, up to the empty roles, so the fields after them may change
  // without touching this test; a failure prints the whole text.
  EXPECT_TRUE(base::debug_text(user).starts_with(
      "DefineUserStatement { name: Ident(\"u\"), base: Root, hash: [REDACTED], code: [REDACTED], roles: []"))
      << base::debug_text(user);
  // The secrets still take part in equality.
  DefineUserStatement other = user;
  // Just this field differs between the two records, so an equality that followed the redacted
  // text, where both read the same, would wrongly find them equal.
  other.hash = "different";
  EXPECT_FALSE(walk::eq(user, other));
}

// Keeps the fed bytes in order instead of digesting them. The boundaries between writes are lost:
// two feeds are equal when their joined bytes are, however they were split.
struct Recorder final : base::hash::Sink {
  std::string bytes;
  void write(const void* data, std::size_t len) override { bytes.append(static_cast<const char*>(data), len); }
};
template <class T>
std::string feed(const T& v) {
  Recorder r;
  // Goes through the general walk, not Scoring::hash directly, so the test also notices a walk
  // that adds a variant index of its own.
  walk::hash(r, v);
  return r.bytes;
}

TEST(StatementTypes, ScoringFeedsBitsWithoutVariantIndex) {
  // The expected bytes are written through the same sink calls, so the test does not depend on the
  // byte order that u32 uses.
  Recorder want_bm, want_vs;
  want_bm.u32(0x3f800000);  // 1.0f
  want_bm.u32(0x3f000000);  // 0.5f
  want_vs.u32(0);
  EXPECT_EQ(feed(Scoring{Scoring::Bm{1.0f, 0.5f}}), want_bm.bytes);
  EXPECT_EQ(feed(Scoring{Scoring::Vs{}}), want_vs.bytes);

  // Equality, order and the feed agree: all go by the bits of the floats.
  const float nan = std::bit_cast<float>(0x7fc00001u);
  struct Case {
    Scoring a, b;
    bool equal;
  };
  // Each pair aims at one rule. The zeros are equal as floats but differ in the sign bit, and a
  // NaN is unequal to itself as a float but has the same bits here. The swapped constants catch a
  // feed or comparison that ignores which one is which. In the last pair the bytes are all zero on
  // both sides and differ in length alone: 4 for Vs, 8 for Bm.
  const Case cases[] = {
      {{Scoring::Bm{0.0f, 1.0f}}, {Scoring::Bm{-0.0f, 1.0f}}, false},
      {{Scoring::Bm{nan, 1.0f}}, {Scoring::Bm{nan, 1.0f}}, true},
      {{Scoring::Bm{1.2f, 0.75f}}, {Scoring::Bm{0.75f, 1.2f}}, false},
      {{Scoring::Vs{}}, {Scoring::Vs{}}, true},
      {{Scoring::Vs{}}, {Scoring::Bm{0.0f, 0.0f}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(walk::eq(c.a, c.b), c.equal) << base::debug_text(c.a) << " vs " << base::debug_text(c.b);
    EXPECT_EQ(feed(c.a) == feed(c.b), c.equal) << base::debug_text(c.a) << " vs " << base::debug_text(c.b);
    // An unordered result is not equal to 0, so the NaN pair passes only if the order ranks the
    // two as equal instead of giving up on them.
    EXPECT_EQ(walk::cmp(c.a, c.b) == 0, c.equal) << base::debug_text(c.a) << " vs " << base::debug_text(c.b);
  }
  // As floats the two zeros would tie; by bits -0.0f has the key -1 and +0.0f the key 0.
  EXPECT_TRUE(walk::cmp(Scoring{Scoring::Bm{-0.0f, 1.0f}}, Scoring{Scoring::Bm{0.0f, 1.0f}}) < 0);
  // The NaN's sign bit is clear and its bits, 0x7fc00001, exceed 0x3f800000 of 1.0f, so it sorts
  // above it.
  EXPECT_TRUE(walk::cmp(Scoring{Scoring::Bm{1.0f, 1.0f}}, Scoring{Scoring::Bm{nan, 1.0f}}) < 0);
  // k1 decides before b is looked at: 1.0 is below 1.5, although b, 2.0 against 0.0, would say the
  // opposite.
  EXPECT_TRUE(walk::cmp(Scoring{Scoring::Bm{1.0f, 2.0f}}, Scoring{Scoring::Bm{1.5f, 0.0f}}) < 0);
}

}  // namespace
}  // namespace engine::sql
