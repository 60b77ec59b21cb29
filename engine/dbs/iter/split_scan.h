#pragma once
// The rest of a long table or range scan read on the worker pool in key
// ranges, for a collector that takes it over (CandidateCollector's
// collect_rest). The range is cut, without reading what lies between, into
// several ranges for each of the pool's threads; jobs read each a batch at
// a time and hand every batch's stored pairs, on the job that read them, to
// the caller's `read`, which makes of them what it keeps. What it made
// comes back to the caller's `take` on this thread in scan order, batch
// after batch, as soon as those before it are done; at most so many
// batches a thread are read and not yet taken. A read that stops short of
// its range leaves the rest to the batch that follows it in line.
//
// Every record has a place in the scan that rises with its key, whichever
// job read it: ranges and batches are numbered above the places already
// given out, so that ties can keep scan order.
//
// A job's read error, or an error `read` keeps, is handed to `take` with
// what the batch made before it, in its turn; `take` says whether the scan
// goes on. Where a record met code with effects on a job (a stored future),
// the scan is read again on this thread from that record on, batch by
// batch, each batch to `here` in turn: what the jobs made from there is
// dropped. Every job has ended when `run` returns, also on an error.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "engine/dbs/iter/parallel.h"
#include "engine/kvs/kv.h"

namespace engine::dbs::iter::parallel {

class SplitScan {
 public:
  // What a job made of one batch; the caller's own derive from it.
  struct Made {
    virtual ~Made() = default;
    // Ends the scan in the batch's turn: a read that failed, or whatever
    // `read` met.
    std::optional<Error> error;
    // The batch's record that met code with effects: from it on, the scan
    // is read again here.
    std::optional<std::size_t> effects;
  };

  struct Hooks {
    // On a job of the pool: the pairs of one batch, the first at scan place
    // `base`; none where the read failed, whose error the scan then puts in
    // what this made. Runs on several jobs at once.
    std::function<std::unique_ptr<Made>(const JobEnv& env, const kvs::PairBuffer& pairs, std::uint64_t base)> read;
    // On this thread, once the first reads are started: work of its own
    // beside them. A place where the rest is to be read here instead, its
    // first record at that place, the jobs' reads dropped.
    std::function<Result<std::optional<std::uint64_t>>()> meanwhile;
    // On this thread, in scan order: what a batch made. False ends the scan.
    std::function<Result<bool>(Made& made)> take;
    // On this thread, in scan order, after a record met code with effects:
    // pairs read again here, the first at scan place `base`.
    std::function<Result<void>(kvs::PairBuffer& pairs, std::uint64_t base)> here;
  };

  struct Ran {
    // The place after every place given out.
    std::uint64_t next = 0;
    // Code with effects was met: the scan was read here from there.
    bool effects = false;
  };

  // Reads `rest` through the hooks, numbering its records above `next`
  // (the places given out so far); `jobs` runs the reads. An empty range
  // makes no call. A stop of `ctx` ends it at once, with success. The
  // errors of the store's reads made here, and of the hooks.
  static Result<Ran> run(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                         const std::shared_ptr<kvs::Transaction>& tx, const kvs::Range& rest, std::uint64_t next,
                         Jobs& jobs, const Hooks& hooks);
};

}  // namespace engine::dbs::iter::parallel
