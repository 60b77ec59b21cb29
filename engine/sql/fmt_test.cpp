/*
 * Checks the text written for names, values, kinds, idioms, statements and permissions against
 * literal strings, mostly from tables of inputs and wanted texts walked by a loop. Plain text
 * comes from to_string, and the form with line feeds and tabs from to_pretty_string. Pretty
 * printing and redaction are switched by scope guards that act on whatever is rendered while they
 * live, so the place of a guard within a test matters. One test takes its rows from a data file,
 * found through an environment variable or else the working directory.
 */
#include "engine/sql/fmt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/sql/escape.h"
#include "engine/sql/fmt_statement.h"
#include "engine/sql/statement/statement.h"

namespace engine::sql {
namespace {

Value param(std::string n) { return Value(Param{std::move(n)}); }
Value binary(Value l, Operator o, Value r) { return Value(Expression{Expression::Binary{std::move(l), o, std::move(r)}}); }
// `n` adds nanoseconds, so secs(1, 500'000'000) is one and a half seconds. The result of
// from_parts is dereferenced unchecked: pass only parts it accepts.
Duration secs(std::uint64_t s, std::uint32_t n = 0) { return *Duration::from_parts(s, n); }

TEST(Escape, NamesKeysIdsAndStrings) {
  struct Case {
    std::string in, ident, key, rid, str;
  };
  // Each quoted form escapes the backslash and its own closing delimiter and leaves other quotes
  // and line feeds as they are. A reserved word is quoted only as an identifier, in either case
  // shown. A record id may start with a digit, but one made of digits alone needs brackets to stay
  // apart from the numeric id 123. The string holding both kinds of quote goes into double quotes,
  // with the inner double quotes escaped.
  const Case cases[] = {
      {"abc", "abc", "abc", "abc", "'abc'"},
      {"select", "`select`", "select", "select", "'select'"},
      {"Select", "`Select`", "Select", "Select", "'Select'"},
      {"selection", "selection", "selection", "selection", "'selection'"},
      {"1abc", "`1abc`", "\"1abc\"", "1abc", "'1abc'"},
      {"123", "`123`", "\"123\"", "\u27e8123\u27e9", "'123'"},
      {"", "``", "\"\"", "\u27e8\u27e9", "''"},
      {"a b", "`a b`", "\"a b\"", "\u27e8a b\u27e9", "'a b'"},
      {"a`b", "`a\\`b`", "\"a`b\"", "\u27e8a`b\u27e9", "'a`b'"},
      {"a\\b", "`a\\\\b`", "\"a\\\\b\"", "\u27e8a\\\\b\u27e9", "'a\\\\b'"},
      {"a\"b", "`a\"b`", "\"a\\\"b\"", "\u27e8a\"b\u27e9", "'a\"b'"},
      {"it's \"x\"", "`it's \"x\"`", "\"it's \\\"x\\\"\"", "\u27e8it's \"x\"\u27e9", "\"it's \\\"x\\\"\""},
      {"a\u27e9b", "`a\u27e9b`", "\"a\u27e9b\"", "\u27e8a\\\u27e9b\u27e9", "'a\u27e9b'"},
      {"line\nfeed", "`line\nfeed`", "\"line\nfeed\"", "\u27e8line\nfeed\u27e9", "'line\nfeed'"},
  };
  // The streamed input names the failing row, since the expectations share their lines between all
  // rows.
  for (const auto& c : cases) {
    EXPECT_EQ(escape::ident_text(c.in), c.ident) << c.in;
    EXPECT_EQ(escape::quote_object_key(c.in), c.key) << c.in;
    EXPECT_EQ(escape::escape_rid(c.in), c.rid) << c.in;
    EXPECT_EQ(escape::quote_str(c.in), c.str) << c.in;
  }
}

// Texts computed by testdata/gen_value_text.py with Python's repr, decimal,
// datetime, uuid and base64.
TEST(ValueText, AgreesWithPython) {
  // Without the variable the path is relative to the working directory, which must then be the
  // source root.
  const char* root = std::getenv("PINEBOX_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/engine/sql/testdata/value_text.txt");
  ASSERT_TRUE(in) << "value_text.txt not found";
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string kind, input, want;
    // A row is kind, input and wanted text, split by tabs. The last read has no tab delimiter, so
    // it takes the rest of the line, further tabs included.
    std::getline(row, kind, '\t');
    std::getline(row, input, '\t');
    std::getline(row, want);
    Value v;
    if (kind == "f") {
      // The input is the bit pattern in hex, which carries a negative zero or a NaN payload
      // exactly: 3ff0000000000000 becomes 1.0.
      const std::uint64_t b = std::stoull(input, nullptr, 16);
      double f;
      std::memcpy(&f, &b, sizeof f);
      v = Value(f);
    } else if (kind == "d") {
      auto d = Decimal::parse(input);
      ASSERT_TRUE(d) << input;
      v = Value(*d);
    } else if (kind == "t") {
      // The part before the colon is read as signed, so times before 1970 can be listed; the part
      // after it is unsigned.
      const auto colon = input.find(':');
      auto dt = Datetime::from_unix(std::stoll(input.substr(0, colon)), std::stoul(input.substr(colon + 1)));
      ASSERT_TRUE(dt) << input;
      v = Value(*dt);
    } else if (kind == "u") {
      base::uuid::Bytes16 b{};
      // Needs 32 hex digits without hyphens, two for each byte: a leading "0a1b" gives b[0] = 0x0a
      // and b[1] = 0x1b. Shorter input makes substr or stoul throw.
      for (std::size_t i = 0; i < 16; ++i) b[i] = static_cast<std::uint8_t>(std::stoul(input.substr(2 * i, 2), nullptr, 16));
      v = Value(Uuid(b));
    } else {
      // Any kind letter not matched above lands here and is read as hex bytes. A lone "-" stands
      // for an empty byte string.
      Bytes b;
      if (input != "-")
        for (std::size_t i = 0; i < input.size(); i += 2)
          b.data.push_back(static_cast<std::uint8_t>(std::stoul(input.substr(i, 2), nullptr, 16)));
      v = Value(std::move(b));
    }
    EXPECT_EQ(v.to_string(), want) << kind << " " << input;
    ++checked;
  }
  // An empty file would run no comparison at all and still pass without this check.
  EXPECT_GT(checked, 0);
}

TEST(ValueText, Kinds) {
  Object obj;
  obj.emplace("a b", Value(1));
  obj.emplace("x", Value(Array{Value(true), Value(Null{})}));
  Thing rid{"user", Id(std::int64_t{-3})};
  // An included start and an excluded end are the unmarked forms, so this pair prints as 1..5. The
  // opposite choice is marked on both sides: 1>..=5.
  Bound<Id> one = Bound<Id>::included(Id(1)), five_ex = Bound<Id>::excluded(Id(5));
  struct Case {
    Value v;
    std::string want;
  };
  // Durations are split into the largest units first: 400 days are one year of 365 days and 35
  // days, hence 1y5w, and 1001 ns are 1µs1ns. A record id that starts a value range is put in
  // parentheses, because t:1..5 is already the text of a record with an id range. Text ids made of
  // digits are bracketed, so they differ from integer ids such as user:-3.
  const Case cases[] = {
      {Value(), "NONE"},
      {Value(Null{}), "NULL"},
      {Value(std::int64_t{INT64_MIN}), "-9223372036854775808"},
      {Value(secs(0)), "0ns"},
      {Value(secs(90)), "1m30s"},
      {Value(secs(1, 500'000'000)), "1s500ms"},
      {Value(secs(400 * 86400)), "1y5w"},
      {Value(secs(0, 1001)), "1\u00b5s1ns"},
      {Value(Object{}), "{  }"},
      {Value(Array{}), "[]"},
      {Value(std::move(obj)), "{ \"a b\": 1, x: [true, NULL] }"},
      {Value(rid), "user:-3"},
      {Value(Thing{"user", Id("123")}), "user:\u27e8123\u27e9"},
      {Value(Thing{"user", Id(Array{Value(1), Value("a")})}), "user:[1, 'a']"},
      {Value(Thing{"t", Id(IdRange{one, five_ex})}), "t:1..5"},
      {Value(Thing{"t", Id(IdRange{Bound<Id>::excluded(Id(1)), Bound<Id>::included(Id(5))})}), "t:1>..=5"},
      {Value(Thing{"t", Id(IdRange{Bound<Id>::unbounded(), Bound<Id>::unbounded()})}), "t:.."},
      {Value(Thing{"t", Id(Gen::Ulid)}), "t:ulid()"},
      {Value(Range{Bound<Value>::included(Value(rid)), Bound<Value>::excluded(param("x"))}), "(user:-3)..$x"},
      {Value(Mock{Mock::Count{"select", 3}}), "|`select`:3|"},
      {Value(Mock{Mock::Range{"t", 1, 9}}), "|t:1..9|"},
      {Value(Edges{Dir::Out, rid, {}}), "user:-3->?"},
      {Value(Edges{Dir::Both, rid, {Table{"a"}, Table{"b"}}}), "user:-3<->(a, b)"},
      {Value(Expression{Expression::Unary{Operator{Operator::Neg{}}, param("x")}}), "-$x"},
      {binary(Value(1), Operator{Operator::Add{}}, binary(Value(2), Operator{Operator::Mul{}}, Value(3))),
       "1 + 2 * 3"},
      {Value(Table{"value"}), "`value`"},
      {Value(Constant::MathFrac1Sqrt2), "math::FRAC_1_SQRT_2"},
      {Value(Cast{Kind(Kind::Int{}), Value("1")}), "<int> '1'"},
      {Value(Block{}), "{;}"},
      {Value(Model{"m", "1.0.0", {Value(1), Value(2)}}), "ml::m<1.0.0>(1,2)"},
      {Value(Geometry{Point{1.5, -2}}), "(1.5, -2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v.to_string(), c.want);
  // The text is delimited by slashes, so a slash inside the pattern must come out escaped.
  auto re = Regex::parse("a/b");
  ASSERT_TRUE(re);
  EXPECT_EQ(Value(*re).to_string(), "/a\\/b/");
}

TEST(KindText, Forms) {
  auto k = [](auto alt) { return Kind(std::move(alt)); };
  // Kinds that contain another kind hold it in a Box, as a type cannot contain itself by value.
  auto boxed = [](Kind x) { return Box<Kind>(std::move(x)); };
  struct Case {
    Kind kind;
    std::string want;
  };
  // A set of any without a size shrinks to the bare word, but a size brings the inner kind back:
  // set<any, 5>. Table names in a record kind are quoted like identifiers, and several are joined
  // with a bar.
  const Case cases[] = {
      {k(Kind::Set{boxed(k(Kind::Any{})), std::nullopt}), "set"},
      {k(Kind::Set{boxed(k(Kind::Any{})), 5}), "set<any, 5>"},
      {k(Kind::Array{boxed(k(Kind::String{})), std::nullopt}), "array<string>"},
      {k(Kind::Record{}), "record"},
      {k(Kind::Record{{Table{"user"}, Table{"select"}}}), "record<user | `select`>"},
      {k(Kind::Option{boxed(k(Kind::Either{{k(Kind::Int{}), k(Kind::String{})}}))}), "option<int | string>"},
      {k(Kind::Literal{Box<Literal>(Literal{Literal::Object{}})}), "{  }"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_string(c.kind), c.want);
}

TEST(IdiomText, Parts) {
  // The direction is left at its default, which prints as "->".
  Graph limited;
  limited.what = {Table{"likes"}};
  limited.limit = Limit{Value(3)};
  // Copied after the limit is set, so this one carries both clauses and shows that WHERE comes
  // before LIMIT.
  Graph cond = limited;
  cond.cond = Cond{Value(true)};
  // Names no table, which prints as "?".
  Graph any;
  any.dir = Dir::In;
  struct Case {
    std::vector<Part> parts;
    std::string want;
  };
  // A limit or condition puts the graph part in parentheses; a bare one has none. A reserved word
  // is quoted as a field, even in first place, but not as a method name. A recursion with one
  // fixed depth prints {2}, while a range leaves out the bound it lacks: {1..} or {..}.
  const Case cases[] = {
      {{Part{Part::Field{"value"}}, Part{Part::Field{"value"}}}, "`value`.`value`"},
      {{Part{Part::Graph{Box<Graph>(limited)}}}, "->(likes LIMIT 3)"},
      {{Part{Part::Graph{Box<Graph>(cond)}}}, "->(likes WHERE true LIMIT 3)"},
      {{Part{Part::Graph{Box<Graph>(any)}}}, "<-?"},
      {{Part{Part::Field{"a"}}, Part{Part::Recurse{Recurse{Recurse::Fixed{2}}, std::nullopt}}}, "a.{2}"},
      {{Part{Part::Field{"a"}}, Part{Part::Recurse{Recurse{Recurse::Range{1, std::nullopt}}, std::nullopt}}}, "a.{1..}"},
      {{Part{Part::Field{"a"}}, Part{Part::Recurse{Recurse{Recurse::Range{}}, std::nullopt}}}, "a.{..}"},
      {{Part{Part::Field{"a"}}, Part{Part::Method{"select", {Value(1), Value(2)}}}}, "a.select(1, 2)"},
      {{Part{Part::Field{"a"}}, Part{Part::All{}}, Part{Part::Last{}}, Part{Part::Flatten{}}}, "a[*][$]\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_string(Idiom(c.parts)), c.want);
  Operator knn{Operator::Knn{10, Box<Distance>(Distance{Distance::Minkowski{Number(2)}})}};
  std::string s;
  knn.fmt(s);
  EXPECT_EQ(s, "<|10,MINKOWSKI 2|>");
}

TEST(Pretty, ContainersBlocksAndIf) {
  Value nested(Array{Value(1), Value(Array{Value(2), Value(3)})});
  EXPECT_EQ(nested.to_string(), "[1, [2, 3]]");
  EXPECT_EQ(to_pretty_string(nested), "[\n\t1,\n\t[\n\t\t2,\n\t\t3\n\t]\n]");
  // Pretty mode leaves out the two spaces that the plain form keeps between the braces of an empty
  // object.
  EXPECT_EQ(to_pretty_string(Value(Object{})), "{}");
  // A plain rendering after a pretty one writes no line breaks.
  EXPECT_EQ(nested.to_string(), "[1, [2, 3]]");

  auto ret = [](int n) { return BlockEntry{BlockEntry::Output{OutputStatement{Value(n), std::nullopt}}}; };
  // The number of entries decides the layout. One entry stays on a single line in plain mode,
  // while two are put on lines of their own even there, without tabs. Pretty mode indents both and
  // sets blank lines around the entries only when there are several.
  Block one{{ret(1)}}, two{{ret(1), ret(2)}};
  EXPECT_EQ(Value(one).to_string(), "{ RETURN 1; }");
  EXPECT_EQ(Value(two).to_string(), "{\nRETURN 1;\nRETURN 2;\n}");
  EXPECT_EQ(to_pretty_string(Value(one)), "{\n\tRETURN 1;\n}");
  EXPECT_EQ(to_pretty_string(Value(two)), "{\n\n\tRETURN 1;\n\n\tRETURN 2;\n\n}");

  // Branches that are plain values take the THEN form, which needs a closing END.
  IfelseStatement keyword{{{param("a"), Value(1)}, {param("b"), Value(2)}}, Value(3)};
  Statement s{Statement::Ifelse{keyword}};
  EXPECT_EQ(to_string(s), "IF $a THEN 1 ELSE IF $b THEN 2 ELSE 3 END");
  EXPECT_EQ(to_pretty_string(s), "IF $a THEN\n\t1\nELSE IF $b THEN\n\t2\nELSE\n\t3\nEND");
  // A branch that is a block supplies its own braces, so neither THEN nor END is written.
  IfelseStatement braces{{{param("a"), Value(one)}}, std::nullopt};
  EXPECT_EQ(to_string(Statement{Statement::Ifelse{braces}}), "IF $a { RETURN 1; }");
}

TEST(Pretty, NestedScopeKeepsOuterMode) {
  std::string s;
  Out o(s);
  {
    PrettyScope outer(true);
    EXPECT_TRUE(pretty_mode_on());
    {
      // When this scope ends it must put back the mode it found, which is on here, instead of
      // turning pretty printing off.
      PrettyScope inner(true);
      EXPECT_TRUE(pretty_mode_on());
    }
    EXPECT_TRUE(pretty_mode_on());
  }
  EXPECT_FALSE(pretty_mode_on());
  // Another thread has its own mode.
  PrettyScope here(true);
  // Starts as true, so only the thread's own write can make it false. The join puts that write
  // before the check.
  bool other = true;
  std::thread([&] { other = pretty_mode_on(); }).join();
  EXPECT_FALSE(other);
}

Permission specific(Value c) { return Permission{Permission::Specific{std::move(c)}}; }
const Permission kNone{Permission::None{}}, kFull{Permission::Full{}};

TEST(PermissionsText, Groups) {
  struct Case {
    Permissions p;
    bool field;
    std::string want;
  };
  const Value c = binary(param("auth"), Operator{Operator::Equal{}}, Value(1));
  // The four permissions stand in the order select, create, update, delete. Equal ones share one
  // FOR group, placed where the first of them appears, so FULL, NONE, FULL, NONE gives "select,
  // update" and then "create, delete". With `field` set, delete is left out of the list, as the
  // last case shows.
  const Case cases[] = {
      {{kNone, kNone, kNone, kNone}, false, "PERMISSIONS NONE"},
      {{kFull, kFull, kFull, kFull}, true, "PERMISSIONS FULL"},
      {{kFull, kNone, kFull, kNone}, false, "PERMISSIONS FOR select, update FULL, FOR create, delete NONE"},
      {{specific(c), specific(c), specific(c), specific(c)}, false,
       "PERMISSIONS FOR select, create, update, delete WHERE $auth = 1"},
      {{kFull, kFull, kFull, kNone}, true, "PERMISSIONS FOR select, create, update FULL"},
  };
  for (const auto& x : cases) {
    std::string s;
    Out o(s);
    fmt(o, x.p, x.field);
    EXPECT_EQ(s, x.want);
  }
}

TEST(DefineText, SecretsRedacted) {
  DefineUserStatement u;
  u.name = "admin";
  u.base = Base{Base::Root{}};
  u.hash = "$argon2id$v=19$m=19456,t=2,p=1$abc";
  u.roles = {"Owner", "editor"};
  // Only the token duration is set; the session duration stays empty and prints as NONE.
  u.duration.token = secs(3600);
  DefineStatement d{DefineStatement::User{u}};
  const std::string plain = to_string(d);
  EXPECT_EQ(plain,
            "DEFINE USER admin ON ROOT PASSHASH '$argon2id$v=19$m=19456,t=2,p=1$abc' ROLES Owner, editor DURATION "
            "FOR TOKEN 1h, FOR SESSION NONE");
  DefineAccessStatement a;
  a.name = "api";
  a.base = Base{Base::Db{}};
  // Two keys with different fates under redaction: the one that verifies tokens is public, the one
  // that issues them is secret.
  JwtAccess jwt{JwtAccessVerify{JwtAccessVerify::Key{{Algorithm::Rs256, "PUBLIC"}}},
                JwtAccessIssue{Algorithm::Rs256, "PRIVATE"}};
  a.kind = AccessType{AccessType::Jwt{jwt}};
  DefineStatement da{DefineStatement::Access{a}};
  EXPECT_EQ(to_string(da),
            "DEFINE ACCESS api ON DATABASE TYPE JWT ALGORITHM RS256 KEY 'PUBLIC' WITH ISSUER ALGORITHM RS256 KEY "
            "'PRIVATE' DURATION FOR TOKEN NONE, FOR SESSION NONE");
  // Acts from here to the end of the test, so the unredacted texts have to be compared before this
  // line.
  RedactSecrets redact;
  EXPECT_EQ(to_string(d).find("argon2"), std::string::npos);
  const std::string r = to_string(da);
  // The verifying key stays readable; only the issuer's key gives way to the placeholder.
  EXPECT_NE(r.find("KEY 'PUBLIC'"), std::string::npos);
  EXPECT_EQ(r.find("PRIVATE"), std::string::npos);
  EXPECT_NE(r.find("'[REDACTED]'"), std::string::npos);
}

}  // namespace
}  // namespace engine::sql
