/*
 * Exercises the term dictionary and the per-term document sets inside transactions of the shared
 * fixture. Comparing the fixture's `writes` before and after a call shows that calls which change
 * nothing also write nothing.
 */
#include "engine/idx/ft/terms.h"

#include <gtest/gtest.h>

#include "engine/idx/ft/ft_test_env.h"
#include "engine/idx/ft/termdocs.h"

namespace engine::idx::ft {
namespace {

using test::FtFixture;
using test::text_of;

TEST(Terms, HandsOutAndReusesIds) {
  FtFixture f;
  auto t = f.tx();
  auto terms = *Terms::make(f.stores, *t, f.names, 100, AccessMode::Write, 100);
  EXPECT_EQ(*terms.resolve_term_id(*t, "alpha"), 0u);
  EXPECT_EQ(*terms.resolve_term_id(*t, "beta"), 1u);
  const int before = f.writes;
  EXPECT_EQ(*terms.resolve_term_id(*t, "alpha"), 0u);
  EXPECT_EQ(f.writes, before);
  // Case is the filters' business: here they are two terms.
  EXPECT_EQ(*terms.resolve_term_id(*t, "Alpha"), 2u);
  EXPECT_EQ(*terms.resolve_term_id(*t, "gamma"), 3u);
  EXPECT_EQ(*terms.resolve_term_id(*t, "delta"), 4u);
  // Freed in the order 4, 2 but handed out lowest first: "x" gets 2 and "y" gets 4 further down.
  ASSERT_TRUE(terms.remove_term_id(*t, 4));
  ASSERT_TRUE(terms.remove_term_id(*t, 2));
  const int after_removals = f.writes;
  ASSERT_TRUE(terms.remove_term_id(*t, 99));
  EXPECT_EQ(f.writes, after_removals);
  EXPECT_EQ(*terms.resolve_term_id(*t, "x"), 2u);
  EXPECT_EQ(*terms.resolve_term_id(*t, "y"), 4u);
  // With both freed ids reused there is no free set left, not an empty one, so "z" takes the
  // counter's next id, 5.
  EXPECT_FALSE(terms.free_ids().has_value());
  EXPECT_EQ(*terms.resolve_term_id(*t, "z"), 5u);
  ASSERT_TRUE(terms.finish(*t));
  ASSERT_TRUE(t->commit());

  auto r = f.tx(false);
  auto read = *Terms::make(f.stores, *r, f.names, 100, AccessMode::Read, 100);
  EXPECT_EQ(*read.get_term_id(*r, "y"), std::optional<TermId>(4));
  EXPECT_EQ(*read.get_term_id(*r, "delta"), std::nullopt);
  // Six keys remain: alpha, beta, gamma, x, y and z; "Alpha" and "delta" were removed.
  EXPECT_EQ(read.statistics(*r)->keys_count, 6u);
}

TEST(TermDocs, WritesOnlyChangesAndDropsEmptySets) {
  FtFixture f;
  auto t = f.tx();
  TermDocs docs(f.names);
  ASSERT_TRUE(docs.set_doc(*t, 7, 1));
  ASSERT_TRUE(docs.set_doc(*t, 7, 2));
  int before = f.writes;
  ASSERT_TRUE(docs.set_doc(*t, 7, 2));
  // Document 9 was never in the set, so the count stays at the two documents present.
  EXPECT_EQ(*docs.remove_doc(*t, 7, 9), 2u);
  EXPECT_EQ(f.writes, before);
  EXPECT_EQ(*docs.remove_doc(*t, 7, 1), 1u);
  EXPECT_EQ(*docs.remove_doc(*t, 7, 2), 0u);
  EXPECT_EQ(*docs.get_docs(*t, 7), std::nullopt);
  // `finish` was not called, so nothing was stored for term 7; the line before answered from the
  // kept entry.
  EXPECT_EQ(*t->get(key::index::bc(*f.names, 7)), std::nullopt);
  EXPECT_EQ(*docs.remove_doc(*t, 7, 2), 0u);

  // One bucket whose bitmap carries a cookie of neither form.
  std::vector<std::uint8_t> foreign = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x39, 0x31, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(t->set(key::index::bc(*f.names, 8), foreign));
  EXPECT_EQ(text_of(docs.get_docs(*t, 8)), "I/O error: unknown cookie value");
  // Adding reads the stored set first, so the same error comes back instead of the unreadable
  // value being replaced.
  EXPECT_EQ(text_of(docs.set_doc(*t, 8, 1)), "I/O error: unknown cookie value");
}

}  // namespace
}  // namespace engine::idx::ft
