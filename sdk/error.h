#pragma once
// The error of every client operation: an engine error passed on unchanged
// (Db) or one of the interface's own (Api, the table in api_kinds.def).
// Neither adds a prefix to the other's message.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/kind_table.h"
#include "engine/err/error.h"

namespace engine::sql {
class Value;
}
namespace sdk::json {
class Json;
}

namespace sdk {

enum class ApiKind : std::uint8_t {
#define API(name, ...) name,
#include "sdk/api_kinds.def"
#undef API
};

// NetTarget holds the refused target's text and FuncTarget whether the name
// (true) or the wildcard family (false) was refused: the two capability
// parse errors, which write only their own names in the diagnostic text.
enum class ApiFieldType : std::uint8_t { Text, I64, U64, Bool, Payload, NetTarget, FuncTarget };

using ApiFieldSpec = base::kinds::FieldSpec<ApiFieldType>;
using ApiKindSpec = base::kinds::KindSpec<ApiFieldType, 2>;

// The marks a placeholder's field reference may end with.
inline constexpr std::string_view kApiMarks = ":?!";

inline constexpr ApiKindSpec kApiKinds[] = {
#define N(n, T) ApiFieldSpec{#n, ApiFieldType::T}
#define P(T) ApiFieldSpec{{}, ApiFieldType::T}
#define API(name, tmpl, ...) base::kinds::spec<ApiFieldType, 2>(#name, tmpl __VA_OPT__(, ) __VA_ARGS__),
#include "sdk/api_kinds.def"
#undef API
#undef P
#undef N
};
static_assert(std::size(kApiKinds) == 54, "the interface errors are a fixed set");
static_assert(static_cast<std::size_t>(ApiKind::VersionsNotSupported) == 53);

constexpr const ApiKindSpec& spec_of(ApiKind k) { return kApiKinds[static_cast<std::size_t>(k)]; }
static_assert(base::kinds::templates_valid(kApiKinds, kApiMarks),
              "an interface error template names a field its kind lacks");

// A field that is a value, a response or another higher type: it renders
// itself (err::Payload), and may be taken back by its owner (LossyTake).
using ApiField = std::variant<std::string, std::int64_t, std::uint64_t, bool, engine::err::PayloadPtr>;

class ApiError {
 public:
  ApiKind kind() const { return kind_; }
  std::string_view name() const { return spec_of(kind_).name; }
  bool is(ApiKind k) const { return kind_ == k; }
  const ApiField& field(std::size_t i) const;
  // The payload of field i, or null when it is none.
  const engine::err::Payload* payload(std::size_t i) const;
  std::string message() const;
  void fmt(std::string& out) const;
  // The structural diagnostic text: the variant's name and its fields.
  void debug(base::DebugOut& o) const;

  // Checks the count and types of a kind's fields when compiling.
  template <ApiKind K, class... A>
  static ApiError build(A&&... a) {
    constexpr const ApiKindSpec& s = spec_of(K);
    static_assert(sizeof...(A) == s.count, "wrong number of fields for this interface error");
    std::vector<ApiField> f;
    f.reserve(sizeof...(A));
    std::size_t i = 0;
    ((f.push_back(to_field(s.fields[i++].type, std::forward<A>(a)))), ...);
    return ApiError(K, std::move(f));
  }

 private:
  ApiError(ApiKind k, std::vector<ApiField> f) : kind_(k), fields_(std::move(f)) {}
  template <class P>
  static ApiField to_field(ApiFieldType t, P&& p) {
    using D = std::remove_cvref_t<P>;
    if constexpr (std::is_same_v<D, bool>) return ApiField(p);
    else if constexpr (std::is_integral_v<D>) {
      if (t == ApiFieldType::I64) return ApiField(static_cast<std::int64_t>(p));
      return ApiField(static_cast<std::uint64_t>(p));
    } else if constexpr (std::is_convertible_v<P&&, engine::err::PayloadPtr>) {
      return ApiField(engine::err::PayloadPtr(std::forward<P>(p)));
    } else {
      return ApiField(std::string(std::forward<P>(p)));
    }
  }
  ApiKind kind_;
  std::vector<ApiField> fields_;
};

// api::Query("text"), api::ConnectionUninitialised(), ...
namespace api {
#define API(name, ...)                                          \
  template <class... A>                                         \
  ApiError name(A&&... a) {                                     \
    return ApiError::build<ApiKind::name>(std::forward<A>(a)...); \
  }
#include "sdk/api_kinds.def"
#undef API
// A value field: its query-language text in messages, its own diagnostic text.
engine::err::PayloadPtr value_field(const engine::sql::Value& v);
}  // namespace api

class Error {
 public:
  Error(engine::err::Error e) : v_(std::move(e)) {}  // NOLINT: engine errors pass through as Db
  Error(ApiError e) : v_(std::move(e)) {}            // NOLINT

  bool is_db() const { return v_.index() == 0; }
  bool is_api() const { return v_.index() == 1; }
  const engine::err::Error* db() const { return std::get_if<0>(&v_); }
  const ApiError* api() const { return std::get_if<1>(&v_); }
  bool is(ApiKind k) const { return is_api() && api()->is(k); }
  bool is(engine::err::Kind k) const { return is_db() && db()->is(k); }
  // An engine error that a run of the same work from a fresh snapshot may
  // not meet (engine::err::Error::retryable).
  bool retryable() const { return is_db() && db()->retryable(); }

  // The inner error's message, unchanged.
  std::string message() const;
  // {"Db": message} or {"Api": message}.
  json::Json to_json() const;
  // Db(...) or Api(...) around the inner error's diagnostic text.
  void debug(base::DebugOut& o) const;

 private:
  std::variant<engine::err::Error, ApiError> v_;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }

}  // namespace sdk
