/*
 * Turns a value into a Content tree and back by handing it to base::describe::visit with a Writer
 * or a Reader, whose methods each build or take apart one shape. List elements, option values and
 * boxed values re-enter content::write or content::read, so a hook is looked for again at that
 * level. Fields take a side path through write_field and read_field, which apply the marks of the
 * field's description. Reading consumes its node, and one Ctx carries the switches and the nesting
 * count down the tree. The first error ends the walk and is returned instead of a result.
 */
#pragma once
// The content form of any described type, by walking its description (the
// family rule):
//   struct      struct node, its current fields in declared order (named
//               fields, a one-field tuple as newtype data, several as tuple
//               data, none as unit data)
//   variant     enum node: the description's index and name, and the
//               alternative as unit, newtype, tuple or named-field data
//   enum        enum node with unit data
// and the containers: lists as sequences, options, ordered maps with text
// keys as maps, pairs as tuples, boxes invisible. The engine's marked types
// travel under their marker. A type departs from the rule with a Hook<T>
// specialisation holding
//   static Result<Content> write(const T&, bool human);
//   static Result<T> read(Content&&, Ctx&);
// Reading accepts what the frame accepts for each shape (frame.h). Writer
// and Reader are walks of base/describe_walk.h, the hooks ahead of the
// shapes; TextWriter and TextReader walk the texts of a field of a kind.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/box.h"
#include "base/describe.h"
#include "base/describe_walk.h"
#include "base/stack.h"
#include "base/traits.h"
#include "engine/sql/box.h"
#include "sdk/content/frame.h"
#include "sdk/content/read_write.h"
#include "sdk/content/walk_externs.h"
#include "sdk/content/walk_names.h"

