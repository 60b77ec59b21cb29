#include "engine/sql/value.h"

#include <array>

#include "base/describe_debug.h"
#include "engine/sql/clause.h"
#include "engine/sql/memory.h"
#include "engine/sql/stack.h"
#include "engine/sql/statement_ops.h"
#include "engine/sql/teardown.h"
#include "engine/sql/walk.h"

namespace engine::sql {

namespace {
// Arrays longer than this are destroyed an element at a time.
constexpr std::size_t kOneByOne = 64;
// Set while an array's elements go one by one: a long array among them
// takes the usual way, so that nested arrays never recurse deeper.
constinit thread_local bool in_elements = false;
// Set while try_copy copies: each node of the copy asks whether the query
// is past a memory ceiling, and the copy gives up when it is.
constinit thread_local bool watching_copy = false;

// Texts from this long are copied under a reservation.
constexpr std::size_t kReservedText = std::size_t(1) << 20;

struct CopyPastCeiling : std::bad_alloc {
  base::memory::Over over;
  explicit CopyPastCeiling(base::memory::Over o) : over(o) {}
  const char* what() const noexcept override { return "copy past a memory ceiling"; }
};
}  // namespace

// ---------------------------------------------------------------- special members

void Value::copy_tree(const Value& o) {
  if (watching_copy) [[unlikely]]
    if (const base::memory::Over over = base::memory::over(); over != base::memory::Over::None)
      throw CopyPastCeiling(over);
  ::new (static_cast<void*>(&v_)) Variant(deep_copy([&] { return Variant(o.v_); }));
}

// The moved-from payload of these kinds is no valid value of its kind.
void Value::destroy_tree() noexcept {
  if (teardown::may_nest(v_.index()) && teardown::in_small_tree == 0) {
    // The elements of a long array, such as a result's rows, go one by one,
    // each checked just before it is freed: checked whole first, the array
    // would be read twice from memory that is no longer in the cache.
    if (auto* a = std::get_if<Array>(&v_); a && a->size() > kOneByOne && !in_elements) {
      in_elements = true;
      for (Value& e : *a) e = Value();
      in_elements = false;
      v_.~Variant();
      return;
    }
    if (teardown::small(*this)) {
      // The whole tree was just checked: its nodes skip their own checks.
      ++teardown::in_small_tree;
      v_.~Variant();
      --teardown::in_small_tree;
      return;
    }
    teardown::value(*this);
  }
  v_.~Variant();
}

Result<Value> Value::try_copy() const {
  if (plain()) return Value(*this);
  // A long text is one block: its room is held before it is copied, so that
  // queries copying at once cannot all take the same room.
  if (is_strand() && as_strand().size() >= kReservedText) {
    const auto room = TRY(memory::reserve(as_strand().size(), "a copy of a text"));
    return Value(*this);
  }
  // Set by this thread's outermost copy; a try_copy inside it leaves it set.
  // Reset however the copy ends: a block the step's Refusing scope refuses
  // leaves as a plain std::bad_alloc, for the step's edge.
  struct Watch {
    bool outermost = !std::exchange(watching_copy, true);
    ~Watch() {
      if (outermost) watching_copy = false;
    }
  } watch;
  try {
    return Value(*this);
  } catch (const CopyTooDeep&) {
    return std::unexpected(err::ComputationDepthExceeded());
  } catch (const CopyPastCeiling& e) {
    return std::unexpected(memory::over_error(e.over));
  }
}

// Paths nest in paths (recursions): each level of a copy checks the stack.
Idiom::Idiom(const Idiom& o) : parts(deep_copy([&] { return o.parts; })) {}
Idiom::Idiom(Idiom&&) noexcept = default;
Idiom& Idiom::operator=(const Idiom& o) {
  if (this != &o) {
    Idiom copy(o);
    *this = std::move(copy);
  }
  return *this;
}
Idiom& Idiom::operator=(Idiom&& o) noexcept {
  if (this != &o) {
    // The old parts may be deep: destroy them through ~Idiom.
    Idiom old(std::move(*this));
    parts = std::move(o.parts);
  }
  return *this;
}
Idiom::~Idiom() {
  if (!parts.empty() && teardown::in_small_tree == 0) teardown::idiom(*this);
}

// ---------------------------------------------------------------- equality

bool Value::eq(const Value& o) const {
  if (v_.index() != o.v_.index()) return false;
  return deep_or(false, [&] {
    return std::visit(
        [&](const auto& a) -> bool {
          using A = std::remove_cvref_t<decltype(a)>;
          const A& b = *std::get_if<A>(&o.v_);
          if constexpr (std::is_same_v<A, Box<Block>> || std::is_same_v<A, Box<Subquery>> ||
                        std::is_same_v<A, Box<Query>>) {
            return ops::eq(*a, *b);
          } else if constexpr (std::is_same_v<A, Box<Future>>) {
            return ops::eq(a->block, b->block);
          } else {
            return walk::eq(a, b);
          }
        },
        v_);
  });
}

// ---------------------------------------------------------------- ordering

std::partial_ordering Value::partial_cmp(const Value& o) const {
  if (v_.index() != o.v_.index()) return v_.index() <=> o.v_.index();
  return deep_or(std::partial_ordering::unordered, [&] {
    return std::visit(
        [&](const auto& a) -> std::partial_ordering {
          using A = std::remove_cvref_t<decltype(a)>;
          const A& b = *std::get_if<A>(&o.v_);
          if constexpr (std::is_same_v<A, Box<Block>> || std::is_same_v<A, Box<Query>>) {
            return ops::cmp(*a, *b);
          } else if constexpr (std::is_same_v<A, Box<Future>>) {
            return ops::cmp(a->block, b->block);
          } else if constexpr (std::is_same_v<A, Box<Subquery>>) {
            return std::partial_ordering::unordered;
          } else {
            return walk::cmp(a, b);
          }
        },
        v_);
  });
}

std::weak_ordering Value::cmp(const Value& o) const {
  auto r = partial_cmp(o);
  if (r == std::partial_ordering::less) return std::weak_ordering::less;
  if (r == std::partial_ordering::greater) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

namespace walk {

namespace {
// Values at range bounds compare totally.
std::partial_ordering total(const Value& a, const Value& b) { return a.cmp(b); }
std::partial_ordering total(const Id& a, const Id& b) {
  auto r = a.partial_cmp(b);
  return r == std::partial_ordering::unordered ? std::partial_ordering::equivalent : r;
}

template <class T>
std::partial_ordering bounds_cmp(const Bound<T>& ab, const Bound<T>& ae, const Bound<T>& bb, const Bound<T>& be) {
  // Start bounds.
  const bool au = ab.is_unbounded(), bu = bb.is_unbounded();
  if (au && bu) return std::partial_ordering::equivalent;
  if (au != bu) return au ? std::partial_ordering::less : std::partial_ordering::greater;
  if (ab.v.index() != bb.v.index()) return ab.v.index() <=> bb.v.index();  // Included < Excluded
  if (auto r = total(*ab.value(), *bb.value()); r != 0) return r;
  // End bounds.
  const bool eu = ae.is_unbounded(), fu = be.is_unbounded();
  if (eu && fu) return std::partial_ordering::equivalent;
  if (eu != fu) return eu ? std::partial_ordering::greater : std::partial_ordering::less;
  if (ae.v.index() != be.v.index()) return be.v.index() <=> ae.v.index();  // Excluded < Included
  return total(*ae.value(), *be.value());
}
}  // namespace

std::partial_ordering range_cmp(const Range& a, const Range& b) { return bounds_cmp(a.beg, a.end, b.beg, b.end); }
std::partial_ordering id_range_cmp(const IdRange& a, const IdRange& b) {
  return bounds_cmp(a.beg, a.end, b.beg, b.end);
}

}  // namespace walk

// ---------------------------------------------------------------- hashing

void Value::hash(base::hash::Sink& s) const {
  s.index(v_.index());
  deep_or_stop([&] {
    std::visit(
        [&](const auto& a) {
          using A = std::remove_cvref_t<decltype(a)>;
          if constexpr (std::is_same_v<A, Box<Block>> || std::is_same_v<A, Box<Subquery>> ||
                        std::is_same_v<A, Box<Query>>) {
            ops::hash(s, *a);
          } else if constexpr (std::is_same_v<A, Box<Future>>) {
            ops::hash(s, a->block);
          } else {
            walk::hash(s, a);
          }
        },
        v_);
  });
}

// ---------------------------------------------------------------- record ids

bool Id::eq(const Id& o) const { return walk::detail::variant_eq(v, o.v); }
std::partial_ordering Id::partial_cmp(const Id& o) const { return walk::detail::variant_cmp(v, o.v); }
void Id::hash(base::hash::Sink& s) const { walk::detail::variant_hash(s, v, base::describe::variants_of<Id>.data()); }

bool Thing::eq(const Thing& o) const { return tb == o.tb && id.eq(o.id); }
std::partial_ordering Thing::partial_cmp(const Thing& o) const {
  if (auto r = tb <=> o.tb; r != 0) return r;
  return id.partial_cmp(o.id);
}
void Thing::hash(base::hash::Sink& s) const {
  s.str(tb);
  id.hash(s);
}

// ---------------------------------------------------------------- diagnostic text

void Array::debug(base::DebugOut& o) const {
  base::DebugSeq seq(o, base::DebugSeq::List);
  for (const auto& e : *this) seq.item([&] { e.debug(o); });
  seq.finish();
}

void Object::debug(base::DebugOut& o) const {
  base::DebugSeq seq(o, base::DebugSeq::Map);
  for (const auto& [k, e] : *this) seq.entry([&] { o.quoted(k); }, [&] { e.debug(o); });
  seq.finish();
}

void Value::debug(base::DebugOut& o) const {
  const std::string_view name = kind_name();
  switch (kind()) {
    case ValueKind::None:
    case ValueKind::Null:
      o.write(name);
      return;
    default:
      break;
  }
  deep_or_stop([&] {
    base::DebugTuple t(o, name);
    t.item([&] {
      std::visit(
          [&](const auto& a) {
            using A = std::remove_cvref_t<decltype(a)>;
            if constexpr (std::is_same_v<A, None> || std::is_same_v<A, Null>) {
            } else if constexpr (std::is_same_v<A, Box<Strand>>) {
              base::DebugTuple s(o, "Strand");
              s.item([&] { o.quoted(*a); });
              s.finish();
            } else if constexpr (std::is_same_v<A, Array>) {
              base::DebugTuple s(o, "Array");
              s.item([&] { a.debug(o); });
              s.finish();
            } else if constexpr (std::is_same_v<A, Box<Object>>) {
              base::DebugTuple s(o, "Object");
              s.item([&] { a->debug(o); });
              s.finish();
            } else if constexpr (std::is_same_v<A, Box<Block>> || std::is_same_v<A, Box<Subquery>> ||
                                 std::is_same_v<A, Box<Query>>) {
              ops::debug(o, *a);
            } else if constexpr (std::is_same_v<A, Box<Future>>) {
              base::DebugTuple s(o, "Future");
              s.item([&] { ops::debug(o, a->block); });
              s.finish();
            } else if constexpr (kIsBox<A>) {
              base::debug(o, *a);
            } else {
              base::debug_field(o, a);
            }
          },
          v_);
    });
    t.finish();
  });
}

void Regex::debug(base::DebugOut& o) const {
  std::string t = "/";
  for (char c : pattern) {
    if (c == '/') t.push_back('\\');
    t.push_back(c);
  }
  t.push_back('/');
  o.write(t);
}

// ---------------------------------------------------------------- names

namespace {
constexpr std::array<std::string_view, 22> kConstantNames = {
    "math::E",       "math::FRAC_1_PI", "math::FRAC_1_SQRT_2", "math::FRAC_2_PI", "math::FRAC_2_SQRT_PI",
    "math::FRAC_PI_2", "math::FRAC_PI_3", "math::FRAC_PI_4",   "math::FRAC_PI_6", "math::FRAC_PI_8",
    "math::INF",     "math::LN_10",     "math::LN_2",          "math::LOG10_2",   "math::LOG10_E",
    "math::LOG2_10", "math::LOG2_E",    "math::NEG_INF",       "math::PI",        "math::SQRT_2",
    "math::TAU",     "time::EPOCH",
};
}  // namespace

std::string_view constant_name(Constant c) { return kConstantNames[static_cast<std::size_t>(c)]; }

DestructurePart::DestructurePart(const DestructurePart& o) : v(deep_copy([&] { return o.v; })) {}
DestructurePart::DestructurePart(DestructurePart&&) noexcept = default;
DestructurePart& DestructurePart::operator=(DestructurePart&&) noexcept = default;
DestructurePart::~DestructurePart() = default;
DestructurePart& DestructurePart::operator=(const DestructurePart& o) {
  if (this != &o) {
    DestructurePart copy(o);
    *this = std::move(copy);
  }
  return *this;
}

const Ident& DestructurePart::name() const {
  return std::visit([](const auto& p) -> const Ident& { return p.name; }, v);
}

}  // namespace engine::sql
