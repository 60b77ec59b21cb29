#include "base/hash/hash.h"

#include <sys/random.h>

#include <bit>
#include <cerrno>
#include <ctime>

#include "base/load_le.h"

namespace base::hash {

namespace {
static_assert(std::endian::native == std::endian::little, "the feeds are little-endian bytes");

// A key hashes on every map lookup: the integer's bytes go out as they sit
// in memory, and reads are whole words, not byte loops.
template <class T>
void put_le(Sink& s, T v) {
  s.write(&v, sizeof(T));
}

}  // namespace

void Sink::u16(std::uint16_t v) { put_le(*this, v); }
void Sink::u32(std::uint32_t v) { put_le(*this, v); }
void Sink::u64(std::uint64_t v) { put_le(*this, v); }
void Sink::f32_bits(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
void Sink::f64_bits(double v) { u64(std::bit_cast<std::uint64_t>(v)); }
void Sink::str(std::string_view s) {
  write(s.data(), s.size());
  u8(0xFF);
}

// ---- SipHash ----

namespace {
struct SipState {
  std::uint64_t& v0;
  std::uint64_t& v1;
  std::uint64_t& v2;
  std::uint64_t& v3;
  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  template <int C>
  void compress(std::uint64_t m) {
    v3 ^= m;
    for (int i = 0; i < C; ++i) round();
    v0 ^= m;
  }
};
}  // namespace

template <int C, int D>
SipHasher<C, D>::SipHasher(std::uint64_t k0, std::uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ull),
      v1_(k1 ^ 0x646f72616e646f6dull),
      v2_(k0 ^ 0x6c7967656e657261ull),
      v3_(k1 ^ 0x7465646279746573ull) {}

template <int C, int D>
void SipHasher<C, D>::write(const void* data, std::size_t len) {
  auto p = static_cast<const std::uint8_t*>(data);
  length_ += len;
  SipState st{v0_, v1_, v2_, v3_};
  if (ntail_ != 0) {
    std::size_t take = std::min(len, 8 - ntail_);
    tail_ |= base::load_le_upto8(p, take) << (8 * ntail_);
    ntail_ += take;
    p += take;
    len -= take;
    if (ntail_ < 8) return;
    st.compress<C>(tail_);
    tail_ = 0;
    ntail_ = 0;
  }
  while (len >= 8) {
    st.compress<C>(base::load_le_upto8(p, 8));
    p += 8;
    len -= 8;
  }
  tail_ = base::load_le_upto8(p, len);
  ntail_ = len;
}

template <int C, int D>
std::uint64_t SipHasher<C, D>::finish() const {
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  SipState st{v0, v1, v2, v3};
  st.compress<C>(tail_ | (length_ << 56));
  v2 ^= 0xff;
  for (int i = 0; i < D; ++i) st.round();
  return v0 ^ v1 ^ v2 ^ v3;
}

template class SipHasher<1, 3>;
template class SipHasher<2, 4>;

// ---- FastHasher ----

namespace {
constexpr std::uint64_t kMul = 0x5851f42d4c957f2dull;
inline std::uint64_t fold_mul(std::uint64_t a, std::uint64_t b) {
  auto r = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
}
}  // namespace

void FastHasher::write(const void* data, std::size_t len) {
  auto p = static_cast<const std::uint8_t*>(data);
  if (len == 8) {  // the common u64 item
    state_ = fold_mul(state_ ^ base::load_le_upto8(p, 8), kMul);
    return;
  }
  std::size_t n = len;
  while (n >= 8) {
    state_ = fold_mul(state_ ^ base::load_le_upto8(p, 8), kMul);
    p += 8;
    n -= 8;
  }
  // The length in the top byte keeps zero-padded tails apart.
  state_ = fold_mul(state_ ^ base::load_le_upto8(p, n) ^ (std::uint64_t{len & 0xff} << 56), kMul);
}

std::uint64_t FastHasher::finish() const {
  std::uint64_t r = fold_mul(state_, key_);
  return std::rotl(r, static_cast<int>(state_ & 63));
}

// ---- RandomState ----

namespace {
std::uint64_t entropy_u64() {
  std::uint64_t v = 0;
  auto p = reinterpret_cast<std::uint8_t*>(&v);
  std::size_t got = 0;
  while (got < sizeof v) {
    ssize_t n = getrandom(p + got, sizeof v - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
    else if (n < 0 && errno != EINTR) break;
  }
  if (got < sizeof v) {
    // No kernel entropy: keys from the clock and an address still differ
    // between runs and threads, which is what keyed maps need most.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    v ^= std::rotl(static_cast<std::uint64_t>(ts.tv_nsec) * 0x9E3779B97F4A7C15ull ^
                       static_cast<std::uint64_t>(ts.tv_sec),
                   17) ^
         reinterpret_cast<std::uintptr_t>(&v);
  }
  return v;
}
}  // namespace

RandomState RandomState::make() {
  // One kernel draw per thread; each map then steps k0, as distinct keys
  // are all a map needs from the next one.
  thread_local RandomState seed{entropy_u64(), entropy_u64()};
  RandomState out = seed;
  ++seed.k0;
  return out;
}

}  // namespace base::hash
