// Reads one URL per line as hex-encoded UTF-8 and prints its pieces as one
// JSON object per line (or {"fail":true}), for comparison with another parser.
#include <iostream>
#include <string>

#include "base/url/url.h"

namespace {

// Hex input lets a URL hold line breaks while still taking one line. Two digits make a byte, and
// an odd last digit is ignored.
std::string unhex(const std::string& hex) {
  // Setting bit 0x20 folds 'A' to 'a', so both letter cases work.
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
  return out;
}

// Bytes from 0x80 up are copied as they are, so UTF-8 text stays UTF-8 in the JSON.
void quoted(std::string& out, const std::string& s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      // The value is below 0x20, so two hex digits after "00" are enough.
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xf]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    auto url = base::url::parse(unhex(line));
    if (!url) {
      std::cout << "{\"fail\":true}\n";
      // A failed line still prints one object, which keeps output lines matched to input lines.
      continue;
    }
    std::string out = "{";
    auto field = [&](const char* name, const std::string& value) {
      // A size above 1 means a field already follows the "{", so a comma is needed.
      if (out.size() > 1) out.push_back(',');
      quoted(out, name);
      out.push_back(':');
      quoted(out, value);
    };
    field("href", url->href());
    field("origin", url->origin());
    field("protocol", url->protocol());
    field("username", url->username());
    field("password", url->password());
    field("host", url->host());
    field("hostname", url->hostname());
    field("port", url->port());
    field("pathname", url->pathname());
    field("search", url->search());
    field("hash", url->hash());
    out.push_back('}');
    std::cout << out << '\n';
  }
}
