// Each line of what outlives a query that says it is measured has an
// account when its holder exists, and the holder's account is one it got
// from that line.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "engine/fnc/regex.h"
#include "engine/idx/trees/store/cache.h"
#include "engine/kvs/cache/ds.h"
#include "engine/kvs/cache/shared.h"
#include "engine/sql/kept.h"

namespace engine {
namespace {

using sql::kept::Measured;

TEST(KeptAccounts, EveryMeasuredLinesHolderIsMeasuredUnderTheLine) {
  // Each holder made as the engine makes it, giving its account's parent
  // while it exists.
  const std::map<Measured, std::function<const base::memory::Account*()>> holders = {
      {Measured::Regex, [] { return fnc::regex_cache_account().parent(); }},
      {Measured::TreeNodes,
       [] {
         const idx::trees::CacheBudget budget;
         return budget.nodes()->parent();
       }},
      {Measured::Catalogue,
       [] {
         const auto cache = kvs::cache::ds::DatastoreCache::with_default_capacity();
         return cache->account().parent();
       }},
      {Measured::SharedDefinitions,
       [] {
         const kvs::cache::SharedDefinitions shared;
         return shared.account()->parent();
       }},
  };
  std::size_t measured = 0;
  for (const sql::kept::Holder& line : sql::kept::holders()) {
    if (!line.measured) continue;
    ++measured;
    const auto holder = holders.find(*line.measured);
    ASSERT_NE(holder, holders.end()) << line.name << " is measured, and this test makes no holder of it";
    EXPECT_EQ(holder->second(), &sql::kept::line_account(*line.measured)) << line.name;
  }
  EXPECT_EQ(measured, holders.size()) << "a holder here is on no measured line";
}

}  // namespace
}  // namespace engine
