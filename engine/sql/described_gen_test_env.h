#pragma once
// An instance of any described type, built by walking its description:
// variants by index, optionals both ways, lists of 0 to 4, texts by their
// kind (NUL only in plain text), numbers at their edges; the engine's own
// leaf types (values, paths, kinds, numbers, times) come from RoundtripGen
// with edge values mixed in. Depth is bounded: past kDeep lists are empty,
// options absent and variants take a unit alternative where they have one.
// Test code only.
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/describe.h"
#include "engine/sql/statement_gen_test_env.h"

namespace engine::sql {

// Owners whose plain texts the readers still refuse a NUL byte in.
template <class Owner>
inline constexpr bool kGenNulFree = false;
template <>
inline constexpr bool kGenNulFree<Part::Method> = true;
template <>
inline constexpr bool kGenNulFree<ForeachStatement> = true;
template <>
inline constexpr bool kGenNulFree<Script> = true;

class DescribedGen {
 public:
  static constexpr int kDeep = 6;
  // `json`: nothing the JSON form cannot carry (NaN and the infinities, the
  // explicit NONE of a two-level option).
  explicit DescribedGen(std::uint32_t seed, bool json = false) : g_(seed), json_(json) {}

  RoundtripGen& leaves() { return g_; }
  // Redacted texts draw from this alphabet, so a test can look for them.
  static constexpr std::string_view kSecretMarker = "S3cr3t";

  template <class T>
  T make(int depth = 0) {
    return make_as<T>(depth, base::describe::TextKind::Plain, false, false);
  }
  // The variant's alternative at position `at`.
  template <class T>
  T make_at(std::size_t at, int depth = 0) {
    return make_variant<T>(depth, at);
  }

 private:
  RoundtripGen g_;
  bool json_ = false;

  std::string text(base::describe::TextKind kind, bool nul_free, bool secret) {
    if (secret) return std::string(kSecretMarker) + std::to_string(g_.pick(1000));
    static const char* const kTexts[] = {"", "x", "it's", "a\"b", "a\\b", "line\nfeed", "⟩", "tab\t",
                                         "ünï ✓", "\x01\x1f", "'\"\\", "emoji 🎉"};
    std::string s = kTexts[g_.pick(std::size(kTexts))];
    if (kind == base::describe::TextKind::Plain && !nul_free && g_.pick(6) == 0) s.push_back('\0');
    return s;
  }

  template <class I>
  I integer() {
    switch (g_.pick(6)) {
      case 0: return 0;
      case 1: return std::numeric_limits<I>::max();
      case 2: return std::numeric_limits<I>::min();
      case 3: return 1;
      default: return static_cast<I>(g_.pick(1000));
    }
  }
  template <class F>
  F floating() {
    static constexpr std::size_t kFinite[] = {0, 1, 5, 6, 7};
    switch (json_ ? kFinite[g_.pick(5)] : g_.pick(8)) {
      case 0: return F(0);
      case 1: return -F(0);
      case 2: return std::numeric_limits<F>::quiet_NaN();
      case 3: return std::numeric_limits<F>::infinity();
      case 4: return -std::numeric_limits<F>::infinity();
      case 5: return std::numeric_limits<F>::max();
      default: return F(g_.pick(100000)) / F(64);
    }
  }

  Number number() {
    switch (g_.pick(5)) {
      case 0: return Number(integer<std::int64_t>());
      case 1: return Number(floating<double>());
      default: {
        // Every scale the decimal holds, signs and zero included.
        const std::size_t scale = g_.pick(29);
        std::string t = g_.coin() ? "-" : "";
        t += std::to_string(g_.pick(10));
        if (scale) t += "." + std::string(scale - 1, '0') + std::to_string(g_.pick(10));
        auto d = Decimal::parse(t);
        return d ? Number(*d) : Number(std::int64_t(0));
      }
    }
  }
  Duration duration() {
    switch (g_.pick(4)) {
      case 0: return *Duration::from_parts(std::numeric_limits<std::uint64_t>::max(), 999999999);
      case 1: return *Duration::from_parts(g_.pick(100), 999999999);
      case 2: return *Duration::from_parts(0, 0);
      default: return g_.duration();
    }
  }
  Datetime datetime() {
    if (g_.pick(3) == 0) {
      // Signed years, the last second of a day.
      const std::int64_t year = g_.coin() ? -std::int64_t(g_.pick(9999)) : std::int64_t(g_.pick(9999));
      if (auto d = Datetime::from_parts(year, 12, 31, 86399, 999999999)) return *d;
    }
    return g_.datetime();
  }
  Value value(int depth) {
    switch (g_.pick(6)) {
      case 0: return Value(number());
      case 1: return Value(duration());
      case 2: return Value(datetime());
      default: return g_.any_value(std::min(depth, 3));
    }
  }

  // The value kind whose payload T is, or kValueKindCount.
  template <class T>
  static constexpr std::size_t kind_of() {
    using V = Value::Variant;
    return []<std::size_t... I>(std::index_sequence<I...>) {
      std::size_t k = kValueKindCount;
      ((std::is_same_v<std::variant_alternative_t<I, V>, T> || std::is_same_v<std::variant_alternative_t<I, V>, Box<T>>
            ? void(k = I)
            : void()),
       ...);
      return k;
    }(std::make_index_sequence<std::variant_size_v<V>>{});
  }

  // Out of line, so that a test can compile it once per type and declare it
  // elsewhere (extern template).
  template <class T>
  T make_as(int depth, base::describe::TextKind kind, bool nul_free, bool secret);

