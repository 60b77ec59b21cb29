// Answers tools/fts/oracle.py. Requests on stdin, answers on stdout, each an
// op or status byte, a 32-bit little-endian length and that many bytes.
//   'P' (empty): one byte per code point up to U+10FFFF: bit 0 alphabetic,
//       1 numeric, 2 white space, 3 lowercase, 4 uppercase.
//   'V' (empty): the Unicode version of the property tables, "15.0".
//   'F' filter '\0' text: the text as one token through the filter
//       ("lowercase", "uppercase", "ascii", "snowball:N" with N the
//       language's index); '+' and the token's text, or '-' when dropped.
#include <unicode/uchar.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "engine/idx/ft/analyzer/chars.h"
#include "engine/idx/ft/analyzer/filter.h"
#include "engine/sql/statement/define.h"

namespace {

using namespace engine::idx::ft;

bool read_exact(std::string& out, std::size_t n) {
  out.resize(n);
  return n == 0 || std::fread(out.data(), 1, n, stdin) == n;
}

void answer(char status, const std::string& payload) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  const unsigned char len[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                                static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
  std::fwrite(&status, 1, 1, stdout);
  std::fwrite(len, 1, 4, stdout);
  std::fwrite(payload.data(), 1, payload.size(), stdout);
}

std::string properties() {
  std::string out(0x110000, '\0');
  for (char32_t c = 0; c < 0x110000; ++c)
    out[c] = static_cast<char>(is_alphabetic(c) | is_numeric(c) << 1 | is_white_space(c) << 2 | is_lowercase(c) << 3 |
                               is_uppercase(c) << 4);
  return out;
}

std::string unicode_version() {
  UVersionInfo v;
  u_getUnicodeVersion(v);
  return std::to_string(v[0]) + "." + std::to_string(v[1]);
}

std::uint32_t chars_of(const std::string& s) {
  std::uint32_t n = 0;
  for (unsigned char b : s) n += (b & 0xC0) != 0x80;
  return n;
}

void filter(const std::string& request) {
  const std::size_t nul = request.find('\0');
  const std::string name = request.substr(0, nul);
  std::string text = nul == std::string::npos ? "" : request.substr(nul + 1);
  PreparedFilter f;
  using K = PreparedFilter::Kind;
  if (name == "lowercase") f.kind = K::Lowercase;
  else if (name == "uppercase") f.kind = K::Uppercase;
  else if (name == "ascii") f.kind = K::Ascii;
  else if (name.starts_with("snowball:")) {
    f.kind = K::Snowball;
    f.language = static_cast<engine::sql::Language>(std::stoi(name.substr(9)));
  } else {
    answer('?', "unknown filter " + name);
    return;
  }
  const std::vector<PreparedFilter> list{f};
  const auto n = static_cast<std::uint32_t>(text.size());
  const std::uint32_t chars = chars_of(text);
  Tokens in(std::move(text), {TextToken{.byte_end = n, .end = chars, .len = chars}});
  auto out = apply_filters(std::move(in), &list, FilteringStage::Indexing);
  if (!out) return answer('?', out.error().message());
  if (out->list().empty()) return answer('-', "");
  auto s = out->get_token_string(out->list().front());
  answer(s ? '+' : '?', s ? std::string(*s) : s.error().message());
}

}  // namespace

int main() {
  std::string head, payload;
  while (read_exact(head, 5) && !head.empty()) {
    const auto* b = reinterpret_cast<const unsigned char*>(head.data());
    const std::size_t n = b[1] | b[2] << 8 | b[3] << 16 | static_cast<std::size_t>(b[4]) << 24;
    if (!read_exact(payload, n)) return 1;
    if (head[0] == 'P') answer('+', properties());
    else if (head[0] == 'V') answer('+', unicode_version());
    else if (head[0] == 'F') filter(payload);
    else answer('?', "unknown op");
  }
  std::fflush(stdout);
  return 0;
}