namespace sdk::content {

// The primary template has no body, so for a type without a specialisation the two concepts below
// are false and the type falls to its shape. A specialisation must be visible before either
// concept is first asked about its type; otherwise the answer could differ from one place to
// another.
template <class T>
struct Hook;

// A UUID or span in its bare form, without the marker layer: a raw field.
Result<base::uuid::Uuid> read_plain_uuid(Content&& c, const Ctx& ctx);
Result<base::time::Duration> read_plain_duration(Content&& c, Ctx& ctx);

namespace walk {

using base::traits::kIsOptional;

// Writing and reading are tested apart, so a Hook may define one direction and leave the other to
// the shape rule.
template <class T>
concept HookWrites = requires(const T& v) { Hook<T>::write(v, false); };
template <class T>
concept HookReads = requires(Content&& c, Ctx& ctx) { Hook<T>::read(std::move(c), ctx); };

template <class T>
constexpr std::string_view number_desc() {
  if constexpr (std::is_same_v<T, std::int8_t>) return "an 8-bit signed integer";
  else if constexpr (std::is_same_v<T, std::uint8_t>) return "an 8-bit unsigned integer";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "a 16-bit signed integer";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "a 16-bit unsigned integer";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "a 32-bit signed integer";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "a 32-bit unsigned integer";
  else if constexpr (std::is_same_v<T, std::int64_t>) return "a 64-bit signed integer";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "a 64-bit unsigned integer";
  else if constexpr (std::is_same_v<T, __int128>) return "a 128-bit signed integer";
  else if constexpr (std::is_same_v<T, unsigned __int128>) return "a 128-bit unsigned integer";
  else if constexpr (std::is_same_v<T, float>) return "a 32-bit floating point";
  else return "a 64-bit floating point";
}
// Has to stay in step with write_number: read_number goes by this kind alone when it picks f32_,
// f64_, s_ or u_ to read from.
template <class T>
constexpr Kind number_kind() {
  if constexpr (std::is_same_v<T, std::int8_t>) return Kind::I8;
  else if constexpr (std::is_same_v<T, std::uint8_t>) return Kind::U8;
  else if constexpr (std::is_same_v<T, std::int16_t>) return Kind::I16;
  else if constexpr (std::is_same_v<T, std::uint16_t>) return Kind::U16;
  else if constexpr (std::is_same_v<T, std::int32_t>) return Kind::I32;
  else if constexpr (std::is_same_v<T, std::uint32_t>) return Kind::U32;
  else if constexpr (std::is_same_v<T, std::int64_t>) return Kind::I64;
  else if constexpr (std::is_same_v<T, std::uint64_t>) return Kind::U64;
  else if constexpr (std::is_same_v<T, __int128>) return Kind::I128;
  else if constexpr (std::is_same_v<T, unsigned __int128>) return Kind::U128;
  else if constexpr (std::is_same_v<T, float>) return Kind::F32;
  else return Kind::F64;
}
// bool is left out because it has its own leaf overload and node kind, and char because
// number_kind has no entry for it. The 128-bit types are listed by name since the standard traits
// count them as integers only in some compiler modes.
template <class T>
constexpr bool kNumber = (std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>) ||
                         std::is_floating_point_v<T> || std::is_same_v<T, __int128> ||
                         std::is_same_v<T, unsigned __int128>;

// The signed types share the member s_ and the unsigned ones u_, so the kind is what keeps the
// original width. An int8_t of -1 is stored as -1 in s_ with kind I8.
template <class T>
Content write_number(T v) {
  Content c;
  c.kind = number_kind<T>();
  if constexpr (std::is_same_v<T, float>) c.f32_ = v;
  else if constexpr (std::is_same_v<T, double>) c.f64_ = v;
  else if constexpr (std::is_signed_v<T> || std::is_same_v<T, __int128>) c.s_ = v;
  else c.u_ = v;
  return c;
}

// A number of exactly the kind asked for, or with coercion one that converts
// without loss; floats never become integers.
template <class T>
Result<T> read_number(Content&& c, const Ctx& ctx) {
  constexpr Kind want = number_kind<T>();
  if (!c.is_number()) return std::unexpected(mismatch(number_desc<T>(), c));
  // The exact kind is accepted before the coercion switch is looked at, so it passes under either
  // setting. The casts lose nothing as long as the member holds a value of the node's kind, as
  // write_number leaves it.
  if (c.kind == want) {
    if constexpr (std::is_same_v<T, float>) return c.f32_;
    else if constexpr (std::is_same_v<T, double>) return c.f64_;
    else if constexpr (std::is_signed_v<T> || std::is_same_v<T, __int128>) return static_cast<T>(c.s_);
    else return static_cast<T>(c.u_);
  }
  if (!ctx.set.coerce) return std::unexpected(mismatch(number_desc<T>(), c));
  if constexpr (std::is_floating_point_v<T>) {
    if (c.is_float()) {
      // For a float target the range is tested here, not exactness: a 64-bit 0.1 is rounded to the
      // nearest float, while 1e39 is refused. NaN and the infinities fail the comparisons as well,
      // so they reach a float only from a node already of kind F32.
      const double x = c.as_f64();
      if constexpr (std::is_same_v<T, double>) return x;
      else if (x >= -3.4028234663852886e38 && x <= 3.4028234663852886e38) return static_cast<float>(x);
      return std::unexpected(mismatch(number_desc<T>(), c));
    } else {
      bool big = false;
      const __int128 v = c.integer(&big);
      // An integer is taken as a double only within the span of the 32-bit integer kinds, signed
      // and unsigned, and as a float only within that of the 16-bit kinds, where the conversion is
      // exact. So 4294967295 reads as a double and 4294967296 is refused; for float the last
      // accepted value is 65535.
      constexpr __int128 lo = std::is_same_v<T, double> ? -(__int128(1) << 31) : -(__int128(1) << 15);
      constexpr __int128 hi = std::is_same_v<T, double> ? (__int128(1) << 32) - 1 : (__int128(1) << 16) - 1;
      if (!big && v >= lo && v <= hi) return static_cast<T>(v);
      return std::unexpected(mismatch(number_desc<T>(), c));
    }
  } else {
    if (c.is_float()) return std::unexpected(mismatch(number_desc<T>(), c));
    // The upper half of this type does not fit in __int128, so an unsigned node is returned
    // straight from u_ and a signed one needs only the test for a negative value.
    if constexpr (std::is_same_v<T, unsigned __int128>) {
      if (!c.is_signed()) return c.u_;
      if (c.s_ >= 0) return static_cast<T>(c.s_);
      return std::unexpected(mismatch(number_desc<T>(), c));
    } else {
      bool big = false;
      const __int128 v = c.integer(&big);
      // Both bounds are held as __int128, wide enough for the limits of each type that reaches
      // this branch, so no comparison mixes signed and unsigned. With T as uint8_t, 255 passes
      // while 256 and -1 are refused.
      constexpr __int128 lo = std::is_same_v<T, __int128> ? std::numeric_limits<__int128>::min()
                                                          : static_cast<__int128>(std::numeric_limits<T>::min());
      constexpr __int128 hi = std::is_same_v<T, __int128> ? std::numeric_limits<__int128>::max()
                                                          : static_cast<__int128>(std::numeric_limits<T>::max());
      if (!big && v >= lo && v <= hi) return static_cast<T>(v);
      return std::unexpected(mismatch(number_desc<T>(), c));
    }
  }
}

// Marks the secret fields of every engine type, once: a found text may show
// a node of a type whose own walk has not run yet.
void note_engine_secrets();

// The first secret field of a description marks its name for the found text.
template <class T>
void note_secrets() {
  // The engine's names are marked even if T has no description. The block below then covers T
  // itself, which may be an application type that the engine's own types do not lead to.
  note_engine_secrets();
  if constexpr (base::describe::Described<T>) {
    constexpr bool any = T::describe_fields([](const auto&... d) {
      return (std::remove_cvref_t<decltype(d)>::redacted || ... || false);
    });
    if constexpr (any) {
      // A static inside a template function exists once for each T, so the names are added on the
      // first call alone, and the language makes threads that arrive together wait for that one
      // run.
      static const bool once = [] {
        base::describe::for_each_field_desc<T>([](const auto& d) {
          if constexpr (std::remove_cvref_t<decltype(d)>::redacted) add_secret_name(d.name);
        });
        return true;
      }();
      (void)once;
    }
  }
}

// An empty tag that carries the exact type. Overloads such as leaf(As<bool>, ...) are chosen by
// it, so an int cannot slip into the bool overload through an implicit conversion.
template <class T>
using As = std::type_identity<T>;

// A pair's tuple node, its halves written by `first` and then `second`.
template <class F, class S>
Result<Content> write_pair(F&& first, S&& second) {
  // If the first half fails the second writer is not called, so the error returned is that of the
  // earlier half.
  auto a = first();
  if (!a) return a;
  auto b = second();
  if (!b) return b;
  std::vector<Content> items;
  items.reserve(2);
  items.push_back(std::move(*a));
  items.push_back(std::move(*b));
  return Content::tuple(std::move(items));
}

// Texts by kind, and lists, options and pairs of them; anything else by its
// own form.
struct TextWriter {
  // The kind comes from the field's description and follows the walk into lists, options and the
  // first half of pairs. A set option of a list with a and b, marked Identifier, is written as an
  // option around a sequence of Ident(a) and Ident(b).
  base::describe::TextKind k;
  bool human;
  Result<Content> leaf(As<std::string>, const std::string& m) const {
    using base::describe::TextKind;
    // A kind other than these two is written as a bare string, so a newly added kind takes that
    // form until it has a line here.
    if (k == TextKind::Identifier) return Content::newtype_struct("Ident", Content::string(m));
    if (k == TextKind::Strand) return Content::newtype_struct(kStructMarkers[kStrandM], Content::string(m));
    return Content::string(m);
  }
  template <class M>
  Result<Content> list(As<M>, const M& m) const {
    std::vector<Content> items;
    items.reserve(m.size());
    for (const auto& e : m) {
      auto w = base::describe::visit_shape<typename M::value_type>(*this, e);
      if (!w) return w;
      items.push_back(std::move(*w));
    }
    return Content::seq(std::move(items));
  }
  template <class M>
  Result<Content> optional(As<M>, const M& m) const {
    if (!m) return Content::none();
    auto w = base::describe::visit_shape<typename M::value_type>(*this, *m);
    if (!w) return w;
    return Content::some(std::move(*w));
  }
  template <class M>
  Result<Content> pair(As<M>, const M& m) const {
    // Only the first half takes the text kind; the second is written by its own type's form even
    // when it is a string. TextReader::pair makes the same split, and the two must stay alike.
    return write_pair([&] { return base::describe::visit_shape<typename M::first_type>(*this, m.first); },
                      [&] { return content::write(m.second, human); });
  }
  template <class M>
  Result<Content> other(As<M>, const M& m) const {
    return content::write(m, human);
  }
};

// A node without the one marker layer its type writes around it.
inline Content without_marker(Content&& c) {
  // Exactly one layer comes off, and only from a newtype struct with one item; a node of another
  // form passes through unchanged. Outer(Inner(5)) becomes Inner(5), not 5.
  if (c.kind == Kind::Struct && c.data == Data::Newtype && c.items.size() == 1) return std::move(c.items[0]);
  return std::move(c);
}

// A field's node by its marks: a text by its kind, a raw stamp or span
// without its marker, a named list inside its newtype struct.
template <class D, class M>
Result<Content> write_field(const D&, const M& m, bool human) {
  // Looked up by owner and field type together, so one list type can be wrapped in one owner and
  // left bare in another. An empty name means no wrapping.
  constexpr std::string_view newtype = content_newtype<typename D::Owner, M>();
  Result<Content> w = [&] {
    if constexpr (D::text_kind != base::describe::TextKind::Plain)
      return base::describe::visit_shape<M>(TextWriter{D::text_kind, human}, m);
    else
      return content::write(m, human);
  }();
  if (!w) return w;
  // The raw mark is tested first, so a field that also has a newtype name would be returned
  // without that layer.
  if constexpr (D::is_raw) return without_marker(std::move(*w));
  else if constexpr (!newtype.empty()) return Content::newtype_struct(newtype, std::move(*w));
  else return w;
}

using base::describe::live_count;

// The current fields, each as (name, node), or their nodes alone.
template <class T, class Out>
Result<void> write_fields(const T& v, bool human, Out&& out) {
  // The fold over && stops at the first field that returns false, so later fields are not written,
  // and the error leaves the callback through this variable. Fields already handed to out remain
  // there, and the caller has to drop them.
  std::optional<Error> fail;
  T::describe_fields([&](const auto&... d) {
    auto one = [&](const auto& desc) {
      using D = std::remove_cvref_t<decltype(desc)>;
      if constexpr (!D::skipped) {
        // An end other than 0 means the field is no longer current, and it is passed over without
        // a call to out. A skipped field is dropped at compile time instead, so its type needs no
        // content form.
        if (desc.end != 0) return true;
        auto w = write_field(desc, v.*(desc.member), human);
        if (!w) {
          fail = std::move(w.error());
          return false;
        }
        out(desc.name, std::move(*w));
      }
      return true;
    };
    (one(d) && ...);
  });
  if (fail) return std::unexpected(std::move(*fail));
  return {};
}

template <class T>
Result<Content> write_described(const T& v, bool human) {
  note_secrets<T>();
  // This count picks the form of the node, so it must agree with the number of calls write_fields
  // makes to its sink: the one-field branch takes items[0] on the strength of it.
  constexpr std::size_t n = live_count<T>();
  constexpr std::string_view name = name_of<T>();
  if constexpr (T::describe_tuple()) {
    std::vector<Content> items;
    items.reserve(n);
    auto r = write_fields(v, human, [&](std::string_view, Content&& c) { items.push_back(std::move(c)); });
    if (!r) return std::unexpected(std::move(r.error()));
    // The form follows the current fields, not the declared ones: a tuple of two fields of which
    // one has ended is written as newtype data. An empty name makes a difference only from two
    // fields up, where it gives a plain tuple.
    if constexpr (n == 0) return Content::unit_struct(name);
    else if constexpr (n == 1) return Content::newtype_struct(name, std::move(items[0]));
    else if constexpr (name.empty()) return Content::tuple(std::move(items));
    else return Content::tuple_struct(name, std::move(items));
  } else {
    std::vector<Field> fields;
    fields.reserve(n);
    auto r = write_fields(v, human, [&](std::string_view k, Content&& c) { fields.emplace_back(k, std::move(c)); });
    if (!r) return std::unexpected(std::move(r.error()));
    return Content::fields_struct(name, std::move(fields));
  }
}

// What an enum node of a variant names: the type, the variant's index and
// its name.
struct VariantName {
  std::string_view en;
  std::uint32_t index;
  std::string_view vn;
};

// The alternative declared inside its variant: its fields as the variant's
// data.
template <class A>
Result<Content> write_inline(const A& a, const VariantName& n, bool human) {
  note_secrets<A>();
  constexpr std::size_t count = live_count<A>();
  // The node carries the names in n and not the alternative's own type name. An alternative under
  // the variant name Move with x = 1 and y = 2 becomes a variant Move that holds x and y directly,
  // with no struct node in between.
  if constexpr (A::describe_tuple()) {
    std::vector<Content> items;
    items.reserve(count);
    auto r = write_fields(a, human, [&](std::string_view, Content&& c) { items.push_back(std::move(c)); });
    if (!r) return std::unexpected(std::move(r.error()));
    if constexpr (count == 0) return Content::unit_variant(n.en, n.index, n.vn);
    else if constexpr (count == 1) return Content::newtype_variant(n.en, n.index, n.vn, std::move(items[0]));
    else return Content::tuple_variant(n.en, n.index, n.vn, std::move(items));
  } else {
    std::vector<Field> fields;
    fields.reserve(count);
    auto r = write_fields(a, human, [&](std::string_view k, Content&& c) { fields.emplace_back(k, std::move(c)); });
    if (!r) return std::unexpected(std::move(r.error()));
    return Content::fields_variant(n.en, n.index, n.vn, std::move(fields));
  }
}

// ---------------------------------------------------------------- reading

// A list from a sequence node, each item read by `item`; the reservation is
// capped, since a count says nothing of the items that follow.
template <class M, class F>
Result<M> read_seq(Content&& c, F&& item) {
  if (c.kind != Kind::Seq) return std::unexpected(mismatch("a sequence", c));
  using E = typename M::value_type;
  M out;
  // Holds the first allocation to about 1 MiB: for a 32-byte element the cap is 1048576 / 32 =
  // 32768 places, and a longer list grows through push_back. The floor of 1 is for elements larger
  // than 1 MiB, where the division gives 0.
  constexpr std::size_t cap = std::max<std::size_t>(1, (std::size_t(1) << 20) / sizeof(E));
  out.reserve(std::min(c.items.size(), cap));
  for (auto& e : c.items) {
    Result<E> r = item(std::move(e));
    if (!r) return std::unexpected(std::move(r.error()));
    out.push_back(std::move(*r));
  }
  return out;
}

// An option from its node, the value read by `value`: an option node is
// unwrapped one level (an option holding an empty one stays set), any other
// node is the value itself.
template <class M, class F>
Result<M> read_option(Content&& c, F&& value) {
  // For an option of an option, a node some(none) loses its outer layer here; value then reads the
  // inner node as an empty option, and M comes back set with that inside. A bare 5 is passed to
  // value whole.
  if (c.kind == Kind::Option && c.items.empty()) return M{};
  Content inner = c.kind == Kind::Option ? std::move(c.items[0]) : std::move(c);
  auto r = value(std::move(inner));
  if (!r) return std::unexpected(std::move(r.error()));
  return M{std::move(*r)};
}

struct TextReader {
  base::describe::TextKind k;
  Result<std::string> leaf(As<std::string>, Content&& c, Ctx&) const {
    // The kinds other than Plain share one reader that is not told which kind was asked for, so
    // this walk makes no difference between an identifier and a strand, though the writer does.
    if (k == base::describe::TextKind::Plain) return read_plain_text(std::move(c));
    return read_checked_text(std::move(c));
  }
  template <class M>
  Result<M> list(As<M>, Content&& c, Ctx& ctx) const {
    return read_seq<M>(std::move(c), [&](Content&& e) {
      return base::describe::visit_shape<typename M::value_type>(*this, std::move(e), ctx);
    });
  }
  template <class M>
  Result<M> optional(As<M>, Content&& c, Ctx& ctx) const {
    return read_option<M>(std::move(c), [&](Content&& v) {
      return base::describe::visit_shape<typename M::value_type>(*this, std::move(v), ctx);
    });
  }
  template <class M>
  Result<M> pair(As<M>, Content&& c, Ctx& ctx) const {
    if (c.kind != Kind::Seq && c.kind != Kind::Tuple) return std::unexpected(mismatch("a tuple with 2 elements", c));
    // The length is tested before either half is taken, so a one-item node gives a length error.
    // The second half is then read by its own type, without the text kind.
    if (c.items.size() < 2) return std::unexpected(invalid_length(c.items.size(), "a tuple of size 2"));
    auto a = base::describe::visit_shape<typename M::first_type>(*this, std::move(c.items[0]), ctx);
    if (!a) return std::unexpected(std::move(a.error()));
    auto b = content::read<typename M::second_type>(std::move(c.items[1]), ctx);
    if (!b) return std::unexpected(std::move(b.error()));
    return M{std::move(*a), std::move(*b)};
  }
  template <class M>
  Result<M> other(As<M>, Content&& c, Ctx& ctx) const {
    return content::read<M>(std::move(c), ctx);
  }
};

// Owners whose plain texts still refuse a NUL byte (content_walks.h names
// them).
template <class Owner>
inline constexpr bool kNulFreeText = false;

// Undoes the marks from the outside in: raw UUIDs and spans go to their plain readers, then the
// newtype layer comes off, then the text kind or the type's own form reads what is left. If that
// layer were still on, a list reader would be handed a struct node.
template <class D>
Result<typename D::Type> read_field(const D&, Content&& c, Ctx& ctx) {
  if constexpr (D::is_raw && std::is_same_v<typename D::Type, base::uuid::Uuid>)
    return read_plain_uuid(std::move(c), ctx);
  else if constexpr (D::is_raw && std::is_same_v<typename D::Type, base::time::Duration>)
    return read_plain_duration(std::move(c), ctx);
  if constexpr (!content_newtype<typename D::Owner, typename D::Type>().empty()) c = unwrap_newtype(std::move(c));
  if constexpr (D::text_kind != base::describe::TextKind::Plain)
    return base::describe::visit_shape<typename D::Type>(TextReader{D::text_kind}, std::move(c), ctx);
  else if constexpr (kNulFreeText<typename D::Owner> && std::is_same_v<typename D::Type, std::string>)
    return read_nul_free_text(std::move(c));
  else
    return content::read<typename D::Type>(std::move(c), ctx);
}

// The named fields of a map node or of struct or enum data: keys matched
// against the current fields, unknown keys skipped (or refused), a repeat
// refused at once, then the missing ones settled in declared order.
template <class T>
Result<T> read_fields(Content& node, Ctx& ctx, bool deny_unknown) {
  note_secrets<T>();
  return T::describe_fields([&](const auto&... d) -> Result<T> {
    constexpr std::size_t N = sizeof...(d);
    const std::array<std::string_view, N> names{d.name...};
    // Skipped and ended fields are not live, so a key with such a name counts as unknown. It is
    // then dropped if deny_unknown is false, which is what read_described and read_inline pass.
    const std::array<bool, N> live{(!std::remove_cvref_t<decltype(d)>::skipped && d.end == 0)...};
    base::describe::Slots<T> slots;
    const auto descs = std::tie(d...);
    std::array<bool, N> seen{};
    auto match = [&](std::string_view key) {
      for (std::size_t i = 0; i < N; ++i)
        if (live[i] && names[i] == key) return i;
      return N;
    };
    auto read_at = [&](std::size_t i, Content&& value) -> std::optional<Error> {
      std::optional<Error> e;
      // The index is known only at run time while each slot has its own type, so the pack tries
      // the positions in turn and the one with J equal to i does the reading. The others return
      // before value is moved from.
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        auto one = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
          using Dd = std::remove_cvref_t<decltype(std::get<J>(descs))>;
          if constexpr (!Dd::skipped) {
            if (J != i) return;
            auto r = read_field(std::get<J>(descs), std::move(value), ctx);
            if (!r) e = std::move(r.error());
            else std::get<J>(slots) = std::move(*r);
          }
        };
        (one(std::integral_constant<std::size_t, I>{}), ...);
      }(std::make_index_sequence<N>{});
      return e;
    };
    auto entry = [&](std::string_view key, Content&& value) -> std::optional<Error> {
      const std::size_t i = match(key);
      if (i == N) {
        if (deny_unknown) {
          std::array<std::string_view, N> listed{};
          std::size_t n = 0;
          for (std::size_t j = 0; j < N; ++j)
            if (live[j]) listed[n++] = names[j];
          return unknown_field(key, std::span(listed.data(), n));
        }
        return std::nullopt;
      }
      // Tested before the value is read: with a = 1 and a = 2 in one node, the second a is refused
      // and its value is left alone. Reader::map differs, as there a later entry replaces an
      // earlier one.
      if (seen[i]) return duplicate_field(key);
      seen[i] = true;
      return read_at(i, std::move(value));
    };
    // Map keys are nodes themselves and have to be turned into names, which can fail; struct and
    // enum data already has its names as text.
    if (node.kind == Kind::Map) {
      for (auto& [k, v] : node.entries) {
        auto key = key_name(k);
        if (!key) return std::unexpected(std::move(key.error()));
        if (auto e = entry(*key, std::move(v))) return std::unexpected(std::move(*e));
      }
    } else {
      for (auto& [k, v] : node.fields)
        if (auto e = entry(k, std::move(v))) return std::unexpected(std::move(*e));
    }
    std::optional<Error> missing;
    auto settle = [&](const auto& desc, auto& slot, std::size_t i) {
      using Dd = std::remove_cvref_t<decltype(desc)>;
      if constexpr (!Dd::skipped) {
        // Once missing is set the remaining fields are passed over, so the error names the first
        // required field that is absent. If a and c are both absent, a is reported.
        if (missing || !live[i] || seen[i]) return;
        // An absent option is no error; its slot is filled by emplace() with no argument, so that
        // assemble finds something there.
        if constexpr (kIsOptional<typename Dd::Type>) slot.emplace();
        else missing = missing_field(desc.name);
      }
    };
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (settle(std::get<I>(descs), std::get<I>(slots), I), ...);
    }(std::make_index_sequence<N>{});
    if (missing) return std::unexpected(std::move(*missing));
    return base::describe::assemble<T>(slots);
  });
}