  template <class T>
  T make_described(int depth) {
    if constexpr (std::is_default_constructible_v<T>) {
      T obj{};
      base::describe::for_each_field_desc<T>([&](const auto& d) {
        using D = std::remove_cvref_t<decltype(d)>;
        if constexpr (!D::skipped) {
          if (d.end != 0) return;
          obj.*(d.member) = make_as<typename D::Type>(depth + 1, D::text_kind, kGenNulFree<T>, D::redacted);
        }
      });
      return obj;
    } else {
      // Every field at once, in declared order.
      return T::describe_fields([&](const auto&... d) {
        return T{make_as<typename std::remove_cvref_t<decltype(d)>::Type>(
            depth + 1, std::remove_cvref_t<decltype(d)>::text_kind, kGenNulFree<T>,
            std::remove_cvref_t<decltype(d)>::redacted)...};
      });
    }
  }

  template <class T>
  T make_variant(int depth, std::size_t chosen = std::size_t(-1)) {
    using V = std::remove_cvref_t<decltype(base::describe::variant_of(std::declval<T&>()))>;
    constexpr std::size_t n = std::variant_size_v<V>;
    std::size_t at = chosen < n ? chosen : g_.pick(n);
    if (depth > kDeep && chosen >= n) {
      constexpr auto unit_at = []<std::size_t... I>(std::index_sequence<I...>) {
        std::size_t u = n;
        ((u == n && std::is_base_of_v<base::describe::Unit, std::variant_alternative_t<I, V>> ? u = I : u), ...);
        return u;
      }(std::make_index_sequence<n>{});
      if (unit_at < n) at = unit_at;
    }
    std::optional<V> out;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((I == at ? void(out.emplace(std::in_place_index<I>, make_as<std::variant_alternative_t<I, V>>(
                                                              depth + 1, base::describe::TextKind::Plain, false, false)))
                : void()),
       ...);
    }(std::make_index_sequence<n>{});
    return base::describe::make_variant<T>(std::move(*out));
  }
};

template <class T>
T DescribedGen::make_as(int depth, base::describe::TextKind kind, bool nul_free, bool secret) {
  using base::describe::TextKind;
  if constexpr (std::is_same_v<T, bool>) {
    return g_.coin();
  } else if constexpr (std::is_same_v<T, std::string>) {
    return text(kind, nul_free, secret);
  } else if constexpr (std::is_floating_point_v<T>) {
    return floating<T>();
  } else if constexpr (std::is_integral_v<T>) {
    return integer<T>();
  } else if constexpr (std::is_same_v<T, Value>) {
    return value(depth);
  } else if constexpr (std::is_same_v<T, Number>) {
    return number();
  } else if constexpr (std::is_same_v<T, Duration>) {
    return duration();
  } else if constexpr (std::is_same_v<T, Datetime>) {
    return datetime();
  } else if constexpr (std::is_same_v<T, Table>) {
    return Table{g_.name()};
  } else if constexpr (std::is_same_v<T, Geometry>) {
    return g_.geometry(std::min(depth, 3));
  } else if constexpr (kind_of<T>() < kValueKindCount) {
    // The other kinds a value holds, as RoundtripGen builds them.
    return g_.any_value(std::min(depth, 3), int(kind_of<T>())).template get<T>();
  } else if constexpr (std::is_same_v<T, Idiom>) {
    return g_.any_path(std::min(depth, 3));
  } else if constexpr (std::is_same_v<T, Kind>) {
    return g_.kind(std::min(depth, 3));
  } else if constexpr (std::is_same_v<T, Block>) {
    return g_.any_block(std::min(depth, 3));
  } else if constexpr (base::traits::kIsVector<T>) {
    T out;
    for (std::size_t n = depth > kDeep ? 0 : g_.pick(5); n > 0; --n)
      out.push_back(make_as<typename T::value_type>(depth + 1, kind, nul_free, secret));
    return out;
  } else if constexpr (base::traits::kIsOptional<T>) {
    if (depth > kDeep || g_.coin()) return T{};
    using E = typename T::value_type;
    if constexpr (base::traits::kIsOptional<E>) {
      if (json_) return T{E{make_as<typename E::value_type>(depth + 1, kind, nul_free, secret)}};
    }
    return T{make_as<E>(depth + 1, kind, nul_free, secret)};
  } else if constexpr (kIsBox<T>) {
    using E = std::remove_cvref_t<decltype(*std::declval<const T&>())>;
    return T(new E(make_as<E>(depth + 1, kind, nul_free, secret)));
  } else if constexpr (base::traits::kIsPair<T>) {
    auto a = make_as<typename T::first_type>(depth + 1, kind, nul_free, secret);
    auto b = make_as<typename T::second_type>(depth + 1, TextKind::Plain, false, false);
    return T{std::move(a), std::move(b)};
  } else if constexpr (base::traits::kIsMap<T>) {
    T out;
    for (std::size_t n = depth > kDeep ? 0 : g_.pick(4); n > 0; --n)
      out.insert_or_assign(text(TextKind::Plain, true, false), make_as<typename T::mapped_type>(depth + 1, kind, nul_free, secret));
    return out;
  } else if constexpr (std::is_enum_v<T>) {
    constexpr auto& es = base::describe::enumerators_of<T>;
    return es[g_.pick(es.size())].value;
  } else if constexpr (std::is_base_of_v<base::describe::Unit, T>) {
    return T{};
  } else if constexpr (base::describe::DescribedVariant<T>) {
    return make_variant<T>(depth);
  } else if constexpr (base::describe::Described<T>) {
    return make_described<T>(depth);
  } else {
    static_assert(sizeof(T) == 0, "no generator for this type");
  }
}

}  // namespace engine::sql
