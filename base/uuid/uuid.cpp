/*
 * Draws random bytes from the kernel and builds, reads and prints UUIDs and ULIDs with them. The
 * generators take their bytes from a per-thread buffer that fill_random refills in blocks, and
 * then write the time, version and variant bits over or beside them. Version 7 also shares one
 * atomic word between threads, which orders the UUIDs of the whole process. Texts are checked
 * completely before any byte is assembled, so the conversion loops need no error paths. ULIDs pass
 * through a 128-bit integer, because their 5-bit characters do not line up with bytes.
 */
#include "base/uuid/uuid.h"

#include <pthread.h>
#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <string>

#include "base/debug_text.h"

namespace base::uuid {

// Fills the whole span or ends the process; callers get no error to check. Bytes already obtained
// are kept when the source changes, since both sources write from got onward.
void fill_random(std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n = getrandom(out.data() + got, out.size() - got, 0);
    if (n > 0) {
      // getrandom may return fewer bytes than asked, so the loop goes on with the rest. EINTR
      // retries too; other errors leave for the device.
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  if (got == out.size()) return;
  // A kernel without getrandom still has the device.
  if (std::FILE* f = std::fopen("/dev/urandom", "rb")) {
    got += std::fread(out.data() + got, 1, out.size() - got, f);
    std::fclose(f);
  }
  if (got == out.size()) return;
  // Identifiers and secrets are drawn from here: predictable bytes would be
  // worse than stopping.
  std::fputs("fatal: no source of random bytes\n", stderr);
  std::abort();
}

namespace {

// Bumped in a forked child, whose copy of the parent's buffer must not be
// handed out a second time.
std::atomic<std::uint64_t> fork_generation{0};
// The variable exists for its initializer, which registers the handler during static
// initialization. Only the child slot is set, so the parent keeps its generation and its buffer.
[[maybe_unused]] const int kAtFork =
    pthread_atfork(nullptr, nullptr, [] { fork_generation.fetch_add(1, std::memory_order_relaxed); });

// Entropy-source bytes, fetched a block at a time per thread; bytes handed
// out are wiped from the buffer.
struct RandomBuffer {
  std::uint8_t bytes[256];
  // Starts at the end, meaning empty, so a thread's first request triggers a refill.
  std::size_t used = sizeof bytes;
  std::uint64_t generation = 0;
};
thread_local RandomBuffer random_buffer;

// Serves requests of whatever size, across blocks if needed: 16 bytes with used at 248 take the
// last 8, refill, and take 8 more.
void buffered_random(std::span<std::uint8_t> out) {
  RandomBuffer& rb = random_buffer;
  if (const auto g = fork_generation.load(std::memory_order_relaxed); g != rb.generation) {
    rb.generation = g;
    // Marks the inherited bytes as spent. This must come before the copy loop, or parent and child
    // would hand out the same bytes.
    rb.used = sizeof rb.bytes;
  }
  while (!out.empty()) {
    if (rb.used == sizeof rb.bytes) {
      fill_random(rb.bytes);
      rb.used = 0;
    }
    const std::size_t n = std::min(out.size(), sizeof rb.bytes - rb.used);
    std::memcpy(out.data(), rb.bytes + rb.used, n);
    std::memset(rb.bytes + rb.used, 0, n);
    rb.used += n;
    out = out.subspan(n);
  }
}

}  // namespace

std::uint64_t random_u64() {
  std::uint8_t b[8];
  buffered_random(b);
  std::uint64_t v = 0;
  for (std::uint8_t x : b) v = v << 8 | x;
  return v;
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Returns -1 for a character that is no hex digit; parse_detailed relies on that to reject it.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::int64_t now_millis() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// Most significant byte first, so that bytewise order is time order. The cast drops bits above the
// low 48.
void put_millis48(Bytes16& b, std::uint64_t ms) {
  for (int i = 0; i < 6; ++i) b[i] = static_cast<std::uint8_t>(ms >> (8 * (5 - i)));
}

// Overwrites 6 bits and keeps the rest: with version 4, 0xAB in byte 6 becomes 0x4B, and 0xFF in
// byte 8 becomes 0xBF. Call it after the random fill, which would otherwise erase the marks.
void set_version(Bytes16& b, std::uint8_t version) {
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | (version << 4));
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
}

}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view t) {
  auto r = parse_detailed(t);
  if (!r) return std::nullopt;
  return *r;
}

