// A finish that encodes on worker threads stores what a plain one stores.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <vector>

#include "engine/ctx/workers.h"
#include "engine/idx/ft/ft_test_env.h"
#include "engine/idx/ft/postings.h"
#include "engine/idx/ft/termdocs.h"
#include "engine/idx/trees/store/spread.h"

namespace engine::idx::ft {
namespace {

using test::FtFixture;

std::vector<kvs::Pair> everything(FtFixture& f) {
  auto t = f.tx(false);
  auto all = t->getr(kvs::Range{kvs::Key{0x00}, kvs::Key(8, 0xff)});
  EXPECT_TRUE(all) << all.error().message();
  (void)t->cancel();
  return all ? *all : std::vector<kvs::Pair>{};
}

// Three transactions of postings and term document sets over small nodes,
// the later ones changing nodes read back from the store, each finished
// with and without workers: every stored pair is the same after each.
TEST(FinishOnWorkers, StoresWhatAPlainFinishStores) {
  ctx::Workers workers(3);
  FtFixture plain, spread;
  std::mt19937_64 rng(3);
  for (int round = 0; round < 3; ++round) {
    struct Change {
      TermId term;
      DocId doc;
      TermFrequency tf;
      bool remove;
    };
    std::vector<Change> changes;
    for (int i = 0; i < 400; ++i)
      changes.push_back(Change{rng() % 40, rng() % 300, rng() % 9 + 1, round > 0 && rng() % 4 == 0});
    for (auto [f, w] : {std::pair{&plain, static_cast<ctx::Workers*>(nullptr)}, std::pair{&spread, &workers}}) {
      auto t = f->tx();
      auto p = *Postings::make(f->stores, *t, f->names, 3, AccessMode::Write, 10);
      TermDocs docs(f->names);
      for (const Change& c : changes) {
        if (c.remove) {
          ASSERT_TRUE(p.remove_posting(*t, c.term, c.doc));
          ASSERT_TRUE(docs.remove_doc(*t, c.term, c.doc));
        } else {
          ASSERT_TRUE(p.set_posting(*t, c.term, c.doc, c.tf));
          ASSERT_TRUE(docs.set_doc(*t, c.term, c.doc));
        }
      }
      ASSERT_TRUE(p.finish(*t, w));
      ASSERT_TRUE(docs.finish(*t, w));
      ASSERT_TRUE(t->commit());
    }
    const auto a = everything(plain), b = everything(spread);
    ASSERT_GT(a.size(), 40u);
    ASSERT_EQ(a, b) << "round " << round;
  }
}

// Every call runs once, whether the calls are spread or run in place.
TEST(FinishOnWorkers, SpreadMakesEveryCallOnce) {
  ctx::Workers workers(3);
  for (ctx::Workers* w : {static_cast<ctx::Workers*>(nullptr), &workers}) {
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, trees::kSpreadFrom - 1, trees::kSpreadFrom, std::size_t{500}}) {
      std::vector<std::atomic<int>> calls(n);
      trees::spread(w, n, [&](std::size_t i) { calls[i].fetch_add(1); });
      for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(calls[i].load(), 1) << "call " << i << " of " << n;
    }
  }
}

}  // namespace
}  // namespace engine::idx::ft
