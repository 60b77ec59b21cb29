/*
 * Timeouts live in the context chain: with_timeout adds a child that holds a deadline, and
 * timed_out later walks from that context up through its parents.
 */
#include "engine/dbs/stmt/frame.h"

#include <utility>

namespace engine::dbs::stmt::frame {

Result<void> check_selection(const ctx::Options& opt) {
  TRY(opt.selection());
  return {};
}

Result<ctx::ContextPtr> with_timeout(const ctx::ContextPtr& ctx, const std::optional<sql::Timeout>& t) {
  if (!t) return ctx;
  ctx::Context c = ctx::Context::child(ctx);
  TRY(c.add_timeout(t->v));
  return ctx::Context::freeze(std::move(c));
}

bool timed_out(const ctx::ContextPtr& ctx) {
  std::optional<ctx::Instant> now;
  for (const ctx::Context* c = ctx.get(); c; c = c->parent().get()) {
    if (!c->deadline()) continue;
    // The clock is read once, at the first deadline found, so a chain without deadlines costs no
    // clock read.
    if (!now) now = ctx::Instant::now();
    if (*c->deadline() <= *now) return true;
  }
  return false;
}

}  // namespace engine::dbs::stmt::frame
