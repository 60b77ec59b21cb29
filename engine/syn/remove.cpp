// REMOVE: one fixed form per definition kind. ALTER TABLE: the settings it
// writes, each absent unless its clause is given.
#include "engine/sql/statement/statement.h"
#include "engine/syn/define_common.h"
#include "engine/syn/grammar.h"

namespace engine::syn {

namespace {

using sql::RemoveStatement;

// Alt cannot be deduced from the argument, so callers name it; S follows from the statement passed
// in.
template <class Alt, class S>
RemoveStatement wrap(S s) {
  RemoveStatement r;
  r.v = Alt{std::move(s)};
  return r;
}

// Without AND nothing is consumed and the answer is false. Once AND is taken there is no way back:
// anything but EXPUNGE after it is an error.
PResult<bool> parse_expunge(Parser& p) {
  if (!p.eat(Keyword::And)) return false;
  TRY(expect(p, Keyword::Expunge));
  return true;
}

// Works like parse_expunge: IF commits to EXISTS. It has to run before the name is read, since the
// clause stands in front of it.
PResult<bool> parse_if_exists(Parser& p) {
  if (!p.eat(Keyword::If)) return false;
  TRY(expect(p, Keyword::Exists));
  return true;
}

// The order of the reads is the grammar: `AND EXPUNGE IF EXISTS test` is accepted, but with the
// clauses swapped AND turns up where the name is expected.
template <class S>
PResult<S> parse_expungeable(Parser& p) {
  S s;
  s.expunge = TRY(parse_expunge(p));
  s.if_exists = TRY(parse_if_exists(p));
  s.name = TRY(p.parse_ident());
  return s;
}

// S needs the members if_exists and name. This is a whole form for some kinds and the head of the
// two longer ones below.
template <class S>
PResult<S> parse_named(Parser& p) {
  S s;
  s.if_exists = TRY(parse_if_exists(p));
  s.name = TRY(p.parse_ident());
  return s;
}

template <class S>
PResult<S> parse_on_level(Parser& p) {
  S s = TRY(parse_named<S>(p));
  TRY(expect(p, Keyword::On));
  s.base = TRY(parse_base(p, false));
  return s;
}

// TABLE is a filler word: `ON person` and `ON TABLE person` give the same name. Because it is
// eaten whenever present, an identifier must still follow it.
PResult<sql::Ident> parse_on_table(Parser& p) {
  TRY(expect(p, Keyword::On));
  p.eat(Keyword::Table);
  return p.parse_ident();
}

template <class S>
PResult<S> parse_on_table_named(Parser& p) {
  S s = TRY(parse_named<S>(p));
  s.what = TRY(parse_on_table(p));
  return s;
}

}  // namespace

// The first token read is the definition kind, so the caller must already have consumed REMOVE.
PResult<sql::RemoveStatement> parse_remove(Parser& p) {
  Token t = p.next();
  // The payload is read as a Keyword only after the tag confirms that it is one.
  if (t.kind.tag == TokenTag::Keyword) {
    switch (Keyword(t.kind.payload)) {
      case Keyword::Namespace:
        return wrap<RemoveStatement::Namespace>(TRY(parse_expungeable<sql::RemoveNamespaceStatement>(p)));
      case Keyword::Database:
        return wrap<RemoveStatement::Database>(TRY(parse_expungeable<sql::RemoveDatabaseStatement>(p)));
      case Keyword::Table:
        return wrap<RemoveStatement::Table>(TRY(parse_expungeable<sql::RemoveTableStatement>(p)));
      case Keyword::Function: {
        sql::RemoveFunctionStatement s;
        s.if_exists = TRY(parse_if_exists(p));
        s.name = TRY(parse_custom_function_name(p));
        // The parentheses after the function name are optional and must be empty, since the
        // closing one is expected right after the opening one.
        Token open = p.peek();
        if (open.kind == TokenKind::open(DelimKind::Paren)) {
          p.pop_peek();
          TRY(p.expect_closing(TokenKind::close(DelimKind::Paren), open.span));
        }
        return wrap<RemoveStatement::Function>(std::move(s));
      }
      case Keyword::Analyzer:
        return wrap<RemoveStatement::Analyzer>(TRY(parse_named<sql::RemoveAnalyzerStatement>(p)));
      case Keyword::Param: {
        sql::RemoveParamStatement s;
        s.if_exists = TRY(parse_if_exists(p));
        s.name = TRY(p.parse_param());
        return wrap<RemoveStatement::Param>(std::move(s));
      }
      case Keyword::Access:
        return wrap<RemoveStatement::Access>(TRY(parse_on_level<sql::RemoveAccessStatement>(p)));
      case Keyword::User:
        return wrap<RemoveStatement::User>(TRY(parse_on_level<sql::RemoveUserStatement>(p)));
      case Keyword::Event:
        return wrap<RemoveStatement::Event>(TRY(parse_on_table_named<sql::RemoveEventStatement>(p)));
      case Keyword::Index:
        return wrap<RemoveStatement::Index>(TRY(parse_on_table_named<sql::RemoveIndexStatement>(p)));
      case Keyword::Field: {
        // The name is read by parse_local_idiom instead of parse_ident, so parse_on_table_named
        // does not fit, though the order of the clauses is the same.
        sql::RemoveFieldStatement s;
        s.if_exists = TRY(parse_if_exists(p));
        s.name = TRY(parse_local_idiom(p));
        s.what = TRY(parse_on_table(p));
        return wrap<RemoveStatement::Field>(std::move(s));
      }
      default:
        break;
    }
  }
  // Both a token that is no keyword and a keyword without a case end here. The token is already
  // consumed, so the error is built from the saved copy.
  return fail(p.unexpected(t, "a remove statement keyword"));
}

PResult<sql::AlterStatement> parse_alter(Parser& p) {
  Token t = p.next();
  if (t.kind != TokenKind(Keyword::Table)) return fail(p.unexpected(t, "a alter statement keyword"));
  sql::AlterTableStatement s;
  s.if_exists = TRY(parse_if_exists(p));
  s.name = TRY(p.parse_ident());
  // Clauses come in any order, and a repeated one overwrites the earlier value. The first token
  // that starts no clause ends the loop and stays unread for the caller; no clause at all is
  // accepted too.
  while (true) {
    if (p.eat(Keyword::Drop)) {
      // A bare DROP stores true and `DROP FALSE` stores false.
      s.drop = !p.eat(Keyword::False);
    } else if (p.eat(Keyword::Schemafull)) {
      s.full = true;
    } else if (p.eat(Keyword::Schemaless)) {
      s.full = false;
    } else if (p.eat(Keyword::Permissions)) {
      s.permissions = TRY(parse_permission(p, false));
    } else if (p.eat(Keyword::ChangeFeed)) {
      // NONE clears: present but empty, unlike a clause not written.
      if (p.eat(Keyword::None)) {
        // emplace fills the outer optional with an empty inner one. Assigning std::nullopt would
        // reset the outer one instead, and the clause would look as if it had not been written.
        s.changefeed.emplace(std::nullopt);
      } else {
        s.changefeed.emplace(TRY(parse_changefeed(p)));
      }
    } else if (p.eat(Keyword::Comment)) {
      if (p.eat(Keyword::None)) {
        s.comment.emplace(std::nullopt);
      } else {
        s.comment.emplace(TRY(p.parse_strand()));
      }
    } else if (p.eat(Keyword::Type)) {
      s.kind = TRY(parse_table_type(p));
    } else {
      break;
    }
  }
  sql::AlterStatement a;
  a.v = sql::AlterStatement::Table{std::move(s)};
  return a;
}

}  // namespace engine::syn
