/*
 * Runs document lengths and postings against a store, mostly writing in one transaction and
 * checking in a later one through a new handle, so that the values must have survived finish and
 * commit. The tree state stored under the bl key shows whether a finish really wrote, since its
 * generation rises with each writing finish.
 */
#include "engine/idx/ft/doclength.h"

#include <gtest/gtest.h>

#include "engine/idx/ft/ft_test_env.h"
#include "engine/idx/ft/postings.h"
#include "engine/rev/index_state.h"

namespace engine::idx::ft {
namespace {

using test::FtFixture;

// A missing state is reported as a test failure and then replaced by a default one, so the
// caller's own comparison can still run.
rev::BState stored_bstate(FtFixture& f) {
  auto v = f.get(key::index::bl(*f.names, std::nullopt));
  EXPECT_TRUE(v);
  return v ? *rev::from_stored_value<rev::BState>(*v) : rev::BState{};
}

TEST(DocLengths, StoresZeroAndFinishesOnlyAfterWrites) {
  FtFixture f;
  {
    auto t = f.tx();
    auto dl = *DocLengths::make(f.stores, *t, f.names, 100, AccessMode::Write, 100);
    EXPECT_EQ(*dl.get_doc_length_mut(*t, 3), std::nullopt);
    // Only a read has happened so far, so this finish must leave the fixture's write count
    // unchanged.
    const int before = f.writes;
    ASSERT_TRUE(dl.finish(*t));
    EXPECT_EQ(f.writes, before);
    // A length of 0 must later read back as a value, unlike document 5, which was never set and
    // gives nullopt.
    ASSERT_TRUE(dl.set_doc_length(*t, 3, 0));
    ASSERT_TRUE(dl.set_doc_length(*t, 4, 9));
    ASSERT_TRUE(dl.finish(*t));
    ASSERT_TRUE(t->commit());
  }
  // Two finishes ran but only the second had changes, so the generation is 1, not 2.
  EXPECT_EQ(stored_bstate(f).generation, 1u);
  {
    auto t = f.tx(false);
    auto dl = *DocLengths::make(f.stores, *t, f.names, 100, AccessMode::Read, 100);
    EXPECT_EQ(*dl.get_doc_length(*t, 3), std::optional<DocLength>(0));
    EXPECT_EQ(*dl.get_doc_length(*t, 5), std::nullopt);
    ASSERT_TRUE(dl.finish(*t));
  }
  {
    auto t = f.tx();
    auto dl = *DocLengths::make(f.stores, *t, f.names, 100, AccessMode::Write, 100);
    EXPECT_EQ(*dl.remove_doc_length(*t, 4), std::optional<DocLength>(9));
    // The second removal finds nothing, although the first has not been finished yet: the handle
    // sees its own pending changes.
    EXPECT_EQ(*dl.remove_doc_length(*t, 4), std::nullopt);
    ASSERT_TRUE(dl.finish(*t));
    ASSERT_TRUE(t->commit());
  }
  EXPECT_EQ(stored_bstate(f).generation, 2u);
}

// Revision 1 followed by a flag byte: generation 0, and the first finish
// that writes nodes stores revision 2 with generation 1.
TEST(DocLengths, AnOlderStateLayoutIsRewrittenByTheNextWrite) {
  FtFixture f;
  {
    auto t = f.tx();
    ASSERT_TRUE(t->set(key::index::bl(*f.names, std::nullopt), std::vector<std::uint8_t>{1, 7, 0, 0, 1}));
    ASSERT_TRUE(t->commit());
  }
  auto t = f.tx();
  auto dl = *DocLengths::make(f.stores, *t, f.names, 100, AccessMode::Write, 100);
  // The 7 comes from the stored bytes, not from the default order of 100 given to make, and it is
  // still there after the rewrite below.
  EXPECT_EQ(dl.tree_state(), (rev::BState{7, std::nullopt, 0, 0}));
  ASSERT_TRUE(dl.set_doc_length(*t, 1, 2));
  ASSERT_TRUE(dl.finish(*t));
  ASSERT_TRUE(t->commit());
  auto v = f.get(key::index::bl(*f.names, std::nullopt));
  ASSERT_TRUE(v);
  // The first byte is the layout's revision, so this shows that the finish stored the newer layout
  // and not just new values.
  EXPECT_EQ(v->front(), 2);
  EXPECT_EQ(*rev::from_stored_value<rev::BState>(*v), (rev::BState{7, 0, 1, 1}));
}

TEST(Postings, ASecondSetKeepsTheSecondFrequency) {
  FtFixture f;
  {
    auto t = f.tx();
    auto p = *Postings::make(f.stores, *t, f.names, 100, AccessMode::Write, 100);
    ASSERT_TRUE(p.set_posting(*t, 1, 2, 5));
    ASSERT_TRUE(p.set_posting(*t, 1, 2, 3));
    // This posting is set and removed within the same transaction, so it must leave no trace in
    // the finished tree.
    ASSERT_TRUE(p.set_posting(*t, 2, 2, 1));
    EXPECT_EQ(*p.remove_posting(*t, 2, 2), std::optional<TermFrequency>(1));
    ASSERT_TRUE(p.finish(*t));
    ASSERT_TRUE(t->commit());
  }
  auto t = f.tx(false);
  auto p = *Postings::make(f.stores, *t, f.names, 100, AccessMode::Read, 100);
  EXPECT_EQ(*p.get_term_frequency(*t, 1, 2), std::optional<TermFrequency>(3));
  EXPECT_EQ(*p.get_term_frequency(*t, 2, 2), std::nullopt);
  // One key remains: setting (1, 2) twice replaced the frequency without adding an entry, and (2,
  // 2) is gone.
  EXPECT_EQ(p.statistics(*t)->keys_count, 1u);
}

}  // namespace
}  // namespace engine::idx::ft
