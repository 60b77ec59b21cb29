// Object listings and building, and the session's fields.
#include "engine/fnc/builtin.h"
#include "engine/sql/memory.h"
#include "engine/sql/value.h"

namespace engine::fnc::body {

namespace {

using sql::Value;
using Elements = sql::memory::Built<sql::Array>;
constexpr std::string_view kArray = "an array";

// A default Value answers alike for a missing context, a session that is no object and an absent
// key, so none of these is an error.
Value session_field(const Call& c, std::string_view key) {
  const sql::Value* s = c.ctx && *c.ctx ? (*c.ctx)->value("session") : nullptr;
  if (!s || !s->is_object()) return Value();
  const sql::Object& o = s->as_object();
  auto it = o.find(key);
  return it == o.end() ? Value() : it->second;
}

}  // namespace

// Each entry takes an array of its own beside its key's copy: about twice
// what the object held.
Result<Value> object_entries(Call&, Args& a) {
  // The object is taken apart in place: values are moved into the pairs and keys copied, so the
  // argument is spent afterwards.
  sql::Object& o = a.get<sql::Object>(0);
  Elements out(kArray);
  TRY(out.reserve(o.size()));
  for (auto& [k, v] : o) {
    sql::Array pair;
    pair.reserve(2);
    pair.emplace_back(k);
    pair.push_back(std::move(v));
    TRY(out.push_back(Value(std::move(pair))));
  }
  return Value(TRY(std::move(out).take()));
}

Result<Value> object_keys(Call&, Args& a) {
  // Only keys are read here, so the object can stay const; object_values needs it mutable to move
  // from it.
  const sql::Object& o = a.get<sql::Object>(0);
  Elements out(kArray);
  TRY(out.reserve(o.size()));
  for (const auto& kv : o) TRY(out.push_back(Value(kv.first)));
  return Value(TRY(std::move(out).take()));
}

Result<Value> object_values(Call&, Args& a) {
  sql::Object& o = a.get<sql::Object>(0);
  Elements out(kArray);
  TRY(out.reserve(o.size()));
  for (auto& kv : o) TRY(out.push_back(std::move(kv.second)));
  return Value(TRY(std::move(out).take()));
}

Result<Value> object_from_entries(Call& c, Args& a) {
  sql::memory::Built<sql::Object> out("an object");
  for (Value& e : a.get<sql::Array>(0)) {
    // Checked before pair[0] and pair[1] are touched. The first bad entry ends the call, and the
    // object built so far is dropped.
    if (!e.is_array() || e.as_array().size() != 2)
      return fail(invalid_arguments(c, "Expected entries, found " + std::string(kindof(e))));
    sql::Array& pair = e.as_array();
    std::string key = pair[0].is_strand() ? std::move(pair[0].as_strand()) : pair[0].to_string();
    // A repeated key keeps its last value: the entries [a, 1] and [a, 2] give a = 2.
    TRY(out.insert_or_assign(std::move(key), std::move(pair[1])));
  }
  return Value(TRY(std::move(out).take()));
}

// One body for each session field. The key is the name inside the session object and need not
// match the function's: session_origin reads "or" and session_token reads "tk".
#define SESSION(id, key) \
  Result<Value> id(Call& c, Args&) { return session_field(c, key); }
SESSION(session_ac, "ac")
SESSION(session_db, "db")
SESSION(session_id, "id")
SESSION(session_ip, "ip")
SESSION(session_ns, "ns")
SESSION(session_origin, "or")
SESSION(session_rd, "rd")
SESSION(session_token, "tk")
#undef SESSION

}  // namespace engine::fnc::body
