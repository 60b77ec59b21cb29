// Answers tools/vector/distance_oracle.py, one line per line on stdin:
//   calc KIND PBITS TYPE NA a... NB b...
// KIND a distance name, PBITS the hex bits of the Minkowski order as a
// double, TYPE f64 f32 i64 i32 i16; float elements as hex bits, integers in
// decimal. Answers the hex bits of the distance.
//   hash
// Answers the hash of F64 [1.0, 2.0], that of a second [1.0, 2.0] built
// apart, and 1 when the two are equal.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "engine/idx/vector/distance.h"
#include "engine/idx/vector/vector.h"

namespace {

using engine::idx::vector::Vector;
using engine::sql::Distance;

bool read_distance(std::istream& in, Distance& d) {
  std::string kind;
  std::uint64_t pbits = 0;
  in >> kind >> std::hex >> pbits >> std::dec;
  double p;
  std::memcpy(&p, &pbits, 8);
  if (kind == "chebyshev") d.v = Distance::Chebyshev{};
  else if (kind == "cosine") d.v = Distance::Cosine{};
  else if (kind == "euclidean") d.v = Distance::Euclidean{};
  else if (kind == "hamming") d.v = Distance::Hamming{};
  else if (kind == "jaccard") d.v = Distance::Jaccard{};
  else if (kind == "manhattan") d.v = Distance::Manhattan{};
  else if (kind == "minkowski") d.v = Distance::Minkowski{engine::sql::Number(p)};
  else if (kind == "pearson") d.v = Distance::Pearson{};
  else return false;
  return true;
}

template <class T>
bool read_elements(std::istream& in, Vector::Elements& out) {
  std::size_t n = 0;
  in >> std::dec >> n;
  std::vector<T> v(n);
  for (auto& e : v) {
    if constexpr (std::is_floating_point_v<T>) {
      std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t> bits = 0;
      in >> std::hex >> bits >> std::dec;
      std::memcpy(&e, &bits, sizeof e);
    } else {
      std::int64_t x = 0;
      in >> x;
      e = static_cast<T>(x);
    }
  }
  out = std::move(v);
  return static_cast<bool>(in);
}

bool read_vector(std::istream& in, const std::string& type, Vector::Elements& out) {
  if (type == "f64") return read_elements<double>(in, out);
  if (type == "f32") return read_elements<float>(in, out);
  if (type == "i64") return read_elements<std::int64_t>(in, out);
  if (type == "i32") return read_elements<std::int32_t>(in, out);
  if (type == "i16") return read_elements<std::int16_t>(in, out);
  return false;
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    if (op == "hash") {
      auto one = Vector(std::vector<double>{1.0, 2.0}).hash();
      auto two = Vector(std::vector<double>{1.0, 2.0}).hash();
      std::printf("%" PRIu64 " %" PRIu64 " %d\n", one.hash(), two.hash(), Vector::eq(one, two) ? 1 : 0);
      continue;
    }
    Distance d;
    std::string type;
    Vector::Elements a, b;
    if (op != "calc" || !read_distance(in, d) || !(in >> type) || !read_vector(in, type, a) ||
        !read_vector(in, type, b)) {
      std::cerr << "bad row: " << line << "\n";
      return 2;
    }
    const double r = calculate(d, Vector(std::move(a)), Vector(std::move(b)));
    std::uint64_t bits;
    std::memcpy(&bits, &r, 8);
    std::printf("%016" PRIx64 "\n", bits);
  }
  return 0;
}
