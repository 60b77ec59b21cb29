// Writes the diagnostic text of the leaves that tools/debug_text/oracle.py
// checks. One request a line on standard input, one answer a line out:
//   f64 <16 hex digits of the bits>   the float's text
//   uuid <32 hex digits>              the UUID's text
//   dec <text>                        the decimal's text, or "error"
//   dt <y> <mo> <d> <h> <mi> <s> <ns> the date-time's text, or "error"
//   escapes                           the runs of code points that the quoted
//                                     text does not write as themselves, one
//                                     "first last" line each, then "end"
#include <bit>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "base/debug_text.h"
#include "base/decimal/decimal.h"
#include "base/describe_debug.h"
#include "base/time/time.h"
#include "base/utf8.h"
#include "base/uuid/uuid.h"

namespace {

bool written_as_itself(char32_t c) {
  std::string in, out;
  base::append_utf8(in, c);
  base::append_quoted(out, in);
  return out == "\"" + in + "\"";
}

void escapes() {
  bool in_run = false;
  std::uint32_t first = 0;
  for (std::uint32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates have no UTF-8 form: the text never holds one.
    const bool esc = c >= 0xD800 && c <= 0xDFFF ? true : !written_as_itself(static_cast<char32_t>(c));
    if (esc && !in_run) first = c, in_run = true;
    if (!esc && in_run) {
      std::cout << std::hex << first << " " << c - 1 << std::dec << "\n";
      in_run = false;
    }
  }
  if (in_run) std::cout << std::hex << first << " " << 0x10FFFF << std::dec << "\n";
  std::cout << "end\n";
}

}  // namespace

int main() {
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    if (op == "f64") {
      std::string hex;
      in >> hex;
      std::cout << base::debug_text(std::bit_cast<double>(std::stoull(hex, nullptr, 16))) << "\n";
    } else if (op == "uuid") {
      std::string hex;
      in >> hex;
      base::uuid::Bytes16 b{};
      for (std::size_t i = 0; i < 16 && 2 * i + 1 < hex.size(); ++i)
        b[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
      std::cout << base::debug_text(base::uuid::Uuid(b)) << "\n";
    } else if (op == "dec") {
      std::string text;
      in >> text;
      auto d = base::decimal::Decimal::parse(text);
      std::cout << (d ? base::debug_text(*d) : std::string("error")) << "\n";
    } else if (op == "dt") {
      std::int64_t y = 0;
      std::uint32_t mo = 0, d = 0, h = 0, mi = 0, s = 0, ns = 0;
      in >> y >> mo >> d >> h >> mi >> s >> ns;
      auto t = base::time::DateTime::from_ymd_hms(y, mo, d, h, mi, s, ns);
      std::cout << (t ? base::debug_text(*t) : std::string("error")) << "\n";
    } else if (op == "escapes") {
      escapes();
    } else {
      std::cout << "unknown request\n";
    }
    std::cout.flush();
  }
}
