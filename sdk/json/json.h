#pragma once
// The generic JSON tree: what the application hands the engine as content
// and what JSON text is read into. Integers keep their sign class (unsigned
// when not negative, signed when negative) so a 64-bit key round-trips;
// objects keep their keys in insertion order.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace sdk::json {

class Json;
using Array = std::vector<Json>;

// Keys in insertion order; setting a present key replaces its value in place.
class Object {
 public:
  using Entry = std::pair<std::string, Json>;

  Object() = default;

  // The value now held under `key`.
  Json& set(std::string key, Json value);
  const Json* find(std::string_view key) const;
  Json* find(std::string_view key);

  // Defined below Json: an entry's size is known only there.
  std::size_t size() const;
  bool empty() const;
  void reserve(std::size_t n);
  std::vector<Entry>::const_iterator begin() const;
  std::vector<Entry>::const_iterator end() const;
  std::vector<Entry>::iterator begin();
  std::vector<Entry>::iterator end();
  std::vector<Entry>& entries() { return entries_; }
  const std::vector<Entry>& entries() const { return entries_; }

  friend bool operator==(const Object&, const Object&);

 private:
  std::vector<Entry> entries_;
};

class Json {
 public:
  enum class Kind : std::uint8_t { Null, Bool, U64, I64, F64, String, Array, Object };
  using Storage = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, json::Array,
                               json::Object>;

  Json() = default;
  Json(std::nullptr_t) {}
  Json(bool b) : v_(b) {}
  // Integers by sign: a value that is not negative is held unsigned.
  Json(std::int64_t i) {
    if (i < 0) v_ = i;
    else v_ = static_cast<std::uint64_t>(i);
  }
  Json(int i) : Json(static_cast<std::int64_t>(i)) {}
  Json(std::uint64_t u) : v_(u) {}
  Json(double d) : v_(d) {}
  Json(std::string s) : v_(std::move(s)) {}
  Json(std::string_view s) : v_(std::string(s)) {}
  Json(const char* s) : v_(std::string(s)) {}
  Json(json::Array a) : v_(std::move(a)) {}
  Json(json::Object o) : v_(std::move(o)) {}

  // Deep trees are freed with a worklist, never by recursion.
  ~Json();
  Json(Json&&) noexcept = default;
  Json& operator=(Json&& o) noexcept;
  Json(const Json&);
  Json& operator=(const Json&);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_u64() const { return kind() == Kind::U64; }
  bool is_i64() const { return kind() == Kind::I64; }
  bool is_f64() const { return kind() == Kind::F64; }
  bool is_number() const { return is_u64() || is_i64() || is_f64(); }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  bool as_bool() const { return std::get<bool>(v_); }
  std::uint64_t as_u64() const { return std::get<std::uint64_t>(v_); }
  std::int64_t as_i64() const { return std::get<std::int64_t>(v_); }
  double as_f64() const { return std::get<double>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  std::string& as_string() { return std::get<std::string>(v_); }
  const json::Array& as_array() const { return std::get<json::Array>(v_); }
  json::Array& as_array() { return std::get<json::Array>(v_); }
  const json::Object& as_object() const { return std::get<json::Object>(v_); }
  json::Object& as_object() { return std::get<json::Object>(v_); }

  const Storage& storage() const { return v_; }
  Storage& storage() { return v_; }

  // Structural equality; floats compare by value.
  friend bool operator==(const Json& a, const Json& b);

 private:
  Storage v_;
};

inline std::size_t Object::size() const { return entries_.size(); }
inline bool Object::empty() const { return entries_.empty(); }
inline void Object::reserve(std::size_t n) { entries_.reserve(n); }
inline std::vector<Object::Entry>::const_iterator Object::begin() const { return entries_.begin(); }
inline std::vector<Object::Entry>::const_iterator Object::end() const { return entries_.end(); }
inline std::vector<Object::Entry>::iterator Object::begin() { return entries_.begin(); }
inline std::vector<Object::Entry>::iterator Object::end() { return entries_.end(); }

// Compact text: no blank between tokens, objects in insertion order,
// strings escaped as JSON requires and no further, floats in their
// shortest round-trip digits (non-finite ones as null).
void to_text(const Json& j, std::string& out);
std::string to_text(const Json& j);

// A quoted JSON string: \" \\ \b \f \n \r \t, other controls as \u00xx,
// everything else (the slash, U+007F, non-ASCII) as its bytes.
void append_string(std::string& out, std::string_view s);

}  // namespace sdk::json
