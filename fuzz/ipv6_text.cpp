// IPv6 text. The strict reader agrees with a model of the address text
// forms written here (eight groups of one to four hex digits, one "::" for
// one or more zero groups, a dotted quad in the last two groups' place),
// byte for byte; the compressed form it prints is the model's, reads back to
// the same address and prints again unchanged; the e-mail host and the URL
// host (whose form has no dotted quad) print the same address.
//
// Input: the text itself, or, when the first byte is odd, an address of 16
// bytes and a spelling of it (leading zeros, case, where "::" stands, a
// dotted tail), which must read as those bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/url/url.h"
#include "engine/fnc/string/is.h"
#include "engine/fnc/string/parse.h"

namespace {

using Address = std::array<std::uint16_t, 8>;

std::optional<unsigned> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

std::vector<std::string_view> fields(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= s.size(); ++i)
    if (i == s.size() || s[i] == sep) out.push_back(s.substr(from, i - from)), from = i + 1;
  return out;
}

// Four decimals of 0 to 255, one to three digits each, no leading zero.
std::optional<std::array<std::uint8_t, 4>> model_v4(std::string_view s) {
  const auto parts = fields(s, '.');
  if (parts.size() != 4) return std::nullopt;
  std::array<std::uint8_t, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string_view d = parts[i];
    if (d.empty() || d.size() > 3 || (d.size() > 1 && d[0] == '0')) return std::nullopt;
    unsigned v = 0;
    for (char c : d) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 255) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(v);
  }
  return out;
}

// The groups of a run "g:g:...:g" (empty text: none); the last may be a
// dotted quad when `tail`.
std::optional<std::vector<std::uint16_t>> model_groups(std::string_view s, bool tail) {
  std::vector<std::uint16_t> out;
  if (s.empty()) return out;
  const auto parts = fields(s, ':');
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view g = parts[i];
    if (tail && i + 1 == parts.size() && g.find('.') != std::string_view::npos) {
      const auto q = model_v4(g);
      if (!q) return std::nullopt;
      out.push_back(static_cast<std::uint16_t>((*q)[0] << 8 | (*q)[1]));
      out.push_back(static_cast<std::uint16_t>((*q)[2] << 8 | (*q)[3]));
      continue;
    }
    if (g.empty() || g.size() > 4) return std::nullopt;
    unsigned v = 0;
    for (char c : g) {
      const auto d = hex_digit(c);
      if (!d) return std::nullopt;
      v = v << 4 | *d;
    }
    out.push_back(static_cast<std::uint16_t>(v));
  }
  return out;
}

std::optional<Address> model_read(std::string_view s) {
  std::size_t doubles = 0, at = std::string_view::npos;
  for (std::size_t i = 0; i + 1 < s.size(); ++i)
    if (s[i] == ':' && s[i + 1] == ':') ++doubles, at = at == std::string_view::npos ? i : at;
  if (doubles > 1) return std::nullopt;
  Address a{};
  if (doubles == 0) {
    const auto g = model_groups(s, true);
    if (!g || g->size() != 8) return std::nullopt;
    for (std::size_t i = 0; i < 8; ++i) a[i] = (*g)[i];
    return a;
  }
  const auto head = model_groups(s.substr(0, at), false);
  const auto tail = model_groups(s.substr(at + 2), true);
  if (!head || !tail || head->size() + tail->size() > 7) return std::nullopt;
  for (std::size_t i = 0; i < head->size(); ++i) a[i] = (*head)[i];
  for (std::size_t i = 0; i < tail->size(); ++i) a[8 - tail->size() + i] = (*tail)[i];
  return a;
}

std::string hex(std::uint16_t v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (int shift = 12; shift >= 0; shift -= 4)
    if ((v >> shift) != 0 || shift == 0) s.push_back(kDigits[(v >> shift) & 0xF]);
  return s;
}

