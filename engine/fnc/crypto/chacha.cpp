/*
 * Supplies random numbers from a ChaCha12 keystream that each thread keeps for itself and the
 * kernel seeds. thread_rng hands out the thread's generator; the uniform functions and fill draw
 * words from it, and a spent block sends next_u32 to refill, which runs chacha_block on the next
 * counter value. A failed seed is reported by thread_rng, whereas refill carries on with its old
 * key. The threads share nothing but the fork counter.
 */
#include "engine/fnc/crypto/chacha.h"

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>

namespace engine::fnc::crypto {

Result<void> os_random(std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = getrandom(out.data() + got, out.size() - got, 0);
    // getrandom may deliver fewer bytes than asked, so the loop goes on from what it has; EINTR
    // only means another try.
    if (n > 0) got += static_cast<std::size_t>(n);
    else if (n < 0 && errno != EINTR)
      return fail(err::Internal(std::string("the kernel gave no random bytes: ") + std::strerror(errno)));
  }
  return {};
}

namespace {

constexpr std::uint64_t kReseedAfter = 65536;

std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void quarter(std::array<std::uint32_t, 16>& s, int a, int b, int c, int d) {
  s[a] += s[b]; s[d] = rotl(s[d] ^ s[a], 16);
  s[c] += s[d]; s[b] = rotl(s[b] ^ s[c], 12);
  s[a] += s[b]; s[d] = rotl(s[d] ^ s[a], 8);
  s[c] += s[d]; s[b] = rotl(s[b] ^ s[c], 7);
}

std::array<std::uint32_t, 8> key_of(std::span<const std::uint8_t, 32> seed) {
  std::array<std::uint32_t, 8> k{};
  for (int i = 0; i < 8; ++i)
    k[i] = std::uint32_t(seed[4 * i]) | std::uint32_t(seed[4 * i + 1]) << 8 | std::uint32_t(seed[4 * i + 2]) << 16 |
           std::uint32_t(seed[4 * i + 3]) << 24;
  return k;
}

// Bumped in a forked child, whose copy of the parent's stream must not be
// handed out a second time.
std::atomic<std::uint64_t> fork_generation{0};
[[maybe_unused]] const int kAtFork =
    pthread_atfork(nullptr, nullptr, [] { fork_generation.fetch_add(1, std::memory_order_relaxed); });

struct ThreadRng {
  std::optional<ChaCha> g;
  std::uint64_t generation = 0;
};
thread_local ThreadRng thread_state;

}  // namespace

std::array<std::uint32_t, 16> chacha_block(const std::array<std::uint32_t, 8>& key, std::uint64_t counter,
                                           std::uint64_t stream, int rounds) {
  const std::array<std::uint32_t, 16> in = {
      0x61707865, 0x3320646e, 0x79622d32, 0x6b206574, key[0], key[1], key[2], key[3], key[4], key[5], key[6], key[7],
      std::uint32_t(counter), std::uint32_t(counter >> 32), std::uint32_t(stream), std::uint32_t(stream >> 32)};
  std::array<std::uint32_t, 16> s = in;
  // Each pass is a column round and a diagonal round, so 12 rounds make six passes and an odd
  // count is rounded up.
  for (int r = 0; r < rounds; r += 2) {
    quarter(s, 0, 4, 8, 12); quarter(s, 1, 5, 9, 13); quarter(s, 2, 6, 10, 14); quarter(s, 3, 7, 11, 15);
    quarter(s, 0, 5, 10, 15); quarter(s, 1, 6, 11, 12); quarter(s, 2, 7, 8, 13); quarter(s, 3, 4, 9, 14);
  }
  // Without this sum the rounds could be run backwards from the output to the key.
  for (int i = 0; i < 16; ++i) s[i] += in[i];
  return s;
}

ChaCha::ChaCha(std::span<const std::uint8_t, 32> seed) : key_(key_of(seed)) {}

void ChaCha::refill() {
  // Reached only with the block spent, so 1024 blocks of 64 bytes bring used_ to exactly 65536. If
  // the kernel fails, used_ stays as it is and the next block tries again.
  if (used_ >= kReseedAfter) {
    std::uint8_t seed[32];
    if (os_random(seed)) {
      key_ = key_of(seed);
      counter_ = 0;
      used_ = 0;
    }
    std::memset(seed, 0, sizeof seed);
  }
  block_ = chacha_block(key_, counter_++, 0, 12);
  at_ = 0;
}

std::uint32_t ChaCha::next_u32() {
  if (at_ == 16) refill();
  used_ += 4;
  return block_[at_++];
}

std::uint64_t ChaCha::next_u64() {
  const std::uint64_t lo = next_u32();
  return lo | std::uint64_t(next_u32()) << 32;
}

void ChaCha::fill(std::span<std::uint8_t> out) {
  std::size_t i = 0;
  while (i < out.size()) {
    std::uint32_t w = next_u32();
    // The rest of the last word is dropped: 5 bytes take two words and add 8 to used_.
    for (int k = 0; k < 4 && i < out.size(); ++k, w >>= 8) out[i++] = static_cast<std::uint8_t>(w);
  }
}

Result<ChaCha*> thread_rng() {
  ThreadRng& t = thread_state;
  const std::uint64_t gen = fork_generation.load(std::memory_order_relaxed);
  if (!t.g || t.generation != gen) {
    std::uint8_t seed[32];
    TRY(os_random(seed));
    t.g.emplace(std::span<const std::uint8_t, 32>(seed));
    std::memset(seed, 0, sizeof seed);
    t.generation = gen;
  }
  return &*t.g;
}

std::uint64_t uniform_u64(ChaCha& g, std::uint64_t lo, std::uint64_t hi) {
  const std::uint64_t n = hi - lo + 1;
  if (n == 0) return g.next_u64();
  // Shifting n up to the top bit gives each result the same number of accepted draws. For 1 to 6,
  // n is 6 and the shift 61, so each value has 2^61 of them and three draws in four pass.
  const std::uint64_t zone = (n << __builtin_clzll(n)) - 1;
  while (true) {
    const unsigned __int128 m = static_cast<unsigned __int128>(g.next_u64()) * n;
    if (static_cast<std::uint64_t>(m) <= zone) return lo + static_cast<std::uint64_t>(m >> 64);
  }
}

std::int64_t uniform_i64(ChaCha& g, std::int64_t lo, std::int64_t hi) {
  // Wrapping arithmetic keeps this right for negative bounds: -1 to 1 gives n = 3, and the sum
  // wraps back to -1, 0 or 1.
  return static_cast<std::int64_t>(uniform_u64(g, static_cast<std::uint64_t>(lo), static_cast<std::uint64_t>(hi)));
}

}  // namespace engine::fnc::crypto
