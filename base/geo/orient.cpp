#include <cmath>
#include <limits>

#include "base/geo/planar.h"

namespace base::geo {

namespace {

Orientation sign(double d) {
  if (d > 0) return Orientation::CounterClockwise;
  if (d < 0) return Orientation::Clockwise;
  return Orientation::Collinear;
}

// A value held exactly as a sum of non-overlapping doubles, smallest first.
struct Expansion {
  double c[12];
  int n = 0;

  // Exact x + y as hi + lo.
  static void two_sum(double a, double b, double& hi, double& lo) {
    hi = a + b;
    const double bv = hi - a;
    const double av = hi - bv;
    lo = (a - av) + (b - bv);
  }

  void add(double b) {
    int k = 0;
    double q = b;
    for (int i = 0; i < n; ++i) {
      double hi, lo;
      two_sum(q, c[i], hi, lo);
      q = hi;
      if (lo != 0) c[k++] = lo;
    }
    if (q != 0) c[k++] = q;
    n = k;
  }

  // Adds a * b exactly; fma gives the rounding error of the product.
  void add_product(double a, double b) {
    const double p = a * b;
    add(std::fma(a, b, -p));
    add(p);
  }

  double sign_value() const { return n == 0 ? 0.0 : c[n - 1]; }
};

Orientation exact(Coord a, Coord b, Coord p) {
  // (a.x-p.x)(b.y-p.y) - (a.y-p.y)(b.x-p.x), expanded so that every term is a
  // product of two inputs.
  Expansion e;
  e.add_product(a.x, b.y);
  e.add_product(-a.x, p.y);
  e.add_product(-p.x, b.y);
  e.add_product(-a.y, b.x);
  e.add_product(a.y, p.x);
  e.add_product(p.y, b.x);
  return sign(e.sign_value());
}

}  // namespace

Orientation orient2d(Coord a, Coord b, Coord p) {
  constexpr double kEps = std::numeric_limits<double>::epsilon() / 2;
  constexpr double kErrBound = (3.0 + 16.0 * kEps) * kEps;
  const double left = (a.x - p.x) * (b.y - p.y);
  const double right = (a.y - p.y) * (b.x - p.x);
  const double det = left - right;
  double sum;
  if (left > 0) {
    if (right <= 0) return sign(det);
    sum = left + right;
  } else if (left < 0) {
    if (right >= 0) return sign(det);
    sum = -left - right;
  } else {
    return sign(det);
  }
  const double bound = kErrBound * sum;
  if (det >= bound || -det >= bound) return sign(det);
  // Non-finite inputs have no exact answer; the estimate is all there is.
  if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y) ||
      !std::isfinite(p.x) || !std::isfinite(p.y))
    return sign(det);
  return exact(a, b, p);
}

}  // namespace base::geo