// Positional fields from a list of nodes; `what` names the form in the
// invalid-length message.
template <class T>
Result<T> read_positional(std::vector<Content>& items, Ctx& ctx, const LengthText& what) {
  return T::describe_fields([&](const auto&... d) -> Result<T> {
    constexpr std::size_t N = sizeof...(d);
    base::describe::Slots<T> slots;
    const auto descs = std::tie(d...);
    std::optional<Error> fail;
    // Counts the items taken, not the fields passed, so skipped and ended fields do not move it.
    // With the fields a, b and c, where b has ended, the items 1 and 2 go to a and c.
    std::size_t at = 0;
    auto one = [&](const auto& desc, auto& slot) {
      using Dd = std::remove_cvref_t<decltype(desc)>;
      if constexpr (!Dd::skipped) {
        if (fail || desc.end != 0) return;
        if (at >= items.size()) {
          fail = invalid_length(at, what, N);
          return;
        }
        auto r = read_field(desc, std::move(items[at++]), ctx);
        if (!r) fail = std::move(r.error());
        else slot = std::move(*r);
      }
    };
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (one(std::get<I>(descs), std::get<I>(slots)), ...);
    }(std::make_index_sequence<N>{});
    if (fail) return std::unexpected(std::move(*fail));
    return base::describe::assemble<T>(slots);
  });
}

