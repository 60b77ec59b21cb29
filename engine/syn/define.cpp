// DEFINE: the dispatcher, the shared head and the definition kinds whose
// clauses are plain (namespace, database, function, param, scope, table,
// event, field, config, analyzer). Index, user and access live beside it.
#include <utility>

#include "engine/sql/statement/statement.h"
#include "engine/syn/define_common.h"
#include "engine/syn/grammar.h"
#include "engine/syn/relation.h"

namespace engine::syn {

namespace {

using sql::DefineStatement;

// Alt is named at each call in parse_define and S is deduced from the argument. The alternative
// can't be derived from the statement type alone without a lookup table, so the call site states
// which member of the variant the parsed statement goes into.
template <class Alt, class S>
DefineStatement wrap(S s) {
  DefineStatement d;
  d.v = Alt{std::move(s)};
  return d;
}

// Sets the pattern for the parsers below: head first, then the name, then optional clauses. A TRY
// that fails leaves the function at once, so a half-filled statement never reaches the caller.
// COMMENT may repeat here and the last one wins.
PResult<sql::DefineNamespaceStatement> parse_define_namespace(Parser& p) {
  sql::DefineNamespaceStatement s;
  Head h = TRY(parse_head(p));
  s.if_not_exists = h.if_not_exists, s.overwrite = h.overwrite;
  s.name = TRY(p.parse_ident());
  while (p.eat(Keyword::Comment)) s.comment = TRY(p.parse_strand());
  return s;
}

// Clauses may come in any order, and a repeated one replaces the earlier value. The loop ends at
// the first token that starts no known clause and leaves it unread, so whoever called parse_define
// decides whether it may follow.
PResult<sql::DefineDatabaseStatement> parse_define_database(Parser& p) {
  sql::DefineDatabaseStatement s;
  Head h = TRY(parse_head(p));
  s.if_not_exists = h.if_not_exists, s.overwrite = h.overwrite;
  s.name = TRY(p.parse_ident());
  while (true) {
    if (p.eat(Keyword::Comment)) {
      s.comment = TRY(p.parse_strand());
    } else if (p.eat(Keyword::ChangeFeed)) {
      s.changefeed = TRY(parse_changefeed(p));
    } else {
      return s;
    }
  }
}

// Reads name, argument list, optional return kind and body in that fixed order; only COMMENT and
// PERMISSIONS after the body are free in order.
PResult<sql::DefineFunctionStatement> parse_define_function(Parser& p) {
  sql::DefineFunctionStatement s;
  Head h = TRY(parse_head(p));
  s.if_not_exists = h.if_not_exists, s.overwrite = h.overwrite;
  // Preset before any clause is read, so a function defined without PERMISSIONS ends up with full
  // permission. The PERMISSIONS branch overwrites it.
  s.permissions.v = sql::Permission::Full{};
  s.name = TRY(parse_custom_function_name(p));
  Span open = TRY(expect_open(p, DelimKind::Paren));
  // Testing for the closing parenthesis at the top of the loop accepts both an empty list and a
  // trailing comma. For `($a: int,)` the comma leads to `continue`, and the next test eats the
  // parenthesis.
  while (!p.eat(TokenKind::close(DelimKind::Paren))) {
    std::string name = TRY(p.parse_param());
    TRY(expect(p, TokenTag::Colon));
    sql::Kind kind = TRY(parse_kind(p));
    s.args.emplace_back(std::move(name), std::move(kind));
    if (p.eat(TokenTag::Comma)) continue;
    // Without a comma the list must end here. The span of the opening parenthesis is passed along
    // so that an unclosed list can be reported against the place where it began.
    TRY(p.expect_closing(TokenKind::close(DelimKind::Paren), open));
    break;
  }
  if (p.eat(TokenTag::ArrowRight)) s.returns = TRY(parse_kind(p));
  // parse_block is entered with the opening brace already consumed, which is why it is handed that
  // brace's span.
  Span brace = TRY(expect_open(p, DelimKind::Brace));
  s.block = TRY(parse_block(p, brace));
  while (true) {
    if (p.eat(Keyword::Comment)) {
      s.comment = TRY(p.parse_strand());
    } else if (p.eat(Keyword::Permissions)) {
      s.permissions = TRY(parse_permission_value(p));
    } else {
      return s;
    }
  }
}

// The name is read with parse_param rather than parse_ident, as function arguments are. Permission
// starts as full, and VALUE is one of the free-order clauses, so it may stand before or after
// PERMISSIONS and COMMENT.
PResult<sql::DefineParamStatement> parse_define_param(Parser& p) {
  sql::DefineParamStatement s;
  Head h = TRY(parse_head(p));
  s.if_not_exists = h.if_not_exists, s.overwrite = h.overwrite;
  s.permissions.v = sql::Permission::Full{};
  s.name = TRY(p.parse_param());
  while (true) {
    if (p.eat(Keyword::Value)) {
      s.value = TRY(parse_value(p));
    } else if (p.eat(Keyword::Comment)) {
      s.comment = TRY(p.parse_strand());
    } else if (p.eat(Keyword::Permissions)) {
      s.permissions = TRY(parse_permission_value(p));
    } else {
      return s;
    }
  }
}

// The legacy record access: database level, one hour tokens, HS512.
PResult<sql::DefineAccessStatement> parse_define_scope(Parser& p) {
  // The result is a DefineAccessStatement, so a scope has no statement type of its own and
  // parse_define files it under Access. No ON clause is read; the base is fixed below.
  sql::DefineAccessStatement s;
  Head h = TRY(parse_head(p));
  s.if_not_exists = h.if_not_exists, s.overwrite = h.overwrite;
  s.name = TRY(p.parse_ident());
  s.base.v = sql::Base::Db{};
  // Built on the side and moved into s.kind only after the loop, because SIGNIN and SIGNUP may
  // arrive in any order among the other clauses.
  sql::RecordAccess record;
  // Generates a fresh random key for each parsed scope. The span of the last token read serves
  // only to place an error if no random bytes can be had.
  record.jwt = TRY(default_jwt_access(p.last_span()));
  s.duration.token = sql::Duration::from_secs(3600);
  while (true) {
    if (p.eat(Keyword::Session)) {
      s.duration.session = TRY(p.parse_duration());
    } else if (p.eat(Keyword::Signin)) {
      record.signin = TRY(parse_value(p));
    } else if (p.eat(Keyword::Signup)) {
      record.signup = TRY(parse_value(p));
    } else if (p.eat(Keyword::Comment)) {
      s.comment = TRY(p.parse_strand());
    } else {
      break;
    }
  }
  s.kind.v = sql::AccessType::Record{std::move(record)};
  return s;
}

// Table type and SCHEMAFULL affect each other, so the type is collected in a separate optional and
// settled at the end. Everything else is written straight into the statement.
PResult<sql::DefineTableStatement> parse_define_table(Parser& p) {
  sql::DefineTableStatement s;
  Head h = TRY(parse_head(p));
  s.if_not_exists = h.if_not_exists, s.overwrite = h.overwrite;
  s.name = TRY(p.parse_ident());
  s.kind.v = sql::TableType::Any{};
  // Empty means that no clause has chosen a type yet, which s.kind can't express because it
  // already holds the default Any. SCHEMAFULL needs this difference.
  std::optional<sql::TableType> kind;
  while (true) {
    if (p.eat(Keyword::Drop)) {
      s.drop = true;
    } else if (p.eat(Keyword::Schemafull)) {
      s.full = true;
      // SCHEMAFULL implies a normal table only where no type was chosen before it. `TYPE ANY
      // SCHEMAFULL` stays ANY, since kind is already set; `SCHEMAFULL TYPE ANY` also ends as ANY,
      // since TYPE overwrites the implied Normal.
      if (!kind) kind.emplace().v = sql::TableType::Normal{};
    } else if (p.eat(Keyword::Schemaless)) {
      s.full = false;
    } else if (p.eat(Keyword::Type)) {
      kind = TRY(parse_table_type(p));
    } else if (p.eat(Keyword::As)) {
      // Peeked, not consumed: parse_view is entered with SELECT still unread. Only an opening
      // parenthesis is popped here, and its span is kept to match the closing one after the view.
      Token t = p.peek();
      if (t.kind == TokenKind::open(DelimKind::Paren)) {
        p.pop_peek();
        s.view = TRY(parse_view(p));
        TRY(p.expect_closing(TokenKind::close(DelimKind::Paren), t.span));
      } else if (t.kind == TokenKind(Keyword::Select)) {
        s.view = TRY(parse_view(p));
      } else {
        return fail(p.unexpected(t, "`SELECT`"));
      }
    } else if (p.eat(Keyword::ChangeFeed)) {
      s.changefeed = TRY(parse_changefeed(p));
    } else if (p.eat(Keyword::Permissions)) {
      s.permissions = TRY(parse_permission(p, false));
    } else if (p.eat(Keyword::Comment)) {
      s.comment = TRY(p.parse_strand());
    } else {
      break;
    }
  }
  // With neither TYPE nor SCHEMAFULL written, the Any set at the start stands.
  if (kind) s.kind = std::move(*kind);
  return s;
}

// NAME ON [TABLE] table, shared by events and fields' tables.
PResult<sql::Ident> parse_on_table(Parser& p) {
  TRY(expect(p, Keyword::On));
  // The result is ignored on purpose, as the word TABLE is optional: `ON TABLE person` and `ON
  // person` give the same name.
  p.eat(Keyword::Table);
  return p.parse_ident();
}

// The table follows the event name directly, and only then do WHEN, THEN and COMMENT come in free
// order.
PResult<sql::DefineEventStatement> parse_define_event(Parser& p) {
  sql::DefineEventStatement s;
  Head h = TRY(parse_head(p));
  s.if_not_exists = h.if_not_exists, s.overwrite = h.overwrite;
  s.name = TRY(p.parse_ident());
  s.what = TRY(parse_on_table(p));
  // An event without WHEN gets the constant true as its condition.
  s.when = sql::Value(true);
  while (true) {
    if (p.eat(Keyword::When)) {
      s.when = TRY(parse_value(p));
    } else if (p.eat(Keyword::Then)) {
      // A second THEN replaces the first list instead of extending it: `THEN a, b THEN c` leaves
      // just c. Within one THEN, commas add entries in written order.
      s.then.v.clear();
      do {
        s.then.v.push_back(TRY(parse_value(p)));
      } while (p.eat(TokenTag::Comma));
    } else if (p.eat(Keyword::Comment)) {
      s.comment = TRY(p.parse_strand());
    } else {
      return s;
    }
  }
}

// The name is a local idiom, not a plain identifier, so a field can be a path inside the record.
// FLEXIBLE and READONLY only ever switch their flag on, while a repeated clause with a value
// overwrites the earlier one.
PResult<sql::DefineFieldStatement> parse_define_field(Parser& p) {
  sql::DefineFieldStatement s;
  Head h = TRY(parse_head(p));
  s.if_not_exists = h.if_not_exists, s.overwrite = h.overwrite;
  s.name = TRY(parse_local_idiom(p));
  s.what = TRY(parse_on_table(p));
  // All four actions start as full, for a field with no PERMISSIONS clause. When the clause is
  // present, the whole struct is replaced by what parse_permission returns, so none of these
  // presets survives it.
  for (sql::Permission* q : {&s.permissions.select, &s.permissions.create, &s.permissions.update,
                             &s.permissions.delete_})
    q->v = sql::Permission::Full{};
  while (true) {
    if (p.eat(Keyword::Flexible)) {
      s.flex = true;
    } else if (p.eat(Keyword::Type)) {
      s.kind = TRY(parse_kind(p));
    } else if (p.eat(Keyword::Readonly)) {
      s.readonly = true;
    } else if (p.eat(Keyword::Value)) {
      s.value = TRY(parse_value(p));
    } else if (p.eat(Keyword::Assert)) {
      s.assert_ = TRY(parse_value(p));
    } else if (p.eat(Keyword::Default)) {
      s.default_ = TRY(parse_value(p));
    } else if (p.eat(Keyword::Permissions)) {
      s.permissions = TRY(parse_permission(p, true));
    } else if (p.eat(Keyword::Comment)) {
      s.comment = TRY(p.parse_strand());
    } else {
      return s;
    }
  }
}

// Names after TABLES INCLUDE / EXCLUDE, separated by commas.
PResult<std::vector<sql::TableConfig>> parse_table_config(Parser& p) {
  // At least one name is required, and a comma must be followed by another name, so unlike
  // function arguments this list takes no trailing comma.
  std::vector<sql::TableConfig> out;
  while (true) {
    Token t = p.peek();
    // Words that look like keywords are let through to parse_ident, so a table may bear such a
    // name. Any other token is consumed before the error is raised.
    if (t.kind.tag != TokenTag::Identifier && !t.kind.is_keyword_like()) {
      p.pop_peek();
      return fail(p.unexpected(t, "a table config"));
    }
    out.push_back(sql::TableConfig{TRY(p.parse_ident())});
    if (!p.eat(TokenTag::Comma)) return out;
  }
}

// GRAPHQL is the one kind accepted. Both settings start as None, so `DEFINE CONFIG GRAPHQL` with
// nothing after it yields None for tables and functions alike.
PResult<sql::DefineConfigStatement> parse_define_config(Parser& p) {
  sql::DefineConfigStatement s;
  Head h = TRY(parse_head(p));
  s.if_not_exists = h.if_not_exists, s.overwrite = h.overwrite;
  Token t = p.next();
  if (t.kind != TokenKind(Keyword::Graphql)) return fail(p.unexpected(t, "a type of config"));
  sql::GraphQLConfig g;
  g.tables.v = sql::TablesConfig::None{};
  g.functions.v = sql::FunctionsConfig::None{};
  constexpr std::string_view kForms = "`NONE`, `AUTO`, `INCLUDE` or `EXCLUDE`";
  // Settings apply from left to right, and a bare AUTO or NONE sets both halves. `AUTO TABLES
  // NONE` gives functions Auto and tables None, whereas `TABLES NONE AUTO` ends with both Auto.
  while (true) {
    if (p.eat(Keyword::Auto)) {
      g.tables.v = sql::TablesConfig::Auto{};
      g.functions.v = sql::FunctionsConfig::Auto{};
    } else if (p.eat(Keyword::None)) {
      g.tables.v = sql::TablesConfig::None{};
      g.functions.v = sql::FunctionsConfig::None{};
    } else if (p.eat(Keyword::Tables)) {
      Token f = p.next();
      if (f.kind == TokenKind(Keyword::Auto)) {
        g.tables.v = sql::TablesConfig::Auto{};
      } else if (f.kind == TokenKind(Keyword::None)) {
        g.tables.v = sql::TablesConfig::None{};
      } else if (f.kind == TokenKind(Keyword::Include)) {
        g.tables.v = sql::TablesConfig::Include{TRY(parse_table_config(p))};
      } else if (f.kind == TokenKind(Keyword::Exclude)) {
        g.tables.v = sql::TablesConfig::Exclude{TRY(parse_table_config(p))};
      } else {
        return fail(p.unexpected(f, kForms));
      }
    } else if (p.eat(Keyword::Functions)) {
      Token f = p.next();
      if (f.kind == TokenKind(Keyword::Auto)) {
        g.functions.v = sql::FunctionsConfig::Auto{};
      } else if (f.kind == TokenKind(Keyword::None)) {
        g.functions.v = sql::FunctionsConfig::None{};
      } else if (f.kind != TokenKind(Keyword::Include) && f.kind != TokenKind(Keyword::Exclude)) {
        // INCLUDE and EXCLUDE take no list yet and leave the setting as it was.
        return fail(p.unexpected(f, kForms));
      }
    } else {
      break;
    }
  }
  s.inner.v = sql::ConfigInner::GraphQL{std::move(g)};
  return s;
}

// Serves EDGENGRAM and NGRAM. `(2, 2)` passes as a single length, while `(0, 3)` and `(3, 2)` fail
// the check at the end.
PResult<std::pair<std::uint16_t, std::uint16_t>> parse_gram_bounds(Parser& p) {
  Span open = TRY(expect_open(p, DelimKind::Paren));
  Span first = p.peek().span;
  auto min = std::uint16_t(TRY(p.parse_unsigned_integer(16)));
  TRY(expect(p, TokenTag::Comma));
  auto max = std::uint16_t(TRY(p.parse_unsigned_integer(16)));
  // Must be taken before the closing parenthesis is consumed, or the range error would cover that
  // parenthesis too instead of ending at the second number.
  Span last = p.last_span();
  TRY(p.expect_closing(TokenKind::close(DelimKind::Paren), open));
  // A gram of length 0, or a range that holds no length, yields no terms.
  if (min < 1 || min > max)
    return fail(error_at("Invalid gram lengths: expected 1 <= min <= max", first.covers(last)));
  return std::pair{min, max};
}

// Consumes exactly one filter with its arguments; the comma between filters belongs to the loop in
// parse_define_analyzer.
PResult<sql::Filter> parse_filter(Parser& p) {
  Token t = p.next();
  sql::Filter f;
  if (t.kind == TokenKind(Keyword::Ascii)) {
    f.v = sql::Filter::Ascii{};
  } else if (t.kind == TokenKind(Keyword::Lowercase)) {
    f.v = sql::Filter::Lowercase{};
  } else if (t.kind == TokenKind(Keyword::Uppercase)) {
    f.v = sql::Filter::Uppercase{};
  } else if (t.kind == TokenKind(Keyword::Edgengram)) {
    auto [min, max] = TRY(parse_gram_bounds(p));
    f.v = sql::Filter::EdgeNgram{min, max};
  } else if (t.kind == TokenKind(Keyword::Ngram)) {
    auto [min, max] = TRY(parse_gram_bounds(p));
    f.v = sql::Filter::Ngram{min, max};
  } else if (t.kind == TokenKind(Keyword::Snowball)) {
    Span open = TRY(expect_open(p, DelimKind::Paren));
    Token l = p.next();
    sql::Language lang;
    if (l.kind.tag == TokenTag::Language) {
      // The token's payload is cast directly, so the lexer's language payloads and the values of
      // sql::Language have to stay in step.
      lang = sql::Language(l.kind.payload);
    } else if (l.kind == TokenKind(Keyword::No)) {
      // The short form NO arrives as a keyword rather than a language token, as the word has
      // another use in the grammar, and so needs its own branch.
      lang = sql::Language::Norwegian;
    } else {
      return fail(p.unexpected(l, "a language"));
    }
    TRY(p.expect_closing(TokenKind::close(DelimKind::Paren), open));
    f.v = sql::Filter::Snowball{lang};
  } else if (t.kind == TokenKind(Keyword::Mapper)) {
    Span open = TRY(expect_open(p, DelimKind::Paren));
    std::string path = TRY(p.parse_strand());
    TRY(p.expect_closing(TokenKind::close(DelimKind::Paren), open));
    // Only the path text is stored; parsing does not open the file it names.
    f.v = sql::Filter::Mapper{std::move(path)};
  } else {
    return fail(p.unexpected(t, "a filter"));
  }
  return f;
}

PResult<sql::Tokenizer> parse_tokenizer(Parser& p) {
  Token t = p.next();
  if (t.kind == TokenKind(Keyword::Blank)) return sql::Tokenizer::Blank;
  if (t.kind == TokenKind(Keyword::Camel)) return sql::Tokenizer::Camel;
  if (t.kind == TokenKind(Keyword::Class)) return sql::Tokenizer::Class;
  if (t.kind == TokenKind(Keyword::Punct)) return sql::Tokenizer::Punct;
  return fail(p.unexpected(t, "a tokenizer"));
}

// TOKENIZERS and FILTERS each gather a local list and assign it when complete, so a repeated
// clause replaces the earlier list. Filters keep their written order.
PResult<sql::DefineAnalyzerStatement> parse_define_analyzer(Parser& p) {
  sql::DefineAnalyzerStatement s;
  Head h = TRY(parse_head(p));
  s.if_not_exists = h.if_not_exists, s.overwrite = h.overwrite;
  s.name = TRY(p.parse_ident());
  while (true) {
    if (p.eat(Keyword::Function)) {
      s.function = TRY(parse_custom_function_name(p));
    } else if (p.eat(Keyword::Tokenizers)) {
      std::vector<sql::Tokenizer> list;
      do {
        list.push_back(TRY(parse_tokenizer(p)));
      } while (p.eat(TokenTag::Comma));
      s.tokenizers = std::move(list);
    } else if (p.eat(Keyword::Filters)) {
      std::vector<sql::Filter> list;
      do {
        list.push_back(TRY(parse_filter(p)));
      } while (p.eat(TokenTag::Comma));
      s.filters = std::move(list);
    } else if (p.eat(Keyword::Comment)) {
      s.comment = TRY(p.parse_strand());
    } else {
      return s;
    }
  }
}

}  // namespace

// At most one of the two flags is set. After IF, both NOT and EXISTS are mandatory; after a
// complete IF NOT EXISTS, an OVERWRITE is not looked for and stays for the caller to read. With
// neither form present, nothing is consumed.
PResult<Head> parse_head(Parser& p) {
  Head h;
  if (p.eat(Keyword::If)) {
    TRY(expect(p, Keyword::Not));
    TRY(expect(p, Keyword::Exists));
    h.if_not_exists = true;
  } else if (p.eat(Keyword::Overwrite)) {
    h.overwrite = true;
  }
  return h;
}

// Returns the span of the opening delimiter so callers can hand it to expect_closing. A token that
// doesn't match is reported but not consumed.
PResult<Span> expect_open(Parser& p, DelimKind d) {
  Token t = p.peek();
  if (t.kind == TokenKind::open(d)) {
    p.pop_peek();
    return t.span;
  }
  return fail(p.unexpected(t, TokenKind::open(d).display()));
}

// Expects TYPE to be consumed already. RELATION is the one type with more to read, which
// parse_relation_schema does.
PResult<sql::TableType> parse_table_type(Parser& p) {
  Token t = p.next();
  sql::TableType k;
  if (t.kind == TokenKind(Keyword::Any)) {
    k.v = sql::TableType::Any{};
  } else if (t.kind == TokenKind(Keyword::Normal)) {
    k.v = sql::TableType::Normal{};
  } else if (t.kind == TokenKind(Keyword::Relation)) {
    k.v = sql::TableType::Relation{TRY(parse_relation_schema(p))};
  } else {
    return fail(p.unexpected(t, "`NORMAL`, `RELATION`, or `ANY`"));
  }
  return k;
}

// Starts at the word after DEFINE and picks the parser from that single token, which is consumed;
// each parser begins at the optional head.
PResult<sql::DefineStatement> parse_define(Parser& p) {
  Token t = p.next();
  // The payload is read as a Keyword only once the tag says so, since other tags use it for other
  // enums, such as Language or Algorithm.
  if (t.kind.tag == TokenTag::Keyword) {
    switch (Keyword(t.kind.payload)) {
      case Keyword::Namespace:
        return wrap<DefineStatement::Namespace>(TRY(parse_define_namespace(p)));
      case Keyword::Database:
        return wrap<DefineStatement::Database>(TRY(parse_define_database(p)));
      case Keyword::Function:
        return wrap<DefineStatement::Function>(TRY(parse_define_function(p)));
      case Keyword::User:
        return wrap<DefineStatement::User>(TRY(parse_define_user(p)));
      // TOKEN and SCOPE, like ACCESS, produce an access statement, so code that handles the result
      // sees one alternative for all three.
      case Keyword::Token:
        return wrap<DefineStatement::Access>(TRY(parse_define_token(p)));
      case Keyword::Scope:
        return wrap<DefineStatement::Access>(TRY(parse_define_scope(p)));
      case Keyword::Param:
        return wrap<DefineStatement::Param>(TRY(parse_define_param(p)));
      case Keyword::Table:
        return wrap<DefineStatement::Table>(TRY(parse_define_table(p)));
      case Keyword::Event:
        return wrap<DefineStatement::Event>(TRY(parse_define_event(p)));
      case Keyword::Field:
        return wrap<DefineStatement::Field>(TRY(parse_define_field(p)));
      case Keyword::Index:
        return wrap<DefineStatement::Index>(TRY(parse_define_index(p)));
      case Keyword::Analyzer:
        return wrap<DefineStatement::Analyzer>(TRY(parse_define_analyzer(p)));
      case Keyword::Access:
        return wrap<DefineStatement::Access>(TRY(parse_define_access(p)));
      case Keyword::Config:
        return wrap<DefineStatement::Config>(TRY(parse_define_config(p)));
      default:
        // Leaves the switch for the shared error below, which also covers tokens that are not
        // keywords.
        break;
    }
  }
  return fail(p.unexpected(t, "a define statement keyword"));
}

}  // namespace engine::syn
