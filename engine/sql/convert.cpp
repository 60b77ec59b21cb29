/*
 * Turns values into a wanted kind, reading text, expanding ranges and changing number types where
 * needed. convert_to runs convert_step over the kind and reports failures with the kind's text,
 * while the single-kind functions call the same helpers directly and name the kind by a fixed
 * word. A failed step is either a refusal, which carries the value and becomes a ConvertTo error,
 * or an error of its own, such as a range that is too big, which is passed on unchanged.
 */
#include <algorithm>
#include <limits>

#include "engine/cnf/settings.h"
#include "engine/sql/kind.h"
#include "engine/sql/kind_detail.h"
#include "engine/sql/literal_text.h"
#include "engine/sql/memory.h"
#include "engine/sql/stack.h"

namespace engine::sql {

using namespace kind_detail;

namespace {

// The kind word a range error names for a bound.
std::string bound_kind(const Value& v) {
  // Numbers are told apart by their form, so a range from 1.5 is reported as holding a float and
  // not merely a number.
  if (v.is_number()) {
    const Number& n = v.as_number();
    return n.is_int() ? "int" : n.is_float() ? "float" : "decimal";
  }
  if (v.is_strand()) return "string";
  std::string name(v.kind_name());
  // Lowers ASCII letters by hand, independent of the locale.
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return name;
}

// An empty list means that a record of any table will do.
bool listed(const std::vector<Table>& tables, const Thing& t) {
  return tables.empty() || std::ranges::any_of(tables, [&](const Table& x) { return x.name == t.tb; });
}

// Accepts a record id, or text that the given reader can turn into one; with no reader set, text
// is refused. The table list applies to both, so text naming a record of an unlisted table fails
// as well.
Step<Value> to_record(Value v, const std::vector<Table>& tables, const TextReaders& readers) {
  if (const Thing* t = v.get_if<Thing>(); t && listed(tables, *t)) return v;
  if (v.is_strand() && readers.record_id)
    if (auto t = readers.record_id(v.as_strand()); t && listed(tables, *t)) return Value(std::move(*t));
  return refuse(std::move(v));
}

// The error slot must be looked at first: when it is filled, the step failed for a reason of its
// own and that error goes out as it is. Otherwise the refused value is reported along with the
// kind word.
template <class M>
Result<Value> finish_convert(Step<Value> r, M into) {
  if (r) return std::move(*r);
  if (r.error().error) return fail(std::move(*r.error().error));
  return fail(err::ConvertTo(payload(std::move(r.error().from)), std::string(into)));
}

}  // namespace

namespace kind_detail {

// Text that cannot be read leaves v untouched, so the refusal still carries the original text into
// the error message.
Step<Value> to_datetime(Value v) {
  if (v.is(ValueKind::Datetime)) return v;
  if (v.is_strand())
    if (auto d = datetime_from_text(v.as_strand())) return Value(*d);
  return refuse(std::move(v));
}

Step<Value> to_duration(Value v) {
  if (v.is(ValueKind::Duration)) return v;
  if (v.is_strand())
    if (auto d = duration_from_text(v.as_strand())) return Value(*d);
  return refuse(std::move(v));
}

// Lists the integers of a range; an array passes through and other values are refused. Bounds are
// brought to a half-open form first: an excluded start of 1 and an included end of 3 become 2 and
// 4, giving [2, 3].
Step<Value> to_array(Value v) {
  if (v.is_array()) return v;
  const Range* r = v.get_if<Range>();
  if (!r) return refuse(std::move(v));
  using I = __int128;
  // Works in 128 bits so that stepping past the largest 64-bit integer cannot overflow. An open
  // bound takes the value given for it, without a shift.
  auto bound = [](const Bound<Value>& b, I unbounded, I shift) -> std::expected<I, Error> {
    const Value* x = b.value();
    if (!x) return unbounded;
    // A bound of 1.0 or '1' is an error and not a refusal, so the message names the bound's kind
    // instead of the whole range.
    if (!x->is_number() || !x->as_number().is_int())
      return std::unexpected(err::InvalidRangeValue("int", bound_kind(*x)));
    return I(x->as_number().as_int()) + (std::holds_alternative<Included<Value>>(b.v) ? 0 : shift);
  };
  // An excluded start and an included end step one past their bound.
  auto beg = bound(r->beg, std::numeric_limits<std::int64_t>::min(), 1);
  if (!beg) return pass(std::move(beg.error()));
  auto end = bound(r->end, std::numeric_limits<std::int64_t>::max(), 0);
  if (!end) return pass(std::move(end.error()));
  // The end was read with a shift of 0, so its step is made here, and only for an included bound.
  // An open end stays at the largest 64-bit integer, which is then itself left out.
  if (std::holds_alternative<Included<Value>>(r->end.v)) *end += 1;
  const std::uint64_t limit = cnf::GENERATION_ALLOCATION_LIMIT.get();
  // Checked before room is reserved, so a huge range costs nothing. Exactly limit elements still
  // pass: with a limit of 10, 0..10 is built and 0..11 is refused.
  if (*beg + I(limit) < *end) return pass(err::RangeTooBig(limit));
  memory::Built<Array> out("an array");
  // A range whose end is at or before its start gives an empty array, not an error. The test also
  // keeps the size cast below from seeing a negative difference.
  if (*end > *beg) {
    if (auto room = out.reserve(static_cast<std::size_t>(*end - *beg)); !room) return pass(std::move(room.error()));
    for (I i = *beg; i < *end; ++i)
      if (auto kept = out.emplace_back(static_cast<std::int64_t>(i)); !kept) return pass(std::move(kept.error()));
  }
  auto built = std::move(out).take();
  if (!built) return pass(std::move(built.error()));
  return Value(std::move(*built));
}

}  // namespace kind_detail

namespace {

// Each case either keeps a value that fits or hands it to the helper for its kind. Null, object,
// function, geometry and literal kinds have no conversion and only check, as in coerce_step.
Step<Value> convert_step(Value v, const Kind& k, const TextReaders& readers) {
  auto only = [&](bool ok) -> Step<Value> {
    if (ok) return std::move(v);
    return refuse(std::move(v));
  };
  // Carries the readers along, so record text nested in options, alternatives and arrays is read
  // by the same rules as at the top.
  auto inner = [&readers](Value x, const Kind& alt) { return convert_step(std::move(x), alt, readers); };
  switch (k.v.index()) {
    case kind_index<Kind::Any>:
      return v;
    case kind_index<Kind::Null>:
      return only(v.is_null());
    case kind_index<Kind::Bool>:
      return to_bool(std::move(v));
    case kind_index<Kind::Bytes>:
      // Takes the text's bytes as they stand, with no decoding.
      if (v.is_strand()) {
        const Strand& s = v.as_strand();
        return Value(Bytes{std::vector<std::uint8_t>(s.begin(), s.end())});
      }
      return only(v.is(ValueKind::Bytes));
    case kind_index<Kind::Datetime>:
      return to_datetime(std::move(v));
    case kind_index<Kind::Decimal>:
      return to_decimal(std::move(v), true);
    case kind_index<Kind::Duration>:
      return to_duration(std::move(v));
    case kind_index<Kind::Float>:
      return to_float(std::move(v), true);
    case kind_index<Kind::Int>:
      return to_int(std::move(v), true);
    case kind_index<Kind::Number>:
      return to_number(std::move(v));
    case kind_index<Kind::Object>:
      return only(v.is_object());
    case kind_index<Kind::Point>:
      return to_point(std::move(v));
    case kind_index<Kind::String>:
      return to_string(std::move(v), true);
    case kind_index<Kind::Uuid>:
      return to_uuid(std::move(v));
    case kind_index<Kind::Record>:
      return to_record(std::move(v), std::get<Kind::Record>(k.v).tables, readers);
    case kind_index<Kind::Geometry>: {
      const auto& types = std::get<Kind::Geometry>(k.v).types;
      const Geometry* g = v.get_if<Geometry>();
      return only(g && (types.empty() || is_of_type(*g, types)));
    }
    case kind_index<Kind::Option>:
      if (v.is_none()) return v;
      return deep([&] { return inner(std::move(v), *std::get<Kind::Option>(k.v).inner); });
    case kind_index<Kind::Either>:
      return first_alternative(std::move(v), std::get<Kind::Either>(k.v), inner);
    case kind_index<Kind::Set>:
    case kind_index<Kind::Array>: {
      // The container is made first and its elements converted after, so a range such as 1..4
      // turns into 1, 2 and 3, each of which then goes to the element kind. A failure here is
      // returned as it came, keeping a range's own error.
      Step<Value> a = to_array(std::move(v));
      if (!a) return a;
      return deep([&] { return each_element(std::move(a->as_array()), k, inner); });
    }
    case kind_index<Kind::Function>:
      return only(v.is(ValueKind::Closure));
    case kind_index<Kind::Range>:
      if (v.is(ValueKind::Range)) return v;
      // A pair becomes a range with its first element included and its second excluded: [1, 5]
      // gives 1..5. The elements may be of any kind here; a demand for integers arises only if the
      // range is later made into an array.
      if (v.is_array() && v.as_array().size() == 2) {
        Array& a = v.as_array();
        return Value(Range{Bound<Value>::included(std::move(a[0])), Bound<Value>::excluded(std::move(a[1]))});
      }
      return refuse(std::move(v));
    case kind_index<Kind::Literal>:
      return only(accepts_value(*std::get<Kind::Literal>(k.v).lit, v));
  }
  return refuse(std::move(v));
}

}  // namespace

// A conversion is one step (memory::refusing_step): the text of a value
// (to a string) or a range's array may be far larger than what it came
// from, and is refused where it is made once the query has no room for it.
Result<Value> convert_to(Value v, const Kind& k, const TextReaders& readers) {
  return memory::refusing_step([&] {
    return finish(convert_step(std::move(v), k, readers), k, [](auto from, std::string into) {
      return err::ConvertTo(std::move(from), std::move(into));
    });
  });
}

// The empty table list admits every table. to_record fails only by refusing, never with an error
// of its own, so the refused value can be read without checking the error slot.
Result<Thing> convert_to_record(Value v, const TextReaders& readers) {
  auto r = to_record(std::move(v), {}, readers);
  if (!r) return fail(err::ConvertTo(payload(std::move(r.error().from)), "record"));
  return std::move(r->get<Thing>());
}

// Nothing is converted: only a value that is a geometry already passes.
Result<Geometry> convert_to_geometry(Value v) {
  if (Geometry* g = v.get_if<Geometry>()) return std::move(*g);
  return fail(err::ConvertTo(payload(std::move(v)), "geometry"));
}

// This and the functions below have no Kind at hand, so each names its target by a word for the
// error. They run as one refusing step, like convert_to.
Result<Value> convert_to_bool(Value v) {
  return memory::refusing_step([&] { return finish_convert(to_bool(std::move(v)), "bool"); });
}
Result<Value> convert_to_datetime(Value v) {
  return memory::refusing_step([&] { return finish_convert(to_datetime(std::move(v)), "datetime"); });
}
// Passes true just as convert_step does, so the direct call and the decimal kind accept the same
// values; the float, int and string functions keep to this too.
Result<Value> convert_to_decimal(Value v) {
  return memory::refusing_step([&] { return finish_convert(to_decimal(std::move(v), true), "decimal"); });
}
Result<Value> convert_to_duration(Value v) {
  return memory::refusing_step([&] { return finish_convert(to_duration(std::move(v)), "duration"); });
}
Result<Value> convert_to_float(Value v) {
  return memory::refusing_step([&] { return finish_convert(to_float(std::move(v), true), "float"); });
}
Result<Value> convert_to_int(Value v) {
  return memory::refusing_step([&] { return finish_convert(to_int(std::move(v), true), "int"); });
}
Result<Value> convert_to_number(Value v) {
  return memory::refusing_step([&] { return finish_convert(to_number(std::move(v)), "number"); });
}
Result<Value> convert_to_point(Value v) {
  return memory::refusing_step([&] { return finish_convert(to_point(std::move(v)), "point"); });
}
Result<Value> convert_to_string(Value v) {
  return memory::refusing_step([&] { return finish_convert(to_string(std::move(v), true), "string"); });
}
Result<Value> convert_to_uuid(Value v) {
  return memory::refusing_step([&] { return finish_convert(to_uuid(std::move(v)), "uuid"); });
}
// Elements stay as they are, since no element kind is given.
Result<Value> convert_to_array(Value v) {
  return memory::refusing_step([&] { return finish_convert(to_array(std::move(v)), "array"); });
}

}  // namespace engine::sql
