/*
 * Each function answers from the options alone, reading no record and no table definition, so a
 * clause written on a table is left for the caller to evaluate.
 */
#include "engine/doc/permit.h"

#include "engine/doc/document.h"
#include "engine/sql/statement/clauses.h"

namespace engine::doc {

Result<bool> must_check(const ctx::Options& opt, sql::Action action) { return opt.must_check_permissions(action); }

Result<void> may_define_table(const ctx::Options& opt) {
  return opt.is_allowed(sql::Action::Edit, sql::ResourceKind{sql::ResourceKind::Table{}}, sql::Base{sql::Base::Db{}});
}

Result<void> check_record_user_scope(const ctx::Options& opt) {
  const auto* rec = std::get_if<sql::Level::Record>(&opt.actor().res.level.v);
  // Sessions at other levels pass here without needing a selected namespace or database.
  if (!rec) return {};
  std::string_view ns = TRY(opt.selected_ns());
  if (rec->ns != ns) return fail(err::NsNotAllowed(std::string(ns)));
  std::string_view db = TRY(opt.selected_db());
  if (rec->db != db) return fail(err::DbNotAllowed(std::string(db)));
  return {};
}

}  // namespace engine::doc
