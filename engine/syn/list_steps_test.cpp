#include "engine/syn/list_steps.h"

#include <gtest/gtest.h>

#include <string>

namespace engine::syn {
namespace {

// Counts the live instances, so a lost or doubly destroyed element shows.
struct Tracked {
  static inline int live = 0;
  std::string text;
  explicit Tracked(std::string t) : text(std::move(t)) { ++live; }
  Tracked(Tracked&& o) noexcept : text(std::move(o.text)) { ++live; }
  Tracked(const Tracked&) = delete;
  ~Tracked() { --live; }
};

std::string joined(const std::vector<Tracked>& v) {
  std::string out;
  for (const auto& e : v) out += e.text + ",";
  return out;
}

// Lengths around the frame's room: within it, at it and past it.
TEST(Gather, TakesEveryElementInOrderAtItsLength) {
  for (std::size_t n : {0, 1, 3, 4, 5, 8, 9, 20}) {
    std::string want;
    std::vector<Tracked> out;
    {
      Gather<Tracked, 4> g;
      for (std::size_t i = 0; i < n; ++i) {
        g.emplace(std::string(20, char('a' + i)));
        want += std::string(20, char('a' + i)) + ",";
      }
      ASSERT_EQ(g.size(), n);
      if (n) {
        EXPECT_EQ(g.back().text, std::string(20, char('a' + n - 1)));
      }
      out = std::move(g).take();
    }
    EXPECT_EQ(joined(out), want) << n;
    if (n <= 4) {
      EXPECT_EQ(out.capacity(), n);
    }
    EXPECT_EQ(Tracked::live, int(n)) << n;
    out.clear();
    EXPECT_EQ(Tracked::live, 0) << n;
  }
}

// A step that fails part way drops what it gathered; a cleared list starts
// over, inline again.
TEST(Gather, DropsOnFailureAndStartsOverWhenCleared) {
  for (std::size_t n : {2, 4, 7}) {
    {
      Gather<Tracked, 4> g;
      for (std::size_t i = 0; i < n; ++i) g.emplace("x");
    }
    EXPECT_EQ(Tracked::live, 0) << n;
  }
  Gather<Tracked, 4> g;
  for (int i = 0; i < 6; ++i) g.emplace("old");
  g.clear();
  EXPECT_EQ(Tracked::live, 0);
  EXPECT_TRUE(g.empty());
  g.emplace("a");
  g.emplace("b");
  auto out = std::move(g).take();
  EXPECT_EQ(joined(out), "a,b,");
  EXPECT_EQ(out.capacity(), 2u);
}

}  // namespace
}  // namespace engine::syn
