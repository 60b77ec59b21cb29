#pragma once
// The steps every data statement takes around its iterator.
#include <cstdint>
#include <optional>

#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/sql/statement/clauses.h"

namespace engine::dbs::stmt::frame {

// NsEmpty / DbEmpty without a selection.
Result<void> check_selection(const ctx::Options& opt);
// A child context with the TIMEOUT's deadline, or the incoming one.
Result<ctx::ContextPtr> with_timeout(const ctx::ContextPtr& ctx, const std::optional<sql::Timeout>& t);
// Whether a deadline anywhere up the chain has passed.
bool timed_out(const ctx::ContextPtr& ctx);

}  // namespace engine::dbs::stmt::frame