template <class T>
Result<T> read_described(Content&& c, Ctx& ctx) {
  note_secrets<T>();
  constexpr std::string_view name = name_of<T>();
  constexpr std::size_t n = live_count<T>();
  if constexpr (T::describe_tuple() && n == 1) {
    // A newtype: the wrapper is optional.
    Content inner = unwrap_newtype(std::move(c));
    // read_positional works on a list, so the single node is put into one. The length text can
    // stay empty because one item is there for the one current field.
    std::vector<Content> one;
    one.push_back(std::move(inner));
    return read_positional<T>(one, ctx, {});
  } else if constexpr (T::describe_tuple() && n == 0) {
    if (c.kind == Kind::Unit || (c.kind == Kind::Struct && c.data == Data::Unit)) {
      // Nothing is read, yet the call goes through read_positional so that the value is built by
      // assemble as in the other forms.
      std::vector<Content> none;
      return read_positional<T>(none, ctx, {});
    }
    return std::unexpected(mismatch_named("a unit struct named ", name, c));
  } else if constexpr (T::describe_tuple() && name.empty()) {
    // An unnamed tuple is a plain one: a sequence or a tuple node.
    if (c.kind == Kind::Seq || c.kind == Kind::Tuple)
      return read_positional<T>(c.items, ctx, {.head = "a tuple of size ", .counted = true});
    return std::unexpected(mismatch("a tuple with " + std::to_string(n) + " elements", c));
  } else if constexpr (T::describe_tuple()) {
    if (c.kind == Kind::Seq || (c.kind == Kind::Struct && c.data == Data::Tuple))
      return read_positional<T>(c.items, ctx,
                                {.head = "tuple struct ", .owner = short_name_of<T>(), .counted = true, .elements = true});
    return std::unexpected(mismatch_named("a tuple struct named ", name, c));
  } else {
    // A sequence is refused for a struct with named fields, whereas read_inline takes one by
    // position for an alternative that came from a one-entry map.
    if (c.kind == Kind::Map || (c.kind == Kind::Struct && c.data == Data::Fields))
      return read_fields<T>(c, ctx, false);
    return std::unexpected(mismatch_named("an object-like struct named ", name, c));
  }
}

