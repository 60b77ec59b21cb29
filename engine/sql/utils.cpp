// Small conversions of the value model shared across the engine.
#include <cmath>
#include <numbers>

#include "base/describe_debug.h"
#include "base/regex/regex.h"
#include "engine/sql/clause.h"
#include "engine/sql/memory.h"
#include "engine/sql/value.h"

namespace engine::sql {

// The source map iterates in ascending key order, so each new entry belongs at the end, which is
// what the hint says. Keys are copied because the map holds only views of them; values are moved
// out, so the caller's map is left with moved-from values.
Object Object::from_map(std::map<std::string_view, Value>&& m) {
  Object o;
  for (auto& [k, v] : m) o.emplace_hint(o.end(), std::string(k), std::move(v));
  return o;
}

// An "id" entry counts only when it holds a Thing. The text "note:1" under that key gives nullopt,
// as a missing key does.
std::optional<Thing> Object::rid() const {
  auto it = find("id");
  if (it == end()) return std::nullopt;
  if (const Thing* t = it->second.get_if<Thing>()) return *t;
  return std::nullopt;
}

// Keeps ranges one level deep: a bound whose Id is itself a range is refused, while an unbounded
// side passes. The order of the two bounds is not checked here.
Result<IdRange> IdRange::try_from_bounds(Bound<Id> beg, Bound<Id> end) {
  auto is_range = [](const Bound<Id>& b) {
    const Id* id = b.value();
    return id && std::holds_alternative<Box<IdRange>>(id->v);
  };
  if (is_range(beg) || is_range(end)) return fail(err::IdInvalid("range"));
  return IdRange{std::move(beg), std::move(end)};
}

Id Id::ulid() { return Id(base::uuid::Ulid::generate().to_string()); }

// Leaves this function as it is and returns a copy whose first argument is the given value:
// count('a', 'b') with 'v' becomes count('v', 'b'). Alternatives other than Normal are an error.
Result<Function> Function::aggregate(Value value) const {
  const auto* n = std::get_if<Normal>(&v);
  if (!n) {
    // The place is fixed so the message does not move with this file.
    return fail(err::Unreachable("engine/sql/function:95: Encountered a non-aggregate function: " +
                                 base::debug_text(*this)));
  }
  Normal copy{n->name, n->args};
  if (copy.args.empty()) copy.args.push_back(std::move(value));
  else copy.args[0] = std::move(value);
  return Function{std::move(copy)};
}

// Yields an Index for an optional sign followed by digits, and otherwise a Field holding the
// segment unchanged, sign included.
Part Part::from_segment(std::string_view seg) {
  std::size_t i = (!seg.empty() && (seg[0] == '+' || seg[0] == '-')) ? 1 : 0;
  // False when nothing follows the sign, so "" and "+" become fields and never reach the number
  // parser.
  bool digits = i < seg.size();
  for (std::size_t j = i; j < seg.size(); ++j) digits = digits && seg[j] >= '0' && seg[j] <= '9';
  if (digits) {
    // Digits alone do not settle it: 99999999999999999999 does not come back as an integer and
    // falls through to a field.
    if (auto n = Number::from_text(seg); n && n->is_int()) return Part{Index{*n}};
  }
  return Part{Field{std::string(seg)}};
}

std::vector<Part> idiom_from_patch_path(const Value& path) {
  const std::string text = path.as_raw_string();
  // `rest` and the segments cut from it are views into `text`, which must therefore outlive the
  // loop.
  std::string_view rest = text;
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  std::vector<Part> parts;
  std::size_t start = 0;
  // Runs one step past the last character so that the final segment is emitted too. For "/a/" the
  // rest is "a/": the slash at 1 emits "a", then the end at 2 emits an empty field. The end test
  // must come first, as it guards the read of rest[i].
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || rest[i] == '.' || rest[i] == '/') {
      parts.push_back(Part::from_segment(rest.substr(start, i - start)));
      start = i + 1;
    }
  }
  return parts;
}

