#pragma once
// The random sources of the built-ins: a ChaCha keystream generator, one per
// thread, and the kernel's entropy source for what is drawn from it directly.
#include <array>
#include <cstdint>
#include <span>

#include "engine/err/error.h"

namespace engine::fnc::crypto {

// The kernel's random bytes; an error rather than anything partial.
Result<void> os_random(std::span<std::uint8_t> out);

// One ChaCha block: 16 state words after `rounds` rounds plus the input,
// for a 256-bit key, a 64-bit block counter and a 64-bit stream number.
std::array<std::uint32_t, 16> chacha_block(const std::array<std::uint32_t, 8>& key, std::uint64_t counter,
                                           std::uint64_t stream, int rounds);

// A ChaCha12 keystream read as little-endian words.
class ChaCha {
 public:
  explicit ChaCha(std::span<const std::uint8_t, 32> seed);
  std::uint32_t next_u32();
  std::uint64_t next_u64();
  void fill(std::span<std::uint8_t> out);
  // Bytes handed out since the seed.
  std::uint64_t used() const { return used_; }

 private:
  void refill();
  std::array<std::uint32_t, 8> key_{};
  std::uint64_t counter_ = 0;
  std::array<std::uint32_t, 16> block_{};
  unsigned at_ = 16;
  std::uint64_t used_ = 0;
};

// The calling thread's generator, seeded from the kernel on first use, again
// after 65536 bytes of output and again in a forked child. Fails only when no
// seed could ever be had; a failed reseed keeps the stream it has.
Result<ChaCha*> thread_rng();

// Uniform in [lo, hi] by a widening multiply with rejection; the whole
// 64-bit range when hi - lo + 1 wraps to 0.
std::uint64_t uniform_u64(ChaCha& g, std::uint64_t lo, std::uint64_t hi);
std::int64_t uniform_i64(ChaCha& g, std::int64_t lo, std::int64_t hi);

}  // namespace engine::fnc::crypto
