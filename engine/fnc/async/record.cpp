// `record::exists`: the record's `id` read through the store, as the path
// written in a query would read it.
#include "engine/fnc/builtin.h"

namespace engine::fnc::body {

Result<sql::Value> record_exists(Call& c, Args& a) {
  if (!c.host) return fail(err::Unreachable("record::exists called without an evaluator"));
  std::vector<sql::Part> parts;
  parts.push_back(sql::Part{sql::Part::Start{sql::Value(a.take<sql::Thing>(0))}});
  parts.push_back(sql::Part{sql::Part::Field{"id"}});
  const sql::Value id = TRY(c.host->compute(sql::Value(sql::Idiom(std::move(parts)))));
  return sql::Value(!id.is_none());
}

}  // namespace engine::fnc::body
