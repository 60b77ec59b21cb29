#pragma once
// Where each term occurs in each document of an index kept with highlights:
// one value per (document, term) under its bo key.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/idx/docids.h"
#include "engine/idx/ft/postings.h"

namespace engine::idx::ft {

// One occurrence: which analysed string of the document (its position in
// the list of analysed strings), and character positions in it, the end
// exclusive; gen_start is where an n-gram's own text begins.
struct Offset {
  std::uint32_t index = 0;
  std::uint32_t start = 0;
  std::uint32_t gen_start = 0;
  std::uint32_t end = 0;
  friend bool operator==(const Offset&, const Offset&) = default;
};

// The occurrences of one term in one document, in the order produced.
struct OffsetRecords {
  std::vector<Offset> records;

  // A u64 count C of the u32 values that follow, then n, the n indexes, and
  // start, gen_start, end of each record; all little-endian.
  Bytes encode() const;
  // Also reads records stored as start and end alone (C = 1 + 3n). Empty
  // input gives no records; input ending early fails with Bincode; C = 0
  // and missing values with CorruptedIndex "OffsetRecords::try_from(k)".
  // Anything after the records is ignored.
  static Result<OffsetRecords> try_from(std::span<const std::uint8_t> val);
  friend bool operator==(const OffsetRecords&, const OffsetRecords&) = default;
};

class Offsets {
 public:
  explicit Offsets(std::shared_ptr<const key::IndexNames> ikb) : ikb_(std::move(ikb)) {}

  Result<void> set_offsets(kvs::Transaction& tx, DocId doc, TermId term, const OffsetRecords& records) const;
  // Nothing when no value is stored.
  Result<std::optional<OffsetRecords>> get_offsets(kvs::Transaction& tx, DocId doc, TermId term) const;
  Result<void> remove_offsets(kvs::Transaction& tx, DocId doc, TermId term) const;

 private:
  std::shared_ptr<const key::IndexNames> ikb_;
};

}  // namespace engine::idx::ft
