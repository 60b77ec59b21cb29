#include <algorithm>

#include "engine/sql/kind.h"
#include "engine/sql/kind_detail.h"
#include "engine/sql/stack.h"

namespace engine::sql {

using namespace kind_detail;

namespace kind_detail {

Step<Value> coerce_step(Value v, const Kind& k) {
  auto only = [&](bool ok) -> Step<Value> {
    if (ok) return std::move(v);
    return refuse(std::move(v));
  };
  switch (k.v.index()) {
    case 0:  // any
      return v;
    case 1:
      return only(v.is_null());
    case 2:
      return only(v.is_bool());
    case 3:
      return only(v.is(ValueKind::Bytes));
    case 4:
      return only(v.is(ValueKind::Datetime));
    case 5:
      return to_decimal(std::move(v), false);
    case 6:
      return only(v.is(ValueKind::Duration));
    case 7:
      return to_float(std::move(v), false);
    case 8:
      return to_int(std::move(v), false);
    case 9:
      return only(v.is_number());
    case 10:
      return only(v.is_object());
    case 11: {
      const Geometry* g = v.get_if<Geometry>();
      return only(g && g->v.index() == 0);
    }
    case 12:
      return to_string(std::move(v), false);
    case 13:
      return only(v.is(ValueKind::Uuid));
    case 14: {
      const auto& tables = std::get<Kind::Record>(k.v).tables;
      const Thing* t = v.get_if<Thing>();
      return only(t && (tables.empty() || std::ranges::any_of(tables, [&](const Table& x) { return x.name == t->tb; })));
    }
    case 15: {
      const auto& types = std::get<Kind::Geometry>(k.v).types;
      const Geometry* g = v.get_if<Geometry>();
      return only(g && (types.empty() || is_of_type(*g, types)));
    }
    case 16:
      if (v.is_none()) return v;
      return deep([&] { return coerce_step(std::move(v), *std::get<Kind::Option>(k.v).inner); });
    case 17:
      return first_alternative(std::move(v), std::get<Kind::Either>(k.v), [](Value x, const Kind& alt) {
        return coerce_step(std::move(x), alt);
      });
    case 18:
    case 19:
      if (!v.is_array()) return refuse(std::move(v));
      return deep([&] { return each_element(std::move(v.as_array()), k, coerce_step); });
    case 20:
      return only(v.is(ValueKind::Closure));
    case 21:
      return only(v.is(ValueKind::Range));
    default:
      return only(accepts_value(*std::get<Kind::Literal>(k.v).lit, v));
  }
}

}  // namespace kind_detail

Result<Value> coerce_to(Value v, const Kind& k) {
  return finish(coerce_step(std::move(v), k), k, [](auto from, std::string into) {
    return err::CoerceTo(std::move(from), std::move(into));
  });
}

Result<Thing> coerce_to_record(Value v) {
  if (Thing* t = v.get_if<Thing>()) return std::move(*t);
  return fail(err::CoerceTo(payload(std::move(v)), "record"));
}

Result<Geometry> coerce_to_geometry(Value v) {
  if (Geometry* g = v.get_if<Geometry>()) return std::move(*g);
  return fail(err::CoerceTo(payload(std::move(v)), "geometry"));
}

}  // namespace engine::sql
