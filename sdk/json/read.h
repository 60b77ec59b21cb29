#pragma once
// Engine types read from the JSON tree in their tagged form: a record from
// an object of its field names or an array in field order, an enumeration
// from its variant's name or an object whose one key names it. The first
// failure ends the read; its one message is what the user interface sees.
//
// read<T> is instantiated for the engine types in the sdk's reader units;
// include the type's own header to use it (engine/sql/value.h for values).
#include <expected>
#include <string>
#include <string_view>

#include "sdk/json/json.h"

namespace engine::sql {
struct Thing;
}

namespace sdk::json {

struct ReadError {
  std::string message;
  friend bool operator==(const ReadError&, const ReadError&) = default;
};

template <class T>
using Read = std::expected<T, ReadError>;

// The value, or the first failure met in document order, depth first.
template <class T>
Read<T> read(const Json& j);

// A record id of `table` that names one record (a number, text, UUID, array
// or object key); any other record id, a range or a generator fails with
// "expected a single record id of table `<table>`". A tree that is no
// record id fails as read<Thing> does.
Read<engine::sql::Thing> read_record_id(const Json& j, std::string_view table);

}  // namespace sdk::json
