// The value kinds: {"Kind": payload}, "None" and "Null" bare.
#include "sdk/json/walks.h"

namespace sdk::json::detail {

using engine::sql::Value;
using engine::sql::ValueKind;

namespace {

template <class A>
constexpr bool kNoPayload = std::is_same_v<A, engine::sql::None> || std::is_same_v<A, engine::sql::Null>;

// `hook_text` has already answered None and Null with their bare names, so the `kNoPayload` branch
// is there for the visit, which must compile for every alternative.
bool value_payload_text(std::string& out, const Value& v) {
  out.push_back('{');
  key(out, v.kind_name());
  const bool ok = std::visit(
      [&](const auto& a) {
        if constexpr (kNoPayload<std::remove_cvref_t<decltype(a)>>) return true;
        else return text(out, a);
      },
      v.variant());
  // The brace closes the object even when the payload failed, so the text alone does not show a
  // failure; callers have to look at the returned bool.
  out.push_back('}');
  return ok;
}

bool value_payload_tree(Json& slot, const Value& v) {
  slot = Json(json::Object());
  auto& entries = slot.as_object().entries();
  entries.reserve(1);
  // `inner` points into `entries`, and stays valid because nothing more is added to this one-entry
  // object while the payload is built.
  Json& inner = entries.emplace_back(std::string(v.kind_name()), Json()).second;
  return std::visit(
      [&](const auto& a) {
        if constexpr (kNoPayload<std::remove_cvref_t<decltype(a)>>) return true;
        else return tree(inner, a);
      },
      v.variant());
}

}  // namespace

bool hook_text(std::string& out, const Value& v) {
  if (v.is_nullish()) {
    name_string(out, v.kind_name());
    return true;
  }
  // Only the kinds that hold further values nest: the others need no check.
  if (!engine::sql::traits(v.kind()).nests) return value_payload_text(out, v);
  // Elements of an Array or Object come back through this function, so each nested level passes
  // `deep_or` again; its false means the same as a failed payload.
  return engine::sql::deep_or(false, [&] { return value_payload_text(out, v); });
}

bool hook_tree(Json& slot, const Value& v) {
  if (v.is_nullish()) {
    slot = Json(v.kind_name());
    return true;
  }
  if (!engine::sql::traits(v.kind()).nests) return value_payload_tree(slot, v);
  return engine::sql::deep_or(false, [&] { return value_payload_tree(slot, v); });
}

bool hook_text(std::string& out, const engine::sql::Array& v) {
  out.push_back('[');
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out.push_back(',');
    // A failing element ends the walk at once and leaves `out` with an unclosed bracket, so the
    // text is of use only when the result is true.
    if (!hook_text(out, v[i])) return false;
  }
  out.push_back(']');
  return true;
}

bool hook_tree(Json& slot, const engine::sql::Array& v) {
  // The array gets its full size first, and each element is then built in place in its own slot.
  slot = Json(json::Array(v.size()));
  auto& a = slot.as_array();
  for (std::size_t i = 0; i < v.size(); ++i)
    if (!hook_tree(a[i], v[i])) return false;
  return true;
}

// Keys come in the object's own order, ascending by their bytes.
bool hook_text(std::string& out, const engine::sql::Object& v) {
  out.push_back('{');
  bool first = true;
  for (const auto& [k, e] : v) {
    if (!first) out.push_back(',');
    first = false;
    append_string(out, k);
    out.push_back(':');
    if (!hook_text(out, e)) return false;
  }
  out.push_back('}');
  return true;
}

bool hook_tree(Json& slot, const engine::sql::Object& v) {
  slot = Json(json::Object());
  auto& entries = slot.as_object().entries();
  // The slot handed down lies inside `entries`; the next `emplace_back` comes only after the
  // nested walk has returned.
  entries.reserve(v.size());
  for (const auto& [k, e] : v)
    if (!hook_tree(entries.emplace_back(k, Json()).second, e)) return false;
  return true;
}

// The source pattern.
bool hook_text(std::string& out, const engine::sql::Regex& v) {
  append_string(out, v.pattern);
  return true;
}
bool hook_tree(Json& slot, const engine::sql::Regex& v) {
  slot = Json(v.pattern);
  return true;
}

}  // namespace sdk::json::detail
