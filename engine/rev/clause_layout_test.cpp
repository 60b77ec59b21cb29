// The stored bytes of clauses and operators, and their older revisions.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/rev/rev_test_env.h"
#include "engine/rev/walks.h"

namespace engine::rev {
namespace {

using namespace engine::sql;

using fixture::hex;
using fixture::unhex;

// Writes v in its current stored form and returns the bytes as hex text. A failed write yields its
// error message instead, so the row that compares it shows the reason as a mismatch.
template <class T>
std::string bytes_of(const T& v) {
  Out out;
  if (auto w = write(out, v); !w) return w.error().message();
  return hex(out);
}
Operator op(auto alt) { return Operator{alt}; }
Fields star() { return Fields{{Field{Field::All{}}}, false}; }
// A step over every field of table e with the rest left at its defaults, which is why its stored
// form ends in a run of 00 bytes.
Graph step_to_e() {
  Graph g;
  g.expr = star();
  g.what = {Table{"e"}};
  return g;
}
Idiom field_a() { return Idiom(std::vector<Part>{Part{Part::Field{"a"}}}); }

TEST(ClauseLayout, WrittenForms) {
  // Each form opens with the type's revision, then a variant's index or a struct's fields. For
  // `with index idx` that is revision 1, index 1, one name, its length 3 and its letters. In `knn
  // 300` the count takes the marker FB and two little-endian bytes, 2C 01, while `matches 255`
  // holds a plain byte, FF, after its presence flag.
  const struct {
    const char* what;
    std::string got;
    const char* want;
  } cases[] = {
      {"fields of *", bytes_of(Fields{{Field{Field::All{}}}, false}), "01 01 01 00 00"},
      {"empty values", bytes_of(Values{}), "01 00"},
      {"empty idioms", bytes_of(Idioms{}), "01 00"},
      {"group all", bytes_of(Groups{}), "01 00"},
      {"order random", bytes_of(Ordering{Ordering::Random{}}), "01 00"},
      {"order empty", bytes_of(Ordering{OrderList{}}), "01 01 01 00"},
      {"explain full", bytes_of(Explain{true}), "01 01"},
      {"explain", bytes_of(Explain{false}), "01 00"},
      {"with noindex", bytes_of(With{With::NoIndex{}}), "01 00"},
      {"with index idx", bytes_of(With{With::Index{{"idx"}}}), "01 01 01 03 69 64 78"},
      {"return diff", bytes_of(Output{Output::Diff{}}), "01 02"},
      {"no data", bytes_of(Data{Data::EmptyExpression{}}), "01 00"},
      {"unset nothing", bytes_of(Data{Data::UnsetExpression{}}), "01 02 00"},
      {"timeout 5s", bytes_of(Timeout{Duration::from_secs(5)}), "01 01 05 00"},
      {"fetch none", bytes_of(Fetchs{{Fetch{Value()}}}), "01 01 02 02 00"},
      {"version none", bytes_of(Version{Value()}), "02 02 00"},
      {"neg", bytes_of(op(Operator::Neg{})), "02 00"},
      {"equal", bytes_of(op(Operator::Equal{})), "02 0E"},
      {"intersects", bytes_of(op(Operator::Intersects{})), "02 27"},
      {"rem", bytes_of(op(Operator::Rem{})), "02 2A"},
      {"matches", bytes_of(op(Operator::Matches{})), "02 17 00"},
      {"matches 1", bytes_of(op(Operator::Matches{1})), "02 17 01 01"},
      {"matches 255", bytes_of(op(Operator::Matches{255})), "02 17 01 FF"},
      {"knn 10", bytes_of(op(Operator::Knn{10, std::nullopt})), "02 28 0A 00"},
      {"knn 10 euclidean",
       bytes_of(op(Operator::Knn{10, Box<Distance>(new Distance{Distance::Euclidean{}})})), "02 28 0A 01 01 02"},
      {"knn 300", bytes_of(op(Operator::Knn{300, std::nullopt})), "02 28 FB 2C 01 00"},
      {"ann 10 40", bytes_of(op(Operator::Ann{10, 40})), "02 29 0A 28"},
      // A step's and a view's table lists carry their own revision.
      {"graph step ->e", bytes_of(step_to_e()), "02 01 01 01 01 01 00 00 01 01 01 01 65 00 00 00 00 00 00 00"},
      {"view of * from e", bytes_of(View{star(), {Table{"e"}}, std::nullopt, std::nullopt}),
       "01 01 01 01 00 00 01 01 01 01 65 00 00"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// Reads a T and writes it again, so input of an older revision is compared by its current bytes. A
// failed read gives the reader's message.
template <class T>
std::string read_back(std::string_view bytes) {
  const Out b = unhex(bytes);
  Input in(b);
  auto r = read<T>(in);
  if (!r) return r.error().message();
  // Unread bytes do not fail the read; their number is appended, as in " +1", so that a reader
  // stopping too early shows up in the comparison.
  return bytes_of(*r) + (in.remaining() ? " +" + std::to_string(in.remaining()) : "");
}

// Old revisions read into the current shape; every failure names its type.
TEST(ClauseLayout, ReadForms) {
  // Builds the expected message from the index, type name and revision, so a row checks all three
  // without repeating the wording.
  const auto disc = [](std::uint64_t i, const char* t, std::uint64_t r) {
    return VersionedError::discriminant(i, t, r).message();
  };
  // The same index can mean different things by revision: operator 29 is Rem in revision 1 and Ann
  // in revision 2, so an old 01 29 comes back as 02 2A. A revision 1 fetch held a path where the
  // current one holds a value; an empty path becomes the empty value, 02 00, and any other is
  // wrapped as value index 0E.
  const struct {
    const char* what;
    std::string got;
    std::string want;
  } cases[] = {
      {"operator rem of revision 1", read_back<Operator>("01 29"), "02 2A"},
      {"operator ann", read_back<Operator>("02 29 0A 28"), "02 29 0A 28"},
      {"operator knn of revision 1", read_back<Operator>("01 28 0A 00"), "02 28 0A 00"},
      {"operator past revision 1", read_back<Operator>("01 2A"), disc(42, "Operator", 1)},
      {"operator past revision 2", read_back<Operator>("02 2B"), disc(43, "Operator", 2)},
      {"operator revision 3", read_back<Operator>("03 00"), VersionedError::revision(3, "Operator").message()},
      {"fetch of an empty path", read_back<Fetchs>("01 01 01 01 00"), "01 01 02 02 00"},
      {"fetch of a path", read_back<Fetchs>("01 01 01 01 01 01 04 01 01 61"),
       "01 01 02 02 0E 01 01 03 04 01 01 61"},
      {"fetch revision 3", read_back<Fetchs>("01 01 03 02 00"), VersionedError::revision(3, "Fetch").message()},
      {"version of a datetime", read_back<Version>("01 01 02 00"), "02 02 06 01 02 00"},
      {"fields of a bad field", read_back<Fields>("01 01 01 02"), disc(2, "Field", 1)},
      {"fields with a bad flag", read_back<Fields>("01 01 01 00 02"),
       VersionedError{VersionedError::Kind::InvalidBoolValue, {}, 2}.message()},
      {"ordering past its variants", read_back<Ordering>("01 02"), disc(2, "Ordering", 1)},
      {"data past its variants", read_back<Data>("01 0A"), disc(10, "Data", 1)},
      {"fields then more", read_back<Fields>("01 01 01 00 00 07"), "01 01 01 00 00 +1"},
      {"graph step of revision 3", read_back<Graph>("03 01 01"), VersionedError::revision(3, "Graph").message()},
      {"graph step with a bad table list", read_back<Graph>("02 01 01 01 01 01 00 00 02 00"),
       VersionedError::revision(2, "Tables").message()},
      {"view with a bad table list", read_back<View>("01 01 01 01 00 00 00 00"),
       VersionedError::revision(0, "Tables").message()},
      {"m-tree metric past its first revision's five", read_back<Index>("02 03 01 03 01 05"),
       disc(5, "Distance1", 1)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// A graph step of the first revision stored its ORDER as a list of entries,
// one flag of which asked for a random order.
TEST(ClauseLayout, OldGraphOrders) {
  // All that precedes the order in a revision 1 step: the revision, the direction, the fields,
  // table list e with its own revision, and three absent clauses. It must match step_to_e, from
  // which the expected side is built.
  const std::string head = "01 01 01 01 01 01 00 00 01 01 01 01 65 00 00 00 ";
  // The stored form of field_a(): idiom revision 1 with one part, part revision 3 with index 4,
  // then the name's revision, length and letter.
  const std::string a = "01 01 03 04 01 01 61 ";
  const auto with_order = [](std::optional<Ordering> o) {
    Graph g = step_to_e();
    g.order = std::move(o);
    return bytes_of(g);
  };
  // An old order is a presence byte, the list's revision and its count. Each entry is a revision,
  // the path and four flags: random, collate, numeric and ascending. So 00 01 00 01 after the path
  // means collate and ascending. One random entry, even after a plain one, turns the whole order
  // into Random and drops the other entries.
  const struct {
    const char* what;
    std::string old_order;
    std::optional<Ordering> want;
  } cases[] = {
      {"no order", "00", std::nullopt},
      {"an empty list", "01 01 00", Ordering{OrderList{}}},
      {"collate and ascending", "01 01 01 01 " + a + "00 01 00 01",
       Ordering{OrderList{{Order{field_a(), true, false, true}}}}},
      {"numeric and descending, then another", "01 01 02 01 " + a + "00 00 01 00 01 " + a + "00 00 00 01",
       Ordering{OrderList{{Order{field_a(), false, true, false}, Order{field_a(), false, false, true}}}}},
      {"the second entry random", "01 01 02 01 " + a + "00 00 00 01 01 " + a + "01 00 00 01",
       Ordering{Ordering::Random{}}},
  };
  // The last three 00 bytes are the absent clauses stored after the order.
  for (const auto& c : cases) EXPECT_EQ(read_back<Graph>(head + c.old_order + " 00 00 00"), with_order(c.want)) << c.what;
}

// The first revision of M-tree parameters stored its metric in an older
// enumeration and had no cache sizes.
TEST(ClauseLayout, OldMTreeMetrics) {
  // The two trailing zeros are the cache sizes, which old bytes lack and which must therefore read
  // as 0.
  const auto index_with = [](Distance d) {
    return bytes_of(Index{Index::MTree{MTreeParams{3, std::move(d), VectorType::F64, 40, 100, 0, 0}}});
  };
  // The two enumerations number the metrics differently: cosine is 2 here but 1 in the current
  // form, so an index carried over unchanged would select another metric. Minkowski's 01 00 06 is
  // its order, an integer 3 in zigzag form.
  const struct {
    const char* what;
    std::string metric;
    Distance want;
  } cases[] = {
      {"euclidean", "01 00", Distance{Distance::Euclidean{}}},
      {"manhattan", "01 01", Distance{Distance::Manhattan{}}},
      {"cosine", "01 02", Distance{Distance::Cosine{}}},
      {"hamming", "01 03", Distance{Distance::Hamming{}}},
      {"minkowski 3", "01 04 01 00 06", Distance{Distance::Minkowski{Number(std::int64_t(3))}}},
  };
  for (const auto& c : cases) {
    // The prefix is index revision 2, variant 3, parameters revision 1 and dimension 3. After the
    // metric come the vector type, 01 00, and the capacities 40 and 100 as 28 and 64.
    EXPECT_EQ(read_back<Index>("02 03 01 03 " + c.metric + " 01 00 28 64"), index_with(c.want)) << c.what;
  }
  // The loop passes both sides through the same writer, so only this literal pins the current
  // layout: parameters revision 2, cosine as 01 01 and both cache sizes at the end.
  EXPECT_EQ(index_with(Distance{Distance::Cosine{}}), "02 03 02 03 01 01 01 00 28 64 00 00");
}

}  // namespace
}  // namespace engine::rev