// Checks characters first, then the layout, so a text with both faults reports the character. A
// wrapper is stripped only at the exact total length (38 is 36 plus two braces, 45 is 9 plus 36);
// otherwise its first non-hex character is reported.
std::expected<Uuid, std::string> Uuid::parse_detailed(std::string_view t) {
  std::string_view body = t;
  std::size_t offset = 0;
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') body = t.substr(1, 36), offset = 1;
  else if (t.size() == 45 && t.starts_with("urn:uuid:")) body = t.substr(9), offset = 9;
  // Positions count characters, not bytes.
  auto position = [&](std::size_t at) {
    std::size_t n = 1;
    for (std::size_t i = 0; i < at; ++i)
      if ((static_cast<unsigned char>(t[i]) & 0xC0) != 0x80) ++n;
    return n;
  };
  std::size_t hyphens = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '-') {
      ++hyphens;
      continue;
    }
    if (hex_value(c) >= 0) continue;
    // Back to an index in the full text: a bad first digit inside braces is reported at 2, not 1.
    const std::size_t at = offset + i;
    // Takes in the continuation bytes, so the message quotes a whole UTF-8 character rather than a
    // piece of one.
    std::size_t len = 1;
    while (at + len < t.size() && (static_cast<unsigned char>(t[at + len]) & 0xC0) == 0x80) ++len;
    return std::unexpected("invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `" +
                           std::string(t.substr(at, len)) + "` at " + std::to_string(position(at)));
  }
  if (hyphens == 0) {
    if (body.size() != 32) return std::unexpected("invalid length: expected length 32 for simple format, found " + std::to_string(body.size()));
  } else if (hyphens != 4) {
    return std::unexpected("invalid group count: expected 5, found " + std::to_string(hyphens + 1));
  } else {
    static constexpr std::size_t kGroups[] = {8, 4, 4, 4, 12};
    std::size_t from = 0;
    for (std::size_t g = 0; g < 5; ++g) {
      // Exactly four hyphens were counted, so find succeeds for the first four groups; the last
      // runs to the end.
      std::size_t to = g < 4 ? body.find('-', from) : body.size();
      if (to - from != kGroups[g])
        return std::unexpected("invalid group length in group " + std::to_string(g) + ": expected " +
                               std::to_string(kGroups[g]) + ", found " + std::to_string(to - from));
      from = to + 1;
    }
  }
  Bytes16 b{};
  std::size_t i = 0;
  for (int k = 0; k < 16; ++k) {
    // The group lengths are all even, so a hyphen can stand only between two bytes, never between
    // the two digits of one.
    if (body[i] == '-') ++i;
    b[k] = static_cast<std::uint8_t>(hex_value(body[i]) << 4 | hex_value(body[i + 1]));
    i += 2;
  }
  return Uuid(b);
}

Uuid Uuid::new_v4() {
  Bytes16 b;
  buffered_random(b);
  set_version(b, 4);
  return Uuid(b);
}

namespace {

// The version-7 state: the last millisecond in the high 48 bits and the
// count of UUIDs made in it in the low 16. One word, so advancing it is one
// compare-and-swap.
std::atomic<std::uint64_t> v7_state{0};
// Also serves as a mask: kSeqLimit - 1 selects the low 16 bits of the state.
constexpr std::uint64_t kSeqLimit = 1u << 16;

// The counter of a millisecond starts at a 41-bit value drawn from a keyed
// mix of the millisecond, so every thread derives the same start without
// sharing more than the state word; it counts up from there.
std::uint64_t counter_start(std::uint64_t ms) {
  // Drawn once per process, on first use; later calls must see the same key, or two threads could
  // start one millisecond at different values and break the order.
  static const std::array<std::uint64_t, 2> key = [] {
    std::uint8_t raw[16];
    fill_random(raw);
    std::array<std::uint64_t, 2> k;
    std::memcpy(k.data(), raw, sizeof raw);
    return k;
  }();
  auto mix = [](std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  };
  // Dropping 23 of 64 bits leaves 41. The largest start plus 65535 still fits in 42 bits, so the
  // counter cannot wrap within a millisecond.
  return mix(mix(ms ^ key[0]) ^ key[1]) >> 23;
}

}  // namespace

// Claims a unique, growing state value first, then derives the UUID from it. Relaxed ordering is
// enough, because only this one word is shared and its changes have a single order.
Uuid Uuid::new_v7() {
  const std::int64_t now = now_millis();
  const std::uint64_t now_ms = now < 0 ? 0 : static_cast<std::uint64_t>(now) & 0xFFFF'FFFF'FFFFull;
  std::uint64_t old = v7_state.load(std::memory_order_relaxed), next;
  do {
    const std::uint64_t last_ms = old >> 16, seq = old & (kSeqLimit - 1);
    // With the state at millisecond 1000, count 5, a clock of 1001 gives 1001 and count 0; a clock
    // of 1000 or 990 gives 1000 and count 6. A failed exchange reloads old, so the choice is made
    // afresh.
    if (now_ms > last_ms) next = now_ms << 16;
    // The same millisecond, or a clock that went back: count on from the
    // last one, moving to the next millisecond when the count runs out.
    else if (seq + 1 < kSeqLimit) next = old + 1;
    else next = (last_ms + 1) << 16;
  } while (!v7_state.compare_exchange_weak(old, next, std::memory_order_relaxed));
  // Read from the claimed state, not from the clock, as it can be ahead of the clock.
  const std::uint64_t ms = next >> 16;
  const std::uint64_t ctr = counter_start(ms) + (next & (kSeqLimit - 1));
  Bytes16 b;
  // Only the last 4 bytes are random; the first 12 are written below.
  buffered_random(std::span(b).subspan(12));
  put_millis48(b, ms);
  // The 42 counter bits go in from the top, 4 here, then 8, 6 and 24, stepping around the version
  // and variant bits. High bits first keeps bytewise order equal to counter order.
  b[6] = static_cast<std::uint8_t>(0x70 | ((ctr >> 38) & 0x0F));
  b[7] = static_cast<std::uint8_t>(ctr >> 30);
  b[8] = static_cast<std::uint8_t>(0x80 | ((ctr >> 24) & 0x3F));
  b[9] = static_cast<std::uint8_t>(ctr >> 16);
  b[10] = static_cast<std::uint8_t>(ctr >> 8);
  b[11] = static_cast<std::uint8_t>(ctr);
  return Uuid(b);
}