// The alternative declared inside its variant, from the variant's data.
template <class Owner, class A>
Result<A> read_inline(Opened&& o, Ctx& ctx, std::string_view vn) {
  constexpr std::string_view en = name_of<Owner>();
  constexpr std::size_t n = live_count<A>();
  // The branches follow those of write_inline, so a change of form there needs the same change
  // here. Each one moves o into the payload helper for its form, and the helper's error is
  // returned if the variant's data does not fit.
  if constexpr (A::describe_tuple() && n == 0) {
    auto r = unit_payload(std::move(o), en);
    if (!r) return std::unexpected(std::move(r.error()));
    std::vector<Content> none;
    return read_positional<A>(none, ctx, {});
  } else if constexpr (A::describe_tuple() && n == 1) {
    auto p = newtype_payload(std::move(o), en);
    if (!p) return std::unexpected(std::move(p.error()));
    std::vector<Content> one;
    one.push_back(std::move(*p));
    return read_positional<A>(one, ctx, {});
  } else if constexpr (A::describe_tuple()) {
    auto p = tuple_payload(std::move(o), en);
    if (!p) return std::unexpected(std::move(p.error()));
    return read_positional<A>(*p, ctx, {"tuple variant ", short_name_of<Owner>(), "::", vn, true, true});
  } else {
    // Named fields, or by position from a one-entry map's sequence.
    if (o.form == Opened::Form::MapValue && o.node.kind == Kind::Seq)
      return read_positional<A>(o.node.items, ctx, {"struct variant ", short_name_of<Owner>(), "::", vn, true, true});
    auto p = fields_payload(std::move(o), en);
    if (!p) return std::unexpected(std::move(p.error()));
    return read_fields<A>(*p, ctx, false);
  }
}

