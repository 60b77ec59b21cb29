#pragma once
// The codec hooks of the value kinds whose stored form departs from the
// general walk. Include only in .cpp files, after codec.h.
#include "engine/rev/codec.h"
#include "engine/sql/value.h"

namespace engine::sql {
struct DefineStatement;
struct RecordAccess;
struct JwtAccess;
struct GrantBearer;
#define REV_DECLARE_(T) struct T;
REV_DECLARE_(DefineNamespaceStatement) REV_DECLARE_(DefineDatabaseStatement) REV_DECLARE_(DefineFunctionStatement)
REV_DECLARE_(DefineAnalyzerStatement) REV_DECLARE_(DefineParamStatement) REV_DECLARE_(DefineTableStatement)
REV_DECLARE_(DefineEventStatement) REV_DECLARE_(DefineFieldStatement) REV_DECLARE_(DefineIndexStatement)
REV_DECLARE_(DefineUserStatement) REV_DECLARE_(DefineModelStatement) REV_DECLARE_(DefineAccessStatement)
REV_DECLARE_(DefineConfigStatement)
#undef REV_DECLARE_
}  // namespace engine::sql

namespace engine::rev {

// The wrapper's first revision held the legacy token and scope definitions,
// read as access definitions (legacy.cpp).
template <>
struct Codec<sql::DefineStatement> {
  static Written write(Out& out, const sql::DefineStatement& v);
  static Read<sql::DefineStatement> read(Input& in);
};
// The second revision kept an authentication clause that moved to the
// access definition; it cannot be read.
template <>
struct Codec<sql::RecordAccess> {
  static Written write(Out& out, const sql::RecordAccess& v);
  static Read<sql::RecordAccess> read(Input& in);
};

// A bearer key still in text form is stored as its digest.
template <>
struct Codec<sql::GrantBearer> {
  static Written write(Out& out, const sql::GrantBearer& v);
  static Read<sql::GrantBearer> read(Input& in);
};

template <>
struct Codec<sql::Value> {
  static Written write(Out& out, const sql::Value& v);
  static Read<sql::Value> read(Input& in);
};
template <>
struct Codec<sql::Number> {
  static void write(Out& out, const sql::Number& v);
  static Read<sql::Number> read(Input& in);
};
template <>
struct Codec<base::time::Duration> {
  static void write(Out& out, const base::time::Duration& v);
  static Read<base::time::Duration> read(Input& in);
};
template <>
struct Codec<base::time::DateTime> {
  static void write(Out& out, const base::time::DateTime& v);
  static Read<base::time::DateTime> read(Input& in);
};
template <>
struct Codec<base::uuid::Uuid> {
  static void write(Out& out, const base::uuid::Uuid& v);
  static Read<base::uuid::Uuid> read(Input& in);
};
template <>
struct Codec<sql::Array> {
  static Written write(Out& out, const sql::Array& v);
  static Read<sql::Array> read(Input& in);
};
template <>
struct Codec<sql::Object> {
  static Written write(Out& out, const sql::Object& v);
  static Read<sql::Object> read(Input& in);
};
template <>
struct Codec<sql::Geometry> {
  static Written write(Out& out, const sql::Geometry& v);
  static Read<sql::Geometry> read(Input& in);
};
template <>
struct Codec<sql::Regex> {
  static void write(Out& out, const sql::Regex& v);
  static Read<sql::Regex> read(Input& in);
};
template <>
struct Codec<sql::Param> {
  static void write(Out& out, const sql::Param& v);
  static Read<sql::Param> read(Input& in);
};
// The edge tables are a stored list of their own, with a revision.
template <>
struct Codec<sql::Edges> {
  static Written write(Out& out, const sql::Edges& v);
  static Read<sql::Edges> read(Input& in);
};
template <>
struct Codec<sql::Closure> {
  static Written write(Out& out, const sql::Closure& v);
  static Read<sql::Closure> read(Input& in);
};

// Range bounds: kind 0 unbounded, 1 included, 2 excluded, then the value. A
// failure inside the value comes back as Deserialize naming it.
inline constexpr std::size_t kMaxQuotedError = 1024;

template <class T>
struct Codec<sql::Bound<T>> {
  static Written write(Out& out, const sql::Bound<T>& b) {
    if (b.is_unbounded()) {
      write_varint(out, 0);
      return {};
    }
    write_varint(out, b.is_excluded() ? 2 : 1);
    return rev::write(out, *b.value());
  }
  static Read<sql::Bound<T>> read(Input& in) {
    REV_TRY(kind, read_index(in));
    if (kind == 0) return sql::Bound<T>::unbounded();
    if (kind > 2) return std::unexpected(VersionedError::deserialize("Unknown variant index"));
    auto v = rev::read<T>(in);
    if (!v) {
      // Each level quotes the text below it, escapes included, so nested
      // bounds would double it per level: a long text passes on as it is.
      if (v.error().kind == VersionedError::Kind::Deserialize && v.error().text.size() > kMaxQuotedError)
        return std::unexpected(std::move(v.error()));
      return std::unexpected(VersionedError::deserialize(v.error().debug()));
    }
    return kind == 1 ? sql::Bound<T>::included(std::move(*v)) : sql::Bound<T>::excluded(std::move(*v));
  }
};

// The walks of the large trees are instantiated once, in stored.cpp.
#define REV_HEAVY_(X)                                                                                    \
  X(sql::Kind) X(sql::Idiom) X(sql::Block) X(sql::Subquery) X(sql::Query) X(sql::Statement)                \
  X(sql::Function) X(sql::Expression) X(sql::Cast) X(sql::Future) X(sql::Range) X(sql::Thing) \
  X(sql::Id) X(sql::Mock) X(sql::Model) X(sql::JwtAccess) X(sql::DefineNamespaceStatement)               \
  X(sql::DefineDatabaseStatement) X(sql::DefineFunctionStatement) X(sql::DefineAnalyzerStatement)          \
  X(sql::DefineParamStatement) X(sql::DefineTableStatement) X(sql::DefineEventStatement)                   \
  X(sql::DefineFieldStatement) X(sql::DefineIndexStatement) X(sql::DefineUserStatement)                    \
  X(sql::DefineModelStatement) X(sql::DefineAccessStatement) X(sql::DefineConfigStatement)
#define REV_EXTERN_(T)                           \
  extern template Written write<T>(Out&, const T&); \
  extern template Read<T> read<T>(Input&);
REV_HEAVY_(REV_EXTERN_)
#undef REV_EXTERN_

}  // namespace engine::rev
