// An ordered SELECT whose rows go to a sink holds each row's order operands
// beside what the sink made of it, not the row: the rows it hands on must
// be those of its answer, in the same order, ties and missing operands
// included, also where the rows are made on the pool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ds/ds_test_env.h"

namespace engine::ds {
namespace {

using fixture::Engine;
using fixture::Lines;
using fixture::value_text;

// Enough records for a scan on the pool; operands that tie often, that are
// missing, nested, of mixed kinds, and a full-text field with highlights.
void seed(Engine& e) {
  const Lines made = e.run(
      "DEFINE ANALYZER words TOKENIZERS BLANK FILTERS LOWERCASE;"
      "DEFINE INDEX w_index ON r FIELDS w SEARCH ANALYZER words BM25 HIGHLIGHTS;"
      "FOR $i IN 1..=3000 { CREATE r:[$i] SET g = $i % 7, h = IF $i % 3 = 0 { NONE } ELSE IF $i % 3 = 1 "
      "{ $i % 5 } ELSE { '' + <string>($i % 4) }, o = { k: $i % 4, more: $i }, w = 'word' + <string>($i % 11) "
      "+ ' text' + <string>($i % 13), m = IF $i = 2222 { 0 } ELSE { $i }, "
      "t = IF $i <= 530 { 0 } ELSE { ($i + 237) % 256 } RETURN NONE };");
  ASSERT_EQ(made.size(), 3u);
  for (const std::string& l : made) EXPECT_FALSE(l.starts_with("error")) << l;
}

// Each row of statement 0 as its text, streamed (made into its text by the
// sink's shape, where the row is made) or taken from the answer.
Lines rows_of(Engine& e, const std::string& text, bool streamed) {
  auto q = syn::parse(text);
  EXPECT_TRUE(q) << text;
  if (!q) return {};
  Lines rows;
  const dbs::StreamedStatement sink{
      0, dbs::RowSink{[](sql::Value row) -> Result<sql::Value> { return sql::Value(value_text(row)); },
                      [&](sql::Value row) -> Result<void> {
                        rows.emplace_back(row.as_strand());
                        return {};
                      }}};
  auto rs = e.ds->process(std::move(*q), e.session, nullptr, streamed ? &sink : nullptr);
  EXPECT_TRUE(rs) << text;
  if (!rs || rs->empty()) return {"failed"};
  auto& answer = rs->front().result;
  if (!answer) return {"error: " + answer.error().message()};
  if (streamed) {
    EXPECT_EQ(value_text(*answer), "NONE") << text;
    return rows;
  }
  for (const sql::Value& row : answer->get<sql::Array>()) rows.push_back(value_text(row));
  return rows;
}

TEST(StreamedOrder, HandsOnTheAnswersRowsInItsOrder) {
  Engine e;
  seed(e);
  const std::vector<std::string> statements = {
      // Ties kept in the order they were made.
      "SELECT * FROM r ORDER BY g",
      // Missing operands and mixed kinds, two items, one descending.
      "SELECT * FROM r ORDER BY h DESC, g",
      "SELECT g, h FROM r ORDER BY h NUMERIC, g DESC",
      "SELECT id, w FROM r ORDER BY w COLLATE DESC",
      // A path below a field, and one the rows do not have.
      "SELECT * FROM r ORDER BY o.k DESC, nothing, o.more",
      // Rows made in order, all tied, or in order but for one far on.
      "SELECT * FROM r ORDER BY o.more",
      "SELECT * FROM r ORDER BY nothing",
      "SELECT * FROM r ORDER BY m",
      "SELECT * FROM r ORDER BY m DESC",
      // Runs in order, each starting below where the last ended: past its
      // 530th row the scan's batches on the pool are of 256 rows, and t
      // falls back to 0 where each starts.
      "SELECT * FROM r ORDER BY t",
      // Rows that are no objects.
      "SELECT VALUE o FROM r ORDER BY o",
      "SELECT VALUE g FROM r ORDER BY g",
      // Scores and highlights of a search, an order on a field no row has.
      "SELECT *, search::score(1) AS sc, search::highlight('<b>', '</b>', 1) AS w FROM r WHERE w @1@ 'word3' "
      "OR g = 2 ORDER BY score DESC, sc DESC, g",
  };
  for (const std::string& s : statements) {
    SCOPED_TRACE(s);
    const Lines answered = rows_of(e, s, false);
    ASSERT_GT(answered.size(), 100u) << (answered.empty() ? "" : answered.front());
    EXPECT_EQ(rows_of(e, s, true), answered);
  }
}

}  // namespace
}  // namespace engine::ds
