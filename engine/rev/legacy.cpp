/*
 * Converts stored token and scope definitions into access methods, and reads and writes the
 * definition wrapper and record access. Writing emits the newest revision only. Reading takes the
 * revision first, because it decides what the variant index means and which fields follow. From
 * the index, the wrapper's reader picks a payload type, and a token or scope payload passes
 * through its into_access() before it is wrapped. The rest of the engine therefore receives a
 * DefineAccessStatement for both, and they have no place in the written form.
 */
#include "engine/rev/legacy.h"

#include "engine/rev/walks.h"

namespace engine::rev {

using namespace engine::sql;

namespace {
// The middle entry is the hour that tokens last. The last entry is the session length: a token
// definition passes nullopt, while a scope passes its own optional unchanged, so an unset session
// stays unset.
AccessDuration legacy_duration(std::optional<Duration> session) {
  return AccessDuration{std::nullopt, Duration::from_secs(3600), session};
}
}  // namespace

// The && qualifier makes callers give the statement up: its strings are moved out, so it must not
// be used afterwards.
DefineAccessStatement DefineTokenStatement::into_access() && {
  DefineAccessStatement a;
  a.name = std::move(name);
  a.base = std::move(base);
  // The second part, the issuer, stays empty, so the access method can verify tokens with this key
  // but holds none for signing them. The algorithm is the stored one, unlike a scope's.
  JwtAccess jwt{JwtAccessVerify{JwtAccessVerify::Key{JwtAccessVerifyKey{kind, std::move(code)}}}, std::nullopt};
  a.kind = AccessType{AccessType::Jwt{std::move(jwt)}};
  a.duration = legacy_duration(std::nullopt);
  a.comment = std::move(comment);
  a.if_not_exists = if_not_exists;
  return a;
}

DefineAccessStatement DefineScopeStatement::into_access() && {
  DefineAccessStatement a;
  a.name = std::move(name);
  // A scope stores no base of its own, so the database level is filled in here.
  a.base = Base{Base::Db{}};
  // The key is copied into both halves. Moving it into the verifier would leave a moved-from
  // string for the issuer, and the access method would then sign with a different key than it
  // checks.
  JwtAccess jwt{JwtAccessVerify{JwtAccessVerify::Key{JwtAccessVerifyKey{Algorithm::Hs512, code}}},
                JwtAccessIssue{Algorithm::Hs512, code}};
  a.kind = AccessType{AccessType::Record{RecordAccess{std::move(signup), std::move(signin), std::move(jwt)}}};
  a.duration = legacy_duration(session);
  a.comment = std::move(comment);
  a.if_not_exists = if_not_exists;
  return a;
}

Written Codec<DefineStatement>::write(Out& out, const DefineStatement& d) {
  write_revision(out, 2);
  // This index counts in the second revision's order, the one the reader's last switch uses.
  // Changing the order of the variants changes the stored format and needs a new revision.
  write_varint(out, base::describe::variant_desc(d).index);
  return std::visit([&](const auto& a) { return rev::write(out, a.v); }, d.v);
}

Read<DefineStatement> Codec<DefineStatement>::read(Input& in) {
  REV_TRY(r, read_revision_of(in, 2, "DefineStatement"));
  REV_TRY(i, read_index(in));
  // Picks the wrapper's alternative from the payload's static type. The final else takes the one
  // type left, DefineConfigStatement, so a new statement type needs its own branch above it.
  auto as = [](auto&& v) -> Read<DefineStatement> {
    using V = std::remove_cvref_t<decltype(v)>;
    if constexpr (std::is_same_v<V, DefineNamespaceStatement>) return DefineStatement{DefineStatement::Namespace{std::move(v)}};
    else if constexpr (std::is_same_v<V, DefineDatabaseStatement>) return DefineStatement{DefineStatement::Database{std::move(v)}};
    else if constexpr (std::is_same_v<V, DefineFunctionStatement>) return DefineStatement{DefineStatement::Function{std::move(v)}};
    else if constexpr (std::is_same_v<V, DefineAnalyzerStatement>) return DefineStatement{DefineStatement::Analyzer{std::move(v)}};
    else if constexpr (std::is_same_v<V, DefineParamStatement>) return DefineStatement{DefineStatement::Param{std::move(v)}};
    else if constexpr (std::is_same_v<V, DefineTableStatement>) return DefineStatement{DefineStatement::Table{std::move(v)}};
    else if constexpr (std::is_same_v<V, DefineEventStatement>) return DefineStatement{DefineStatement::Event{std::move(v)}};
    else if constexpr (std::is_same_v<V, DefineFieldStatement>) return DefineStatement{DefineStatement::Field{std::move(v)}};
    else if constexpr (std::is_same_v<V, DefineIndexStatement>) return DefineStatement{DefineStatement::Index{std::move(v)}};
    else if constexpr (std::is_same_v<V, DefineUserStatement>) return DefineStatement{DefineStatement::User{std::move(v)}};
    else if constexpr (std::is_same_v<V, DefineModelStatement>) return DefineStatement{DefineStatement::Model{std::move(v)}};
    else if constexpr (std::is_same_v<V, DefineAccessStatement>) return DefineStatement{DefineStatement::Access{std::move(v)}};
    else return DefineStatement{DefineStatement::Config{std::move(v)}};
  };
  // The type_identity argument carries T, since a lambda's template parameter is awkward to name
  // in a call. The payload reads its own revision, independent of the wrapper's.
  auto one = [&]<class T>(std::type_identity<T>) -> Read<DefineStatement> {
    REV_TRY(v, rev::read<T>(in));
    return as(std::move(v));
  };
  auto legacy = [&]<class T>(std::type_identity<T>) -> Read<DefineStatement> {
    REV_TRY(v, rev::read<T>(in));
    return as(std::move(v).into_access());
  };
  // The second revision's order, and the first one's where it differs.
  if (r == 1 && i >= 4) {
    // Indexes 0 to 3 mean the same in both revisions. Token and scope held 4 and 5, so the types
    // after them sit two higher than now: param is 6 here and 4 below. Access has no index here,
    // which brings config to 13 against 12.
    switch (i) {
      case 4: return legacy(std::type_identity<DefineTokenStatement>{});
      case 5: return legacy(std::type_identity<DefineScopeStatement>{});
      case 6: return one(std::type_identity<DefineParamStatement>{});
      case 7: return one(std::type_identity<DefineTableStatement>{});
      case 8: return one(std::type_identity<DefineEventStatement>{});
      case 9: return one(std::type_identity<DefineFieldStatement>{});
      case 10: return one(std::type_identity<DefineIndexStatement>{});
      case 11: return one(std::type_identity<DefineUserStatement>{});
      case 12: return one(std::type_identity<DefineModelStatement>{});
      case 13: return one(std::type_identity<DefineConfigStatement>{});
      default: return std::unexpected(VersionedError::discriminant(i, "DefineStatement", r));
    }
  }
  // Reached by revision 2, and by revision 1 for indexes below 4.
  switch (i) {
    case 0: return one(std::type_identity<DefineNamespaceStatement>{});
    case 1: return one(std::type_identity<DefineDatabaseStatement>{});
    case 2: return one(std::type_identity<DefineFunctionStatement>{});
    case 3: return one(std::type_identity<DefineAnalyzerStatement>{});
    case 4: return one(std::type_identity<DefineParamStatement>{});
    case 5: return one(std::type_identity<DefineTableStatement>{});
    case 6: return one(std::type_identity<DefineEventStatement>{});
    case 7: return one(std::type_identity<DefineFieldStatement>{});
    case 8: return one(std::type_identity<DefineIndexStatement>{});
    case 9: return one(std::type_identity<DefineUserStatement>{});
    case 10: return one(std::type_identity<DefineModelStatement>{});
    case 11: return one(std::type_identity<DefineAccessStatement>{});
    case 12: return one(std::type_identity<DefineConfigStatement>{});
    default: return std::unexpected(VersionedError::discriminant(i, "DefineStatement", r));
  }
}

Written Codec<RecordAccess>::write(Out& out, const RecordAccess& a) {
  write_revision(out, 3);
  REV_WRITE(rev::write(out, a.signup));
  REV_WRITE(rev::write(out, a.signin));
  return rev::write(out, a.jwt);
}

Read<RecordAccess> Codec<RecordAccess>::read(Input& in) {
  REV_TRY(r, read_revision_of(in, 3, "RecordAccess"));
  REV_TRY(signup, rev::read<std::optional<Value>>(in));
  REV_TRY(signin, rev::read<std::optional<Value>>(in));
  REV_TRY(jwt, rev::read<JwtAccess>(in));
  if (r == 2) {
    // Revision 2 stored one more optional value after the JWT part. It is read before the
    // conversion error is returned, so input that ends early reports its read error instead.
    REV_TRY(authenticate, rev::read<std::optional<Value>>(in));
    (void)authenticate;
    return std::unexpected(VersionedError{VersionedError::Kind::Conversion,
                                          "The \"AUTHENTICATE\" clause has been moved to \"DEFINE ACCESS\""});
  }
  return RecordAccess{std::move(signup), std::move(signin), std::move(jwt)};
}

}  // namespace engine::rev
