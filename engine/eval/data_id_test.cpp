/*
 * Checks how a new record's id is picked from a statement, by running tables of statement texts
 * and comparing each outcome as text. A text becomes a statement, data_clause takes its clause,
 * and data_pick or generate_record_id evaluates that clause in a context holding the shared
 * parameters. Values, missing values and failures share one expected column, told apart by the
 * words absent and random and by the prefix "error: ".
 */
#include "engine/eval/data_id.h"

#include <gtest/gtest.h>

#include "engine/eval/clauses_test_env.h"

namespace engine::eval {
namespace {

using namespace clause_testing;

// The entry lazy holds an object whose id is itself a parameter: picking id from it must give $x,
// where a second evaluation would give 3. The entry many is an array with one object lacking an
// id, and the pick answers per element: [1, 2, NONE].
const std::map<std::string, std::string> kParams = {
    {"p", "{id: 7, name: 'x'}"},
    {"x", "3"},
    {"lazy", "{id: $x}"},
    {"many", "[{id: 1}, {id: 2}, {name: 'n'}]"},
};

// One row of the pick table. A pick that succeeds without a value prints as absent, which keeps it
// apart from a NULL that was really assigned.
struct PickCase {
  const char* statement;
  const char* path;      // id, in or out
  const char* expected;  // a value text, "absent", or "error: " and the message
};

TEST(DataPick, WhatTheClauseAssigns) {
  const PickCase cases[] = {
      {"CREATE t SET name = 'x', id = 1, id = 2", "id", "1"},
      {"CREATE t SET id += 3", "id", "3"},
      {"CREATE t SET id.x = 1", "id", "absent"},
      {"CREATE t SET meta.id = 1", "id", "absent"},
      {"CREATE t SET id = NONE", "id", "absent"},
      {"CREATE t SET id = NULL", "id", "NULL"},
      {"CREATE t SET id = fn::ret(4)", "id", "4"},
      {"CREATE t SET id = $x", "id", "3"},
      {"CREATE t CONTENT {name: 'x'}", "id", "absent"},
      {"CREATE t CONTENT {id: $x, name: $missing}", "id", "3"},
      {"CREATE t CONTENT {id: fn::ret('r')}", "id", "'r'"},
      {"CREATE t MERGE $p", "id", "7"},
      {"CREATE t REPLACE $p", "id", "7"},
      // A parameter's value is used as it is, not evaluated again.
      {"CREATE t CONTENT $lazy", "id", "$x"},
      {"CREATE t CONTENT $many", "id", "[1, 2, NONE]"},
      {"CREATE t CONTENT [{id: 1}]", "id", "absent"},
      {"CREATE t CONTENT (SELECT * FROM u)", "id", "absent"},
      {"CREATE t UNSET id", "id", "absent"},
      {"CREATE t PATCH [{op: 'add', path: '/id', value: 1}]", "id", "absent"},
      {"RELATE a:1->likes->b:2 SET in = a:9, out = b:8", "in", "a:9"},
      {"RELATE a:1->likes->b:2 CONTENT {out: b:7}", "out", "b:7"},
      {"RELATE a:1->likes->b:2 CONTENT {out: b:7}", "in", "absent"},
      {"CREATE t SET id = fn::boom()", "id", "error: There was a problem running the boom() function."},
  };
  Query q;
  const auto ctx = q.context(kParams);
  for (const auto& c : cases) {
    // Kept in a named local because data_clause returns a plain pointer, and the clause is still
    // read after that call.
    const sql::Statement s = statement(c.statement);
    const sql::Data* d = data_clause(s);
    ASSERT_NE(d, nullptr) << c.statement;
    // Any text other than id and in selects the out path, so a misspelt path in a new row is
    // silently taken as out.
    const sql::Idiom& path = std::string_view(c.path) == "id" ? id_path()
                             : std::string_view(c.path) == "in" ? in_path()
                                                                 : out_path();
    auto r = data_pick(*d, ctx, q.opt, path);
    // The result has two layers: the call may fail, and a call that succeeds may still hold no
    // value. The outer layer is tested first, since reading *r is valid only on success.
    std::string got = !r ? "error: " + r.error().message() : *r ? (*r)->to_string() : "absent";
    const std::string want = std::string(c.expected);
    // An expected error is a prefix: the message is cut to its length, so longer messages still
    // match. An expected value may match either as written or in its canon form; on a mismatch the
    // text really obtained is kept for the failure report.
    if (want.starts_with("error: ")) got = got.substr(0, want.size());
    else if (want != "absent") got = got == canon(want) ? want : got;
    EXPECT_EQ(got, want) << c.statement;
  }
}

TEST(DataPick, StatementsWithoutADataClause) {
  // The INSERT row carries an id in its object, yet has no data clause: only ON DUPLICATE KEY
  // UPDATE supplies one for INSERT.
  for (const char* t : {"SELECT * FROM t", "DELETE t", "INSERT INTO t {id: 1}", "RETURN 1"})
    EXPECT_EQ(data_clause(statement(t)), nullptr) << t;
  EXPECT_NE(data_clause(statement("INSERT INTO t {id: 1} ON DUPLICATE KEY UPDATE n += 1")), nullptr);
  EXPECT_NE(data_clause(statement("UPSERT t SET a = 1")), nullptr);
  EXPECT_NE(data_clause(statement("UPDATE t SET a = 1")), nullptr);
}

// Tests the shape of a generated id, not its randomness: the given table, and a string key of
// exactly 20 digits or lowercase letters. person:1234 fails because its key is a number,
// person:abc because it has 3 characters.
bool is_random_id(const sql::Thing& t, std::string_view tb) {
  const auto* s = std::get_if<std::string>(&t.id.v);
  return t.tb == tb && s && s->size() == 20 &&
         s->find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz") == std::string::npos;
}

TEST(GenerateRecordId, FromTheDataClauseOrRandom) {
  struct Case {
    const char* statement;
    const char* expected;  // a record id text, "random", or "error: " and the message
  };
  const Case cases[] = {
      {"CREATE person SET id = 5, name = 'x'", "person:5"},
      {"CREATE person CONTENT {id: 'abc'}", "person:abc"},
      {"CREATE person MERGE $p", "person:7"},
      {"CREATE person CONTENT {id: $x}", "person:3"},
      {"CREATE person SET id = person:9", "person:9"},
      {"CREATE person SET id = [1, 'a']", "person:[1, 'a']"},
      {"CREATE person SET id += 1", "person:1"},
      {"CREATE person SET id = NONE", "random"},
      {"CREATE person SET id.x = 1", "random"},
      {"CREATE person CONTENT {name: 'x'}", "random"},
      {"CREATE person UNSET id", "random"},
      {"CREATE person PATCH [{op: 'add', path: '/id', value: 1}]", "random"},
      {"CREATE person", "random"},
      {"CREATE person SET id = person:1..5", "error: Found person:1..5 for the Record ID but this is not a valid id"},
      {"CREATE person SET id = other:1", "error: "},
  };
  Query q;
  const auto ctx = q.context(kParams);
  for (const auto& c : cases) {
    const sql::Statement s = statement(c.statement);
    // Starts from an id that no row expects. A success must replace it, and since its key is a
    // number it cannot pass for a random id either; a failure must leave it in place.
    std::optional<sql::Thing> id = sql::Thing{"person", sql::Id(1234)};
    // The clause goes in without a null check, unlike in the pick test, because generate_record_id
    // accepts null and then draws a random id.
    auto r = generate_record_id(id, std::string("person"), Work::Normal, data_clause(s), ctx, q.opt);
    const std::string want = c.expected;
    if (want.starts_with("error: ")) {
      ASSERT_FALSE(r) << c.statement;
      // Compares only as many characters as the row gives. The row for other:1 gives just the
      // prefix, so any failure message satisfies it.
      EXPECT_EQ(("error: " + r.error().message()).substr(0, want.size()), want) << c.statement;
      EXPECT_EQ(id->to_string(), "person:1234") << "a failure leaves the id: " << c.statement;
    } else if (want == "random") {
      ASSERT_TRUE(r) << c.statement << ": " << r.error().message();
      EXPECT_TRUE(is_random_id(*id, "person")) << c.statement << " gave " << id->to_string();
    } else {
      ASSERT_TRUE(r) << c.statement << ": " << r.error().message();
      EXPECT_EQ(id->to_string(), want) << c.statement;
    }
  }
}

TEST(GenerateRecordId, OnlyNormalDocumentsOfATableGetOne) {
  Query q;
  const auto ctx = q.context();
  // The clause names id 5, so a call that wrongly went ahead would show: the empty ids below would
  // be filled, and person:1 would become person:5.
  const sql::Statement s = statement("CREATE person SET id = 5");
  for (Work w : {Work::Insert, Work::Relate}) {
    std::optional<sql::Thing> id;
    ASSERT_TRUE(generate_record_id(id, std::string("person"), w, data_clause(s), ctx, q.opt));
    EXPECT_FALSE(id);
  }
  std::optional<sql::Thing> id = sql::Thing{"person", sql::Id(1)};
  ASSERT_TRUE(generate_record_id(id, std::nullopt, Work::Normal, data_clause(s), ctx, q.opt));
  EXPECT_EQ(id->to_string(), "person:1");
  // Random ids differ from one record to the next.
  std::optional<sql::Thing> a, b;
  ASSERT_TRUE(generate_record_id(a, std::string("t"), Work::Normal, nullptr, ctx, q.opt));
  ASSERT_TRUE(generate_record_id(b, std::string("t"), Work::Normal, nullptr, ctx, q.opt));
  EXPECT_TRUE(is_random_id(*a, "t") && is_random_id(*b, "t"));
  EXPECT_NE(a->to_string(), b->to_string());
}

}  // namespace
}  // namespace engine::eval