// Random bytes go in first, then time and version over them. A time of -1 fills the first six
// bytes with 0xFF.
Uuid Uuid::new_v7_at(std::int64_t unix_millis) {
  Bytes16 b;
  buffered_random(b);
  put_millis48(b, static_cast<std::uint64_t>(unix_millis));
  set_version(b, 7);
  return Uuid(b);
}

// Each test looks at one more leading bit, so the order matters little but the masks do: 0xBF
// starts with 10 and is Rfc4122, 0xC5 starts with 110 and is Microsoft.
Variant Uuid::variant() const {
  std::uint8_t x = bytes_[8];
  if ((x & 0x80) == 0) return Variant::Ncs;
  if ((x & 0xC0) == 0x80) return Variant::Rfc4122;
  if ((x & 0xE0) == 0xC0) return Variant::Microsoft;
  return Variant::Future;
}

// Adds to the end of out without clearing it. Hyphens before bytes 4, 6, 8 and 10 give the
// 8-4-4-4-12 groups.
void Uuid::append_to(std::string& out) const {
  for (int k = 0; k < 16; ++k) {
    if (k == 4 || k == 6 || k == 8 || k == 10) out.push_back('-');
    out.push_back(kHex[bytes_[k] >> 4]);
    out.push_back(kHex[bytes_[k] & 0x0F]);
  }
}

std::string Uuid::to_string() const {
  std::string s;
  s.reserve(36);
  append_to(s);
  return s;
}

void Uuid::debug(DebugOut& o) const { o.write(to_string()); }

// ---- Ulid ----

namespace {

using u128 = unsigned __int128;

int ulid_value(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  auto pos = Ulid::kAlphabet.find(c);
  return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

u128 to_u128(const Bytes16& b) {
  u128 v = 0;
  for (std::uint8_t x : b) v = v << 8 | x;
  return v;
}

Bytes16 from_u128(u128 v) {
  Bytes16 b;
  for (int i = 15; i >= 0; --i) {
    b[i] = static_cast<std::uint8_t>(v);
    v >>= 8;
  }
  return b;
}

constexpr u128 kRandomMask = (u128{1} << 80) - 1;

}  // namespace

Ulid Ulid::from_parts(std::uint64_t unix_millis, unsigned __int128 random) {
  // Both masks are needed: excess random bits would otherwise spill into the time field.
  u128 v = (u128{unix_millis & 0xFFFF'FFFF'FFFFull} << 80) | (random & kRandomMask);
  return Ulid(from_u128(v));
}

Ulid Ulid::generate() { return generate_at(now_millis()); }

// Ten bytes supply the 80 random bits. There is no counter, so ULIDs of the same millisecond sort
// in random order.
Ulid Ulid::generate_at(std::int64_t unix_millis) {
  std::uint8_t r[10];
  buffered_random(r);
  u128 random = 0;
  for (std::uint8_t x : r) random = random << 8 | x;
  return from_parts(unix_millis < 0 ? 0 : static_cast<std::uint64_t>(unix_millis), random);
}

bool Ulid::is_valid_text(std::string_view text) {
  if (text.size() != 26) return false;
  for (char c : text)
    if (ulid_value(c) < 0) return false;
  return true;
}

std::optional<Ulid> Ulid::parse(std::string_view text) {
  // The text check runs first, so text[0] exists. 26 characters carry 130 bits; a first value of
  // at most 7 uses 3 bits, and 3 plus 25 times 5 is 128.
  if (!is_valid_text(text) || ulid_value(text[0]) > 7) return std::nullopt;
  u128 v = 0;
  for (char c : text) v = v << 5 | static_cast<u128>(ulid_value(c));
  return Ulid(from_u128(v));
}

std::uint64_t Ulid::timestamp_ms() const { return static_cast<std::uint64_t>(to_u128(bytes_) >> 80); }

unsigned __int128 Ulid::random_bits() const { return to_u128(bytes_) & kRandomMask; }

// Works from the right, 5 bits a character. The first character gets only the top 3 bits, so it is
// 0 to 7 and parse accepts the result.
std::string Ulid::to_string() const {
  std::string s(26, '0');
  u128 v = to_u128(bytes_);
  for (int i = 25; i >= 0; --i) {
    s[i] = kAlphabet[static_cast<std::size_t>(v & 31)];
    v >>= 5;
  }
  return s;
}

}  // namespace base::uuid