template <class T>
constexpr auto variant_names() {
  // The names keep the order of the description. That lets the position found by open_enum serve
  // both as an index into this array and as the alternative that read_alternative builds.
  constexpr auto& vs = base::describe::variants_of<T>;
  std::array<std::string_view, vs.size()> a{};
  for (std::size_t i = 0; i < vs.size(); ++i) a[i] = vs[i].name;
  return a;
}

template <class E>
Result<E> read_enum(Content&& c) {
  static constexpr auto names = [] {
    constexpr auto& es = base::describe::enumerators_of<E>;
    std::array<std::string_view, es.size()> a{};
    for (std::size_t i = 0; i < es.size(); ++i) a[i] = es[i].name;
    return a;
  }();
  constexpr std::string_view en = name_of<E>();
  auto o = open_enum(std::move(c), en, names);
  if (!o) return std::unexpected(std::move(o.error()));
  // Looked up before o is moved into unit_payload. The enumerator is found by its position in the
  // description, not by its numeric value: with enumerators valued 10 and 20, position 1 gives 20.
  const E value = base::describe::enumerators_of<E>[o->pos].value;
  auto r = unit_payload(std::move(*o), en);
  if (!r) return std::unexpected(std::move(r.error()));
  return value;
}

}  // namespace walk

namespace walk {

struct Writer {
  // Nothing in this walk branches on the flag; it is passed down unchanged so that a hook at
  // whatever depth receives the caller's choice.
  bool human;

