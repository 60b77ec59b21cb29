/*
 * Checks that a value already has a wanted kind, passing it on or refusing it with the value
 * handed back for the error. The walk in coerce_step recurses through options, alternatives and
 * array elements, and coerce_to turns its outcome into a result whose CoerceTo error holds the
 * value and the kind's text. The two record and geometry functions skip the walk and test the
 * value's type directly.
 */
#include <algorithm>

#include "engine/sql/kind.h"
#include "engine/sql/kind_detail.h"
#include "engine/sql/stack.h"

namespace engine::sql {

using namespace kind_detail;

namespace kind_detail {

// The strict counterpart of convert_step: the decimal, float, int and string helpers get false
// here where that one passes true. Text is not read as a datetime, duration or uuid.
Step<Value> coerce_step(Value v, const Kind& k) {
  // Moves from v on both paths, so a case must finish looking into v, or through pointers such as
  // t and g, in the argument.
  auto only = [&](bool ok) -> Step<Value> {
    if (ok) return std::move(v);
    return refuse(std::move(v));
  };
  switch (k.v.index()) {
    case kind_index<Kind::Any>:
      return v;
    case kind_index<Kind::Null>:
      return only(v.is_null());
    case kind_index<Kind::Bool>:
      return only(v.is_bool());
    case kind_index<Kind::Bytes>:
      return only(v.is(ValueKind::Bytes));
    case kind_index<Kind::Datetime>:
      return only(v.is(ValueKind::Datetime));
    case kind_index<Kind::Decimal>:
      return to_decimal(std::move(v), false);
    case kind_index<Kind::Duration>:
      return only(v.is(ValueKind::Duration));
    case kind_index<Kind::Float>:
      return to_float(std::move(v), false);
    case kind_index<Kind::Int>:
      return to_int(std::move(v), false);
    case kind_index<Kind::Number>:
      return only(v.is_number());
    case kind_index<Kind::Object>:
      return only(v.is_object());
    case kind_index<Kind::Point>: {
      const Geometry* g = v.get_if<Geometry>();
      return only(g && std::holds_alternative<sql::Point>(g->v));
    }
    case kind_index<Kind::String>:
      return to_string(std::move(v), false);
    case kind_index<Kind::Uuid>:
      return only(v.is(ValueKind::Uuid));
    case kind_index<Kind::Record>: {
      const auto& tables = std::get<Kind::Record>(k.v).tables;
      const Thing* t = v.get_if<Thing>();
      return only(t && (tables.empty() || std::ranges::any_of(tables, [&](const Table& x) { return x.name == t->tb; })));
    }
    case kind_index<Kind::Geometry>: {
      const auto& types = std::get<Kind::Geometry>(k.v).types;
      const Geometry* g = v.get_if<Geometry>();
      return only(g && (types.empty() || is_of_type(*g, types)));
    }
    case kind_index<Kind::Option>:
      // NONE satisfies an option without a look at the inner kind; NULL does not, and goes on to
      // it.
      if (v.is_none()) return v;
      return deep([&] { return coerce_step(std::move(v), *std::get<Kind::Option>(k.v).inner); });
    case kind_index<Kind::Either>:
      return first_alternative(std::move(v), std::get<Kind::Either>(k.v), [](Value x, const Kind& alt) {
        return coerce_step(std::move(x), alt);
      });
    case kind_index<Kind::Set>:
    case kind_index<Kind::Array>:
      // Must come before as_array below. A range is refused here, while convert_step would expand
      // it.
      if (!v.is_array()) return refuse(std::move(v));
      return deep([&] { return each_element(std::move(v.as_array()), k, coerce_step); });
    case kind_index<Kind::Function>:
      return only(v.is(ValueKind::Closure));
    case kind_index<Kind::Range>:
      return only(v.is(ValueKind::Range));
    case kind_index<Kind::Literal>:
      return only(accepts_value(*std::get<Kind::Literal>(k.v).lit, v));
  }
  return refuse(std::move(v));
}

}  // namespace kind_detail

Result<Value> coerce_to(Value v, const Kind& k) {
  return finish(coerce_step(std::move(v), k), k, [](auto from, std::string into) {
    return err::CoerceTo(std::move(from), std::move(into));
  });
}

// Takes only a value that is a record id already; text naming one fails, as no reader is involved.
Result<Thing> coerce_to_record(Value v) {
  if (Thing* t = v.get_if<Thing>()) return std::move(*t);
  return fail(err::CoerceTo(payload(std::move(v)), "record"));
}

Result<Geometry> coerce_to_geometry(Value v) {
  if (Geometry* g = v.get_if<Geometry>()) return std::move(*g);
  return fail(err::CoerceTo(payload(std::move(v)), "geometry"));
}

}  // namespace engine::sql
