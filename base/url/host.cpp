// Host parsing: bracketed IPv6, opaque hosts of non-special schemes, and
// domains mapped through IDNA that may turn out to be IPv4 addresses.
#include <unicode/uidna.h>

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/url/percent.h"
#include "base/url/url.h"
#include "base/utf8.h"

namespace base::url {
namespace {

// '%' is left out on purpose: opaque hosts keep their percent-escapes as written. Control bytes
// not listed here pass too, and parse_opaque_host then escapes them.
bool is_forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// This runs after percent-decoding and domain mapping, so a '%' still present is literal text, as
// in "a%zz", and the host is refused.
bool is_forbidden_domain_byte(unsigned char c) {
  return is_forbidden_host_byte(c) || c < 0x20 || c == '%' || c == 0x7f;
}

bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The parts are views into s, so s must outlive them. There is at least one part even for "", so
// callers may use back() unchecked; "1.2." gives "1", "2" and "".
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// Any value above this fails every IPv4 check, so larger numbers saturate here.
constexpr std::uint64_t kNumberCap = std::uint64_t{1} << 40;

// A decimal, "0x" hexadecimal or leading-zero octal number; nullopt when not one.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    // A lone "0" takes neither prefix branch and stays decimal. "010" is octal 8, while "08" fails
    // because the digit 8 is not below the radix.
    part.remove_prefix(1);
    radix = 8;
  }
  // A bare "0x" leaves nothing for the loop to read and so counts as 0.
  std::uint64_t value = 0;
  for (char ch : part) {
    auto c = static_cast<unsigned char>(ch);
    int digit = radix == 16 ? hex_value(c) : (is_ascii_digit(c) ? c - '0' : -1);
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * radix + digit;
    // Clamping after each digit keeps the next product near 2^44 at most, so a very long number
    // cannot wrap round in 64 bits to a small one that passes.
    if (value > kNumberCap) value = kNumberCap;
  }
  return value;
}

// Picks the branch in parse_host. Once this returns true, a parse_ipv4 failure rejects the whole
// host; it does not fall back to a domain name.
bool ends_in_number(std::string_view domain) {
  auto parts = split_dots(domain);
  // One trailing dot is ignored, so "1.2.3.4." still ends in a number.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

// Accepts one to four parts. Each part but the last gives one byte, and the last fills all the
// bytes that remain: "127.1" becomes 127 * 2^24 + 1, which is 127.0.0.1.
Result<std::uint32_t> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("IPv4 address has too many parts");
  std::array<std::uint64_t, 4> numbers{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto n = parse_ipv4_number(parts[i]);
    if (!n) return fail("invalid IPv4 address part");
    numbers[i] = *n;
  }
  std::size_t last = parts.size() - 1;
  for (std::size_t i = 0; i < last; ++i)
    if (numbers[i] > 255) return fail("IPv4 address part out of range");
  // With two parts, last is 1 and the limit is 2^24, as three bytes remain; with four parts it is
  // 256.
  if (numbers[last] >= (std::uint64_t{1} << (8 * (4 - last)))) return fail("IPv4 address out of range");
  std::uint64_t ipv4 = numbers[last];
  for (std::size_t i = 0; i < last; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xff);
    if (shift) out.push_back('.');
  }
  return out;
}

