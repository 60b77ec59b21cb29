// The MarqueeQL text of statements, their clauses, blocks and subqueries.
#include "engine/sql/fmt_statement.h"

#include <cctype>

#include "engine/sql/escape.h"
#include "engine/sql/fmt_frame.h"
#include "engine/sql/statement/statement.h"

namespace engine::sql {

using namespace fmt_detail;

// ---------------------------------------------------------------- clauses

void fmt(Out& o, const Field& f) {
  // An alias belongs to a single expression; the other alternative is written as a bare star.
  if (auto* s = std::get_if<Field::Single>(&f.v)) {
    fmt(o, s->expr);
    if (s->alias) {
      o += " AS ";
      fmt(o, *s->alias);
    }
  } else {
    o += '*';
  }
}

void fmt(Out& o, const Fields& f) {
  // VALUE is written for exactly one field that isn't a star: a field a gives "VALUE a", while a
  // star gives "*" even with value_only set. With any other number of fields the flag has no
  // effect on the text and the plain list is written.
  if (f.value_only && f.fields.size() == 1) {
    if (!std::holds_alternative<Field::All>(f.fields[0].v)) o += "VALUE ";
    fmt(o, f.fields[0]);
    return;
  }
  joined(o, f.fields, ", ", [](Out& o, const Field& x) { fmt(o, x); });
}

void fmt(Out& o, const Cond& c) {
  o += "WHERE ";
  fmt(o, c.v);
}

void fmt(Out& o, const Splits& s) {
  o += "SPLIT ON ";
  joined(o, s.splits, ", ", [](Out& o, const Split& x) { fmt(o, x.path); });
}

void fmt(Out& o, const Groups& g) {
  // An empty list stands for grouping all rows together. It needs its own words, since "GROUP BY "
  // followed by an empty list would name nothing.
  if (g.groups.empty()) {
    o += "GROUP ALL";
    return;
  }
  o += "GROUP BY ";
  joined(o, g.groups, ", ", [](Out& o, const Group& x) { fmt(o, x.path); });
}

void fmt(Out& o, const Ordering& ord) {
  // Random order carries no list, so it has to be handled before the std::get below, which throws
  // when the variant holds something other than OrderList.
  if (std::holds_alternative<Ordering::Random>(ord.v)) {
    o += "ORDER BY RAND()";
    return;
  }
  o += "ORDER BY ";
  joined(o, std::get<OrderList>(ord.v).orders, ", ", [](Out& o, const Order& x) {
    fmt(o, x.value);
    if (x.collate) o += " COLLATE";
    if (x.numeric) o += " NUMERIC";
    // A true direction is ascending and is left unwritten, so ascending order is the one the text
    // implies by silence.
    if (!x.direction) o += " DESC";
  });
  o += '\n';
}

void fmt(Out& o, const Limit& l) {
  o += "LIMIT ";
  fmt(o, l.v);
}

void fmt(Out& o, const Start& s) {
  o += "START ";
  fmt(o, s.v);
}

namespace {

// The overloads in this unnamed namespace hide the outer ones from plain unqualified lookup. Calls
// written as sql::fmt go straight to the overloads declared in engine::sql itself; unqualified
// calls see the ones here and, through the argument types, the outer ones too.
void fmt(Out& o, const Values& v) { values_joined(o, v.v, ", "); }

void fmt(Out& o, const Fetchs& f) {
  o += "FETCH ";
  joined(o, f.v, ", ", [](Out& o, const Fetch& x) { sql::fmt(o, x.v); });
}

void fmt(Out& o, const Version& v) {
  o += "VERSION ";
  sql::fmt(o, v.v);
}

void fmt(Out& o, const Timeout& t) {
  o += "TIMEOUT ";
  sql::fmt(o, t.v);
}

void fmt(Out& o, const Explain& e) { o += e.full ? "EXPLAIN FULL" : "EXPLAIN"; }

void fmt(Out& o, const With& w) {
  if (auto* i = std::get_if<With::Index>(&w.v)) {
    o += "WITH INDEX ";
    joined(o, i->v, ",", [](Out& o, const std::string& n) { o += n; });
  } else {
    o += "WITH NOINDEX";
  }
}

void fmt(Out& o, const Output& out) {
  o += "RETURN ";
  // The cases go by position in the variant, so they must keep step with the order in which
  // Output's alternatives are declared. Reordering those would still compile and would write the
  // wrong word.
  switch (out.v.index()) {
    case 0:
      o += "NONE";
      return;
    case 1:
      o += "NULL";
      return;
    case 2:
      o += "DIFF";
      return;
    case 3:
      o += "AFTER";
      return;
    case 4:
      o += "BEFORE";
      return;
    default:
      sql::fmt(o, std::get<Output::Fields>(out.v).v);
      return;
  }
}

void assignments(Out& o, const std::vector<Assignment>& as) {
  joined(o, as, ", ", [](Out& o, const Assignment& a) {
    sql::fmt(o, a.place);
    o += ' ';
    sql::fmt(o, a.op);
    o += ' ';
    sql::fmt(o, a.value);
  });
}

void fmt(Out& o, const Data& d) {
  std::visit(
      [&](const auto& x) {
        using X = std::remove_cvref_t<decltype(x)>;
        // An empty expression adds no text here. The last branch of this chain takes whatever
        // alternative isn't named above it, so a new kind of data needs its own branch or it will
        // be written as ON DUPLICATE KEY UPDATE.
        if constexpr (std::is_same_v<X, Data::EmptyExpression>) {
        } else if constexpr (std::is_same_v<X, Data::SetExpression>) {
          o += "SET ";
          assignments(o, x.v);
        } else if constexpr (std::is_same_v<X, Data::UnsetExpression>) {
          o += "UNSET ";
          idioms_joined(o, x.v, ", ");
        } else if constexpr (std::is_same_v<X, Data::PatchExpression>) {
          o += "PATCH ";
          sql::fmt(o, x.v);
        } else if constexpr (std::is_same_v<X, Data::MergeExpression>) {
          o += "MERGE ";
          sql::fmt(o, x.v);
        } else if constexpr (std::is_same_v<X, Data::ReplaceExpression>) {
          o += "REPLACE ";
          sql::fmt(o, x.v);
        } else if constexpr (std::is_same_v<X, Data::ContentExpression>) {
          o += "CONTENT ";
          sql::fmt(o, x.v);
        } else if constexpr (std::is_same_v<X, Data::SingleExpression>) {
          sql::fmt(o, x.v);
        } else if constexpr (std::is_same_v<X, Data::ValuesExpression>) {
          // The columns come from the first row; with no rows there are none.
          o += '(';
          if (!x.v.empty())
            joined(o, x.v[0], ", ", [](Out& o, const std::pair<Idiom, Value>& c) { sql::fmt(o, c.first); });
          o += ") VALUES ";
          // Rows give their values alone, matched to the columns by position: rows a=1, b=2 and
          // a=3, b=4 become "(a, b) VALUES (1, 2), (3, 4)". Each row must therefore hold the same
          // columns in the same order as the first.
          joined(o, x.v, ", ", [](Out& o, const std::vector<std::pair<Idiom, Value>>& row) {
            o += '(';
            joined(o, row, ", ", [](Out& o, const std::pair<Idiom, Value>& c) { sql::fmt(o, c.second); });
            o += ')';
          });
        } else {
          o += "ON DUPLICATE KEY UPDATE ";
          assignments(o, x.v);
        }
      },
      d.v);
}

template <class T>
void clause(Out& o, const std::optional<T>& c) {
  // The leading space is written here together with the clause, so an absent clause leaves no gap
  // and statements can list their clauses one after another. The unqualified fmt lets T be a
  // clause type from this namespace or from engine::sql.
  if (c) {
    o += ' ';
    fmt(o, *c);
  }
}

// ---------------------------------------------------------------- data statements

void fmt(Out& o, const SelectStatement& s) {
  // The order of the calls below is the order of the clauses in the text. OMIT sits between the
  // selection and FROM, and EXPLAIN comes after the PARALLEL and TEMPFILES flags.
  o += "SELECT ";
  sql::fmt(o, s.expr);
  if (s.omit) {
    o += " OMIT ";
    idioms_joined(o, s.omit->v, ", ");
  }
  o += " FROM";
  if (s.only) o += " ONLY";
  o += ' ';
  fmt(o, s.what);
  clause(o, s.with);
  clause(o, s.cond);
  clause(o, s.split);
  clause(o, s.group);
  clause(o, s.order);
  clause(o, s.limit);
  clause(o, s.start);
  clause(o, s.fetch);
  clause(o, s.version);
  clause(o, s.timeout);
  if (s.parallel) o += " PARALLEL";
  if (s.tempfiles) o += " TEMPFILES";
  clause(o, s.explain);
}

void fmt(Out& o, const CreateStatement& s) {
  o += s.only ? "CREATE ONLY " : "CREATE ";
  fmt(o, s.what);
  clause(o, s.data);
  clause(o, s.output);
  clause(o, s.version);
  clause(o, s.timeout);
  if (s.parallel) o += " PARALLEL";
}

template <class S>
void update_text(Out& o, std::string_view keyword, const S& s) {
  // UPDATE and UPSERT differ in their keyword alone, which payload_text passes in. The data comes
  // before the condition, as in "UPDATE t SET a = 1 WHERE b".
  o += keyword;
  if (s.only) o += " ONLY";
  o += ' ';
  fmt(o, s.what);
  clause(o, s.data);
  clause(o, s.cond);
  clause(o, s.output);
  clause(o, s.timeout);
  if (s.parallel) o += " PARALLEL";
}

void fmt(Out& o, const DeleteStatement& s) {
  std::string targets;
  {
    // The targets are rendered into their own string first, because the choice of keyword depends
    // on how their text begins. The inner scope ends the writer before the string is examined.
    Out t(targets);
    fmt(t, s.what);
  }
  o += s.only ? "DELETE ONLY " : "DELETE ";
  // A first target named from would be read as the optional FROM.
  if (!s.only && targets.size() >= 4 && (targets.size() == 4 || !std::isalnum(static_cast<unsigned char>(targets[4])))) {
    std::string head = targets.substr(0, 4);
    // The comparison ignores case, so a table called From is caught too. Only the copy in head is
    // lowered; the targets are written with their own spelling.
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (head == "from") o += "FROM ";
  }
  o += targets;
  clause(o, s.cond);
  clause(o, s.output);
  clause(o, s.timeout);
  if (s.parallel) o += " PARALLEL";
}

void fmt(Out& o, const InsertStatement& s) {
  o += "INSERT";
  if (s.relation) o += " RELATION";
  if (s.ignore) o += " IGNORE";
  if (s.into) {
    o += " INTO ";
    sql::fmt(o, *s.into);
  }
  o += ' ';
  // The data of an INSERT is not optional, so it is written directly with its space put before it,
  // while the update part goes through clause like the rest.
  fmt(o, s.data);
  clause(o, s.update);
  clause(o, s.output);
  clause(o, s.version);
  clause(o, s.timeout);
  if (s.parallel) o += " PARALLEL";
}

void fmt(Out& o, const RelateStatement& s) {
  o += s.only ? "RELATE ONLY " : "RELATE ";
  sql::fmt(o, s.from);
  o += " -> ";
  sql::fmt(o, s.kind);
  o += " -> ";
  sql::fmt(o, s.with);
  if (s.uniq) o += " UNIQUE";
  clause(o, s.data);
  clause(o, s.output);
  clause(o, s.timeout);
  if (s.parallel) o += " PARALLEL";
}

void fmt(Out& o, const LiveStatement& s) {
  // DIFF takes the place of the field list, after the word SELECT: "LIVE SELECT DIFF FROM t". An
  // empty selection with value_only set isn't counted as DIFF and goes to the field writer.
  o += "LIVE SELECT ";
  // A stored live query knows DIFF only by its empty selection.
  if (s.diff || (s.expr.fields.empty() && !s.expr.value_only)) o += "DIFF";
  else sql::fmt(o, s.expr);
  o += " FROM ";
  sql::fmt(o, s.what);
  clause(o, s.cond);
  clause(o, s.fetch);
}

void fmt(Out& o, const KillStatement& s) {
  o += "KILL ";
  sql::fmt(o, s.id);
}

// ---------------------------------------------------------------- control statements

void fmt(Out& o, const IfelseStatement& s, bool alternate = false) {
  PrettyScope pw(alternate);
  const auto is_block = [](const Value& v) { return v.is(ValueKind::Block); };
  // The braces form needs every body, the final ELSE included, to be a block: "IF a { 1 } ELSE { 2
  // }". A single body of another kind switches the whole statement to "IF a THEN 1 ELSE 2 END",
  // since the two forms are not mixed within one statement.
  bool braces = !s.close || is_block(*s.close);
  for (const auto& b : s.exprs) braces = braces && is_block(b.second);
  // The braces are read as a block, so an empty one stays {}.
  const auto body_text = [&](const Value& v) {
    // Dereferencing the block pointer relies on braces having been worked out over all bodies
    // beforehand. If that check were loosened, a body of another kind would give a null pointer
    // here.
    if (braces) sql::fmt(o, *v.get_if<Block>());
    else sql::fmt(o, v);
  };
  bool first = true;
  for (const auto& [cond, body] : s.exprs) {
    if (!first) o += pretty_mode_on() ? "ELSE " : " ELSE ";
    first = false;
    o += "IF ";
    sql::fmt(o, cond);
    if (pretty_mode_on()) {
      if (!braces) o += " THEN";
      IndentGuard g;
      body_text(body);
    } else {
      o += braces ? " " : " THEN ";
      body_text(body);
    }
  }
  if (s.close) {
    if (pretty_mode_on()) {
      o += "ELSE";
      IndentGuard g;
      body_text(*s.close);
    } else {
      o += " ELSE ";
      body_text(*s.close);
    }
  }
  // END closes the THEN form; in the braces form the last closing brace already ends the
  // statement.
  if (!braces) o += pretty_mode_on() ? "END" : " END";
}

void fmt(Out& o, const ForeachStatement& s) {
  o += "FOR $";
  o += s.param.name;
  o += " IN ";
  sql::fmt(o, s.range);
  o += ' ';
  sql::fmt(o, s.block);
}

void fmt(Out& o, const SetStatement& s) {
  o += "LET $";
  o += s.name;
  if (s.kind) {
    o += ": ";
    sql::fmt(o, *s.kind);
  }
  o += " = ";
  sql::fmt(o, s.what);
}

void fmt(Out& o, const OutputStatement& s) {
  o += "RETURN ";
  sql::fmt(o, s.what);
  clause(o, s.fetch);
}

void fmt(Out& o, const ThrowStatement& s) {
  o += "THROW ";
  sql::fmt(o, s.error);
}

void fmt(Out& o, const SleepStatement& s) {
  o += "SLEEP ";
  sql::fmt(o, s.duration);
}

void fmt(Out& o, const OptionStatement& s) {
  o += "OPTION ";
  fmt_ident(o, s.name);
  // An option that is on is written by its name alone, so "OPTION a" means true and only false is
  // spelled out.
  if (!s.what) o += " = FALSE";
}

void fmt(Out& o, const UseStatement& s) {
  o += "USE";
  // The two parts are independent: either can stand without the other, and with both the namespace
  // comes first, as in "USE NS a DB b".
  if (s.ns) {
    o += " NS ";
    fmt_ident(o, *s.ns);
  }
  if (s.db) {
    o += " DB ";
    fmt_ident(o, *s.db);
  }
}

void fmt(Out& o, const AnalyzeStatement& s) {
  const auto& i = std::get<AnalyzeStatement::Idx>(s.v);
  o += "ANALYZE INDEX ";
  fmt_ident(o, i.index);
  o += " ON ";
  fmt_ident(o, i.table);
}

void structure(Out& o, bool on) {
  if (on) o += " STRUCTURE";
}

void info_version(Out& o, const std::optional<Version>& v) {
  if (v) {
    o += " VERSION ";
    sql::fmt(o, v->v);
  }
}

void fmt(Out& o, const InfoStatement& s) {
  std::visit(
      [&](const auto& x) {
        using X = std::remove_cvref_t<decltype(x)>;
        if constexpr (std::is_same_v<X, InfoStatement::Root>) {
          o += "INFO FOR ROOT";
        } else if constexpr (std::is_same_v<X, InfoStatement::Ns>) {
          o += "INFO FOR NAMESPACE";
        } else if constexpr (std::is_same_v<X, InfoStatement::Db>) {
          o += "INFO FOR DATABASE";
          info_version(o, x.version);
        } else if constexpr (std::is_same_v<X, InfoStatement::Tb>) {
          o += "INFO FOR TABLE ";
          fmt_ident(o, x.table);
          info_version(o, x.version);
        } else if constexpr (std::is_same_v<X, InfoStatement::User>) {
          o += "INFO FOR USER ";
          fmt_ident(o, x.user);
          if (x.base) {
            o += " ON ";
            base_text(o, *x.base);
          }
        } else {
          o += "INFO FOR INDEX ";
          fmt_ident(o, x.index);
          o += " ON ";
          fmt_ident(o, x.table);
        }
        // This runs for each alternative, so every kind of INFO must have a structure member.
        // STRUCTURE closes the statement, after any VERSION or ON part written by the branch.
        structure(o, x.structure);
      },
      s.v);
}

void fmt(Out& o, const ShowStatement& s) {
  o += "SHOW CHANGES FOR";
  if (s.table) {
    o += " TABLE ";
    fmt_ident(o, s.table->name);
  } else {
    o += " DATABASE";
  }
  o += " SINCE ";
  // A point in time is written as a d-prefixed string in RFC 3339 form and a versionstamp as a
  // bare number, which keeps the two apart in the text.
  if (auto* t = std::get_if<ShowSince::Timestamp>(&s.since.v)) {
    o += 'd';
    quoted_str(o, t->v.to_rfc3339());
  } else {
    o += std::to_string(std::get<ShowSince::Versionstamp>(s.since.v).v);
  }
  if (s.limit) {
    o += " LIMIT ";
    o += std::to_string(*s.limit);
  }
}

void fmt(Out& o, const RebuildStatement& s) {
  const auto& r = std::get<RebuildStatement::Index>(s.v).v;
  o += "REBUILD INDEX";
  if (r.if_exists) o += " IF EXISTS";
  o += ' ';
  fmt_ident(o, r.name);
  o += " ON ";
  fmt_ident(o, r.what);
}

void fmt(Out& o, const RemoveStatement& s) {
  std::visit(
      [&](const auto& w) {
        const auto& x = w.v;
        using X = std::remove_cvref_t<decltype(x)>;
        auto head = [&](std::string_view kind) {
          o += "REMOVE ";
          o += kind;
          // The requires test lets one lambda serve all the records: for those without an expunge
          // member the check is dropped at compile time. The words go between the kind and IF
          // EXISTS, as in "REMOVE kind AND EXPUNGE IF EXISTS name".
          if constexpr (requires { x.expunge; }) {
            if (x.expunge) o += " AND EXPUNGE";
          }
          if (x.if_exists) o += " IF EXISTS";
          o += ' ';
        };
        // This is for things that belong to a table: events, fields and indexes. Accesses and
        // users belong to a level instead and write their own ON with base_text.
        auto on = [&](std::string_view what) {
          o += " ON ";
          fmt_ident(o, what);
        };
        if constexpr (std::is_same_v<X, RemoveNamespaceStatement>) {
          head("NAMESPACE");
          fmt_ident(o, x.name);
        } else if constexpr (std::is_same_v<X, RemoveDatabaseStatement>) {
          head("DATABASE");
          fmt_ident(o, x.name);
        } else if constexpr (std::is_same_v<X, RemoveFunctionStatement>) {
          head("FUNCTION");
          // The stored name lacks the prefix, so it is added here; a name a::b gives "fn::a::b".
          o += "fn::";
          o += x.name;
        } else if constexpr (std::is_same_v<X, RemoveAnalyzerStatement>) {
          head("ANALYZER");
          fmt_ident(o, x.name);
        } else if constexpr (std::is_same_v<X, RemoveAccessStatement>) {
          head("ACCESS");
          fmt_ident(o, x.name);
          o += " ON ";
          base_text(o, x.base);
        } else if constexpr (std::is_same_v<X, RemoveParamStatement>) {
          head("PARAM");
          o += '$';
          fmt_ident(o, x.name);
        } else if constexpr (std::is_same_v<X, RemoveTableStatement>) {
          head("TABLE");
          fmt_ident(o, x.name);
        } else if constexpr (std::is_same_v<X, RemoveEventStatement>) {
          head("EVENT");
          fmt_ident(o, x.name);
          on(x.what);
        } else if constexpr (std::is_same_v<X, RemoveFieldStatement>) {
          head("FIELD");
          sql::fmt(o, x.name);
          on(x.what);
        } else if constexpr (std::is_same_v<X, RemoveIndexStatement>) {
          head("INDEX");
          fmt_ident(o, x.name);
          on(x.what);
        } else if constexpr (std::is_same_v<X, RemoveUserStatement>) {
          head("USER");
          fmt_ident(o, x.name);
          o += " ON ";
          base_text(o, x.base);
        } else {
          // This last branch takes the one record not named above. The version is part of the
          // written name, so a model m at version 1 gives "ml::m<1>".
          head("MODEL");
          o += "ml::";
          o += x.name;
          o += '<';
          o += x.version;
          o += '>';
        }
      },
      s.v);
}

void relation_sides(Out& o, const Relation& r) {
  auto side = [&](std::string_view word, const std::optional<Kind>& k) {
    // An unset side and a side whose kind isn't a record both leave the text untouched. Tables a
    // and b on the from side give " IN a | b".
    if (!k) return;
    if (auto* rec = std::get_if<Kind::Record>(&k->v)) {
      o += word;
      tables_joined(o, rec->tables, " | ");
    }
  };
  side(" IN ", r.from);
  side(" OUT ", r.to);
  if (r.enforced) o += " ENFORCED";
}

void fmt(Out& o, const AlterStatement& s) {
  const auto& a = std::get<AlterStatement::Table>(s.v).v;
  o += "ALTER TABLE";
  if (a.if_exists) o += " IF EXISTS";
  o += ' ';
  fmt_ident(o, a.name);
  if (a.kind) {
    o += " TYPE";
    // As with other switches on a variant index, the case numbers follow the declared order of
    // TableType. The default branch relies on Relation being the only alternative left, because
    // std::get throws for any other.
    switch (a.kind->v.index()) {
      case 0:
        o += " ANY";
        break;
      case 1:
        o += " NORMAL";
        break;
      default:
        o += " RELATION";
        relation_sides(o, std::get<TableType::Relation>(a.kind->v).v);
        break;
    }
  }
  // The flag has three states: unset writes nothing, so the statement doesn't mention it, while
  // true and false are both spelled out. Testing only the inner value would lose the difference
  // between turning DROP off and not touching it. SCHEMAFULL and SCHEMALESS below work the same
  // way.
  if (a.drop) o += *a.drop ? " DROP" : " DROP false";
  if (a.full) o += *a.full ? " SCHEMAFULL" : " SCHEMALESS";
  // The optional is nested: an unset outer one means the comment isn't mentioned, and a set outer
  // one with an empty inner one means it is removed, written as "COMMENT NONE". The changefeed
  // below follows the same pattern.
  if (a.comment) {
    o += " COMMENT ";
    if (*a.comment) quoted_str(o, **a.comment);
    else o += "NONE";
  }
  if (a.changefeed) {
    o += " CHANGEFEED ";
    if (*a.changefeed) {
      sql::fmt(o, (*a.changefeed)->expiry);
      if ((*a.changefeed)->store_diff) o += " INCLUDE ORIGINAL";
    } else {
      o += "NONE";
    }
  }
  if (pretty_mode_on()) {
    IndentGuard g;
    if (a.permissions) sql::fmt(o, *a.permissions);
  } else {
    o += ' ';
    if (a.permissions) sql::fmt(o, *a.permissions);
  }
}

void access_target(Out& o, const std::optional<Ident>& gr, const std::optional<Cond>& cond) {
  // SHOW and REVOKE share this choice. A named grant comes before a condition, so if both were set
  // the condition would not be written; with neither, the statement covers ALL.
  if (gr) {
    o += " GRANT ";
    fmt_ident(o, *gr);
  } else if (cond) {
    o += ' ';
    sql::fmt(o, *cond);
  } else {
    o += " ALL";
  }
}

void fmt(Out& o, const AccessStatement& s) {
  std::visit(
      [&](const auto& w) {
        const auto& x = w.v;
        using X = std::remove_cvref_t<decltype(x)>;
        // Each access statement opens with this keyword and one space; the purge test cuts off
        // exactly that many characters before parsing.
        o += "ACCESS ";
        fmt_ident(o, x.ac);
        if (x.base) {
          o += " ON ";
          base_text(o, *x.base);
        }
        if constexpr (std::is_same_v<X, AccessStatementGrant>) {
          o += " GRANT FOR ";
          if (auto* u = std::get_if<Subject::User>(&x.subject.v)) {
            o += "USER ";
            fmt_ident(o, u->v);
          } else {
            o += "RECORD ";
            sql::fmt(o, std::get<Subject::Record>(x.subject.v).v);
          }
        } else if constexpr (std::is_same_v<X, AccessStatementShow>) {
          o += " SHOW";
          access_target(o, x.gr, x.cond);
        } else if constexpr (std::is_same_v<X, AccessStatementRevoke>) {
          o += " REVOKE";
          access_target(o, x.gr, x.cond);
        } else {
          o += " PURGE";
          // With neither flag set the word NONE is written, so PURGE is followed by a selection in
          // each case.
          if (x.expired && x.revoked) o += " EXPIRED, REVOKED";
          else if (x.expired) o += " EXPIRED";
          else if (x.revoked) o += " REVOKED";
          else o += " NONE";
          // Both parts of the duration are checked, so a grace shorter than a second still gets
          // its FOR. A zero grace is left out, the same as one that was not given.
          if (x.grace.secs() != 0 || x.grace.subsec_nanos() != 0) {
            o += " FOR ";
            sql::fmt(o, x.grace);
          }
        }
      },
      s.v);
}

// The text of a statement record, whichever enumeration holds it.
template <class W>
void payload_text(Out& o, const W& w) {
  // Boxes are opened by calling this again on their content until a plain record is reached.
  // Records with fixed text or a shared writer are named here; anything else falls to an fmt
  // overload, so a new statement type without one fails to compile.
  if constexpr (base::traits::kIsInstance<W, base::Box>) payload_text(o, *w);
  else if constexpr (std::is_same_v<W, Value>) sql::fmt(o, w);
  else if constexpr (std::is_same_v<W, DefineStatement>) sql::fmt(o, w);
  else if constexpr (std::is_same_v<W, UpdateStatement>) update_text(o, "UPDATE", w);
  else if constexpr (std::is_same_v<W, UpsertStatement>) update_text(o, "UPSERT", w);
  else if constexpr (std::is_same_v<W, BeginStatement>) o += "BEGIN TRANSACTION";
  else if constexpr (std::is_same_v<W, CancelStatement>) o += "CANCEL TRANSACTION";
  else if constexpr (std::is_same_v<W, CommitStatement>) o += "COMMIT TRANSACTION";
  else if constexpr (std::is_same_v<W, BreakStatement>) o += "BREAK";
  else if constexpr (std::is_same_v<W, ContinueStatement>) o += "CONTINUE";
  else fmt(o, w);
}

// A value standing as a statement or block entry. `$a = b` there reads back
// as LET, so the comparison is written with IS.
void entry_value_text(Out& o, const Value& v) {
  // For example, a param a compared with 1 is written "$a IS 1" in place of "$a = 1". The rewrite
  // needs both an Equal operator and a bare param on its left; other values keep their usual text.
  if (const auto* e = v.get_if<Expression>()) {
    const auto* b = std::get_if<Expression::Binary>(&e->v);
    if (b && std::holds_alternative<Operator::Equal>(b->o.v) && b->l.is(ValueKind::Param)) {
      sql::fmt(o, b->l);
      o += " IS ";
      sql::fmt(o, b->r);
      return;
    }
  }
  sql::fmt(o, v);
}

template <class W>
void entry_text(Out& o, const W& w) {
  // Only a Value held directly by the entry gets the IS spelling; boxed and other records go on to
  // payload_text.
  if constexpr (base::traits::kIsInstance<W, base::Box>) payload_text(o, *w);
  else if constexpr (std::is_same_v<W, Value>) entry_value_text(o, w);
  else payload_text(o, w);
}

// Whether the text of `v` may open with a record id: `{ a:1 }` reads back as
// an object. Following left operands and path starts instead of rendering.
bool may_open_with_record_id(const Value& v) {
  // The walk is a loop over one pointer, so a long chain of left-nested operators costs no stack.
  // For a:1 + 2 + 3 it goes from the outer sum to the inner sum to the record id and answers true.
  const Value* cur = &v;
  for (;;) {
    switch (cur->kind()) {
      case ValueKind::Thing:
      case ValueKind::Edges:
        return true;
      case ValueKind::Expression: {
        const auto* b = std::get_if<Expression::Binary>(&cur->get_if<Expression>()->v);
        // Expressions that aren't binary have no left operand to follow, so they end the walk with
        // false.
        if (!b) return false;
        cur = &b->l;
        continue;
      }
      case ValueKind::Idiom: {
        const auto& parts = cur->get_if<Idiom>()->parts;
        // The path is followed only when its first part is a Start holding a value. The check for
        // no parts comes first because indexing an empty list is undefined.
        const auto* s = parts.empty() ? nullptr : std::get_if<Part::Start>(&parts[0].v);
        if (!s) return false;
        cur = &s->v;
        continue;
      }
      case ValueKind::Range: {
        // A range without a lower bound gives a null pointer here and has no left value whose text
        // could come first.
        const Value* beg = cur->get_if<Range>()->beg.value();
        if (!beg) return false;
        cur = beg;
        continue;
      }
      default:
        return false;
    }
  }
}

// `lead` writes a `;` straight after the opening brace, which the parser
// skips, so that a first entry `a:1` is not taken for an object key.
void block_text(Out& o, const Block& b, bool lead) {
  const auto& es = b.entries;
  if (es.empty()) {
    o += lead ? "{;}" : "{}";
    return;
  }
  // A lone value is written without a semicolon, as in "{ 1 }". Other single entries fall through
  // and get one, as in "{ BREAK; }", and several entries each take a line of their own.
  if (es.size() == 1 && std::holds_alternative<BlockEntry::Value>(es[0].v)) {
    o += lead ? "{; " : "{ ";
    entry_value_text(o, std::get<BlockEntry::Value>(es[0].v).v);
    o += " }";
    return;
  }
  const bool many = es.size() > 1;
  o += '{';
  if (lead) o += ';';
  if (many) o += '\n';
  else if (!pretty_mode_on()) o += ' ';
  {
    // The guard lasts until the end of this scope, so the entries are indented while the line
    // break and closing brace after it belong to the outer level.
    IndentGuard g;
    bool first = true;
    for (const auto& e : es) {
      if (!first) {
        o += '\n';
        if (pretty_mode_on()) mark_line_break();
      }
      first = false;
      fmt(o, e);
      o += ';';
    }
  }
  if (many) o += '\n';
  else if (!pretty_mode_on()) o += ' ';
  o += '}';
}

}  // namespace

// ---------------------------------------------------------------- entry points

void fmt(Out& o, const Statement& s, bool alternate) {
  // The pretty setting is put in place before the walk starts, because deep_text takes the state
  // of the calling thread along if the work moves to another stack.
  PrettyScope pw(alternate);
  deep_text([&] { std::visit([&](const auto& w) { entry_text(o, w.v); }, s.v); });
}

std::string to_string(const Statement& s) {
  // The outer pretty state is set aside first, so this can be called in the middle of a pretty
  // rendering: the result is plain, and the outer rendering then carries on with its own state.
  PlainScope plain;
  std::string t;
  Out o(t);
  fmt(o, s);
  return t;
}

std::string to_pretty_string(const Statement& s) {
  PlainScope plain;
  std::string t;
  Out o(t);
  // PlainScope has just switched pretty mode off; passing true asks for it again for this one
  // text, whatever the caller's own mode was.
  fmt(o, s, true);
  return t;
}

void fmt(Out& o, const BlockEntry& e) {
  // Blocks can nest inside entries without limit, so each entry is a step that may continue on a
  // fresh stack.
  deep_text([&] { std::visit([&](const auto& w) { entry_text(o, w.v); }, e.v); });
}

void fmt(Out& o, const Subquery& s) {
  deep_text([&] {
    std::visit(
        [&](const auto& w) {
          // A statement that stands as a value reads back without parentheses.
          if constexpr (std::remove_cvref_t<decltype(w)>::stands_as_value) {
            payload_text(o, w.v);
          } else {
            o += '(';
            payload_text(o, w.v);
            o += ')';
          }
        },
        s.v);
  });
}

void fmt(Out& o, const Block& b, bool alternate) {
  PrettyScope pw(alternate);
  // No lead is asked for here: this serves places where the braces can only be a block, such as
  // the bodies of IF and FOR.
  block_text(o, b, false);
}

void block_value_text(Out& o, const Block& b) {
  // An empty block becomes "{;}" and a first entry a:1 gives "{; a:1 }", since without the
  // semicolon either could be read as an object. A block that opens with another kind of statement
  // needs no such mark.
  const bool lead = b.entries.empty() || (std::holds_alternative<BlockEntry::Value>(b.entries[0].v) &&
                                          may_open_with_record_id(std::get<BlockEntry::Value>(b.entries[0].v).v));
  block_text(o, b, lead);
}

void fmt(Out& o, const Query& q, bool alternate) {
  PrettyScope pw(alternate);
  bool first = true;
  for (const auto& s : q.statements) {
    // The separator goes before each statement but the first, and the semicolon after each one,
    // the last included. Two statements give "BEGIN TRANSACTION;", a line break and "COMMIT
    // TRANSACTION;", and an empty query gives an empty text.
    if (!first) {
      if (pretty_mode_on()) mark_line_break();
      else o += '\n';
    }
    first = false;
    fmt(o, s);
    o += ';';
  }
}

std::string to_string(const Query& q) {
  // The scope covers the whole query, so all of its statements are written in plain mode before
  // the caller's state returns.
  PlainScope plain;
  std::string t;
  Out o(t);
  fmt(o, q);
  return t;
}

std::string to_pretty_string(const Query& q) {
  PlainScope plain;
  std::string t;
  Out o(t);
  fmt(o, q, true);
  return t;
}

namespace fmt_detail {

void base_text(Out& o, const Base& b) {
  // The numbers are positions in Base's variant and must follow its declared order. The default
  // branch is the one level that carries a name of its own, written after SCOPE.
  switch (b.v.index()) {
    case 0:
      o += "ROOT";
      return;
    case 1:
      o += "NAMESPACE";
      return;
    case 2:
      o += "DATABASE";
      return;
    default:
      o += "SCOPE ";
      fmt_ident(o, std::get<Base::Sc>(b.v).v);
      return;
  }
}

}  // namespace fmt_detail

}  // namespace engine::sql
