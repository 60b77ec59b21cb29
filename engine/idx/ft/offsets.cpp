/*
 * Turns the occurrences of one term in one document into a byte value and back, and stores that
 * value in the transaction. Writing goes from set_offsets through encode to the bo key; reading
 * goes from get_offsets through try_from, which checks lengths before it reads each word. Offsets
 * itself holds just the index names that the keys are built from.
 */
#include "engine/idx/ft/offsets.h"

#include <algorithm>

#include "engine/key/index.h"
#include "engine/kvs/tx/transaction.h"

namespace engine::idx::ft {

namespace {

void put_le(Bytes& out, std::uint64_t v, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Error offsets_corrupted(int step) {
  return err::CorruptedIndex("OffsetRecords::try_from(" + std::to_string(step) + ")");
}

}  // namespace

Bytes OffsetRecords::encode() const {
  const std::size_t n = records.size();
  Bytes out;
  out.reserve(12 + 16 * n);
  // The count covers the word n as well as four words per record: one record gives 1 + 4 = 5, so
  // the value takes 8 + 5 * 4 = 28 bytes.
  put_le(out, 1 + 4 * std::uint64_t{n}, 8);
  put_le(out, n, 4);
  for (const Offset& o : records) put_le(out, o.index, 4);
  for (const Offset& o : records) {
    put_le(out, o.start, 4);
    put_le(out, o.gen_start, 4);
    put_le(out, o.end, 4);
  }
  return out;
}

Result<OffsetRecords> OffsetRecords::try_from(std::span<const std::uint8_t> val) {
  if (val.empty()) return OffsetRecords{};
  if (val.size() < 8) return fail(err::Bincode("unexpected end of input"));
  std::uint64_t count = 0;
  for (int i = 0; i < 8; ++i) count |= std::uint64_t{val[i]} << (8 * i);
  // Dividing the size, rather than multiplying the count by 4, keeps a huge stored count from
  // overflowing and passing the check.
  if ((val.size() - 8) / 4 < count) return fail(err::Bincode("unexpected end of input"));
  if (count == 0) return fail(offsets_corrupted(1));
  auto at = [&](std::uint64_t i) {
    const std::uint8_t* p = val.data() + 8 + 4 * i;
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  };
  const std::uint64_t n = at(0);
  OffsetRecords out;
  if (n == 0) return out;
  // The count must cover n itself and the n indexes, so this bounds both the reserve and the index
  // loop below.
  if (n >= count) return fail(offsets_corrupted(2));
  // With n = 1 a count of 4 means start and end alone, while 5 means the full layout.
  const bool compact = count == 1 + 3 * n;
  out.records.reserve(n);
  for (std::uint64_t k = 0; k < n; ++k) out.records.push_back(Offset{.index = at(1 + k)});
  std::uint64_t pos = 1 + n;
  for (Offset& o : out.records) {
    if (pos >= count) return fail(offsets_corrupted(3));
    o.start = at(pos++);
    if (compact) {
      o.gen_start = o.start;
    } else {
      if (pos >= count) return fail(offsets_corrupted(4));
      o.gen_start = at(pos++);
    }
    if (pos >= count) return fail(offsets_corrupted(5));
    o.end = at(pos++);
  }
  return out;
}

Result<void> Offsets::set_offsets(kvs::Transaction& tx, DocId doc, TermId term, const OffsetRecords& records) const {
  return tx.set(key::index::bo(*ikb_, doc, term), records.encode());
}

Result<std::optional<OffsetRecords>> Offsets::get_offsets(kvs::Transaction& tx, DocId doc, TermId term) const {
  auto val = TRY(tx.get(key::index::bo(*ikb_, doc, term)));
  // An absent key gives nullopt, whereas a stored empty value gives a present, empty
  // OffsetRecords.
  if (!val) return std::optional<OffsetRecords>();
  return std::optional<OffsetRecords>(TRY(OffsetRecords::try_from(*val)));
}

Result<void> Offsets::remove_offsets(kvs::Transaction& tx, DocId doc, TermId term) const {
  return tx.del(key::index::bo(*ikb_, doc, term));
}

}  // namespace engine::idx::ft
