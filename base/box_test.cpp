/*
 * Checks that a Box copies deeply, moves by handing over its pointer, and passes wherever its
 * record is expected.
 */
#include "base/box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

struct Record {
  std::string name;
  std::vector<int> items;
};

std::size_t count_items(const Record& r) { return r.items.size(); }
void add_item(Record& r, int i) { r.items.push_back(i); }

TEST(Box, CopiesAreIndependentTrees) {
  Box<Record> a(Record{"a", {1, 2}});
  Box<Record> b = a;
  b->items.push_back(3);
  b->name = "b";
  EXPECT_EQ(a->name, "a");
  EXPECT_EQ(a->items, (std::vector<int>{1, 2}));
  EXPECT_EQ(b->items, (std::vector<int>{1, 2, 3}));
  EXPECT_NE(a.get(), b.get());

  // Copy assignment builds a new record before freeing the old one, so a ends up with storage of
  // its own.
  a = b;
  EXPECT_EQ(a->name, "b");
  EXPECT_NE(a.get(), b.get());
}

TEST(Box, MovesHandOverTheRecordWithoutCopyingIt) {
  Box<Record> a(Record{"a", {1}});
  const Record* held = a.get();
  Box<Record> b = std::move(a);
  EXPECT_EQ(b.get(), held);
  EXPECT_FALSE(a);

  // A moved-from box can be assigned again, by a box or by a record.
  a = Box<Record>(Record{"c", {}});
  EXPECT_EQ(a->name, "c");
  // d starts with a default record, which the move assignment frees as it takes over a's pointer.
  Box<Record> d;
  d = std::move(a);
  EXPECT_EQ(d->name, "c");
  // a is null after the move, so this assignment allocates; with a record still held it would
  // assign in place.
  a = Record{"e", {4}};
  EXPECT_EQ(a->name, "e");
}

TEST(Box, AssigningARecordReusesTheStorage) {
  Box<Record> a(Record{"a", {}});
  const Record* held = a.get();
  a = Record{"b", {7}};
  EXPECT_EQ(a.get(), held);
  EXPECT_EQ(a->items, (std::vector<int>{7}));
}

TEST(Box, ReadsAsItsRecord) {
  Box<Record> a;
  EXPECT_TRUE(a);
  add_item(a, 5);
  add_item(*a, 6);
  const Box<Record>& c = a;
  EXPECT_EQ(count_items(c), 2u);
  EXPECT_EQ((*c).items.back(), 6);
}

}  // namespace
}  // namespace base
