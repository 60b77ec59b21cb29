// A writer whose snapshot is older than a committed REBUILD of its table's
// full-text, HNSW or M-tree index reads and writes the trees its snapshot holds:
// its write commits or meets the store's retryable conflict, never an
// index it takes for corrupt, and the writers after it find the new build
// whole, also with the table defined again on both sides of the REBUILD.
// The REBUILD begins the trees anew under the same keys, at the generations
// the old ones had.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ds/ds_test_env.h"
#include "engine/kvs/tx/transaction.h"

namespace engine::ds {
namespace {

using fixture::Engine;
using fixture::Held;
using fixture::Lines;

// Two builds of the same 60 records, the second over twelve times the
// words: with small tree nodes, the terms and postings trees of the second
// hold node ids the first never had, under the same generations.
TEST(TreeRebuild, AWriterOlderThanARebuildReadsAndWritesItsOwnTrees) {
  constexpr int records = 60;
  // `words` words of record `i`, each its own; "w<i>x0" always among them.
  const auto words = [](int i, int words) {
    std::string s;
    for (int w = 0; w < words; ++w) s += (w ? " w" : "w") + std::to_string(i) + "x" + std::to_string(w);
    return s;
  };
  const auto no_error = [](const Lines& got) {
    for (const std::string& l : got) EXPECT_EQ(l.rfind("error", 0), std::string::npos) << l;
  };
  struct Case {
    const char* rebuilt;
    // Writes of the first build's trees before the writer's snapshot: none
    // leaves the writer at the generations the REBUILD's trees end at,
    // some leave it past them.
    int before;
    // The table defined again over itself before the writer's snapshot and
    // after the REBUILD, then written and read by others: both builds stand
    // under a definition of the table, the new one's nodes cached.
    bool redefined = false;
  };
  std::vector<Case> cases;
  for (const char* ix : {"ft_b", "ft_v", "ft_m"})
    for (const int before : {0, 3})
      for (const bool redefined : {false, true}) cases.push_back(Case{ix, before, redefined});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("REBUILD INDEX ") + c.rebuilt + ", " + std::to_string(c.before) + " writes before" +
                 (c.redefined ? ", the table defined again" : ""));
    Engine e;
    const std::string define =
        "DEFINE ANALYZER an TOKENIZERS blank FILTERS lowercase;"
        "DEFINE INDEX ft_b ON ft FIELDS body SEARCH ANALYZER an BM25 POSTINGS_ORDER 3 TERMS_ORDER 3 HIGHLIGHTS;"
        "DEFINE INDEX ft_v ON ft FIELDS v HNSW DIMENSION 2;"
        "DEFINE INDEX ft_m ON ft FIELDS m MTREE DIMENSION 2 CAPACITY 3;";
    const Lines defined{"NONE", "NONE", "NONE", "NONE"};
    // With the table defined again later the indexes come first, so that
    // the records are never written without them: whatever stands under
    // the table's markers, only the builds of the indexes differ.
    if (c.redefined) {
      ASSERT_EQ(e.run(define), defined);
    }
    std::string fill = "BEGIN;";
    for (int i = 0; i < records; ++i)
      fill += " CREATE ft:" + std::to_string(i) + " SET n = 0, body = '" + words(i, 1) + "', v = [" +
              std::to_string(i) + ", 0], m = [" + std::to_string(i) + ", 0] RETURN NONE;";
    no_error(e.run(fill + " COMMIT;"));
    if (!c.redefined) {
      ASSERT_EQ(e.run(define), defined);
    }
    for (int k = 0; k < c.before; ++k)
      ASSERT_EQ(e.run("UPDATE ft:" + std::to_string(k) + " SET n += 1, body = '" + words(k, 2) + "', m = [" +
                      std::to_string(k) + ", 0.25] RETURN NONE;"),
                Lines{"[]"});
    if (c.redefined) {
      ASSERT_EQ(e.run("DEFINE TABLE OVERWRITE ft;"), Lines{"NONE"});
    }

