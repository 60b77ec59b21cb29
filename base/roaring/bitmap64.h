#pragma once
// A set of 64-bit integers held as CRoaring bitmaps, one per high 32 bits,
// and its portable serialized form. Containers are never run-optimised, so
// the form written is the one without run containers.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace base::roaring {

class Bitmap64 {
 public:
  Bitmap64();
  Bitmap64(const Bitmap64& o);
  Bitmap64(Bitmap64&& o) noexcept;
  Bitmap64& operator=(const Bitmap64& o);
  Bitmap64& operator=(Bitmap64&& o) noexcept;
  ~Bitmap64();

  void add(std::uint64_t v);
  // True when v was present.
  bool remove(std::uint64_t v);
  bool contains(std::uint64_t v) const;
  std::uint64_t cardinality() const;
  bool empty() const { return cardinality() == 0; }
  // The members in ascending order.
  std::vector<std::uint64_t> values() const;
  // The smallest member not below v: a cursor that survives no state, so a
  // reader walks the set in ascending order by asking again from last + 1.
  std::optional<std::uint64_t> next_from(std::uint64_t v) const;
  // Keeps only the members that `o` holds too.
  Bitmap64& operator&=(const Bitmap64& o);
  friend bool operator==(const Bitmap64& a, const Bitmap64& b);

  // Appends the portable form: the bucket count (8 bytes little-endian),
  // then per non-empty bucket its high half (4 bytes) and the 32-bit
  // portable bitmap of the low halves.
  void write_portable(std::vector<std::uint8_t>& out) const;
  // Reads one portable form from the front of `in`; sets `used` to the bytes
  // it took. Nothing when the bytes are not a whole, valid form (short input,
  // buckets out of order, a bitmap CRoaring refuses).
  static std::optional<Bitmap64> read_portable(std::span<const std::uint8_t> in, std::size_t& used);

 private:
  struct Bucket;
  std::map<std::uint32_t, std::unique_ptr<Bucket>> buckets_;
};

}  // namespace base::roaring
