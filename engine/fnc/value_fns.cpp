// The bodies that evaluate through the caller: field paths given as text,
// value differences and patches, counting; and the refused HTTP functions.
#include "engine/fnc/builtin.h"
#include "engine/sql/memory.h"
#include "engine/sql/value_ops.h"
#include "engine/syn/expr.h"

namespace engine::fnc::body {

namespace {

using sql::Value;

Result<Host*> host(const Call& c) {
  if (!c.host || !c.opt) return fail(err::Unreachable(std::string(c.name) + " called without an evaluation context"));
  return c.host;
}

Result<Value> field(Host& h, const std::string& text) {
  sql::Idiom path = TRY(syn::idiom(text));
  return h.compute(Value(std::move(path)));
}

}  // namespace

Result<Value> type_field(Call& c, Args& a) {
  Host* h = TRY(host(c));
  return field(*h, a.get<std::string>(0));
}

Result<Value> type_fields(Call& c, Args& a) {
  Host* h = TRY(host(c));
  const auto& texts = a.get<std::vector<std::string>>(0);
  sql::memory::Built<sql::Array> out("an array");
  TRY(out.reserve(texts.size()));
  for (const std::string& t : texts) TRY(out.push_back(TRY(field(*h, t))));
  return Value(TRY(std::move(out).take()));
}

Result<Value> value_diff(Call& c, Args& a) {
  Host* h = TRY(host(c));
  const Value from = TRY(h->compute(a.get<Value>(0)));
  const Value to = TRY(h->compute(a.get<Value>(1)));
  sql::Array out;
  for (auto& op : sql::value_ops::diff(from, to)) out.push_back(sql::value_ops::into_value(std::move(op)));
  return Value(std::move(out));
}

Result<Value> value_patch(Call& c, Args& a) {
  Host* h = TRY(host(c));
  Value target = TRY(h->compute(a.get<Value>(0)));
  TRY(sql::value_ops::patch(target, a.get<Value>(1)));
  return target;
}

Result<Value> count(Call&, Args& a) {
  if (!a.has(0)) return Value(1);
  const Value& v = a.get<Value>(0);
  if (!v.is_array()) return Value(sql::value_ops::is_truthy(v) ? 1 : 0);
  std::int64_t n = 0;
  for (const Value& e : v.as_array()) n += sql::value_ops::is_truthy(e) ? 1 : 0;
  return Value(n);
}

#define HTTP(id) \
  Result<Value> id(Call&, Args&) { return fail(err::HttpDisabled()); }
HTTP(http_delete)
HTTP(http_get)
HTTP(http_head)
HTTP(http_patch)
HTTP(http_post)
HTTP(http_put)
#undef HTTP

}  // namespace engine::fnc::body
