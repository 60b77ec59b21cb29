// A map with save points against a model that copies the whole map at each
// point: every rollback gives back the copy, every release keeps the map.
#include "base/save_points.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace base {
namespace {

template <class Map>
void against_copies(unsigned seed) {
  std::mt19937 rng(seed);
  SavePointed<Map> m;
  std::vector<std::map<int, std::string>> copies{{}};
  auto same = [&] {
    std::map<int, std::string> now(m.map().begin(), m.map().end());
    ASSERT_EQ(now, copies.back());
  };
  for (int step = 0; step < 4000; ++step) {
    const int k = static_cast<int>(rng() % 12);
    const std::string v = std::to_string(step);
    switch (rng() % 8) {
      case 0:
      case 1:
        m.assign(k, v);
        copies.back()[k] = v;
        break;
      case 2:
        if (auto it = m.find(k); it != m.end()) m.erase(it);
        copies.back().erase(k);
        break;
      case 3:
        m.edit(k) += "+";
        copies.back()[k] += "+";
        break;
      case 4:
      case 5:
        if (copies.size() < 6) {
          m.set_point();
          copies.push_back(copies.back());
        }
        break;
      case 6:
        if (copies.size() > 1) {
          m.rollback();
          copies.pop_back();
        }
        break;
      case 7:
        if (copies.size() > 1) {
          m.release();
          copies[copies.size() - 2] = copies.back();
          copies.pop_back();
        }
        break;
    }
    ASSERT_EQ(m.depth() + 1, copies.size());
    same();
  }
}

TEST(SavePointed, RollbackAndReleaseMatchACopyAtEachPoint) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    against_copies<std::map<int, std::string>>(seed);
    against_copies<std::unordered_map<int, std::string>>(seed);
  }
}

// A key changed again and again inside a point comes back as it was before
// the first change; with no point open a rollback changes nothing.
TEST(SavePointed, RollbackRestoresTheFirstPriorValue) {
  SavePointed<std::map<int, std::string>> m;
  m.assign(1, "a");
  m.set_point();
  for (int i = 0; i < 100; ++i) m.assign(1, std::to_string(i));
  m.assign(2, "b");
  m.rollback();
  EXPECT_EQ(m.map(), (std::map<int, std::string>{{1, "a"}}));
  EXPECT_EQ(m.depth(), 0u);
  m.rollback();
  EXPECT_EQ(m.map(), (std::map<int, std::string>{{1, "a"}}));
}

}  // namespace
}  // namespace base
