/*
 * Works out what DEFINE statements create and asks a store which of those things it already has.
 * Text goes through parse, each resulting statement through defined_by, and the Defined records
 * that come back go to held. A record carries both where INFO lists the definition and the key to
 * look up there, so held needs no knowledge of statement kinds. Nothing is kept between calls.
 */
#include "sdk/definitions.h"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "engine/sql/escape.h"
#include "engine/sql/fmt.h"
#include "engine/sql/statement/define.h"
#include "engine/syn/query.h"
#include "sdk/client.h"

namespace sdk {

namespace sql = engine::sql;
using engine::err::Kind;
using In = Defined::In;

Result<std::vector<sql::Statement>> parse(std::string_view text) {
  // The error is wrapped as an sdk Error, so a caller sees a parse failure as it would any other
  // engine error.
  auto q = engine::syn::parse(text);
  if (!q) return fail(Error(std::move(q.error())));
  return std::move(q->statements);
}

namespace {

// A user or an access method: kept at the level its ON names.
std::optional<Defined> actor(const sql::Base& base, std::string_view list, const std::string& name, Kind root,
                             Kind ns, Kind db) {
  // The base decides both the INFO level and which of the three error kinds applies, since a
  // duplicate user on a namespace is refused with another kind than one on a database. A base that
  // is none of the three falls through to nullopt.
  if (std::holds_alternative<sql::Base::Root>(base.v)) return Defined{In::Root, {}, list, name, root};
  if (std::holds_alternative<sql::Base::Ns>(base.v)) return Defined{In::Namespace, {}, list, name, ns};
  if (std::holds_alternative<sql::Base::Db>(base.v)) return Defined{In::Database, {}, list, name, db};
  return std::nullopt;
}

std::optional<Defined> of(const sql::DefineStatement& d) {
  using D = sql::DefineStatement;
  // The branches are chosen at compile time for each alternative of the variant. The static_assert
  // in the last branch depends on W, so it fires only when an alternative has no branch: a new
  // kind of definition does not compile until it is given its place here.
  return std::visit(
      [](const auto& w) -> std::optional<Defined> {
        using W = std::remove_cvref_t<decltype(w)>;
        const auto& s = w.v;
        if constexpr (std::is_same_v<W, D::Namespace>) return Defined{In::Root, {}, "namespaces", s.name, Kind::NsAlreadyExists};
        else if constexpr (std::is_same_v<W, D::Database>) return Defined{In::Namespace, {}, "databases", s.name, Kind::DbAlreadyExists};
        else if constexpr (std::is_same_v<W, D::Function>) return Defined{In::Database, {}, "functions", s.name, Kind::FcAlreadyExists};
        else if constexpr (std::is_same_v<W, D::Analyzer>) return Defined{In::Database, {}, "analyzers", s.name, Kind::AzAlreadyExists};
        else if constexpr (std::is_same_v<W, D::Param>) return Defined{In::Database, {}, "params", s.name, Kind::PaAlreadyExists};
        else if constexpr (std::is_same_v<W, D::Table>) return Defined{In::Database, {}, "tables", s.name, Kind::TbAlreadyExists};
        else if constexpr (std::is_same_v<W, D::Model>) return Defined{In::Database, {}, "models", s.name, Kind::MlAlreadyExists};
        else if constexpr (std::is_same_v<W, D::Config>) return Defined{In::Database, {}, "configs", s.inner.name(), Kind::CgAlreadyExists};
        else if constexpr (std::is_same_v<W, D::Event>) return Defined{In::Table, s.what, "events", s.name, Kind::EvAlreadyExists};
        // A field is listed by its path's text: `tags[*]`.
        else if constexpr (std::is_same_v<W, D::Field>) return Defined{In::Table, s.what, "fields", sql::to_string(s.name), Kind::FdAlreadyExists};
        else if constexpr (std::is_same_v<W, D::Index>) return Defined{In::Table, s.what, "indexes", s.name, Kind::IxAlreadyExists};
        else if constexpr (std::is_same_v<W, D::User>)
          return actor(s.base, "users", s.name, Kind::UserRootAlreadyExists, Kind::UserNsAlreadyExists, Kind::UserDbAlreadyExists);
        else if constexpr (std::is_same_v<W, D::Access>)
          return actor(s.base, "accesses", s.name, Kind::AccessRootAlreadyExists, Kind::AccessNsAlreadyExists,
                       Kind::AccessDbAlreadyExists);
        else static_assert(!sizeof(W), "a kind of definition without its place in INFO");
      },
      d.v);
}

// The INFO statement that lists what is kept at `in` (and `table`).
std::string info_text(In in, const std::string& table) {
  switch (in) {
    case In::Root: return "INFO FOR ROOT";
    case In::Namespace: return "INFO FOR NS";
    case In::Database: return "INFO FOR DB";
    case In::Table: break;
  }
  // Only the table form carries a name, and it is escaped because it becomes part of query text.
  return "INFO FOR TABLE " + sql::escape::ident_text(table);
}

}  // namespace

std::optional<Defined> defined_by(const sql::Statement& s) {
  const auto* d = std::get_if<sql::Statement::Define>(&s.v);
  if (!d) return std::nullopt;
  // The definition is dereferenced without a check, so a Define statement must hold one.
  return of(*d->v);
}

// Works in three passes: collect the distinct INFO statements, send them as one request, then look
// each wanted name up in its answer. The result has one entry for each wanted entry, in the same
// order, duplicates included.
Result<std::vector<bool>> held(const Marquee& db, std::span<const Defined> wanted) {
  // Each INFO once, in the order first wanted.
  std::vector<std::pair<In, std::string>> asked;
  // For wanted[i], answer_of[i] is the position in asked of the INFO that lists it. Wanting table
  // a, then a field and an index on a, gives asked = {Database, ""}, {Table, "a"} and answer_of =
  // 0, 1, 1.
  std::vector<std::size_t> answer_of;
  for (const Defined& d : wanted) {
    // The table is blanked outside In::Table, so that entries of one level compare equal whatever
    // their table field holds.
    const std::pair<In, std::string> place{d.in, d.in == In::Table ? d.table : std::string()};
    auto at = std::ranges::find(asked, place);
    if (at == asked.end()) at = asked.insert(asked.end(), place);
    answer_of.push_back(static_cast<std::size_t>(at - asked.begin()));
  }
  std::vector<bool> out(wanted.size(), false);
  // The request is started with asked[0], so an empty list has to return first; no request is
  // sent.
  if (asked.empty()) return out;
  QueryRequest request = db.query(info_text(asked[0].first, asked[0].second));
  // Statements are added in the order of asked, which lets the answers be taken by the same index
  // below.
  for (std::size_t i = 1; i < asked.size(); ++i) request.query(info_text(asked[i].first, asked[i].second));
  Response resp = TRY(request.await());
  std::vector<sql::Value> answers;
  answers.reserve(asked.size());
  for (std::size_t i = 0; i < asked.size(); ++i)
    answers.push_back(TRY(resp.take<std::optional<sql::Value>>(i)).value_or(sql::Value()));
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const sql::Value& info = answers[answer_of[i]];
    // An answer that is no object leaves the entry false, as do a missing list and a list that is
    // no object.
    if (!info.is_object()) continue;
    const auto list = info.as_object().find(wanted[i].list);
    out[i] = list != info.as_object().end() && list->second.is_object() &&
             list->second.as_object().contains(wanted[i].name);
  }
  return out;
}

}  // namespace sdk
