// The stored bytes of clauses and operators, and their older revisions.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/rev/walks.h"

namespace engine::rev {
namespace {

using namespace engine::sql;

std::string hex(const Out& b) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (auto c : b) {
    if (!s.empty()) s += ' ';
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}
Out unhex(std::string_view s) {
  Out b;
  for (std::size_t i = 0; i < s.size(); i += 3) b.push_back(std::stoi(std::string(s.substr(i, 2)), nullptr, 16));
  return b;
}
template <class T>
std::string bytes_of(const T& v) {
  Out out;
  write(out, v);
  return hex(out);
}
Operator op(auto alt) { return Operator{alt}; }

TEST(ClauseLayout, WrittenForms) {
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
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

template <class T>
std::string read_back(std::string_view bytes) {
  const Out b = unhex(bytes);
  Input in(b);
  auto r = read<T>(in);
  if (!r) return r.error().message();
  return bytes_of(*r) + (in.remaining() ? " +" + std::to_string(in.remaining()) : "");
}

// Old revisions read into the current shape; every failure names its type.
TEST(ClauseLayout, ReadForms) {
  const auto disc = [](std::uint64_t i, const char* t, std::uint64_t r) {
    return VersionedError::discriminant(i, t, r).message();
  };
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
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

}  // namespace
}  // namespace engine::rev