Value compute_constant(Constant c) {
  using namespace std::numbers;
  switch (c) {
    case Constant::MathE: return e;
    case Constant::MathFrac1Pi: return inv_pi;
    // Written out because std::numbers has no constant of this value; the same goes for the other
    // literals below.
    case Constant::MathFrac1Sqrt2: return 0.7071067811865476;
    case Constant::MathFrac2Pi: return 0.6366197723675814;
    case Constant::MathFrac2SqrtPi: return 1.1283791670955126;
    case Constant::MathFracPi2: return 1.5707963267948966;
    case Constant::MathFracPi3: return 1.0471975511965979;
    case Constant::MathFracPi4: return 0.7853981633974483;
    case Constant::MathFracPi6: return 0.5235987755982989;
    case Constant::MathFracPi8: return 0.39269908169872414;
    case Constant::MathInf: return HUGE_VAL;
    case Constant::MathLn10: return ln10;
    case Constant::MathLn2: return ln2;
    case Constant::MathLog102: return 0.3010299956639812;
    case Constant::MathLog10E: return log10e;
    case Constant::MathLog210: return 3.321928094887362;
    case Constant::MathLog2E: return log2e;
    case Constant::MathNegInf: return -HUGE_VAL;
    case Constant::MathPi: return pi;
    case Constant::MathSqrt2: return sqrt2;
    case Constant::MathTau: return 6.283185307179586;
    case Constant::TimeEpoch: return Datetime::epoch();
  }
  // Reached only by a value that matches no case above; it yields NONE.
  return Value();
}

Result<Datetime> add_duration(const Datetime& dt, const Duration& d) {
  if (auto sum = dt.checked_add(d)) return *sum;
  return fail(err::TimestampOverflow("cannot add the duration " + Value(d).as_raw_string() + " to " +
                                     Value(dt).as_raw_string()));
}

Result<void> Regex::fits(std::string_view pattern) {
  return memory::check(base::regex::Regex::expansion(pattern), "the compiled form of a regular expression");
}

Result<std::shared_ptr<const base::regex::Regex>> Regex::compile(std::string_view pattern,
                                                                  base::memory::Account* parent) {
  // Must precede the compile: the expanded size is estimated from the pattern alone, so an
  // oversized one is refused before its compiled form takes memory.
  TRY(fits(pattern));
  auto re = base::regex::Regex::compile(pattern, parent);
  if (!re) return fail(err::InvalidRegex(std::move(re).error()));
  return std::make_shared<const base::regex::Regex>(std::move(*re));
}

Result<Regex> Regex::parse(std::string_view pattern) {
  auto re = TRY(compile(pattern));
  return Regex{std::string(pattern), std::move(re)};
}

// A Regex built with a null `compiled` matches nothing instead of dereferencing the null.
bool Regex::is_match(std::string_view text) const { return compiled && compiled->is_match(text); }

// ---------------------------------------------------------------- recursion plans

std::optional<RecursionPlan> Part::recursion_plan() const {
  if (std::holds_alternative<RepeatRecurse>(v)) return RecursionPlan{RecursionPlan::Repeat{}};
  const auto* d = std::get_if<Destructure>(&v);
  if (!d) return std::nullopt;
  // The first entry that leads to a repeat point wins; a later one that also has a repeat stays an
  // ordinary part.
  for (std::size_t i = 0; i < d->parts.size(); ++i) {
    const DestructurePart& entry = d->parts[i];
    std::optional<RecursionPlan::Destructure> found;
    if (const auto* a = std::get_if<DestructurePart::Aliased>(&entry.v)) {
      const auto& p = a->path.parts;
      // Splits the path around its first part with a plan. For x, y, repeat, z that is j = 2: the
      // path before is x.y, the plan is Repeat and the path after is z.
      for (std::size_t j = 0; j < p.size() && !found; ++j) {
        if (auto plan = p[j].recursion_plan()) {
          found = RecursionPlan::Destructure{
              {}, a->name, std::vector<Part>(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(j)),
              Box<RecursionPlan>(new RecursionPlan(std::move(*plan))),
              std::vector<Part>(p.begin() + static_cast<std::ptrdiff_t>(j) + 1, p.end())};
        }
      }
    } else if (const auto* n = std::get_if<DestructurePart::Destructure>(&entry.v)) {
      // Wraps the nested list in a temporary Part so that this same method can search it. The path
      // is then just the field's name, with nothing after it.
      if (auto plan = Part{Destructure{n->parts}}.recursion_plan()) {
        found = RecursionPlan::Destructure{{}, n->name, {Part{Field{n->name}}},
                                           Box<RecursionPlan>(new RecursionPlan(std::move(*plan))), {}};
      }
    }
    if (found) {
      // The other entries are copied in their order; the one that leads to the repeat point is
      // left out, since the plan now stands for it.
      for (std::size_t k = 0; k < d->parts.size(); ++k)
        if (k != i) found->parts.push_back(d->parts[k]);
      return RecursionPlan{std::move(*found)};
    }
  }
  return std::nullopt;
}

// `before` and `after` are views into the caller's parts, so that storage must outlive the result.
// Only the first part with a plan is reported.
std::optional<FoundRecursionPlan> find_recursion_plan(std::span<const Part> parts) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (auto plan = parts[i].recursion_plan())
      return FoundRecursionPlan{std::move(*plan), parts.subspan(0, i), parts.subspan(i + 1)};
  }
  return std::nullopt;
}

}  // namespace engine::sql
