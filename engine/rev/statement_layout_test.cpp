// The stored bytes of statements, blocks, queries, live queries and removals,
// and the older revisions of them that still read.
#include <gtest/gtest.h>

#include "engine/rev/rev_test_env.h"

#include "engine/rev/stored.h"
#include "engine/sql/fmt_statement.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/value.h"

namespace engine::rev {
namespace {

using namespace engine::sql;
using namespace fixture;


// Wraps the block in a Value, so its bytes begin with the value's own revision and index, 02 13.
// An empty block adds only 01 00, its revision and a count of zero.
Value block(std::vector<BlockEntry> entries) { return Value(Block{std::move(entries)}); }

// A nil UUID in its stored form: revision 1 and sixteen zero bytes.
constexpr std::string_view kNil = "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";

// Pins the exact bytes the writers produce now. Forms nest from the outside in, each with its own
// revision: BEGIN is 05 02 01, that is statement revision 5, index 2, and BEGIN's revision 1. A
// changed row means a changed storage format, so data already stored needs an older revision that
// still reads.
TEST(StatementLayout, WrittenForms) {
  struct Case {
    std::string_view what;
    // Filled while the table is built. If a write fails, stored() records the failure and returns
    // no bytes, so the row then compares empty text.
    Bytes8 got;
    std::string want;
  };
  UseStatement use;
  // Only one of the two optionals is set. The row ends in 01 01 61 00: present, length 1, the
  // letter a, then an absent value.
  use.ns = "a";
  SetStatement set;
  // The value and kind keep their defaults. After the name, 02 00 is the empty value and the last
  // 00 the absent kind; OlderRevisions drops that byte and expects a short read.
  set.name = "x";
  InfoStatement info{InfoStatement::Root{true}};
  // The stamp is stored as 01 01 05, meaning ShowSince's revision, the variant's index and the
  // number, between two absent optionals of 00 each.
  ShowStatement show{std::nullopt, ShowSince{ShowSince::Versionstamp{5}}, std::nullopt};
  // The base is left out to show that an absent one still takes a byte: the name 01 01 75, then 00
  // for the base, then 01 for the flag.
  InfoStatement user_info{InfoStatement::User{"u", std::nullopt, true}};

  // After the name, this identity gives 02 10 for the actor kind, 01 01 for the root level, 01 for
  // the number of roles and 01 02 for the owner role. OlderResourceKinds cuts the same bytes apart
  // around the kind.
  Auth root_owner{Actor{Resource{"root", ResourceKind{ResourceKind::Actor{}}, Level{Level::Root{}}},
                        {Role::Owner}}};
  // The baseline for the other live queries: both ids are nil and there is no identity, so each
  // variant below differs from it in one respect.
  LiveStatement live;
  LiveStatement live_auth;
  live_auth.auth = root_owner;
  LiveStatement live_config;
  // Unlike an actor, a configuration kind has a payload: 02 0F is followed by 01 00, the revision
  // and index of GraphQL. The empty name is a single 00, the level 01 03 carries its two names,
  // and the empty role list is another 00.
  live_config.auth = Auth{Actor{
      Resource{"", ResourceKind{ResourceKind::Config{ConfigKind::GraphQL}}, Level{Level::Database{"a", "b"}}}, {}}};
  LiveStatement live_diff;
  // The row for this one expects the same bytes as the plain live query.
  live_diff.diff = true;

  // The two flags differ on purpose: the row ends in 01 00, so writing them in the wrong order
  // would show.
  RemoveNamespaceStatement rm_ns{"a", true, false};
  RemoveParamStatement rm_param{"p", false};
  // The index name i and table name t differ so that the row fixes their order, 69 before 74.
  RemoveIndexStatement rm_index{"i", "t", false};
  RemoveModelStatement rm_model{"m", "1", true};
  RemoveAccessStatement rm_access{"ac", Base{Base::Db{}}, false};

  // Only the third field is filled, which shows its place among the optionals: 00, then 01 01 01
  // 67 for g, then 00.
  AccessStatementShow shown{"ac", std::nullopt, Ident("g"), std::nullopt};
  AccessStatementGrant grant{"ac", std::nullopt, Subject{Subject::User{"u"}}};

  // DELETE appears in three containers to separate the header from the payload. Its index is 9 as
  // a statement but 6 as a block entry or subquery, while the bytes from its own revision 02
  // onwards are identical in each.
  const Case cases[] = {
      // Containers: a statement's index differs between them, its payload does not.
      {"statement BEGIN", stored(Statement{Statement::Begin{}}), "05 02 01"},
      {"query of one COMMIT", stored(Value(Query{{Statement{Statement::Commit{}}}})), "02 1B 01 01 01 05 06 01"},
      {"empty query", stored(Value(Query{})), "02 1B 01 01 00"},
      {"entry BREAK", stored(block({BlockEntry{BlockEntry::Break{}}})), "02 13 01 01 04 0D 01"},
      {"empty block", stored(block({})), "02 13 01 00"},
      {"statement DELETE", stored(Statement{Statement::Delete{}}), "05 09 02 00 01 00 00 00 00 00"},
      {"entry DELETE", stored(block({BlockEntry{BlockEntry::Delete{}}})),
       "02 13 01 01 04 06 02 00 01 00 00 00 00 00"},
      {"subquery DELETE", stored(Value(Subquery{Subquery::Delete{}})), "02 19 04 06 02 00 01 00 00 00 00 00"},
      {"statement ACCESS", stored(Statement{Statement::Access{AccessStatement{AccessStatement::Show{shown}}}}),
       "05 1E 01 01 01 01 02 61 63 00 01 01 01 67 00"},
      // Control and administration statements.
      {"USE a", stored(Statement{Statement::Use{use}}), "05 1A 01 01 01 61 00"},
      {"entry SET", stored(block({BlockEntry{BlockEntry::Set{set}}})), "02 13 01 01 04 01 02 01 78 02 00 00"},
      {"INFO FOR ROOT STRUCTURE", stored(Statement{Statement::Info{info}}), "05 0C 05 00 01"},
      {"INFO FOR USER without base", stored(Statement{Statement::Info{user_info}}),
       "05 0C 05 04 01 01 75 00 01"},
      {"SHOW CHANGES since 5", stored(Statement{Statement::Show{show}}), "05 16 01 00 01 01 05 00"},
      {"empty IF", stored(Statement{Statement::Ifelse{}}), "05 0B 01 00 00"},
      {"OPTION x", stored(Statement{Statement::Option{OptionStatement{"x", true}}}), "05 10 01 01 01 78 01"},
      {"ANALYZE", stored(Statement{Statement::Analyze{AnalyzeStatement{AnalyzeStatement::Idx{"t", "i"}}}}),
       "05 01 01 00 01 01 74 01 01 69"},
      {"grant to user u", stored(Statement{Statement::Access{AccessStatement{AccessStatement::Grant{grant}}}}),
       "05 1E 01 00 01 01 02 61 63 00 01 01 01 01 75"},
      // Data statements: the revision first, then the fields.
      {"UPDATE", stored(Statement{Statement::Update{}}), "05 18 02 00 01 00 00 00 00 00 00"},
      {"UPSERT", stored(Statement{Statement::Upsert{}}), "05 1C 01 00 01 00 00 00 00 00 00"},
      {"CREATE", stored(Statement{Statement::Create{}}), "05 07 03 00 01 00 00 00 00 00 00"},
      {"SELECT", stored(Statement{Statement::Select{}}),
       "05 14 04 01 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"INSERT", stored(Statement{Statement::Insert{}}), "05 0D 03 00 01 00 00 00 00 00 00 00 00"},
      {"RELATE", stored(Statement{Statement::Relate{}}), "05 12 02 00 02 00 02 00 02 00 00 00 00 00 00"},
      // Live queries.
      {"live query", stored(live), "01 " + std::string(kNil) + " " + std::string(kNil) + " 01 00 00 02 00 00 00 00 00"},
      {"live query with its session's identity", stored(live_auth),
       "01 " + std::string(kNil) + " " + std::string(kNil) +
           " 01 00 00 02 00 00 00 01 01 01 01 04 72 6F 6F 74 02 10 01 01 01 01 02 00"},
      {"live query on a configuration resource", stored(live_config),
       "01 " + std::string(kNil) + " " + std::string(kNil) + " 01 00 00 02 00 00 00 01 01 01 01 00 02 0F 01 00 01 03 01 61 01 62 00 00"},
      {"live DIFF", stored(live_diff), hex(stored(live))},
      // Removals.
      {"REMOVE NAMESPACE IF EXISTS a", stored(Statement{Statement::Remove{RemoveStatement{RemoveStatement::Namespace{rm_ns}}}}),
       "05 13 01 00 03 01 01 61 01 00"},
      {"REMOVE PARAM $p", stored(Statement{Statement::Remove{RemoveStatement{RemoveStatement::Param{rm_param}}}}),
       "05 13 01 05 02 01 01 70 00"},
      {"REMOVE INDEX i ON t", stored(Statement{Statement::Remove{RemoveStatement{RemoveStatement::Index{rm_index}}}}),
       "05 13 01 09 02 01 01 69 01 01 74 00"},
      {"REMOVE MODEL", stored(Statement{Statement::Remove{RemoveStatement{RemoveStatement::Model{rm_model}}}}),
       "05 13 01 0B 02 01 01 6D 01 31 01"},
      {"REMOVE ACCESS ON DATABASE", stored(Statement{Statement::Remove{RemoveStatement{RemoveStatement::Access{rm_access}}}}),
       "05 13 01 04 02 01 02 61 63 01 02 00"},
  };
  // Comparing hex text makes a mismatch print readable bytes, and EXPECT_EQ lets the remaining
  // rows run after a failure.
  for (const auto& c : cases) EXPECT_EQ(hex(c.got), c.want) << c.what;
}

// What reading gives: the bytes the value read writes back, or the engine's
// error text.
std::string revision_error(int r, std::string_view type) {
  // The whole message is compared, so the prefix, the backquotes and the spelling must be exactly
  // what the engine produces.
  return "Versioned error: A deserialization error occured: Invalid revision `" + std::to_string(r) + "` for type `" +
         std::string(type) + "`";
}
// The index appears in decimal although the inputs are hex: a stored 1B is reported as 27 and 1F
// as 31.
std::string discriminant_error(int i, std::string_view type, int r) {
  return "Versioned error: A deserialization error occured: Invalid discriminant `" + std::to_string(i) +
         "` for enum `" + std::string(type) + "` revision `" + std::to_string(r) + "`";
}

// Each input is read and written again, so a success is expected in the newest form and shows
// which defaults were filled in. DELETE revision 1 has no ONLY flag; its rewritten form has
// revision 02 and a new 00 right after it.
TEST(StatementLayout, OlderRevisions) {
  struct Case {
    std::string_view what;
    // Text rather than bytes, because it holds either the rewritten hex or the reader's error
    // message.
    std::string got;
    std::string want;
  };
  // A Statement starts directly with its own revision. Block entries, subqueries and queries are
  // reached through a Value, so their inputs go through val and begin with 02 and the value's
  // index.
  const auto st = read_hex<Statement>;
  const auto val = read_hex<Value>;
  // Some rows combine several rules. INFO revision 2 TABLE stores index 7, which becomes 3, keeps
  // its flag and gains 00 for the missing version. FB 02 00 is the number 2 in the longer integer
  // form, and comes back as the single byte 02. Index 30 is refused at statement revision 4 though
  // revision 5 uses it for ACCESS. The input 05 1F ends after its index and still gives a
  // discriminant error, so the index is checked before the payload is read.
  const Case cases[] = {
      {"DELETE revision 1", st("05 09 01 01 00 00 00 00 00"), "05 09 02 00 01 00 00 00 00 00"},
      {"UPDATE revision 1", st("05 18 01 01 00 00 00 00 00 00"), "05 18 02 00 01 00 00 00 00 00 00"},
      {"CREATE revision 1", st("05 07 01 01 00 00 00 00 00"), "05 07 03 00 01 00 00 00 00 00 00"},
      {"CREATE revision 2", st("05 07 02 01 01 00 00 00 00 00"), "05 07 03 01 01 00 00 00 00 00 00"},
      {"RELATE revision 1", st("05 12 01 02 00 02 00 02 00 00 00 00 00 00"),
       "05 12 02 00 02 00 02 00 02 00 00 00 00 00 00"},
      {"INSERT revision 1", st("05 0D 01 00 01 00 00 00 00 00 00"), "05 0D 03 00 01 00 00 00 00 00 00 00 00"},
      {"INSERT revision 2", st("05 0D 02 00 01 00 00 00 00 00 00 01"), "05 0D 03 00 01 00 00 00 00 00 00 01 00"},
      {"UPSERT revision 2", st("05 1C 02 00 01 00 00 00 00 00 00"), revision_error(2, "UpsertStatement")},
      {"DELETE revision 3", st("05 09 03 00 01 00 00 00 00 00"), revision_error(3, "DeleteStatement")},
      {"a revision in a longer form", st("05 09 FB 02 00 00 01 00 00 00 00 00"), "05 09 02 00 01 00 00 00 00 00"},
      {"ONLY flag 2", st("05 09 02 02 01 00 00 00 00 00"),
       "Versioned error: Tried to deserialize a boolean value with an invalid byte value."},
      {"SET revision 1", st("05 15 01 01 78 02 00"), "05 15 02 01 78 02 00 00"},
      {"SET revision 2 without its kind", st("05 15 02 01 78 02 00"),
       "Versioned error: An IO error occured: failed to fill whole buffer"},
      // The containers take more variants with each revision.
      {"statement revision 1, index 27", st("01 1B 01 00 01 01 74 00"), discriminant_error(27, "Statement", 1)},
      {"statement revision 5, index 31", st("05 1F"), discriminant_error(31, "Statement", 5)},
      {"statement revision 6", st("06 02 01"), revision_error(6, "Statement")},
      {"statement revision 4, index 30", st("04 1E 01 00"), discriminant_error(30, "Statement", 4)},
      {"statement revision 1 BEGIN", st("01 02 01"), "05 02 01"},
      {"entry revision 1, index 16", val("02 13 01 01 01 10"), discriminant_error(16, "Entry", 1)},
      {"entry revision 5", val("02 13 01 01 05 0D 01"), revision_error(5, "Entry")},
      {"entry revision 1 BREAK", val("02 13 01 01 01 0D 01"), "02 13 01 01 04 0D 01"},
      {"subquery revision 1, index 11", val("02 19 01 0B"), discriminant_error(11, "Subquery", 1)},
      {"subquery revision 3 UPSERT", val("02 19 03 0C 01 00 01 00 00 00 00 00 00"),
       "02 19 04 0C 01 00 01 00 00 00 00 00 00"},
      {"query revision 2", val("02 1B 02 01 00"), revision_error(2, "Query")},
      {"statement list revision 2", val("02 1B 01 02 00"), revision_error(2, "Statements")},
      {"BREAK revision 2", val("02 13 01 01 04 0D 02"), revision_error(2, "BreakStatement")},
      {"BEGIN revision 2", st("05 02 02"), revision_error(2, "BeginStatement")},
      // Removals gained IF EXISTS, then EXPUNGE.
      {"REMOVE NAMESPACE revision 1", st("05 13 01 00 01 01 01 61"), "05 13 01 00 03 01 01 61 00 00"},
      {"REMOVE NAMESPACE revision 2", st("05 13 01 00 02 01 01 61 01"), "05 13 01 00 03 01 01 61 01 00"},
      {"REMOVE NAMESPACE revision 3", st("05 13 01 00 03 01 01 61 00 01"), "05 13 01 00 03 01 01 61 00 01"},
      {"REMOVE TABLE revision 3", st("05 13 01 06 03 01 01 74 00 01"), "05 13 01 06 03 01 01 74 00 01"},
      {"REMOVE FUNCTION revision 3", st("05 13 01 02 03 01 01 66 00"), revision_error(3, "RemoveFunctionStatement")},
      {"REMOVE USER revision 1", st("05 13 01 0A 01 01 01 75 01 00"), "05 13 01 0A 02 01 01 75 01 00 00"},
      {"REMOVE MODEL revision 1", st("05 13 01 0B 01 01 01 6D 01 31"), "05 13 01 0B 02 01 01 6D 01 31 00"},
      {"removal revision 2", st("05 13 02 00"), revision_error(2, "RemoveStatement")},
      {"removal index 12", st("05 13 01 0C"), discriminant_error(12, "RemoveStatement", 1)},
      {"IF EXISTS byte 2", st("05 13 01 05 02 01 01 70 02"),
       "Versioned error: Tried to deserialize a boolean value with an invalid byte value."},
      // Administration statements.
      {"INFO revision 1 ROOT", st("05 0C 01 00"), "05 0C 05 00 00"},
      {"INFO revision 1 USER", st("05 0C 01 04 01 01 75 00"), "05 0C 05 04 01 01 75 00 00"},
      {"INFO revision 2 ROOT", st("05 0C 02 01 01"), "05 0C 05 00 01"},
      {"INFO revision 2, index 0", st("05 0C 02 00 01"), discriminant_error(0, "InfoStatement", 2)},
      {"INFO revision 2 TABLE", st("05 0C 02 07 01 01 74 01"), "05 0C 05 03 01 01 74 01 00"},
      {"INFO revision 3 INDEX", st("05 0C 03 0A 01 01 69 01 01 74 01"), "05 0C 05 05 01 01 69 01 01 74 01"},
      {"INFO revision 2, index 10", st("05 0C 02 0A"), discriminant_error(10, "InfoStatement", 2)},
      {"INFO revision 4 INDEX", st("05 0C 04 05 01 01 69 01 01 74 01"), "05 0C 05 05 01 01 69 01 01 74 01"},
      {"INFO revision 4 DATABASE", st("05 0C 04 02 01"), "05 0C 05 02 01 00"},
      {"INFO revision 5 DATABASE", st("05 0C 05 02 01 00"), "05 0C 05 02 01 00"},
      {"INFO revision 6", st("05 0C 06 00"), revision_error(6, "InfoStatement")},
      {"SHOW since index 2", st("05 16 01 00 01 02"), discriminant_error(2, "ShowSince", 1)},
      {"ANALYZE index 1", st("05 01 01 01"), discriminant_error(1, "AnalyzeStatement", 1)},
      {"OPTION flag 2", st("05 10 01 01 01 78 02"),
       "Versioned error: Tried to deserialize a boolean value with an invalid byte value."},
      {"USE marker 2", st("05 1A 01 02"), "Versioned error: A deserialization error occured: Invalid option value 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// The identity of a live query: the first revision of the resource kinds had
// no configuration kind, so its Actor sat at 15.
TEST(StatementLayout, OlderResourceKinds) {
  // A live query up to the point where the resource kind begins, with an identity present and its
  // name being root. Each case supplies only the kind.
  const std::string head = "01 " + std::string(kNil) + " " + std::string(kNil) + " 01 00 00 02 00 00 00 01 01 01 01 04 72 6F 6F 74 ";
  // The root level, one owner role, and the absent optional that ends the live query.
  const std::string tail = " 01 01 01 01 02 00";
  // Revision 1's index 15 is the actor and must come back as 02 10, while the same index in
  // revision 2 is a configuration with two more bytes. Index 16 did not exist in revision 1. In
  // the error cases the reader stops at the kind, so the tail after it does not matter.
  const std::pair<std::string, std::string> cases[] = {
      {"01 0F", head + "02 10" + tail},
      {"01 10", discriminant_error(16, "ResourceKind", 1)},
      {"02 10", head + "02 10" + tail},
      {"02 0F 01 00", head + "02 0F 01 00" + tail},
      {"02 0F 01 01", discriminant_error(1, "ConfigKind", 1)},
      {"03 00", revision_error(3, "ResourceKind")},
  };
  for (const auto& [kind, want] : cases) EXPECT_EQ(read_hex<LiveStatement>(head + kind + tail), want) << kind;
  // Here 02 stands where head has 01, the marker saying that an identity follows. A marker is 00
  // or 01, so nothing after it is needed for the error.
  EXPECT_EQ(read_hex<LiveStatement>("01 " + std::string(kNil) + " " + std::string(kNil) + " 01 00 00 02 00 00 00 02"),
            "Versioned error: A deserialization error occured: Invalid option value 2");
}

// SELECT kept its ORDER clause in the older form until its fourth revision;
// it reads into the current one.
TEST(StatementLayout, OldSelectOrders) {
  // Each old entry is a revision, an empty idiom as 01 00, then four flags: random, collate,
  // numeric and direction. The last is 01 for ascending, so by_numeric_desc ends in 01 00.
  const std::string by_collate = "01 01 00 00 01 00 01", by_numeric_desc = "01 01 00 00 00 01 00",
                    random = "01 01 00 01 00 00 01";
  // The same two entries in the current form, which has no random flag for each entry.
  OrderList two;
  two.orders.push_back(Order{Idiom{}, true, false, true});
  two.orders.push_back(Order{Idiom{}, false, true, false});
  struct Case {
    std::string_view what;
    std::string order;
    std::optional<Ordering> want;
  };
  // An order that is present but empty stays an empty list instead of becoming absent. One random
  // entry makes the whole order random, and the collating entry before it is dropped.
  const Case cases[] = {
      {"no order", "00", std::nullopt},
      {"an empty order", "01 01 00", Ordering{OrderList{}}},
      {"two orders", "01 01 02 " + by_collate + " " + by_numeric_desc, Ordering{two}},
      {"a random entry", "01 01 02 " + by_collate + " " + random, Ordering{Ordering::Random{}}},
  };
  // expr, omit, (only), what, with, cond, split, group; then limit, start,
  // fetch, version, timeout, parallel, explain, (tempfiles).
  const std::pair<std::string, std::string> revisions[] = {
      {"05 14 01 01 00 00 00 01 00 00 00 00 00 ", " 00 00 00 00 00 00 00"},
      {"05 14 02 01 00 00 00 00 01 00 00 00 00 00 ", " 00 00 00 00 00 00 00"},
      {"05 14 03 01 00 00 00 00 01 00 00 00 00 00 ", " 00 00 00 00 00 00 00 00"},
  };
  for (const auto& c : cases) {
    // Apart from the order this is a default SELECT, and each old revision must read as this same
    // statement. The missing ONLY flag of revision 1 and the missing last flag of revisions 1 and
    // 2 therefore have to come out as their defaults.
    SelectStatement want;
    want.order = c.want;
    // The order goes between head and tail because it is stored after the grouping and before the
    // limit. Both sides are compared as written in the newest revision.
    for (const auto& [head, tail] : revisions)
      EXPECT_EQ(read_hex<Statement>(head + c.order + tail), hex(stored(Statement{Statement::Select{want}})))
          << c.what << " at " << head;
  }
}

// A stored live query has no DIFF flag: DIFF is its empty selection, and it
// reads back as DIFF.
TEST(StatementLayout, LiveDiffReadsBack) {
  LiveStatement live;
  live.diff = true;
  // Gives the printed statement a source to show after FROM.
  live.what = Value(Table{"person"});
  auto back = from_stored_value<LiveStatement>(stored(live));
  // Stops the test here on a failed read, since the next line dereferences the result.
  ASSERT_TRUE(back);
  // Checked through the printed text, because the stored bytes are the same with and without the
  // flag and could not show that it was restored.
  EXPECT_EQ(sql::to_string(Statement{Statement::Live{*back}}), "LIVE SELECT DIFF FROM person");
}

}  // namespace
}  // namespace engine::rev