  template <HookWrites T>
  Result<Content> hook(As<T>, const T& v) const {
    return Hook<T>::write(v, human);
  }
  Result<Content> leaf(As<bool>, bool v) const { return Content::boolean(v); }
  template <class T>
    requires kNumber<T>
  Result<Content> leaf(As<T>, T v) const {
    return write_number(v);
  }
  Result<Content> leaf(As<std::string>, const std::string& v) const { return Content::string(v); }
  template <class T>
  Result<Content> list(As<T>, const T& v) const {
    std::vector<Content> items;
    items.reserve(v.size());
    for (const auto& e : v) {
      auto w = content::write(e, human);
      if (!w) return w;
      items.push_back(std::move(*w));
    }
    return Content::seq(std::move(items));
  }
  template <class T>
  Result<Content> optional(As<T>, const T& v) const {
    // A set option gets a node of its own, so an option that holds an empty option is written as
    // some(none) and stays distinct from none. read_option relies on this to rebuild both levels.
    if (!v) return Content::none();
    auto w = content::write(*v, human);
    if (!w) return w;
    return Content::some(std::move(*w));
  }
  // A box adds no node, so boxing a member does not change its content form. The box must hold a
  // value, since it is dereferenced directly.
  template <class T>
  Result<Content> box(As<T>, const T& v) const { return content::write(*v, human); }
  template <class T>
  Result<Content> map(As<T>, const T& v) const {
    std::vector<Entry> entries;
    entries.reserve(v.size());
    for (const auto& [k, e] : v) {
      auto w = content::write(e, human);
      if (!w) return w;
      // Keys are written as string nodes, the one kind Reader::map accepts for them. The entries
      // follow the iteration order of the container.
      entries.emplace_back(Content::string(k), std::move(*w));
    }
    return Content::map(std::move(entries));
  }
  template <class T>
  Result<Content> pair(As<T>, const T& v) const {
    return write_pair([&] { return content::write(v.first, human); }, [&] { return content::write(v.second, human); });
  }
  template <class T>
  Result<Content> enumeration(As<T>, T v) const {
    static_assert(base::describe::DescribedEnum<T>, "an enumeration needs its description");
    const auto* d = base::describe::enumerator_desc(v);
    if (!d) return Content::unit_variant(name_of<T>(), 0, "");
    return Content::unit_variant(name_of<T>(), d->index, d->name);
  }
  template <class T>
  Result<Content> unit(As<T>, const T&) const { return Content::unit_struct(name_of<T>()); }
  template <class T>
  Result<Content> described_variant(As<T>, const T& v) const {
    // Two results are nested here. The outer one is false when no stack could be had, and becomes
    // ComputationDepthExceeded; an error from the walk itself sits inside *r and is passed on as
    // it stands.
    auto r = base::stack::deep([&] {
      const auto& desc = base::describe::variant_desc(v);
      // Calls back into one of the alternative methods below with the held value. The VariantName
      // goes along because the alternative alone does not know which variant it belongs to.
      return base::describe::visit_held(*this, v, VariantName{name_of<T>(), desc.index, desc.name});
    });
    if (!r) return std::unexpected(engine::err::ComputationDepthExceeded());
    return std::move(*r);
  }
  template <class T>
  Result<Content> described_struct(As<T>, const T& v) const {
    // Lists, options and boxes have no stack guard of their own when writing. A described type
    // that contains itself comes back through here or through described_variant, so the guard in
    // these two bounds the recursion.
    auto r = base::stack::deep([&] { return write_described(v, human); });
    if (!r) return std::unexpected(engine::err::ComputationDepthExceeded());
    return std::move(*r);
  }

