#pragma once
// The table of error kinds, built at compile time from kinds.def.
#include <array>
#include <cstdint>
#include <string_view>

#include "base/kind_table.h"

namespace engine::err {

enum class Kind : std::uint16_t {
#define ERR(name, ...) name,
#include "engine/err/kinds.def"
#undef ERR
};

// How a field is held and written. An Excerpt is a text that a user's data
// can make arbitrarily long (a value's or a record id's text), held and
// written as a Text but cut to its excerpt as the error is built (see
// excerpt.h). Value, Thing, Idiom, Distance, SharedVector, Rendered and
// Nested are types of higher modules, held as a Payload (see error.h).
enum class FieldType : std::uint8_t {
  Text, Excerpt, U64, U32, U8, Bool, F64,
  Value, Thing, Idiom, Distance, SharedVector, Rendered, Nested,
};

using FieldSpec = base::kinds::FieldSpec<FieldType>;
using KindSpec = base::kinds::KindSpec<FieldType, 4>;

// The marks a placeholder's field reference may end with.
inline constexpr std::string_view kMarks = ":?";

inline constexpr KindSpec kKinds[] = {
#define N(n, T) FieldSpec{#n, FieldType::T}
#define P(T) FieldSpec{{}, FieldType::T}
#define ERR(name, tmpl, ...) base::kinds::spec<FieldType, 4>(#name, tmpl __VA_OPT__(, ) __VA_ARGS__),
#include "engine/err/kinds.def"
#undef ERR
#undef P
#undef N
};

inline constexpr std::size_t kKindCount = std::size(kKinds);
static_assert(kKindCount == 230, "the error kinds are a fixed set");
static_assert(static_cast<std::size_t>(Kind::InvalidVersion) == 229);

constexpr const KindSpec& spec_of(Kind k) { return kKinds[static_cast<std::size_t>(k)]; }

static_assert(base::kinds::templates_valid(kKinds, kMarks), "an error template names a field its kind lacks");

}  // namespace engine::err
