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

// The types with an encode and decode_into of their own, each defined in one
// unit (codec_<group>.cpp); a walk that meets one elsewhere stops there.
#define PINEBOX_KEY_CODEC_TYPES_(X)                                                                            \
  X(sql::Value) X(sql::Id) X(sql::Thing) X(sql::Number) X(sql::Geometry) X(sql::Idiom) X(sql::Kind)            \
  X(sql::Statement) X(sql::BlockEntry) X(sql::Subquery) X(sql::Block) X(sql::Query) X(sql::DefineStatement)    \
  X(sql::SelectStatement) X(sql::CreateStatement) X(sql::UpdateStatement) X(sql::UpsertStatement)              \
  X(sql::DeleteStatement) X(sql::InsertStatement) X(sql::RelateStatement) X(sql::LiveStatement)                \
  X(sql::RemoveStatement) X(sql::AlterStatement) X(sql::AccessStatement) X(sql::InfoStatement)
#define PINEBOX_KEY_CODEC_(T)                                   \
  [[nodiscard]] Result<void> encode(KeyWriter& w, const T& v); \
  [[nodiscard]] Result<void> decode_into(KeyReader& r, T& out);
PINEBOX_KEY_CODEC_TYPES_(PINEBOX_KEY_CODEC_)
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
