// The worklist teardown of the payloads that hold statements: the search for
// deep members runs over every statement's fields, so it sits apart from the
// value teardown, which sees no statement type.
#include "base/memory_account.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/teardown_walk.h"

namespace engine::sql::teardown::detail {

void children(Block& b, Work& w) {
  for (BlockEntry& e : b.entries) field(e.v, w);
}
void children(Subquery& s, Work& w) { field(s.v, w); }
void children(Query& q, Work& w) {
  for (Statement& s : q.statements) field(s.v, w);
}
void park(Block& b, Work& w) {
  if (!b.entries.empty()) w.emplace_back(std::in_place_type<Box<Block>>, new Block(std::move(b)));
}

}  // namespace engine::sql::teardown::detail

namespace engine::sql {

void release_body(::base::Box<ForeachStatement>& p) noexcept {
  // Boxes the body inside a destructor: not refused.
  const ::base::memory::Unrefusing unrefused;
  if (p && !p->block.entries.empty()) Value body(std::move(p->block));
}

void release_body(::base::Box<DefineStatement>& p) noexcept {
  if (!p) return;
  const ::base::memory::Unrefusing unrefused;
  auto* f = std::get_if<DefineStatement::Function>(&p->v);
  if (f && !f->v.block.entries.empty()) Value body(std::move(f->v.block));
}

}  // namespace engine::sql
