#include "engine/dbs/iter/distinct.h"

#include "engine/rev/stored.h"
#include "engine/sql/ids.h"

namespace engine::dbs::iter {

std::string Distinct::key(const sql::Thing& rid) {
  rev::Out out;
  if (!rev::write_versioned(out, rid)) {
    // An id nested too deeply for the stored form: its text, behind a byte
    // no stored form starts with, still tells it apart.
    std::string k(1, '\0');
    k += rid.to_string();
    return k;
  }
  return std::string(out.begin(), out.end());
}

bool Distinct::insert(const sql::Thing* rid) {
  if (rid == nullptr) return false;
  return insert_key(key(*rid));
}

bool SharedDistinct::check(const doc::ProcessedRecord& rec) {
  // The key is built before the lock is taken.
  if (!rec.rid) return false;
  std::string k = Distinct::key(*rec.rid);
  std::lock_guard lock(mu_);
  return d_.insert_key(std::move(k));
}

Result<void> DistinctCollector::collect(Candidate c) {
  // The rest of a batch fetched before a stop is not read.
  if (ctx_->done() != ctx::Done::None) return {};
  doc::ProcessedRecord rec = TRY(processor::process(c, opt_, *tx_));
  if (d_.insert(rec.rid.get())) return {};
  it_.process_record(ctx_, opt_, stm_, std::move(rec));
  return {};
}

}  // namespace engine::dbs::iter
