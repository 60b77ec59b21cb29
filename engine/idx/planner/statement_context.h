#pragma once
// What SELECT hands the planner: its context, options, selection and the
// clauses planning reads, with the keys-only answers of the statement.
#include <map>
#include <string>
#include <string_view>

#include "engine/ctx/context.h"
#include "engine/ctx/options.h"

namespace engine::sql {
struct SelectStatement;
struct Fields;
struct With;
struct Ordering;
struct Cond;
struct Groups;
}  // namespace engine::sql

namespace engine::idx::planner {

class StatementContext {
 public:
  // `NsEmpty` / `DbEmpty` when the options select none. The statement and
  // the options must outlive the context.
  static Result<StatementContext> make(ctx::ContextPtr ctx, const ctx::Options& opt,
                                       const sql::SelectStatement& stm);
  // For a statement that has a condition alone (UPDATE, DELETE, ...): no
  // fields, WITH, ORDER or GROUP. The condition must outlive the context.
  static Result<StatementContext> for_condition(ctx::ContextPtr ctx, const ctx::Options& opt, const sql::Cond& cond);

  // True when a scan of `tb` may read record keys alone: no fields or only
  // count(), no WHERE, GROUP or ORDER list, and no select permission of the
  // table to evaluate. Computed afresh; a missing table answers true.
  Result<bool> keys_only(std::string_view tb) const;
  // The same, remembered per table for the statement; an error stores
  // nothing.
  Result<bool> cached_keys_only(std::string_view tb);

  const ctx::ContextPtr& ctx() const { return ctx_; }
  const ctx::Options& opt() const { return *opt_; }
  const std::string& ns() const { return ns_; }
  const std::string& db() const { return db_; }
  // The clauses; nullptr when the statement has none.
  const sql::Fields* fields() const { return fields_; }
  const sql::With* with() const { return with_; }
  const sql::Ordering* order() const { return order_; }
  const sql::Cond* cond() const { return cond_; }
  const sql::Groups* group() const { return group_; }

 private:
  StatementContext() = default;

  ctx::ContextPtr ctx_;
  const ctx::Options* opt_ = nullptr;
  std::string ns_;
  std::string db_;
  std::map<std::string, bool, std::less<>> keys_only_cache_;
  const sql::Fields* fields_ = nullptr;
  const sql::With* with_ = nullptr;
  const sql::Ordering* order_ = nullptr;
  const sql::Cond* cond_ = nullptr;
  const sql::Groups* group_ = nullptr;
};

}  // namespace engine::idx::planner
