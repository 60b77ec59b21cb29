#pragma once
// The record ids one run of the iteration has already let through, so that
// plans whose index accesses overlap process each record once per run. The
// filter is owned by a sequential run, or shared behind a lock by the
// conversion stage of a parallel one.
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>

#include "engine/dbs/iter/processor.h"

namespace engine::dbs::iter {

class Distinct {
 public:
  // True when the id was recorded before; a new id is recorded. No id:
  // false, nothing recorded.
  bool insert(const sql::Thing* rid);
  // The id's stored form, which two ids share exactly when they are the same.
  static std::string key(const sql::Thing& rid);
  // insert of a key already built.
  bool insert_key(std::string key) { return !seen_.insert(std::move(key)).second; }

 private:
  std::unordered_set<std::string> seen_;
};

class SharedDistinct {
 public:
  // Distinct::insert of the record's id, under the lock.
  bool check(const doc::ProcessedRecord& rec);

 private:
  std::mutex mu_;
  Distinct d_;
};

// Reads each candidate, drops a record whose id the run has seen, and runs
// the pipeline on the others through the iterator.
class DistinctCollector final : public CandidateCollector {
 public:
  DistinctCollector(const ctx::ContextPtr& ctx, const ctx::Options& opt, std::shared_ptr<kvs::Transaction> tx,
                    const StatementRef& stm, Iterator& it, Distinct& d)
      : ctx_(ctx), opt_(opt), tx_(std::move(tx)), stm_(stm), it_(it), d_(d) {}
  Result<void> collect(Candidate c) override;

 private:
  const ctx::ContextPtr& ctx_;
  const ctx::Options& opt_;
  std::shared_ptr<kvs::Transaction> tx_;
  const StatementRef& stm_;
  Iterator& it_;
  Distinct& d_;
};

}  // namespace engine::dbs::iter
