// A path: where its walk starts, the walk, and the evaluation of what the
// walk reached (a stored expression or future is evaluated for the reader).
#include "engine/eval/kinds.h"
#include "engine/eval/path_env.h"
#include "engine/sql/path_ops.h"

namespace engine::eval::detail {

Result<Value> idiom(const sql::Idiom& i, const ContextPtr& ctx, const Options& opt, const Doc* doc) {
  ContextPathEnv env(ctx, opt);
  const std::span<const sql::Part> parts(i.parts);
  Value walked;
  if (!parts.empty() && std::holds_alternative<sql::Part::Start>(parts.front().v)) {
    const Value start = TRY(compute_catch_return(std::get<sql::Part::Start>(parts.front().v).v, ctx, opt, doc));
    walked = TRY(sql::path_ops::get(start, env, doc, parts.subspan(1)));
  } else if (doc) {
    walked = TRY(sql::path_ops::get(doc->value, env, doc, parts));
  } else {
    // Without a document the parts before the first method have nothing
    // to read.
    std::size_t m = 0;
    while (m < parts.size() && !std::holds_alternative<sql::Part::Method>(parts[m].v)) ++m;
    walked = TRY(sql::path_ops::get(Value(), env, doc, parts.subspan(m)));
  }
  // What the walk read is a copy already; data needs no second one.
  if (computes_to_itself(walked, opt.dive)) return walked;
  return compute_catch_return(walked, ctx, opt, doc);
}

}  // namespace engine::eval::detail