  template <class A>
  Result<Content> unit_alternative(As<A>, const VariantName& n, const A&) const {
    return Content::unit_variant(n.en, n.index, n.vn);
  }
  template <class A>
  Result<Content> inline_alternative(As<A>, const VariantName& n, const A& a) const {
    return write_inline(a, n, human);
  }
  template <class A>
  Result<Content> newtype_alternative(As<A>, const VariantName& n, const A& a) const {
    // The alternative is written whole by its own type's form, so a struct held this way keeps its
    // struct node inside the variant, unlike one written by write_inline.
    auto w = content::write(a, human);
    if (!w) return w;
    return Content::newtype_variant(n.en, n.index, n.vn, std::move(*w));
  }
};

struct Reader {
  template <HookReads T>
  Result<T> hook(As<T>, Content&& c, Ctx& ctx) const {
    return Hook<T>::read(std::move(c), ctx);
  }
  Result<bool> leaf(As<bool>, Content&& c, Ctx&) const {
    // The coercion switch has no say here: the number 1 or the text true is refused as a boolean.
    if (c.kind != Kind::Bool) return std::unexpected(mismatch("a boolean", c));
    return c.b;
  }
  template <class T>
    requires kNumber<T>
  Result<T> leaf(As<T>, Content&& c, Ctx& ctx) const {
    return read_number<T>(std::move(c), ctx);
  }
  Result<std::string> leaf(As<std::string>, Content&& c, Ctx&) const { return read_plain_text(std::move(c)); }
  template <class T>
  Result<T> list(As<T>, Content&& c, Ctx& ctx) const {
    if (c.kind != Kind::Seq) return std::unexpected(mismatch("a sequence", c));
    // One level is counted for as long as the elements are being read. The kind is tested first,
    // so a node of the wrong kind gives the mismatch and not the depth error.
    Nest nest(ctx);
    if (nest.too_deep()) return std::unexpected(content::too_deep());
    return read_seq<T>(std::move(c),
                       [&](Content&& e) { return content::read<typename T::value_type>(std::move(e), ctx); });
  }
  template <class T>
  Result<T> optional(As<T>, Content&& c, Ctx& ctx) const {
    // An option counts no nesting level itself; the value inside counts its own if its reader is
    // one that does. The same holds for box below.
    return read_option<T>(std::move(c),
                          [&](Content&& v) { return content::read<typename T::value_type>(std::move(v), ctx); });
  }
  template <class T>
  Result<T> box(As<T>, Content&& c, Ctx& ctx) const {
    using E = std::remove_cvref_t<decltype(*std::declval<const T&>())>;
    // The value is read in full before new runs, so a failed read allocates nothing for the box.
    auto r = content::read<E>(std::move(c), ctx);
    if (!r) return std::unexpected(std::move(r.error()));
    return T(new E(std::move(*r)));
  }
  template <class T>
  Result<T> map(As<T>, Content&& c, Ctx& ctx) const {
    if (c.kind != Kind::Map) return std::unexpected(mismatch("a map", c));
    Nest nest(ctx);
    if (nest.too_deep()) return std::unexpected(content::too_deep());
    T out;
    for (auto& [k, e] : c.entries) {
      if (k.kind != Kind::String) return std::unexpected(mismatch("a string", k));
      auto r = content::read<typename T::mapped_type>(std::move(e), ctx);
      if (!r) return std::unexpected(std::move(r.error()));
      // A repeated key keeps its last value: the entries a = 1 and a = 2 give a map with a = 2.
      // The key is moved out only after its value has been read.
      out.insert_or_assign(std::move(k.text), std::move(*r));
    }
    return out;
  }
  template <class T>
  Result<T> pair(As<T>, Content&& c, Ctx& ctx) const {
    if (c.kind != Kind::Seq && c.kind != Kind::Tuple) return std::unexpected(mismatch("a tuple with 2 elements", c));
    if (c.items.size() < 2) return std::unexpected(invalid_length(c.items.size(), "a tuple of size 2"));
    Nest nest(ctx);
    if (nest.too_deep()) return std::unexpected(content::too_deep());
    auto a = content::read<typename T::first_type>(std::move(c.items[0]), ctx);
    if (!a) return std::unexpected(std::move(a.error()));
    auto b = content::read<typename T::second_type>(std::move(c.items[1]), ctx);
    if (!b) return std::unexpected(std::move(b.error()));
    return T{std::move(*a), std::move(*b)};
  }
  template <class T>
  Result<T> enumeration(As<T>, Content&& c, Ctx&) const {
    return read_enum<T>(std::move(c));
  }
  template <class T>
  Result<T> unit(As<T>, Content&& c, Ctx&) const {
    if (c.kind == Kind::Unit || (c.kind == Kind::Struct && c.data == Data::Unit)) return T{};
    return std::unexpected(mismatch_named("a unit struct named ", name_of<T>(), c));
  }
  template <class T>
  Result<T> described_variant(As<T>, Content&& c, Ctx& ctx) const {
    return deep<T>(ctx, [&]() -> Result<T> {
      static constexpr auto names = variant_names<T>();
      auto o = open_enum(std::move(c), name_of<T>(), names);
      if (!o) return std::unexpected(std::move(o.error()));
      // Copied out because names[pos] is needed in the same call that is handed *o as an rvalue.
      const std::size_t pos = o->pos;
      // Turns the run-time position into a type: the lambda is called with the tag of the
      // alternative at pos, and what it reads becomes the held value of T.
      return base::describe::read_alternative<T>(pos, [&]<class A>(As<A>) {
        return base::describe::visit_alternative<T, A>(*this, std::move(*o), ctx, names[pos], As<T>{});
      });
    });
  }
  template <class T>
  Result<T> described_struct(As<T>, Content&& c, Ctx& ctx) const {
    return deep<T>(ctx, [&] { return read_described<T>(std::move(c), ctx); });
  }

  template <class A, class Owner>
  Result<A> unit_alternative(As<A>, Opened&& o, Ctx&, std::string_view, As<Owner>) const {
    // The value is built only once unit_payload has accepted the variant's data, even though
    // nothing is read out of it.
    auto r = unit_payload(std::move(o), name_of<Owner>());
    if (!r) return std::unexpected(std::move(r.error()));
    return A{};
  }
  template <class A, class Owner>
  Result<A> inline_alternative(As<A>, Opened&& o, Ctx& ctx, std::string_view vn, As<Owner>) const {
    return read_inline<Owner, A>(std::move(o), ctx, vn);
  }
  template <class A, class Owner>
  Result<A> newtype_alternative(As<A>, Opened&& o, Ctx& ctx, std::string_view, As<Owner>) const {
    auto p = newtype_payload(std::move(o), name_of<Owner>());
    if (!p) return std::unexpected(std::move(p.error()));
    return content::read<A>(std::move(*p), ctx);
  }

  // One level of nesting, on a fresh stack when this one runs low.
  template <class T, class F>
  static Result<T> deep(Ctx& ctx, F&& f) {
    // The level is counted before the stack is looked at, so a tree beyond the limit ends with
    // too_deep() however much stack is left. ComputationDepthExceeded covers the other case, where
    // the count is within the limit but no stack could be had.
    Nest nest(ctx);
    if (nest.too_deep()) return std::unexpected(content::too_deep());
    auto r = base::stack::deep(f);
    if (!r) return std::unexpected(engine::err::ComputationDepthExceeded());
    return std::move(*r);
  }
};

}  // namespace walk

// Nested values are written by coming back here and not by calling Writer's methods directly, so a
// type takes the same form at the root and deep inside another type, apart from the marks of a
// field.
template <class T>
Result<Content> write(const T& v, bool human) {
  return base::describe::visit<T>(walk::Writer{human}, v);
}

// The Reader holds no state; what has to last through a read is in ctx. Nested reads must be
// handed the same Ctx, because with a fresh one the nesting count would start again from zero.
template <class T>
Result<T> read(Content&& c, Ctx& ctx) {
  return base::describe::visit<T>(walk::Reader{}, std::move(c), ctx);
}

}  // namespace sdk::content

// The hooks: include walk.h and hooks.h together.
#include "sdk/content/hooks.h"
