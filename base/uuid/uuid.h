#pragma once
// UUIDs and ULIDs: 128-bit identifiers, their texts and their generators.
// Randomness comes from the kernel's entropy source (getrandom), buffered
// per thread.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace base {
class DebugOut;
}

namespace base::uuid {

// Cryptographically secure random bytes.
void fill_random(std::span<std::uint8_t> out);
std::uint64_t random_u64();

using Bytes16 = std::array<std::uint8_t, 16>;

enum class Variant : std::uint8_t { Ncs, Rfc4122, Microsoft, Future };

// 16 bytes in the standard (big-endian) UUID byte order; ordered bytewise.
class Uuid {
 public:
  constexpr Uuid() = default;  // nil
  constexpr explicit Uuid(const Bytes16& b) : bytes_(b) {}
  static constexpr Uuid nil() { return Uuid(); }
  static constexpr Uuid max() {
    Bytes16 b;
    b.fill(0xFF);
    return Uuid(b);
  }

  // Accepts, with hexadecimal digits of either case: 32 digits; the
  // hyphenated 8-4-4-4-12 form; the hyphenated form in braces; and
  // "urn:uuid:" before the hyphenated form. nullopt for anything else.
  static std::optional<Uuid> parse(std::string_view text);
  // The same, failing with what is wrong: "invalid character: expected an
  // optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `c` at N"
  // (N counts characters from 1), "invalid group count: expected 5, found
  // N", "invalid group length in group G: expected L, found N", "invalid
  // length: expected length 32 for simple format, found N".
  static std::expected<Uuid, std::string> parse_detailed(std::string_view text);

  // Random version 4.
  static Uuid new_v4();
  // Version 7 at the current time with a 42-bit counter that starts at an
  // unpredictable 41-bit value each millisecond and counts up (at most 2^16
  // UUIDs a millisecond, then the next millisecond), so UUIDs made by one
  // process are strictly increasing, across threads too. Lock-free.
  static Uuid new_v7();
  // Version 7 whose 48-bit time field is the low 48 bits of `unix_millis`
  // (two's complement); the other 74 bits are random. No counter.
  static Uuid new_v7_at(std::int64_t unix_millis);

  const Bytes16& bytes() const { return bytes_; }
  // The high nibble of byte 6.
  std::uint8_t version() const { return bytes_[6] >> 4; }
  Variant variant() const;
  bool is_nil() const { return *this == nil(); }
  bool is_max() const { return *this == max(); }

  // 36 characters, lower case, 8-4-4-4-12.
  std::string to_string() const;
  void append_to(std::string& out) const;

  friend constexpr bool operator==(const Uuid&, const Uuid&) = default;
  friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

  // The hyphenated text; as a field, Uuid(...).
  void debug(DebugOut& o) const;
  static constexpr std::string_view debug_newtype = "Uuid";

 private:
  Bytes16 bytes_{};
};

// A ULID: 48 bits of Unix milliseconds then 80 random bits, big-endian.
class Ulid {
 public:
  static constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

  constexpr Ulid() = default;
  constexpr explicit Ulid(const Bytes16& b) : bytes_(b) {}
  // The low 48 bits of `unix_millis` and the low 80 bits of `random`.
  static Ulid from_parts(std::uint64_t unix_millis, unsigned __int128 random);

  // Current time (0 before the epoch) and fresh random bits.
  static Ulid generate();
  // `unix_millis` below 0 gives time 0, otherwise its low 48 bits.
  static Ulid generate_at(std::int64_t unix_millis);

  // Exactly 26 characters of the alphabet, either case; I, L, O and U are
  // rejected, not mapped. A first character above 7 would need more than
  // 128 bits and is rejected.
  static std::optional<Ulid> parse(std::string_view text);
  // True when `text` is 26 alphabet characters in either case, whatever the
  // first one (the looser check a text test wants).
  static bool is_valid_text(std::string_view text);

  const Bytes16& bytes() const { return bytes_; }
  std::uint64_t timestamp_ms() const;
  unsigned __int128 random_bits() const;

  // 26 upper-case characters.
  std::string to_string() const;

  friend constexpr bool operator==(const Ulid&, const Ulid&) = default;
  friend constexpr auto operator<=>(const Ulid&, const Ulid&) = default;

 private:
  Bytes16 bytes_{};
};

}  // namespace base::uuid
