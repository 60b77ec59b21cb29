#pragma once
// Engine values to and from the content tree, both roads:
//   the engine road: application data written as content becomes one
//   engine value (`from_content`), marked engine types read by their own
//   readers with both switches off;
//   the application road: an engine value becomes content (`into_content`)
//   and an application type is read from it with coercion on (`from_value`).
// Every failure is the engine error `Serialization`; nothing partly built
// is returned.
#include "engine/sql/value.h"
#include "sdk/content/read_write.h"

namespace sdk::content {

// The marked form of a value (its kind as the Value enumeration's variant).
// Fails only with ComputationDepthExceeded, where no stack is left.
Result<Content> serialize_content(const engine::sql::Value& v, bool human);

// One engine value from application content. Owned texts and bytes move in.
Result<engine::sql::Value> from_content(Content&& c);

// The plain form of a value, for reading application types: NONE and NULL
// as the absent option, numbers as numbers, texts and object keys moved.
Result<Content> into_content(engine::sql::Value v);

// The Serialization error carrying a reader's or writer's text.
Error conversion_error_text(std::string text);

// What a successful LIVE statement whose result is no UUID fails with.
inline constexpr std::string_view live_query_uuid_error_text() {
  return "successfull live query did not return a uuid";
}

// An application type from an engine value; NONE and NULL read as absent.
template <class T>
Result<T> from_value(engine::sql::Value v) {
  auto c = into_content(std::move(v));
  if (!c) return std::unexpected(std::move(c.error()));
  return content::read<T>(std::move(*c), Settings{false, true});
}

}  // namespace sdk::content
