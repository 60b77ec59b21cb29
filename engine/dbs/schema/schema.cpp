/*
 * Routes a parsed DEFINE, REMOVE or ALTER statement to the function for its kind. The statement
 * holds a variant of wrappers, and the wrapper's type alone picks the target; its member v is the
 * concrete statement passed on. Nothing is checked or written here: permissions, transaction and
 * cache are the business of the called functions, whose result is returned unchanged.
 */
#include "engine/dbs/schema/schema.h"

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/dbs/schema/analyzer.h"
#include "engine/dbs/schema/frame.h"
#include "engine/dbs/schema/field.h"
#include "engine/dbs/schema/index.h"
#include "engine/dbs/schema/kinds.h"
#include "engine/dbs/schema/namespace.h"
#include "engine/dbs/schema/table.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/statement/remove.h"

namespace engine::dbs::schema {

// Passes doc on to define_param() alone, which evaluates an expression against it; the other kinds
// are called without it.
Result<sql::Value> define(const sql::DefineStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                          const Doc* doc) {
  return std::visit(
      [&](const auto& w) -> Result<sql::Value> {
        using T = std::decay_t<decltype(w)>;
        // The chain has to be if constexpr: the lambda is instantiated once per alternative, and
        // each call compiles only for its own statement type. The last else takes whatever is not
        // named above it, so a new alternative needs its own branch or it is sent to
        // define_model().
        if constexpr (std::is_same_v<T, sql::DefineStatement::Namespace>) return define_namespace(w.v, ctx, opt);
        else if constexpr (std::is_same_v<T, sql::DefineStatement::Database>) return define_database(w.v, ctx, opt);
        else if constexpr (std::is_same_v<T, sql::DefineStatement::Table>) return define_table(w.v, ctx, opt);
        else if constexpr (std::is_same_v<T, sql::DefineStatement::Field>) return define_field(w.v, ctx, opt);
        else if constexpr (std::is_same_v<T, sql::DefineStatement::Event>) return define_event(w.v, ctx, opt);
        else if constexpr (std::is_same_v<T, sql::DefineStatement::Analyzer>) return define_analyzer(w.v, ctx, opt);
        else if constexpr (std::is_same_v<T, sql::DefineStatement::Index>) return define_index(w.v, ctx, opt);
        else if constexpr (std::is_same_v<T, sql::DefineStatement::Access>) return define_access(w.v, ctx, opt);
        else if constexpr (std::is_same_v<T, sql::DefineStatement::Config>) return define_config(w.v, ctx, opt);
        else if constexpr (std::is_same_v<T, sql::DefineStatement::User>) return define_user(w.v, ctx, opt);
        else if constexpr (std::is_same_v<T, sql::DefineStatement::Param>) return define_param(w.v, ctx, opt, doc);
        else if constexpr (std::is_same_v<T, sql::DefineStatement::Function>) return define_function(w.v, ctx, opt);
        else return define_model(w.v, ctx, opt);
      },
      s.v);
}

// Uses the same dispatch as define(), without a branch for Config. The document is left unnamed
// because no removal uses it; the parameter keeps the three entry points callable in the same way.
Result<sql::Value> remove(const sql::RemoveStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                          const Doc*) {
  return std::visit(
      [&](const auto& w) -> Result<sql::Value> {
        using T = std::decay_t<decltype(w)>;
        // T is decayed because w arrives as a const reference, and is_same_v would not match the
        // plain wrapper type otherwise. Here the final else stands for models.
        if constexpr (std::is_same_v<T, sql::RemoveStatement::Namespace>) return remove_namespace(w.v, ctx, opt);
        else if constexpr (std::is_same_v<T, sql::RemoveStatement::Database>) return remove_database(w.v, ctx, opt);
        else if constexpr (std::is_same_v<T, sql::RemoveStatement::Table>) return remove_table(w.v, ctx, opt);
        else if constexpr (std::is_same_v<T, sql::RemoveStatement::Field>) return remove_field(w.v, ctx, opt);
        else if constexpr (std::is_same_v<T, sql::RemoveStatement::Event>) return remove_event(w.v, ctx, opt);
        else if constexpr (std::is_same_v<T, sql::RemoveStatement::Analyzer>) return remove_analyzer(w.v, ctx, opt);
        else if constexpr (std::is_same_v<T, sql::RemoveStatement::Index>) return remove_index(w.v, ctx, opt);
        else if constexpr (std::is_same_v<T, sql::RemoveStatement::Access>) return remove_access(w.v, ctx, opt);
        else if constexpr (std::is_same_v<T, sql::RemoveStatement::User>) return remove_user(w.v, ctx, opt);
        else if constexpr (std::is_same_v<T, sql::RemoveStatement::Param>) return remove_param(w.v, ctx, opt);
        else if constexpr (std::is_same_v<T, sql::RemoveStatement::Function>) return remove_function(w.v, ctx, opt);
        else return remove_model(w.v, ctx, opt);
      },
      s.v);
}

// Handles tables alone, so there is no visit.
Result<sql::Value> alter(const sql::AlterStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                         const Doc*) {
  // std::get throws std::bad_variant_access if the variant holds something other than Table, so
  // another alterable kind would need a dispatch like the ones above.
  return alter_table(std::get<sql::AlterStatement::Table>(s.v).v, ctx, opt);
}

}  // namespace engine::dbs::schema
