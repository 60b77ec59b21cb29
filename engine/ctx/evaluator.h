#pragma once
// The calls evaluation must make into the layers above it: running the
// statement of a subquery, a block's statements, a function call and a
// value method. The executor implements it; the query context carries it,
// so evaluation never links the executor.
#include <string>
#include <string_view>
#include <vector>

#include "engine/ctx/options.h"
#include "engine/err/error.h"
#include "engine/sql/path_env.h"

namespace engine::sql {
struct Subquery;
struct DefineParamStatement;
}

namespace engine::ctx {

class Evaluator {
 public:
  virtual ~Evaluator() = default;

  // The result of the statement a subquery holds (never its Value variant),
  // run under `ctx`, the subquery's own child context. A RETURN reached
  // inside comes back as the `Return` error.
  virtual Result<sql::Value> subquery(const sql::Subquery& s, const ContextPtr& ctx, const Options& opt,
                                      const sql::path_ops::Doc* doc) = 0;
  // The block's statements in order; a RETURN leaves as the `Return` error.
  virtual Result<sql::Value> block(const sql::Block& b, const ContextPtr& ctx, const Options& opt,
                                   const sql::path_ops::Doc* doc) = 0;
  // A function call: built-in, custom, script or anonymous (closure).
  virtual Result<sql::Value> function(const sql::Function& f, const ContextPtr& ctx, const Options& opt,
                                      const sql::path_ops::Doc* doc) = 0;

  // The DEFINE PARAM definition `name` in namespace `ns` and database `db`,
  // read through the context's transaction; `PaNotFound` when there is none
  // (so by default: an evaluator without a catalogue defines nothing).
  virtual Result<std::shared_ptr<const sql::DefineParamStatement>> db_param(std::string_view ns, std::string_view db,
                                                                             std::string_view name,
                                                                             const ContextPtr& ctx);
  // search::analyze: the terms the analyzer `name` of namespace `ns` and
  // database `db` makes of `text`, an array of strings; AzNotFound when it
  // is not defined (so by default), else the errors of building and running
  // it. Its preprocessing function runs under `ctx` and `opt`.
  virtual Result<sql::Value> analyze(std::string_view ns, std::string_view db, std::string_view name,
                                     std::string text, const ContextPtr& ctx, const Options& opt);
  // A MATCHES condition `e` of record `rid` (its operands' values `l`, `r`)
  // that no executor of the statement answers: through the full-text index
  // of the record's table on the path it names, as a SELECT over the table
  // would. NoIndexFoundForMatch naming the condition where none serves it,
  // and so by default.
  virtual Result<bool> match_unplanned(const sql::Expression& e, const sql::Thing& rid, const sql::Value& l,
                                       const sql::Value& r, const ContextPtr& ctx, const Options& opt);
  // Whether parameter permissions apply to viewing for the session of `opt`;
  // by default they do.
  virtual Result<bool> must_check_view_permissions(const Options& opt);
};

}  // namespace engine::ctx
