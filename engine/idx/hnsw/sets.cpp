#include "engine/idx/hnsw/sets.h"

namespace engine::idx::hnsw {

namespace {
// The sets this thread's searches have given back, kept with their room.
thread_local std::vector<std::unique_ptr<VisitedIds>> spare_visited;
}  // namespace

VisitedLease::VisitedLease(std::size_t bound) {
  if (spare_visited.empty()) {
    v_ = std::make_unique<VisitedIds>();
  } else {
    v_ = std::move(spare_visited.back());
    spare_visited.pop_back();
  }
  v_->reset(bound);
}

VisitedLease::~VisitedLease() { spare_visited.push_back(std::move(v_)); }

}  // namespace engine::idx::hnsw
