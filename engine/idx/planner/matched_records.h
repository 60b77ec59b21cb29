#pragma once
// The records that answer the MATCHES conditions of one statement on its
// table's own full-text indexes, found once from the documents their terms
// all hold: a record is then tested against every such condition by one
// look-up of its stored id, not one per condition in each index and term.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/idx/ft/fulltext.h"
#include "engine/idx/ft/match_entry.h"
#include "engine/kvs/tx/transaction.h"

namespace engine::idx::planner {

class MatchedRecords {
 public:
  // One condition: its index and its entry, as planned.
  struct Condition {
    const ft::FtIndex* index = nullptr;
    const ft::MatchEntry* match = nullptr;
  };
  static constexpr std::size_t kMost = 64;

  // The records of each of `conditions` (at most kMost) as `tx` reads them
  // now. A condition is left out, to be answered record by record, unless
  // its index was opened to read and its documents were read at this very
  // stamp: then a record's document and the term sets stay as they are
  // while the stamp does. Fails with the index's storage errors.
  static Result<MatchedRecords> make(kvs::Transaction& tx, std::span<const Condition> conditions);

  // Whether condition `k` (its position in make's list) is answered here.
  bool covers(std::size_t k) const { return k < kMost && (covered_ >> k & 1) != 0; }
  const kvs::Transaction::Stamp& stamp() const { return stamp_; }
  // The conditions that the record with stored id `key` answers, a bit each.
  std::uint64_t conditions_of(std::string_view key) const;

 private:
  void add(std::string_view key, std::uint64_t bit);
  void grow();

  kvs::Transaction::Stamp stamp_;
  std::uint64_t covered_ = 0;
  // The keys are views into the indexes' records by key, kept alive here.
  std::vector<std::shared_ptr<const ft::KeyedDocs>> keyed_;
  struct Slot {
    std::string_view key;
    std::uint64_t bits = 0;
  };
  // Open addressing by the key's hash, a power of two in size, at most
  // half full; an empty slot has no bits.
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

}  // namespace engine::idx::planner
