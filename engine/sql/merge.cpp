// Merging objects into values, and record ids from values.
#include <cmath>

#include "base/try.h"
#include "base/uuid/uuid.h"
#include "engine/sql/payload.h"
#include "engine/sql/stack.h"
#include "engine/sql/value_ops.h"

namespace engine::sql::value_ops {

namespace {

Object& ensure_object(Value& v) {
  if (!v.is_object()) v = Value(Object{});
  return v.as_object();
}

// Leaves of `m` in key order, depth first: a non-empty object is descended
// into, anything else is a leaf, and a NONE leaf removes. A leaf stored
// below a value that is no object replaces that value by an object, so the
// new data is never dropped; removals only remove what is there and create
// nothing.
Result<void> merge_into(Value& target, const Object& m) {
  for (const auto& [k, x] : m) {
    if (x.is_none()) {
      if (Object* t = target.get_if<Object>()) t->erase(k);
      continue;
    }
    const Object* sub = x.get_if<Object>();
    if (!sub || sub->empty()) {
      ensure_object(target).insert_or_assign(k, TRY(x.try_copy()));
      continue;
    }
    if (Object* t = target.get_if<Object>()) {
      if (auto it = t->find(k); it != t->end()) {
        TRY(deep([&] { return merge_into(it->second, *sub); }));
        continue;
      }
    }
    Value fresh;
    TRY(deep([&] { return merge_into(fresh, *sub); }));
    if (!fresh.is_none()) ensure_object(target).insert_or_assign(k, std::move(fresh));
  }
  return {};
}

}  // namespace

Result<void> merge(Value& target, Value m) {
  const Object* o = m.get_if<Object>();
  if (!o) return fail(err::InvalidMerge(payload(std::move(m))));
  return merge_into(target, *o);
}

std::string random_id() {
  static constexpr std::string_view kChars = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string id;
  id.reserve(20);
  while (id.size() < 20) {
    std::uint64_t r = base::uuid::random_u64();
    // Seven 5-bit draws per word would skew; draw bytes below 252 (7 * 36)
    // and take them modulo 36.
    for (int i = 0; i < 8 && id.size() < 20; ++i, r >>= 8) {
      const auto b = static_cast<unsigned>(r & 0xff);
      if (b < 252) id += kChars[b % 36];
    }
  }
  return id;
}

Result<Thing> into_record_id(Value v, std::string_view tb) {
  auto invalid = [&] { return fail(err::IdInvalid(v)); };
  const std::string table(tb);
  switch (v.kind()) {
    case ValueKind::None: return Thing{table, Id(random_id())};
    case ValueKind::Number: {
      const Number& n = v.as_number();
      if (n.is_int()) return Thing{table, Id(n.as_int())};
      if (n.is_decimal()) return invalid();
      // A whole float inside the integers; 2^63 itself is already outside.
      const double f = n.as_float();
      if (!std::isfinite(f) || std::trunc(f) != f || f < -9223372036854775808.0 || f >= 9223372036854775808.0)
        return invalid();
      return Thing{table, Id(static_cast<std::int64_t>(f))};
    }
    case ValueKind::Strand:
      if (v.as_strand().empty()) return invalid();
      return Thing{table, Id(std::move(v.as_strand()))};
    case ValueKind::Uuid: return Thing{table, Id(v.as_uuid())};
    case ValueKind::Array: return Thing{table, Id(std::move(v.as_array()))};
    case ValueKind::Object: return Thing{table, Id(std::move(v.as_object()))};
    case ValueKind::Thing: {
      Thing& t = v.get<Thing>();
      if (t.tb != tb) return invalid();
      return std::move(t);
    }
    default: return invalid();
  }
}

}  // namespace engine::sql::value_ops
