#pragma once
// A process-wide setting read once, on first use, from one environment
// variable. Absent, non-UTF-8 or unreadable text gives the default, silently
// unless the setting is one that asks for the report: then text that is there
// but unreadable also gives one line on standard error, naming the variable,
// its text and the value used instead, so that a mistyped memory ceiling does
// not go unnoticed. After the first read a read is a once-flag check and a
// load: no environment access, no allocation.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace engine::cnf {

// Readers of setting text; nullopt when the text is not of the type.
std::optional<std::uint64_t> parse_unsigned(std::string_view s, std::uint64_t max);
std::optional<std::int32_t> parse_i32(std::string_view s);
std::optional<bool> parse_bool(std::string_view s);
std::optional<double> parse_f64(std::string_view s);
// The variable's content, or nullopt when absent or not UTF-8.
std::optional<std::string_view> env_text(const char* var);

// The text of a setting of type T, or nullopt when it is not of the type.
template <class T>
std::optional<T> parse_setting(std::string_view text) {
  if constexpr (std::is_same_v<T, bool>) return parse_bool(text);
  else if constexpr (std::is_same_v<T, double>) return parse_f64(text);
  else if constexpr (std::is_same_v<T, std::int32_t>) return parse_i32(text);
  else if (auto u = parse_unsigned(text, static_cast<std::uint64_t>(T(~T(0))))) return static_cast<T>(*u);
  return std::nullopt;
}

// What a setting of type T takes, for the line below: "an unsigned 64-bit
// integer", "true or false", ...
template <class T>
constexpr std::string_view setting_type() {
  if constexpr (std::is_same_v<T, bool>) return "true or false";
  else if constexpr (std::is_same_v<T, double>) return "a number";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "a signed 32-bit integer";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "an unsigned 32-bit integer";
  else return "an unsigned 64-bit integer";
}
// A double's shortest text that reads back as it.
std::string setting_double_text(double v);
// A value as the line below shows it.
template <class T>
std::string setting_value_text(T v) {
  if constexpr (std::is_same_v<T, bool>) return v ? "true" : "false";
  else if constexpr (std::is_same_v<T, double>) return setting_double_text(v);
  else return std::to_string(v);
}
// The line for a variable whose raw text (any bytes) is not `type`: written
// to standard error, "VAR: "text" is not TYPE; USED is used instead".
std::string unread_setting_line(const char* var, std::string_view raw, std::string_view type, std::string_view used);

// Whether unreadable text is reported on standard error.
enum class Unreadable : bool { silent, reported };

template <class T>
class Setting {
 public:
  using Compute = T (*)();
  constexpr Setting(const char* var, T def) : var_(var), def_(def) {}
  constexpr Setting(const char* var, Compute def, Unreadable report = Unreadable::silent)
      : var_(var), compute_(def), report_(report) {}

  T get() const {
    std::call_once(once_, [this] { value_ = read(); });
    return value_;
  }
  operator T() const { return get(); }
  const char* variable() const { return var_; }

 private:
  T fallback() const { return compute_ ? compute_() : def_; }
  T read() const {
    const char* raw = std::getenv(var_);
    if (!raw) return fallback();
    if (auto text = env_text(var_))
      if (auto v = parse_setting<T>(*text)) return *v;
    const T used = fallback();
    if (report_ == Unreadable::silent) return used;
    const std::string line = unread_setting_line(var_, raw, setting_type<T>(), setting_value_text(used));
    std::fwrite(line.data(), 1, line.size(), stderr);
    return used;
  }

  const char* var_;
  T def_{};
  Compute compute_ = nullptr;
  Unreadable report_ = Unreadable::silent;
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
