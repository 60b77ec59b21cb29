// Decimal text reading: no input may crash, and whatever reads must print and
// read back to the same representation; arithmetic on what was read must stay
// within its contract.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <string_view>

#include "base/decimal/decimal.h"

using base::decimal::Decimal;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= 8) {
    double x;
    std::memcpy(&x, data, 8);
    if (auto d = Decimal::from_f64(x); d && !std::isfinite(x)) std::abort();
  }
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t cut = text.find('|');
  std::string_view left = text.substr(0, cut);
  auto a = Decimal::parse_any(left);
  if (!a) return 0;
  auto again = Decimal::parse(a->to_string());
  if (!again || again->to_string() != a->to_string() || again->hash_words() != a->hash_words()) std::abort();
  (void)a->to_f64();
  (void)Decimal::from_f64(a->to_f64());
  (void)a->round_dp(static_cast<std::uint32_t>(size % 30));
  if (cut == std::string_view::npos) return 0;
  auto b = Decimal::parse_any(text.substr(cut + 1));
  if (!b) return 0;
  (void)a->add(*b);
  (void)a->mul(*b);
  (void)a->rem(*b);
  if (auto q = a->div(*b); q && b->is_zero()) std::abort();
  (void)a->powd(*b);
  return 0;
}
