#pragma once
// Keyed hashing for in-memory maps. Types feed a Sink through the fixed item
// forms below; SipHasher13 and FastHasher consume the same feed. Hashes live
// only inside the map that made them: never store or show one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace base::hash {

// A byte sink. The helpers fix one way to feed each primitive; feed through
// them, never through write() with ad hoc layouts.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(const void* data, std::size_t len) = 0;

  // Unsigned integers: their little-endian bytes at their width.
  void u8(std::uint8_t v) { write(&v, 1); }
  void u16(std::uint16_t v);
  void u32(std::uint32_t v);
  void u64(std::uint64_t v);
  // Signed integers: the unsigned integer of the same width and bits.
  void i8(std::int8_t v) { u8(static_cast<std::uint8_t>(v)); }
  void i16(std::int16_t v) { u16(static_cast<std::uint16_t>(v)); }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
  // A size or position: always 8 bytes, whatever the platform's width.
  void usize(std::size_t v) { u64(static_cast<std::uint64_t>(v)); }
  // A boolean: 1 byte, 0 or 1.
  void boolean(bool v) { u8(v ? 1 : 0); }
  // Floats: their bit pattern as an unsigned integer; -0.0 and each NaN
  // payload stay distinct.
  void f32_bits(float v);
  void f64_bits(double v);
  // A text: its bytes, then the byte 0xFF, which never occurs in UTF-8, so
  // consecutive texts cannot run into each other.
  void str(std::string_view s);
  // Raw bytes: no length and no end mark.
  void bytes(std::span<const std::uint8_t> b) { write(b.data(), b.size()); }
  void bytes(const void* data, std::size_t len) { write(data, len); }
  // The variant position of an enumeration: 8 bytes.
  void index(std::uint64_t i) { u64(i); }
  // The element count of a list or map, or the byte count of a byte list:
  // 8 bytes, fed before the elements.
  void count(std::uint64_t n) { u64(n); }
  // A byte list: count, then the bytes.
  void byte_list(std::span<const std::uint8_t> b) {
    count(b.size());
    bytes(b);
  }
};

// SipHash with C compression and D finalisation rounds under a 128-bit key;
// the result is that of the concatenation of everything written.
template <int C, int D>
class SipHasher final : public Sink {
 public:
  SipHasher(std::uint64_t k0, std::uint64_t k1);
  void write(const void* data, std::size_t len) override;
  // Does not change the state: more may be written afterwards.
  std::uint64_t finish() const;

 private:
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;  // pending bytes, little-endian
  std::size_t ntail_ = 0;
  std::uint64_t length_ = 0;
};
extern template class SipHasher<1, 3>;
extern template class SipHasher<2, 4>;
using SipHasher13 = SipHasher<1, 3>;
using SipHasher24 = SipHasher<2, 4>;

// A fast non-cryptographic keyed hasher (folded 64x64->128 multiplies). Each
// write() is absorbed as one block, so two feeds agree only when they make
// the same writes: the Sink helpers ensure that for equal items.
class FastHasher final : public Sink {
 public:
  FastHasher(std::uint64_t k0, std::uint64_t k1) : state_(k0), key_(k1) {}
  void write(const void* data, std::size_t len) override;
  std::uint64_t finish() const;

 private:
  std::uint64_t state_;
  std::uint64_t key_;
};

// The keys of one map. make() gives fresh keys every call: a per-thread random
// seed, stepped for each new state.
struct RandomState {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
  static RandomState make();
  SipHasher13 sip() const { return SipHasher13(k0, k1); }
  FastHasher fast() const { return FastHasher(k0, k1); }
  friend bool operator==(const RandomState&, const RandomState&) = default;
};

// How a type feeds a sink: a member `void hash(base::hash::Sink&) const`, or
// a `feed(Sink&, const T&)` overload found by lookup. Integers, floats (bits),
// booleans and texts feed as the Sink helpers say.
template <class T>
concept SelfHashing = requires(const T& t, Sink& s) { t.hash(s); };

inline void feed(Sink& s, std::string_view v) { s.str(v); }
inline void feed(Sink& s, const std::string& v) { s.str(v); }
// Without this a string literal would convert to bool, not to a text.
inline void feed(Sink& s, const char* v) { s.str(v); }
inline void feed(Sink& s, bool v) { s.boolean(v); }
inline void feed(Sink& s, double v) { s.f64_bits(v); }
inline void feed(Sink& s, float v) { s.f32_bits(v); }
template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
void feed(Sink& s, T v) {
  if constexpr (sizeof(T) == 1) s.u8(static_cast<std::uint8_t>(v));
  else if constexpr (sizeof(T) == 2) s.u16(static_cast<std::uint16_t>(v));
  else if constexpr (sizeof(T) == 4) s.u32(static_cast<std::uint32_t>(v));
  else s.u64(static_cast<std::uint64_t>(v));
}
template <SelfHashing T>
void feed(Sink& s, const T& v) {
  v.hash(s);
}

// Hasher functors for std::unordered_map/set. Each default-constructed
// functor (so each map) draws a fresh RandomState; copies keep it.
template <class T>
struct SipHashFn {
  RandomState state = RandomState::make();
  std::size_t operator()(const T& v) const {
    SipHasher13 h = state.sip();
    feed(h, v);
    return static_cast<std::size_t>(h.finish());
  }
};
template <class T>
struct FastHashFn {
  RandomState state = RandomState::make();
  std::size_t operator()(const T& v) const {
    FastHasher h = state.fast();
    feed(h, v);
    return static_cast<std::size_t>(h.finish());
  }
};

// One-shot hashes under given keys.
template <class T>
std::uint64_t sip_hash_one(const RandomState& st, const T& v) {
  SipHasher13 h = st.sip();
  feed(h, v);
  return h.finish();
}
template <class T>
std::uint64_t fast_hash_one(const RandomState& st, const T& v) {
  FastHasher h = st.fast();
  feed(h, v);
  return h.finish();
}

}  // namespace base::hash
