/*
 * Stores queries and INFO statements, whose layouts need code of their own. Both writers emit the
 * newest revision. For INFO, the reader first turns the revision and stored index into one
 * InfoKind, then reads the fields that revision had and fills the others with defaults, so a
 * single switch serves all five revisions.
 */
#include "engine/rev/statement_codec.h"

#include "engine/rev/walks.h"

namespace engine::rev {

Written Codec<sql::Query>::write(Out& out, const sql::Query& v) {
  write_revision(out, 1);
  // The second revision belongs to the statement list. An empty query is thus 01 01 00: two
  // revisions and a count of zero.
  write_revision(out, 1);
  return rev::write(out, v.statements);
}

Read<sql::Query> Codec<sql::Query>::read(Input& in) {
  REV_TRY(q, read_revision_of(in, 1, "Query"));
  REV_TRY(s, read_revision_of(in, 1, "Statements"));
  (void)q, (void)s;
  REV_TRY(list, rev::read<std::vector<sql::Statement>>(in));
  return sql::Query{std::move(list)};
}

namespace {

using Info = sql::InfoStatement;

// The variant a revision stored under `index`, in the current order.
enum class InfoKind { Root, Ns, Db, Tb, User, Index, None };
// None stands for an index the revision did not define. The enum's order must stay that of the
// current variants, because indexes are cast straight to it.
InfoKind info_kind(std::uint16_t revision, std::uint32_t index) {
  switch (revision) {
    case 1: return index < 5 ? static_cast<InfoKind>(index) : InfoKind::None;
    case 2:
    case 3:
      // These revisions used the odd indexes only, and 10 for an index.
      if (revision == 3 && index == 10) return InfoKind::Index;
      // Halving drops the remainder: 7 gives 3, Tb, and 9 gives 4, User. Without the upper bound,
      // 11 would give 5 and pass for Index.
      return index % 2 == 1 && index <= 9 ? static_cast<InfoKind>(index / 2) : InfoKind::None;
    default: return index < 6 ? static_cast<InfoKind>(index) : InfoKind::None;
  }
}

Read<std::string> read_name(Input& in) { return detail::read_ident(in); }

}  // namespace

Written Codec<Info>::write(Out& out, const Info& v) {
  write_revision(out, 5);
  // The variant's position is stored as it is, so reordering the alternatives of Info would break
  // both stored data and the match with InfoKind.
  write_varint(out, v.v.index());
  return std::visit(
      [&](const auto& a) -> Written {
        using A = std::remove_cvref_t<decltype(a)>;
        if constexpr (std::is_same_v<A, Info::Root> || std::is_same_v<A, Info::Ns>) {
          write_bool(out, a.structure);
        } else if constexpr (std::is_same_v<A, Info::Db>) {
          write_bool(out, a.structure);
          return rev::write(out, a.version);
        } else if constexpr (std::is_same_v<A, Info::Tb>) {
          detail::write_ident(out, a.table);
          write_bool(out, a.structure);
          return rev::write(out, a.version);
        } else if constexpr (std::is_same_v<A, Info::User>) {
          detail::write_ident(out, a.user);
          REV_WRITE(rev::write(out, a.base));
          write_bool(out, a.structure);
        } else {
          detail::write_ident(out, a.index);
          detail::write_ident(out, a.table);
          write_bool(out, a.structure);
        }
        return {};
      },
      v.v);
}

// The first revision had no STRUCTURE flag, and only the latest has the
// VERSION of a database or table.
Read<Info> Codec<Info>::read(Input& in) {
  REV_TRY(r, read_revision_of(in, 5, "InfoStatement"));
  REV_TRY(i, read_index(in));
  // A field the revision lacks consumes no input. Revision 4's 02 01 is a database with the flag
  // set and no version, which is written back as 05 02 01 00.
  const bool flagged = r > 1, versioned = r == 5;
  auto flag = [&](Input& in) -> Read<bool> { return flagged ? read_bool(in) : Read<bool>(false); };
  auto version = [&](Input& in) -> Read<std::optional<sql::Version>> {
    if (!versioned) return std::optional<sql::Version>{};
    return rev::read<std::optional<sql::Version>>(in);
  };
  switch (info_kind(r, i)) {
    case InfoKind::Root: {
      REV_TRY(f, flag(in));
      return Info{Info::Root{f}};
    }
    case InfoKind::Ns: {
      REV_TRY(f, flag(in));
      return Info{Info::Ns{f}};
    }
    case InfoKind::Db: {
      REV_TRY(f, flag(in));
      REV_TRY(v, version(in));
      return Info{Info::Db{f, std::move(v)}};
    }
    case InfoKind::Tb: {
      REV_TRY(t, read_name(in));
      REV_TRY(f, flag(in));
      REV_TRY(v, version(in));
      return Info{Info::Tb{std::move(t), f, std::move(v)}};
    }
    case InfoKind::User: {
      REV_TRY(u, read_name(in));
      REV_TRY(b, rev::read<std::optional<sql::Base>>(in));
      REV_TRY(f, flag(in));
      return Info{Info::User{std::move(u), std::move(b), f}};
    }
    case InfoKind::Index: {
      // The index name comes before its table, as in write. Both are plain names, so swapping them
      // would go unnoticed while reading.
      REV_TRY(ix, read_name(in));
      REV_TRY(t, read_name(in));
      REV_TRY(f, flag(in));
      return Info{Info::Index{std::move(ix), std::move(t), f}};
    }
    case InfoKind::None: break;
  }
  // Reports the index as stored, before any mapping, so the error matches the bytes.
  return std::unexpected(VersionedError::discriminant(i, "InfoStatement", r));
}

}  // namespace engine::rev