    // A writer begun before the REBUILD.
    Held w(e);
    // Other clients write every record, then build the index anew. The
    // M-tree's vectors go the other way round.
    std::string longer = "BEGIN;";
    for (int i = 0; i < records; ++i)
      longer += " UPDATE ft:" + std::to_string(i) + " SET body = '" + words(i, 12) + "', v = [" + std::to_string(i) +
                ", 1], m = [" + std::to_string(records - 1 - i) + ", 1] RETURN NONE;";
    no_error(e.run(longer + " COMMIT;"));
    ASSERT_EQ(e.run(std::string("REBUILD INDEX ") + c.rebuilt + " ON ft;"), Lines{"NONE"});
    if (c.redefined) {
      // As many writes of the new build as the old had before the writer's
      // snapshot: the new trees stand at the generations the writer reads.
      ASSERT_EQ(e.run("DEFINE TABLE OVERWRITE ft;"), Lines{"NONE"});
      for (int k = 20; k < 20 + c.before; ++k)
        ASSERT_EQ(e.run("UPDATE ft:" + std::to_string(k) + " SET n += 1, body = '" + words(k, 3) + "', v = [" +
                        std::to_string(k) + ", 1.25], m = [" + std::to_string(records - 1 - k) +
                        ", 1.25] RETURN NONE;"),
                  Lines{"[]"});
      EXPECT_EQ(e.run("SELECT VALUE id FROM ft WHERE body @@ 'w7x1';"
                      "SELECT VALUE id FROM ft WHERE v <|1,40|> [7, 1];"
                      "SELECT VALUE id FROM ft WHERE m <|1|> [" +
                      std::to_string(records - 1 - 7) + ", 1];"),
                (Lines{"[ft:7]", "[ft:7]", "[ft:7]"}));
    }

    // The writer writes and reads what its snapshot holds.
    EXPECT_EQ(w.run("UPDATE ft:5 SET n += 1, body = 'alpha beta', v = [0.5, 0.5], m = [0.5, 0.5] RETURN NONE;"),
              Lines{"[]"});
    EXPECT_EQ(w.run("SELECT VALUE id FROM ft WHERE body @@ 'alpha';"
                    "SELECT VALUE id FROM ft WHERE body @@ 'w7x0';"
                    "SELECT VALUE id FROM ft WHERE body @@ 'w7x1';"
                    "SELECT VALUE id FROM ft WHERE v <|1,40|> [7, 0];"
                    "SELECT VALUE id FROM ft WHERE m <|1|> [7, 0];"),
              (Lines{"[ft:5]", "[ft:7]", "[]", "[ft:7]", "[ft:7]"}));
    // Others wrote its record since its snapshot: it is run again.
    const Result<void> committed = w.tx().commit_with_changes();
    ASSERT_FALSE(committed);
    EXPECT_TRUE(committed.error().retryable()) << committed.error().message();

    // The writers after it, then every record by its word and its vectors.
    for (int k = 0; k < c.before + 3; ++k)
      EXPECT_EQ(e.run("UPDATE ft:" + std::to_string(k) + " SET n += 1, body = '" + words(k, 3) + "', m = [" +
                      std::to_string(records - 1 - k) + ", 1.25] RETURN NONE;"),
                Lines{"[]"});
    std::string reads;
    Lines want;
    for (int i = 0; i < records; ++i) {
      const std::string n = std::to_string(i);
      reads += "SELECT VALUE id FROM ft WHERE body @@ 'w" + n + "x0'; SELECT VALUE id FROM ft WHERE v <|1,40|> [" + n +
               ", 1]; SELECT VALUE id FROM ft WHERE m <|1|> [" + std::to_string(records - 1 - i) + ", 1];";
      want.insert(want.end(), 3, "[ft:" + n + "]");
    }
    EXPECT_EQ(e.run(reads), want);
  }
}

}  // namespace
}  // namespace engine::ds