// Takes the text between the brackets. The piece variable is the next slot to fill, and compress
// is the slot just after a "::". Pieces are first stored left to right, then those after the "::"
// are moved to the end.
Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // Returns -1 past the end, so the lookahead below needs no separate length checks.
  auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
  const auto bad = [] { return fail("invalid IPv6 address"); };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return bad();
    p += 2;
    // The "::" uses up one slot itself, which stays zero, so it stands for at least one zero
    // piece.
    compress = ++piece;
  }
  while (at(p) != -1) {
    // Input is left but all eight slots are used; this also guards the writes to address.
    if (piece == 8) return bad();
    if (at(p) == ':') {
      // A second "::" would make the split of zeros ambiguous.
      if (compress) return bad();
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && at(p) != -1 && hex_value(static_cast<unsigned char>(at(p))) >= 0) {
      value = value * 16 + hex_value(static_cast<unsigned char>(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return bad();
      // The digits just read as hex were the first decimal number, so step back and read them
      // again as decimal.
      p -= length;
      // A dotted tail fills two slots, so it can start at slot 6 at the latest.
      if (piece > 6) return bad();
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) ++p;
          else return bad();
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<unsigned char>(at(p)))) return bad();
        while (at(p) != -1 && is_ascii_digit(static_cast<unsigned char>(at(p)))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1) ipv4_piece = number;
          else if (ipv4_piece == 0) return bad();
          else ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return bad();
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return bad();
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single trailing colon is an error. A trailing "::" passes, as its second colon is still
      // there at this point.
      if (at(p) == -1) return bad();
    } else if (at(p) != -1) {
      return bad();
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // For "1::2" the slots hold 1, 0, 2 with piece 3 and compress 2, so one piece is swapped from
    // slot 2 to slot 7. Going from the back keeps the order of the moved pieces.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return bad();
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written as "::".
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    // Starting best at 1 leaves a single zero written as "0", and the strict comparison keeps the
    // first of equally long runs.
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // After an earlier piece one ":" is already written, so one more completes the "::".
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    std::uint16_t v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int d = (v >> shift) & 0xf;
      // Skips leading zeros but writes the last digit in any case, so 0 gives "0" and 0x0a0 gives
      // "a0".
      if (d || started || shift == 0) {
        out.push_back(kHex[d]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// The handle is opened on first use, kept for the life of the process and shared by all callers.
// It is null when ICU cannot open it, which domain_to_ascii turns into an error.
const UIDNA* uts46() {
  // Non-transitional, with bidi and joiner checks and no STD3 rules; hyphen
  // and DNS length problems are not errors for URLs and are masked below.
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* p = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
    return U_FAILURE(status) ? nullptr : p;
  }();
  return idna;
}

constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Plain ASCII domains skip ICU. A label starting with "xn--" in any letter case may not, since its
// encoded content has to be checked as well.
bool needs_idna(std::string_view domain) {
  for (char c : domain)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  for (std::string_view label : split_dots(domain))
    if (label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' && label[2] == '-' &&
        label[3] == '-')
      return true;
  return false;
}

Result<std::string> domain_to_ascii(std::string_view domain) {
  if (!needs_idna(domain)) {
    std::string out(domain);
    for (char& c : out) c = ascii_lower(c);
    return out;
  }
  const UIDNA* idna = uts46();
  if (!idna) return fail("IDNA processing is unavailable");
  // Keeps the size, and the doubled buffer size below, within the int32_t lengths that ICU takes.
  if (domain.size() > INT32_MAX / 4) return fail("host is too long");
  std::string out(domain.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                       static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      // On overflow ICU reports the length it needs, so the second attempt gets a buffer that
      // fits.
      out.assign(static_cast<std::size_t>(n) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status)) return fail("invalid domain name");
    // ICU reports label problems in info.errors, not in status, so both must be checked.
    if (info.errors & ~kIgnoredIdnaErrors) return fail("invalid domain name");
    out.resize(static_cast<std::size_t>(n));
    // Mapping can drop characters altogether, so a domain that was not empty may end up empty.
    if (out.empty()) return fail("empty domain name");
    return out;
  }
  return fail("invalid domain name");
}

// No decoding, case folding or IPv4 detection happens here; the text is checked and then escaped.
// Empty input succeeds with the Empty kind.
Result<Host> parse_opaque_host(std::string_view input) {
  for (char c : input)
    if (is_forbidden_host_byte(static_cast<unsigned char>(c))) return fail("forbidden character in host");
  Host host{HostKind::Opaque, {}};
  if (input.empty()) host.kind = HostKind::Empty;
  append_encoded(host.text, input, EncodeSet::C0Control);
  return host;
}

}  // namespace

// The bracket test comes first, so IPv6 works for special and opaque hosts alike.
Result<Host> parse_host(std::string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return fail("unclosed IPv6 address");
    auto address = TRY(parse_ipv6(input.substr(1, input.size() - 2)));
    return Host{HostKind::Ipv6, serialize_ipv6(address)};
  }
  if (opaque) return parse_opaque_host(input);
  if (input.empty()) return fail("empty host");
  // Decoding comes before mapping and the forbidden-byte check, so an escaped delimiter such as
  // "%2F" is seen as "/" and refused.
  std::string domain = percent_decode(input);
  // Undecodable bytes would become U+FFFD, which no domain may hold.
  if (!is_utf8(domain)) return fail("invalid domain name");
  std::string ascii = TRY(domain_to_ascii(domain));
  // Checked after mapping, because mapping can turn a non-ASCII character into a forbidden ASCII
  // one.
  for (char c : ascii)
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return fail("forbidden character in host");
  if (ends_in_number(ascii)) return Host{HostKind::Ipv4, serialize_ipv4(TRY(parse_ipv4(ascii)))};
  return Host{HostKind::Domain, std::move(ascii)};
}

}  // namespace base::url
