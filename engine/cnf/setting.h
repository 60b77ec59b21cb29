#pragma once
// A process-wide setting read once, on first use, from one environment
// variable. Absent, non-UTF-8 or unreadable text gives the default. After the
// first read a read is a once-flag check and a load: no environment access,
// no allocation.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace engine::cnf {

// Readers of setting text; nullopt when the text is not of the type.
std::optional<std::uint64_t> parse_unsigned(std::string_view s, std::uint64_t max);
std::optional<std::int32_t> parse_i32(std::string_view s);
std::optional<bool> parse_bool(std::string_view s);
std::optional<double> parse_f64(std::string_view s);
// The variable's content, or nullopt when absent or not UTF-8.
std::optional<std::string_view> env_text(const char* var);

template <class T>
class Setting {
 public:
  using Compute = T (*)();
  constexpr Setting(const char* var, T def) : var_(var), def_(def) {}
  constexpr Setting(const char* var, Compute def) : var_(var), compute_(def) {}

  T get() const {
    std::call_once(once_, [this] { value_ = read(); });
    return value_;
  }
  operator T() const { return get(); }
  const char* variable() const { return var_; }

 private:
  T fallback() const { return compute_ ? compute_() : def_; }
  T read() const {
    auto text = env_text(var_);
    if (!text) return fallback();
    std::optional<T> v;
    if constexpr (std::is_same_v<T, bool>) v = parse_bool(*text);
    else if constexpr (std::is_same_v<T, double>) v = parse_f64(*text);
    else if constexpr (std::is_same_v<T, std::int32_t>) v = parse_i32(*text);
    else if (auto u = parse_unsigned(*text, static_cast<std::uint64_t>(T(~T(0))))) v = static_cast<T>(*u);
    return v ? *v : fallback();
  }

  const char* var_;
  T def_{};
  Compute compute_ = nullptr;
  mutable std::once_flag once_;
  mutable T value_{};
};

// Text settings hand out shared read-only text; an empty value is kept.
class TextSetting {
 public:
  constexpr TextSetting(const char* var, const char* def) : var_(var), def_(def) {}
  const std::string& get() const {
    std::call_once(once_, [this] {
      auto text = env_text(var_);
      value_ = new std::string(text ? *text : std::string_view(def_));
    });
    return *value_;
  }
  operator const std::string&() const { return get(); }
  const char* variable() const { return var_; }

 private:
  const char* var_;
  const char* def_;
  mutable std::once_flag once_;
  mutable const std::string* value_ = nullptr;  // process lifetime
};

}  // namespace engine::cnf
