// ACCESS, INFO, KILL, OPTION, SHOW CHANGES and REBUILD.
#include "engine/sql/statement/statement.h"
#include "engine/syn/grammar.h"
#include "engine/syn/record_id.h"
#include "engine/syn/stmt_detail.h"
#include "engine/syn/stmt_steps.h"
#include "engine/syn/text.h"

namespace engine::syn {

using stmt::expect;
using stmt::peek_is;

namespace {

// Reads what follows SHOW and REVOKE, which take the same selectors. `Form` has to offer `ac`,
// `base`, `cond` and `gr`. One selector is required: WHERE fills `cond`, GRANT fills `gr`, and ALL
// leaves both empty, which is how a listing of everything is represented.
template <class Form>
PResult<Form> parse_access_listing(Parser& p, std::string ac, std::optional<sql::Base> base) {
  Form f;
  f.ac = std::move(ac);
  f.base = std::move(base);
  Token t = p.peek();
  if (t.kind == TokenKind(Keyword::Where)) {
    // WHERE is only peeked above, not popped, because the condition parser reads the keyword
    // itself.
    f.cond = TRY(try_parse_condition(p));
  } else if (t.kind == TokenKind(Keyword::Grant)) {
    p.pop_peek();
    f.gr = TRY(p.parse_ident());
  } else if (t.kind == TokenKind(Keyword::All)) {
    p.pop_peek();
  } else {
    // The error is pending only when the input ended here, which tells a statement that stops
    // short from one with a wrong word.
    return fail(error_at(cat("Unexpected token `", t.kind.display(), "`, expected one of ALL, GRANT or WHERE"), t.span)
                    .pending(t.kind.tag == TokenTag::Eof));
  }
  return f;
}

}  // namespace

// Starts at the access name, then takes an optional ON base, and only then the verb. `ac` and
// `base` are read before the verb is known, so each branch moves them into its own form; only one
// branch runs, so neither is used after the move.
PResult<sql::AccessStatement> parse_access(Parser& p) {
  std::string ac = TRY(p.parse_ident());
  std::optional<sql::Base> base;
  if (p.eat(Keyword::On)) base = TRY(parse_base(p, false));
  Token t = p.next();
  sql::AccessStatement s;
  if (t.kind == TokenKind(Keyword::Grant)) {
    TRY(expect(p, Keyword::For));
    sql::AccessStatementGrant g;
    g.ac = std::move(ac);
    g.base = std::move(base);
    // Peeked rather than taken, so that the error branch can report the offending token's kind and
    // span without consuming it.
    Token k = p.peek();
    if (k.kind == TokenKind(Keyword::User)) {
      p.pop_peek();
      g.subject.v = sql::Subject::User{TRY(p.parse_ident())};
    } else if (k.kind == TokenKind(Keyword::Record)) {
      p.pop_peek();
      g.subject.v = sql::Subject::Record{TRY(parse_thing(p))};
    } else {
      return fail(error_at(cat("Unexpected token `", k.kind.display(), "`, expected either USER or RECORD"), k.span)
                      .pending(k.kind.tag == TokenTag::Eof));
    }
    s.v = sql::AccessStatement::Grant{std::move(g)};
  } else if (t.kind == TokenKind(Keyword::Show)) {
    s.v = sql::AccessStatement::Show{
        TRY(parse_access_listing<sql::AccessStatementShow>(p, std::move(ac), std::move(base)))};
  } else if (t.kind == TokenKind(Keyword::Revoke)) {
    s.v = sql::AccessStatement::Revoke{
        TRY(parse_access_listing<sql::AccessStatementRevoke>(p, std::move(ac), std::move(base)))};
  } else if (t.kind == TokenKind(Keyword::Purge)) {
    sql::AccessStatementPurge g;
    g.ac = std::move(ac);
    g.base = std::move(base);
    // The flags come in either order, may repeat, and the comma between them is optional:
    // `EXPIRED, REVOKED` and `REVOKED EXPIRED` both set both flags. The loop ends at the first
    // token that is neither word.
    for (;;) {
      if (p.eat(Keyword::Expired)) g.expired = true;
      else if (p.eat(Keyword::Revoked)) g.revoked = true;
      else break;
      p.eat(TokenTag::Comma);
    }
    // NONE stands for neither flag, so that such a purge reads back.
    if (!g.expired && !g.revoked && !p.eat(Keyword::None)) {
      Token k = p.peek();
      return fail(error_at(cat("Unexpected token `", k.kind.display(), "`, expected EXPIRED, REVOKED or both"), k.span)
                      .pending(k.kind.tag == TokenTag::Eof));
    }
    // Without FOR, `grace` keeps its default value.
    if (p.eat(Keyword::For)) g.grace = TRY(p.parse_duration());
    s.v = sql::AccessStatement::Purge{std::move(g)};
  } else {
    // SHOW is the listing keyword; LIST is not one.
    return fail(p.unexpected(t, "one of GRANT, SHOW, REVOKE or PURGE"));
  }
  return s;
}

// Dispatches on the word after FOR. Every target accepts a trailing STRUCTURE, and a target that
// takes none of the optional clauses still yields a complete statement.
PResult<sql::InfoStatement> parse_info(Parser& p) {
  TRY(expect(p, Keyword::For));
  Token t = p.next();
  // VERSION belongs to the database and table reports only; after the other
  // targets it is left for the caller, which refuses it.
  auto structure = [&] { return p.eat(Keyword::Structure); };
  if (t.kind == TokenKind(Keyword::Root)) {
    return sql::InfoStatement{sql::InfoStatement::Root{structure()}};
  } else if (t.kind == TokenKind(Keyword::Namespace)) {
    return sql::InfoStatement{sql::InfoStatement::Ns{structure()}};
  } else if (t.kind == TokenKind(Keyword::Database)) {
    sql::InfoStatement::Db db;
    // The order is fixed: VERSION is tried before STRUCTURE, so a VERSION written after STRUCTURE
    // is left unread.
    db.version = TRY(try_parse_version(p));
    db.structure = structure();
    return sql::InfoStatement{std::move(db)};
  } else if (t.kind == TokenKind(Keyword::Table)) {
    sql::InfoStatement::Tb tb;
    tb.table = TRY(p.parse_ident());
    tb.version = TRY(try_parse_version(p));
    tb.structure = structure();
    return sql::InfoStatement{std::move(tb)};
  } else if (t.kind == TokenKind(Keyword::User)) {
    sql::InfoStatement::User u;
    u.user = TRY(p.parse_ident());
    if (p.eat(Keyword::On)) u.base = TRY(parse_base(p, false));
    u.structure = structure();
    return sql::InfoStatement{std::move(u)};
  } else if (t.kind == TokenKind(Keyword::Index)) {
    sql::InfoStatement::Index ix;
    ix.index = TRY(p.parse_ident());
    TRY(expect(p, Keyword::On));
    // TABLE is optional and leaves no trace: `ON TABLE person` and `ON person` give the same
    // statement.
    p.eat(Keyword::Table);
    ix.table = TRY(p.parse_ident());
    ix.structure = structure();
    return sql::InfoStatement{std::move(ix)};
  }
  return fail(p.unexpected(t, "an info target"));
}

// The token is peeked because the UUID and parameter readers each start from it; taking it here
// would leave them one token too far on.
PResult<sql::KillStatement> parse_kill(Parser& p) {
  Token t = p.peek();
  if (t.kind == TokenKind(QuoteKind::Uuid) || t.kind == TokenKind(QuoteKind::UuidDouble) ||
      t.kind == TokenKind(GluedKind::Uuid))
    return sql::KillStatement{sql::Value(TRY(p.parse_uuid()))};
  if (t.kind.tag == TokenTag::Parameter) return sql::KillStatement{sql::Value(sql::Param{TRY(p.parse_param())})};
  return fail(p.unexpected(t, "a UUID or a parameter"));
}

PResult<sql::OptionStatement> parse_option(Parser& p) {
  sql::OptionStatement s;
  s.name = TRY(p.parse_ident());
  // A bare option name switches the option on, so `OPTION x` equals `OPTION x = true`; only an
  // explicit `= false` turns it off.
  s.what = true;
  if (p.eat(OperatorKind::Equal)) {
    Token t = p.next();
    if (t.kind == TokenKind(Keyword::True)) s.what = true;
    else if (t.kind == TokenKind(Keyword::False)) s.what = false;
    else return fail(p.unexpected(t, "either 'true' or 'false'"));
  }
  return s;
}

// Reads CHANGES FOR, the target, a mandatory SINCE and an optional LIMIT, in that order. The type
// of the SINCE token decides whether the start is a date-time or a version stamp.
PResult<sql::ShowStatement> parse_show(Parser& p) {
  TRY(expect(p, Keyword::Changes));
  TRY(expect(p, Keyword::For));
  sql::ShowStatement s;
  Token t = p.next();
  // DATABASE stores nothing: an unset `table` is what marks a statement about the whole database.
  if (t.kind == TokenKind(Keyword::Table)) s.table = sql::Table{TRY(p.parse_ident())};
  else if (t.kind != TokenKind(Keyword::Database)) return fail(p.unexpected(t, "`TABLE` or `DATABASE`"));
  TRY(expect(p, Keyword::Since));
  Token since = p.peek();
  if (since.kind == TokenKind(QuoteKind::DateTime) || since.kind == TokenKind(QuoteKind::DateTimeDouble)) {
    s.since.v = sql::ShowSince::Timestamp{TRY(p.parse_datetime())};
  } else if (since.kind.tag == TokenTag::Digits) {
    // The lexer's integer reader takes the digits token as its argument, so the token is popped
    // first; the date-time reader above starts from the unread token instead.
    p.pop_peek();
    s.since.v = sql::ShowSince::Versionstamp{TRY(p.lexer().lex_only_integer(since))};
  } else if (since.kind == TokenKind(GluedKind::Number)) {
    // A number already glued into one token cannot go through the plain integer reader, so it is
    // refused. Code that runs before this point must not peek in a way that glues.
    return fail(error_at("A glued number token would truncate the timestamp so no gluing is allowed before this "
                         "production.",
                         since.span));
  } else {
    return fail(p.unexpected(since, "a version stamp or a date-time"));
  }
  // The width passed to the reader matches the cast to 32 bits; change the two together.
  if (p.eat(Keyword::Limit)) s.limit = std::uint32_t(TRY(p.parse_unsigned_integer(32)));
  return s;
}

// Reads `INDEX [IF EXISTS] name ON [TABLE] table`. INDEX is the only target, and once IF is eaten
// EXISTS is mandatory.
PResult<sql::RebuildStatement> parse_rebuild(Parser& p) {
  Token t = p.next();
  if (t.kind != TokenKind(Keyword::Index)) return fail(p.unexpected(t, "a rebuild statement keyword"));
  sql::RebuildIndexStatement r;
  if (p.eat(Keyword::If)) {
    TRY(expect(p, Keyword::Exists));
    r.if_exists = true;
  }
  r.name = TRY(p.parse_ident());
  TRY(expect(p, Keyword::On));
  p.eat(Keyword::Table);
  r.what = TRY(p.parse_ident());
  sql::RebuildStatement s;
  s.v = sql::RebuildStatement::Index{std::move(r)};
  return s;
}

}  // namespace engine::syn
