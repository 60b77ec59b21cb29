#pragma once
// What the leg units share: the walk that registers a leg for every
// described engine type, the generator, and the texts a failure shows.
// Include only in the leg units.
#include <string>
#include <string_view>
#include <type_traits>

#include "base/describe_debug.h"
#include "engine/sql/described_gen_test_env.h"
#include "engine/sql/statement/statement.h"
#include "sdk/reach.h"
#include "tests/forms/forms.h"

namespace forms {

template <class T>
std::string type_name() {
  return std::string(base::describe::qualified_name<T>());
}

// The described types, and the value, whose form is its own.
template <class T>
constexpr bool kRegistered = base::describe::Described<T> || base::describe::DescribedVariant<T> ||
                             base::describe::DescribedEnum<T> || std::is_same_v<T, engine::sql::Value>;

template <class T>
constexpr bool kComparable = requires(const T& a) {
  { a == a } -> std::convertible_to<bool>;
};

// Calls make.template operator()<T>() for every registered type reached
// from the roots and files the leg under `leg`.
template <class Make>
void add_legs(const std::string& leg, Make& make) {
  sdk::reach::Seen seen;
  auto one = [&]<class T, bool Nested>() {
    // A variant's own alternatives travel only inside their variant.
    if constexpr (!Nested && kRegistered<T>) {
      auto& t = registry()[type_name<T>()];
      t.name = type_name<T>();
      t.legs[leg] = make.template operator()<T>();
    }
  };
  sdk::reach::walk<engine::sql::Query>(seen, one);
  sdk::reach::walk<engine::sql::Value>(seen, one);
  sdk::reach::walk<engine::sql::AccessGrant>(seen, one);
}

inline std::string failure(std::string_view leg, std::uint32_t seed, int i, const std::string& what,
                           const std::string& value) {
  return std::string(leg) + " leg, seed " + std::to_string(seed) + ", instance " + std::to_string(i) + ": " + what +
         "\n  value: " + value;
}

}  // namespace forms
