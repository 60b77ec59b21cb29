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
    switch (rng() % 10) {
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
      case 8:
        if (auto it = m.find(k); it != m.end()) {
          const std::string held = it->second;
          ASSERT_EQ(m.take(it), held);
        }
        copies.back().erase(k);
        break;
      case 9:
        // Gone from every point as well: no rollback brings it back.
        if (step % 5 == 0) {
          m.forget(k);
          for (auto& c : copies) c.erase(k);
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

// A value with save points against a copy at each point, changed by new
// values and in place; the parts of one structure told of each point
// together.
TEST(SavePointedValue, RollbackAndReleaseMatchACopyAtEachPoint) {
  std::mt19937 rng(7);
  SavePointedValue<std::string> v;
  SavePointed<std::map<int, std::string>> beside;
  std::vector<std::string> copies{""};
  for (int step = 0; step < 4000; ++step) {
    switch (rng() % 6) {
      case 0:
        v.assign(std::to_string(step));
        copies.back() = std::to_string(step);
        break;
      case 1:
        v.edit() += "+";
        copies.back() += "+";
        break;
      case 2:
      case 3:
        if (copies.size() < 6) {
          on_point(PointOp::Set, v, beside);
          copies.push_back(copies.back());
        }
        break;
      case 4:
        if (copies.size() > 1) {
          on_point(PointOp::Rollback, v, beside);
          copies.pop_back();
        }
        break;
      case 5:
        if (copies.size() > 1) {
          on_point(PointOp::Release, v, beside);
          copies[copies.size() - 2] = copies.back();
          copies.pop_back();
        }
        break;
    }
    ASSERT_EQ(v.depth() + 1, copies.size());
    ASSERT_EQ(beside.depth(), v.depth());
    ASSERT_EQ(v.get(), copies.back());
  }
}

}  // namespace
}  // namespace base
