#pragma once
// The order-preserving key form of every engine type a key can carry: record
// ids, numbers, values and everything a value holds down to whole
// statements. Each type is written as its description says (a record is its
// fields in order, an enumeration its variant index then its fields, a
// sequence its elements then 0x01); codec_walk.h holds the few types that
// depart from that.
//
// encode appends to the writer and fails only for a name or string record id
// that holds 0x00 (see KeyWriter::name) or a tree nested deeper than
// kMaxDepth. decode_into reads exactly the type's form from the front of the
// reader, leaves the reader after it, and fails with the key decoding error;
// bytes after the form are not looked at. Input that ends inside an element
// is an error, never a shorter value; a sequence or map whose input ends
// where its next element or end byte would begin ends there.
#include "engine/key/writer.h"
#include "engine/sql/value.h"

namespace engine::sql {
struct Statement;
struct BlockEntry;
struct Subquery;
struct Block;
struct Query;
struct DefineStatement;
struct SelectStatement;
struct CreateStatement;
struct UpdateStatement;
struct UpsertStatement;
struct DeleteStatement;
struct InsertStatement;
struct RelateStatement;
struct LiveStatement;
struct RemoveStatement;
struct AlterStatement;
struct AccessStatement;
struct InfoStatement;
}  // namespace engine::sql

namespace engine::key {

#define PINEBOX_KEY_CODEC_(T)                                   \
  [[nodiscard]] Result<void> encode(KeyWriter& w, const T& v); \
  [[nodiscard]] Result<void> decode_into(KeyReader& r, T& out);
PINEBOX_KEY_CODEC_(sql::Value)
PINEBOX_KEY_CODEC_(sql::Id)
PINEBOX_KEY_CODEC_(sql::Thing)
PINEBOX_KEY_CODEC_(sql::Number)
PINEBOX_KEY_CODEC_(sql::Geometry)
PINEBOX_KEY_CODEC_(sql::Idiom)
PINEBOX_KEY_CODEC_(sql::Kind)
PINEBOX_KEY_CODEC_(sql::Statement)
PINEBOX_KEY_CODEC_(sql::BlockEntry)
PINEBOX_KEY_CODEC_(sql::Subquery)
PINEBOX_KEY_CODEC_(sql::Block)
PINEBOX_KEY_CODEC_(sql::Query)
PINEBOX_KEY_CODEC_(sql::DefineStatement)
PINEBOX_KEY_CODEC_(sql::SelectStatement)
PINEBOX_KEY_CODEC_(sql::CreateStatement)
PINEBOX_KEY_CODEC_(sql::UpdateStatement)
PINEBOX_KEY_CODEC_(sql::UpsertStatement)
PINEBOX_KEY_CODEC_(sql::DeleteStatement)
PINEBOX_KEY_CODEC_(sql::InsertStatement)
PINEBOX_KEY_CODEC_(sql::RelateStatement)
PINEBOX_KEY_CODEC_(sql::LiveStatement)
PINEBOX_KEY_CODEC_(sql::RemoveStatement)
PINEBOX_KEY_CODEC_(sql::AlterStatement)
PINEBOX_KEY_CODEC_(sql::AccessStatement)
PINEBOX_KEY_CODEC_(sql::InfoStatement)
#undef PINEBOX_KEY_CODEC_

// A value list written as a sequence (index entries, array ids).
[[nodiscard]] Result<void> encode(KeyWriter& w, const sql::Array& v);

// Reads a T; T is one of the types above.
template <class T>
Result<T> decode(KeyReader& r) {
  T v{};
  auto ok = decode_into(r, v);
  if (!ok) return std::unexpected(std::move(ok).error());
  return v;
}
template <class T>
Result<T> decode(std::span<const std::uint8_t> bytes) {
  KeyReader r(bytes);
  return decode<T>(r);
}

// The whole key form of one value in a fresh buffer.
template <class T>
Result<Key> to_key(const T& v) {
  KeyWriter w;
  auto ok = encode(w, v);
  if (!ok) return std::unexpected(std::move(ok).error());
  return w.take();
}

}  // namespace engine::key
