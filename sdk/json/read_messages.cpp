/*
 * Turns a JSON node, or words chosen by the caller, into the finished text of a ReadError. Type
 * and value failures describe the node through unexpected, while unknown fields and variants get
 * their list of choices from name_list. The functions keep no state and only assemble strings, so
 * the order of calls does not matter.
 */
#include "sdk/json/read_messages.h"

#include <cmath>

#include "base/float_text.h"

namespace sdk::json::msg {

std::string unexpected(const Json& j) {
  switch (j.kind()) {
    case Json::Kind::Null: return "null";
    case Json::Kind::Bool: return j.as_bool() ? "boolean `true`" : "boolean `false`";
    case Json::Kind::U64: return "integer `" + std::to_string(j.as_u64()) + "`";
    case Json::Kind::I64: return "integer `" + std::to_string(j.as_i64()) + "`";
    case Json::Kind::F64: {
      std::string s = "floating point `";
      const double d = j.as_f64();
      // NaN and the infinities are spelled out here, so only finite numbers reach the float
      // writer.
      if (std::isnan(d)) s += "NaN";
      else if (std::isinf(d)) s += d < 0 ? "-inf" : "inf";
      else base::float_text::append(s, d, base::float_text::kJson);
      return s + "`";
    }
    case Json::Kind::String: {
      std::string s = "string ";
      // The quotes around the text come from append_string, so none are added here.
      append_string(s, j.as_string());
      return s;
    }
    case Json::Kind::Array: return "sequence";
    case Json::Kind::Object: return "map";
  }
  // Gives the function a return for a kind that none of the cases names.
  return "map";
}

ReadError invalid_type_words(std::string_view words, std::string_view expected) {
  std::string m = "invalid type: ";
  m.append(words).append(", expected ").append(expected);
  return {std::move(m)};
}
ReadError invalid_type(const Json& j, std::string_view expected) { return invalid_type_words(unexpected(j), expected); }

ReadError invalid_value_words(std::string_view words, std::string_view expected) {
  std::string m = "invalid value: ";
  m.append(words).append(", expected ").append(expected);
  return {std::move(m)};
}
ReadError invalid_value(const Json& j, std::string_view expected) { return invalid_value_words(unexpected(j), expected); }

ReadError invalid_length(std::size_t n, std::string_view expected) {
  std::string m = "invalid length " + std::to_string(n) + ", expected ";
  m.append(expected);
  return {std::move(m)};
}

ReadError missing_field(std::string_view key) {
  std::string m = "missing field `";
  m.append(key).append("`");
  return {std::move(m)};
}

ReadError unknown_field(std::string_view key, std::span<const std::string_view> allowed) {
  std::string m = "unknown field `";
  m.append(key).append("`, expected ").append(name_list(allowed));
  return {std::move(m)};
}

ReadError unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  std::string m = "unknown variant `";
  m.append(name).append("`, expected ").append(name_list(names));
  return {std::move(m)};
}

ReadError text(std::string_view fixed) { return {std::string(fixed)}; }

std::string name_list(std::span<const std::string_view> names) {
  std::string s;
  if (names.size() == 1) return s.append("`").append(names[0]).append("`");
  if (names.size() == 2) return s.append("`").append(names[0]).append("` or `").append(names[1]).append("`");
  s = "one of ";
  // The separator goes before each name but the first, which leaves no trailing comma. An empty
  // list yields "one of " alone.
  for (std::size_t i = 0; i < names.size(); ++i) s.append(i ? ", `" : "`").append(names[i]).append("`");
  return s;
}

std::string with_elements(std::string_view head, std::size_t n) {
  std::string s(head);
  // Only 1 takes the singular; 0 gives " with 0 elements".
  s.append(" with ").append(std::to_string(n)).append(n == 1 ? " element" : " elements");
  return s;
}

}  // namespace sdk::json::msg
