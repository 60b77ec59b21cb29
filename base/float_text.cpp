/*
 * Both overloads let std::to_chars pick the shortest digits in scientific form, then hand that
 * text to lay_out, which splits it into sign, digits and exponent and puts the point where the
 * layout wants it. No digit is recomputed from the value, so the layout can't change the
 * precision.
 */
#include "base/float_text.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace base::float_text {
namespace {

// `sci` is to_chars' shortest scientific text: "-d.ddde-07".
void lay_out(std::string& out, std::string_view sci, double magnitude, Layout layout) {
  // The sign is read from the text, so -0.0 keeps its minus.
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const auto e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  std::string_view exp_text = sci.substr(e + 1);
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  char digits[32];
  std::size_t n = 0;
  for (char c : mantissa)
    if (c != '.') digits[n++] = c;
  const std::string_view d(digits, n);

  // Zero lies below a positive plain_from, so it needs its own test to stay plain.
  const bool plain = magnitude == 0 || (magnitude >= layout.plain_from && magnitude < layout.plain_below);
  if (!plain) {
    out.push_back(d[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(d.substr(1));
    }
    out.push_back('e');
    char buf[8];
    // Rewriting the parsed number drops the padding: "e-07" becomes "e-7".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, exponent);
    out.append(buf, end);
    return;
  }
  if (exponent >= 0) {
    // 123.5 has digits 1235 and exponent 2, so three digits precede the point.
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (n <= whole) {
      out.append(d);
      out.append(whole - n, '0');
      out.append(".0");
    } else {
      out.append(d.substr(0, whole));
      out.push_back('.');
      out.append(d.substr(whole));
    }
  } else {
    out.append("0.");
    // 9.9999e-5 gets four zeros here, giving 0.000099999.
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(d);
  }
}

}  // namespace

void append(std::string& out, double x, Layout layout) {
  char buf[40];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  lay_out(out, std::string_view(buf, end - buf), std::fabs(x), layout);
}

void append(std::string& out, float x, Layout layout) {
  char buf[40];
  // x must reach to_chars as a float; widened first, 1.2f would print as 1.2000000476837158.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  lay_out(out, std::string_view(buf, end - buf), std::fabs(static_cast<double>(x)), layout);
}

}  // namespace base::float_text
