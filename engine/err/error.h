#pragma once
// The engine's single error type: a kind from the fixed table (kinds.def) and
// its fields. The message is rendered from the kind's template when asked.
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/debug_text.h"
#include "base/try.h"
#include "engine/err/excerpt.h"
#include "engine/err/kinds.h"

namespace engine::err {

// A field whose type lives in a higher module (a value, a path, a rendered
// syntax error, another component's error). Immutable once built.
class Payload {
 public:
  virtual ~Payload() = default;
  // The text a message inserts.
  virtual void fmt(std::string& out) const = 0;
  // The structural diagnostic form.
  virtual void debug(base::DebugOut& out) const = 0;
  // The text a message inserts, cut to its excerpt (see excerpt.h). A
  // payload whose text can be long writes it within the size.
  virtual void fmt_excerpt(std::string& out) const;
};
using PayloadPtr = std::shared_ptr<const Payload>;

// Integers of every width are held as 64 bits; the kind's table keeps the
// declared width.
using Field = std::variant<std::string, std::uint64_t, bool, double, PayloadPtr>;

class Error;
namespace detail {
template <Kind K, class... A, std::size_t... I>
Error build(std::index_sequence<I...>, A&&... a);
}

// Built only through the factories below (err::CoerceTo(...)), which check
// the count and types of a kind's fields when compiling.
class Error {
 public:

  Kind kind() const { return kind_; }
  std::string_view name() const { return spec_of(kind_).name; }
  bool is(Kind k) const { return kind_ == k; }
  // Break, Continue, Return, Ignore and RetryWithId end an evaluation early
  // and are caught by the construct that expects them.
  bool is_signal() const;

  std::size_t field_count() const { return fields_ ? fields_->size() : 0; }
  // The fields by position. None of these throws or fails on a caller's
  // mistake: a position past the last field, or a field of another type,
  // reads as the empty text (field() as an empty text field), 0, or a
  // payload that writes nothing.
  const Field& field(std::size_t i) const;
  const std::string& text(std::size_t i) const;
  std::uint64_t number(std::size_t i) const;
  const Payload& payload(std::size_t i) const;
  // The field by position as the field of another error: an Excerpt field as
  // it stands (cut already), any other field's text cut.
  Excerpt excerpt(std::size_t i) const;

  // The message a client sees.
  std::string message() const;
  void fmt(std::string& out) const;
  // The structural diagnostic text.
  std::string debug(bool pretty = false) const;
  void debug(base::DebugOut& out) const;

  // Whether the error came out of a statement nested in the evaluation that
  // meets it (a subquery, a block, a stored function's body). A record's
  // flow takes such an error for that statement's, never for its own: a
  // record that another statement found taken is not this record.
  bool from_nested() const { return from_nested_; }
  void set_from_nested() { from_nested_ = true; }

  // Whether the work that met the error may run again from its start, on a
  // fresh snapshot, and succeed: a commit that the store could not check
  // against the writes made during its life. Nothing of it is in the
  // message; an error made from this one's message carries it on
  // (carry_retry).
  bool retryable() const { return retryable_; }
  void set_retryable() { retryable_ = true; }
  Error&& carry_retry(const Error& cause) && {
    retryable_ = retryable_ || cause.retryable_;
    return std::move(*this);
  }

  // The text that a failed send on a channel whose receiver is gone becomes.
  static std::string from_closed_channel() { return "sending into a closed channel"; }

 private:
  template <Kind K, class... A, std::size_t... I>
  friend Error detail::build(std::index_sequence<I...>, A&&... a);
  Error(Kind kind, std::vector<Field> fields);

  Kind kind_;
  bool from_nested_ = false;
  bool retryable_ = false;
  // Shared and immutable, so copying an error (held responses, channels) is
  // cheap and fieldless signals never allocate.
  std::shared_ptr<const std::vector<Field>> fields_;
};

std::ostream& operator<<(std::ostream& os, const Error& e);

namespace detail {
template <FieldType T>
constexpr auto param_of() {
  if constexpr (T == FieldType::Text) return std::type_identity<std::string>{};
  else if constexpr (T == FieldType::Excerpt) return std::type_identity<Excerpt>{};
  else if constexpr (T == FieldType::U64) return std::type_identity<std::uint64_t>{};
  else if constexpr (T == FieldType::U32) return std::type_identity<std::uint32_t>{};
  else if constexpr (T == FieldType::U8) return std::type_identity<std::uint8_t>{};
  else if constexpr (T == FieldType::Bool) return std::type_identity<bool>{};
  else if constexpr (T == FieldType::F64) return std::type_identity<double>{};
  else return std::type_identity<PayloadPtr>{};
}
template <FieldType T>
using param_t = typename decltype(param_of<T>())::type;

template <class P>
Field to_field(P&& p) {
  if constexpr (std::is_integral_v<std::remove_cvref_t<P>> && !std::is_same_v<std::remove_cvref_t<P>, bool>)
    return Field(static_cast<std::uint64_t>(p));
  else if constexpr (std::is_same_v<std::remove_cvref_t<P>, Excerpt>)
    return Field(std::move(p).take());
  else
    return Field(std::forward<P>(p));
}

template <Kind K, class... A, std::size_t... I>
Error build(std::index_sequence<I...>, A&&... a) {
  constexpr const KindSpec& s = spec_of(K);
  static_assert(sizeof...(A) == s.count, "wrong number of fields for this error kind");
  static_assert((std::is_constructible_v<param_t<s.fields[I].type>, A&&> && ...),
                "a field of the wrong type for this error kind");
  // Moved in, never copied: GCC 12's copy of a Field (every alternative of
  // which it takes as never valueless) ends in undefined behaviour when a
  // text's copy is refused, as an initializer list's would be.
  if constexpr (sizeof...(A) == 0) {
    return Error(K, {});
  } else {
    Field made[] = {to_field(param_t<s.fields[I].type>(std::forward<A>(a)))...};
    return Error(K, std::vector<Field>(std::make_move_iterator(std::begin(made)), std::make_move_iterator(std::end(made))));
  }
}
}  // namespace detail

// One factory per kind, named like it: err::CoerceTo(from, "int").
#define ERR(name, ...)                                                               \
  template <class... A>                                                              \
  [[nodiscard]] Error name(A&&... a) {                                               \
    return detail::build<Kind::name>(std::index_sequence_for<A...>{}, std::forward<A>(a)...); \
  }
#include "engine/err/kinds.def"
#undef ERR

// `Unreachable` naming the raising place: "<source path>:<line>: <message>".
Error unreachable(std::string_view message, std::source_location at = std::source_location::current());

// Nested errors of other components.
PayloadPtr io_error(int errnum);           // an operating-system error number
PayloadPtr component_error(std::string text);  // a library's own message
PayloadPtr invalid_versionstamp();
}  // namespace engine::err

namespace engine {
template <class T>
using Result = std::expected<T, err::Error>;
using err::Error;
inline std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }
}  // namespace engine