// Lower-case groups without leading zeros, the first longest run of two or
// more zero groups as "::"; an IPv4-mapped address (::ffff:0:0/96) with
// its last 32 bits dotted when `dotted`.
std::string model_text(const Address& a, bool dotted) {
  if (dotted && a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0 && a[4] == 0 && a[5] == 0xFFFF)
    return "::ffff:" + std::to_string(a[6] >> 8) + "." + std::to_string(a[6] & 0xFF) + "." +
           std::to_string(a[7] >> 8) + "." + std::to_string(a[7] & 0xFF);
  std::size_t run_at = 8, run_len = 1;
  for (std::size_t i = 0; i < 8; ++i) {
    std::size_t n = 0;
    while (i + n < 8 && a[i + n] == 0) ++n;
    if (n > run_len) run_at = i, run_len = n;
  }
  std::string out;
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == run_at) {
      out += "::";
      i += run_len - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    out += hex(a[i]);
  }
  return out;
}

// A spelling of `a` chosen by the bytes that follow it.
std::string spelling(const Address& a, const std::uint8_t* p, const std::uint8_t* end) {
  auto next = [&]() -> unsigned { return p < end ? *p++ : 0; };
  const unsigned how = next();
  // A dotted tail in the last two groups' place.
  const bool dotted = how & 1;
  const std::size_t groups = dotted ? 6 : 8;
  std::vector<std::string> g;
  for (std::size_t i = 0; i < groups; ++i) {
    const unsigned style = next();
    std::string t = hex(a[i]);
    for (unsigned pad = style & 3; pad > 0 && t.size() < 4; --pad) t.insert(t.begin(), '0');
    if (style & 4)
      for (char& c : t)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    g.push_back(t);
  }
  if (dotted)
    g.push_back(std::to_string(a[6] >> 8) + "." + std::to_string(a[6] & 0xFF) + "." + std::to_string(a[7] >> 8) + "." +
                std::to_string(a[7] & 0xFF));
  // "::" over a run of zero groups among the hex ones, if the bytes pick
  // one: its start and length.
  const std::size_t from = (how >> 1) % (groups + 1);
  std::size_t len = 0;
  while ((how & 0x80) && from + len < groups && a[from + len] == 0 && len < ((how >> 4) & 7) + 1u) ++len;
  std::string out;
  for (std::size_t i = 0; i < g.size(); ++i) {
    if (len > 0 && i == from) {
      out += "::";
      i += len - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    out += g[i];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace s = engine::fnc::string;
  std::string text;
  std::optional<Address> meant;
  if (size > 0 && (data[0] & 1)) {
    Address a{};
    for (std::size_t i = 0; i < 8; ++i) {
      const std::size_t at = 1 + 2 * i;
      a[i] = static_cast<std::uint16_t>((at < size ? data[at] : 0) << 8 | (at + 1 < size ? data[at + 1] : 0));
    }
    meant = a;
    text = spelling(a, data + std::min<std::size_t>(size, 17), data + size);
  } else {
    text.assign(reinterpret_cast<const char*>(data), size);
    if (size > 0) text.erase(0, 1);
  }

  const auto got = s::parse_ipv6(text);
  const auto model = model_read(text);
  if (got != model) __builtin_trap();
  if (meant && got != meant) __builtin_trap();
  if (s::is_ipv6(text) != model.has_value()) __builtin_trap();
  if (s::is_ip(text) != (model.has_value() || model_v4(text).has_value())) __builtin_trap();
  if (!got) return 0;

  const std::string canonical = s::ipv6_text(*got);
  if (canonical != model_text(*got, true)) __builtin_trap();
  const auto again = s::parse_ipv6(canonical);
  if (again != got || s::ipv6_text(*again) != canonical) __builtin_trap();

  const auto host = s::email_host("user@[" + text + "]");
  if (!host.is_strand() || host.as_strand() != canonical) __builtin_trap();
  const auto url = base::url::parse_host("[" + text + "]", false);
  if (!url || url->kind != base::url::HostKind::Ipv6 || url->text != "[" + model_text(*got, false) + "]")
    __builtin_trap();
  return 0;
}
