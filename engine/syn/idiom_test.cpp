/*
 * Checks the path, field and list readers by printing each result as a short text and comparing it
 * with the wanted string. parts_text, graph_text and destructure_text call one another to print
 * nested paths. The show functions print either that text or the error, so one table can hold
 * accepted and rejected input alike, and the error texts pin down columns and labels as well as
 * messages. Tests of a single reader go through run, which builds a parser and also demands that
 * the input is used up. One test prints paths and parses them again.
 */
#include <gtest/gtest.h>

#include "engine/sql/clause.h"
#include "engine/sql/fmt.h"
#include "engine/sql/fmt_statement.h"
#include "engine/syn/expr.h"
#include "engine/syn/grammar.h"

namespace engine::syn {
namespace {

using sql::Part;

// Declared ahead because graph steps and destructurings hold paths and paths hold them, so the
// printers are mutually recursive.
std::string parts_text(const std::vector<Part>& parts);

std::string graph_text(const sql::Graph& g) {
  // Indexed by the numeric value of sql::Dir, so the names must follow the order of that enum.
  static const char* const dirs[] = {"In", "Out", "Both"};
  std::string out = std::string("Graph(") + dirs[int(g.dir)];
  for (const auto& t : g.what) out += " " + t.name;
  if (g.cond) out += " where " + g.cond->v.to_string();
  // Absent clauses print nothing; present ones get a leading blank and the engine's own
  // formatting. The lambda is generic because each clause has its own type.
  const auto clause = [&](const auto& c) {
    if (!c) return;
    out += ' ';
    sql::Out o(out);
    sql::fmt(o, *c);
  };
  clause(g.split);
  clause(g.group);
  clause(g.order);
  clause(g.limit);
  clause(g.start);
  if (g.alias) out += " as " + parts_text(g.alias->parts);
  // The parser gives each step one field that selects everything, so the tests expect `fields 1`
  // throughout.
  out += " fields " + std::to_string(g.expr.fields.size()) + ")";
  return out;
}

std::string destructure_text(const std::vector<sql::DestructurePart>& list) {
  std::string out = "{";
  for (const auto& d : list) {
    // The text already holds the opening brace, so a length above 1 means an entry came before and
    // needs a comma.
    if (out.size() > 1) out += ", ";
    std::visit(
        [&](const auto& x) {
          using X = std::decay_t<decltype(x)>;
          // The branches are resolved at compile time because the alternatives have different
          // members. The final else takes the nested form, as in `w.{v}`, and recurses.
          if constexpr (std::is_same_v<X, sql::DestructurePart::All>) out += x.name + ".*";
          else if constexpr (std::is_same_v<X, sql::DestructurePart::Field>) out += x.name;
          else if constexpr (std::is_same_v<X, sql::DestructurePart::Aliased>)
            out += x.name + ": " + parts_text(x.path.parts);
          else out += x.name + "." + destructure_text(x.parts);
        },
        d.v);
  }
  return out + "}";
}

// One word per part, with its payload in parentheses.
std::string parts_text(const std::vector<Part>& parts) {
  std::string out;
  for (const auto& part : parts) {
    // Parts are separated by one blank and the first gets none, so an empty path prints as an
    // empty string.
    if (!out.empty()) out += " ";
    std::visit(
        [&](const auto& x) {
          using X = std::decay_t<decltype(x)>;
          // Alternatives without data print their bare name. The last else stands for
          // RepeatRecurse, so a newly added alternative would land there and either fail to be
          // told apart or print wrongly.
          if constexpr (std::is_same_v<X, Part::All>) out += "All";
          else if constexpr (std::is_same_v<X, Part::Flatten>) out += "Flatten";
          else if constexpr (std::is_same_v<X, Part::Last>) out += "Last";
          else if constexpr (std::is_same_v<X, Part::First>) out += "First";
          else if constexpr (std::is_same_v<X, Part::Field>) out += "Field(" + x.name + ")";
          else if constexpr (std::is_same_v<X, Part::Index>) out += "Index(" + sql::Value(x.n).to_string() + ")";
          else if constexpr (std::is_same_v<X, Part::Where>) out += "Where(" + x.cond.to_string() + ")";
          else if constexpr (std::is_same_v<X, Part::Graph>) out += graph_text(*x.g);
          else if constexpr (std::is_same_v<X, Part::Value>) out += "Value(" + x.v.to_string() + ")";
          else if constexpr (std::is_same_v<X, Part::Start>) out += "Start(" + x.v.to_string() + ")";
          else if constexpr (std::is_same_v<X, Part::Method>)
            out += "Method(" + x.name + " " + std::to_string(x.args.size()) + ")";
          else if constexpr (std::is_same_v<X, Part::Destructure>) out += "Destructure" + destructure_text(x.parts);
          else if constexpr (std::is_same_v<X, Part::Optional>) out += "Optional";
          else if constexpr (std::is_same_v<X, Part::Recurse>) {
            out += "Recurse(";
            // A fixed depth prints as one number, a range with two dots and a blank for each open
            // bound: `{2}` gives 2, `{1..}` gives `1..` and `{..}` gives `..`.
            if (const auto* f = std::get_if<sql::Recurse::Fixed>(&x.depth.v)) out += std::to_string(f->depth);
            else {
              const auto& r = std::get<sql::Recurse::Range>(x.depth.v);
              out += (r.min ? std::to_string(*r.min) : "") + ".." + (r.max ? std::to_string(*r.max) : "");
            }
            // The inner path stays inside the parentheses, which separates it from the parts that
            // follow the recursion.
            if (x.path) out += " " + parts_text(x.path->parts);
            out += ")";
          } else if constexpr (std::is_same_v<X, Part::Doc>) out += "Doc";
          else out += "RepeatRecurse";
        },
        part.v);
  }
  return out;
}

// The first payload must be a RenderedError, as the cast is unchecked. Errors taken straight from
// a reader have to pass through invalid_query first, as run does.
std::string idiom_error(const err::Error& e) {
  const auto& r = static_cast<const RenderedError&>(e.payload(0));
  // Only the first message is kept, followed by the column and any label of each snippet. An
  // unclosed delimiter thus shows two columns, such as `@6 @4`: the unexpected token, then the
  // opening one.
  std::string out = r.errors.front();
  for (const auto& s : r.snippets) {
    out += " @" + std::to_string(s.location.column);
    if (s.label) out += " [" + *s.label + "]";
  }
  return out;
}

std::string show(const Result<sql::Idiom>& r) { return r ? parts_text(r->parts) : idiom_error(r.error()); }

std::string show_value(const Result<sql::Value>& r) {
  // A failed parse becomes its error text, so callers need no separate check.
  if (!r) return idiom_error(r.error());
  if (r->is(sql::ValueKind::Idiom)) return parts_text(r->as_idiom().parts);
  // The direction is left out, so `person:one->likes` and `person:one<-likes` print alike here.
  if (const auto* e = r->get_if<sql::Edges>()) {
    std::string out = "Edges(" + sql::Value(e->from).to_string();
    for (const auto& t : e->what) out += " " + t.name;
    return out + ")";
  }
  // Values that are neither paths nor edges use the engine's own text, such as `a + 1`.
  return r->to_string();
}

struct IdiomCase {
  std::string text, want;
};

TEST(Idiom, Parts) {
  // Covers each kind of part, along with blanks, trailing commas and equal spellings: `[WHERE
  // ...]` and `[? ...]` give the same part, as do `->?` and `->(?)`.
  const IdiomCase cases[] = {
      {"a.b.c", "Field(a) Field(b) Field(c)"},
      {"a . b", "Field(a) Field(b)"},
      {"a.b[*].c...", "Field(a) Field(b) All Field(c) Flatten"},
      {"a?.b", "Field(a) Optional Field(b)"},
      {"a...[0]", "Field(a) Flatten Index(0)"},
      {"a[0]", "Field(a) Index(0)"},
      {"a[$]", "Field(a) Last"},
      {"a[*]", "Field(a) All"},
      {"a.*", "Field(a) All"},
      {"a[WHERE x > 1]", "Field(a) Where(x > 1)"},
      {"a[? x > 1]", "Field(a) Where(x > 1)"},
      {"a[$i]", "Field(a) Value($i)"},
      {"a[\"x\"]", "Field(a) Value('x')"},
      {"a[1 + 1]", "Field(a) Value(1 + 1)"},
      {"a.len()", "Field(a) Method(len 0)"},
      {"a.len ()", "Field(a) Method(len 0)"},
      {"a.name (1, 2)", "Field(a) Method(name 2)"},
      {"a.f(1,)", "Field(a) Method(f 1)"},
      {"a.name[0]", "Field(a) Field(name) Index(0)"},
      {"a.select", "Field(a) Field(select)"},
      {"a<-b", "Field(a) Graph(In b fields 1)"},
      {"a->b<->c", "Field(a) Graph(Out b fields 1) Graph(Both c fields 1)"},
      {"a->?", "Field(a) Graph(Out fields 1)"},
      {"a->(?)", "Field(a) Graph(Out fields 1)"},
      {"a<-(?)", "Field(a) Graph(In fields 1)"},
      {"a->(x, y WHERE w > 1 AS z)", "Field(a) Graph(Out x y where w > 1 as Field(z) fields 1)"},
      // The selection clauses a step's text holds, in their order.
      {"a->(x WHERE w SPLIT ON s GROUP BY g ORDER BY o DESC LIMIT BY 3 START AT 1 AS z)",
       "Field(a) Graph(Out x where w SPLIT ON s GROUP BY g ORDER BY o DESC\n LIMIT 3 START 1 as Field(z) fields 1)"},
      {"a->(? ORDER RAND() LIMIT $n)", "Field(a) Graph(Out ORDER BY RAND() LIMIT $n fields 1)"},
      {"a<-(x GROUP ALL START 2)", "Field(a) Graph(In x GROUP ALL START 2 fields 1)"},
      {"a.{2}", "Field(a) Recurse(2)"},
      {"a.{1..3}", "Field(a) Recurse(1..3)"},
      {"a.{..}", "Field(a) Recurse(..)"},
      {"a.{1..}(->knows->person)",
       "Field(a) Recurse(1.. Graph(Out knows fields 1) Graph(Out person fields 1))"},
      {"a.{..3}(.friends)", "Field(a) Recurse(..3 Field(friends))"},
      {"a.@", "Field(a) RepeatRecurse"},
      {"a.{ x, y.*, z: q.r, w.{ v }, h: ->e }",
       "Field(a) Destructure{x, y.*, z: Field(q) Field(r), w.{v}, h: Graph(Out e fields 1)}"},
      {"a.{}", "Field(a) Destructure{}"},
      {"a.{ x, }", "Field(a) Destructure{x}"},
      {"->knows->person", "Graph(Out knows fields 1) Graph(Out person fields 1)"},
      {"<-knows", "Graph(In knows fields 1)"},
      {"<->knows", "Graph(Both knows fields 1)"},
  };
  // The input is streamed into the assertion so that a failure names its case in the table.
  for (const auto& c : cases) EXPECT_EQ(show(idiom(c.text)), c.want) << c.text;
}

TEST(Idiom, Errors) {
  // Columns count from 1. In `a->(x LIMIT 1 WHERE y)` the WHERE is at 15 and the unclosed `(` at
  // 4. An unexpected end is reported at the last character, so `a->` gives 3.
  const IdiomCase cases[] = {
      {"a..b", "Unexpected token `..` expected and idiom @1 [Did you maybe intent to use the flatten operator `...`]"},
      {"< -knows", "Unexpected token `<`, expected either `<-` `<->` or `->` @1"},
      {"a->1", "Unexpected token `a number`, expected `?`, `(` or an identifier @4"},
      {"a->", "Unexpected end of file, expected `?`, `(` or an identifier @3"},
      {"a->(1)", "Unexpected token `a number`, expected `?` or an identifier @5"},
      {"a->(x,)", "Unexpected token `)`, expected an identifier @7"},
      {"a->(?, x)", "Unexpected token `,` expected delimiter `)` @6 @4 [expected this delimiter to close]"},
      // Out of their order the clauses end the step.
      {"a->(x LIMIT 1 WHERE y)", "Unexpected token `WHERE` expected delimiter `)` @15 @4 [expected this delimiter to close]"},
      {"a.{y.z}", "Unexpected token `an identifier` expected a `*` or a destructuring @6"},
      {"a.{y: 1}", "Unexpected token `a number` expected an identifier, `->`, `<-` or `<->` @7"},
      {"a.{*}", "Unexpected token `*` expected an integer or .. @4"},
      {"a.{1 ..3}", "Unexpected token `..` expected delimiter `}` @6 @3 [expected this delimiter to close]"},
      {"a[1", "Unexpected token `Eof` expected delimiter `]` @3 @2 [expected this delimiter to close]"},
      {"a.f(1 2)", "Unexpected token `a number` expected delimiter `)` @7 @4 [expected this delimiter to close]"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(idiom(c.text)), c.want) << c.text;
}

TEST(Idiom, EdgesInValues) {
  // Uses the value entry, since a plain path can't start with a record id. A bare step becomes
  // edges, a later part turns those into the start of a path, and a condition, alias or limit
  // prevents the change. `$p` is no record id, so its step stays a graph part.
  const IdiomCase cases[] = {
      {"person:one->likes", "Edges(person:one likes)"},
      {"person:one<-likes", "Edges(person:one likes)"},
      {"person:one->likes.name", "Start(person:one->likes) Field(name)"},
      {"person:one->likes->person", "Start(person:one->likes) Graph(Out person fields 1)"},
      {"person:one->(likes WHERE x)", "Start(person:one) Graph(Out likes where x fields 1)"},
      {"person:one->(likes AS l)", "Start(person:one) Graph(Out likes as Field(l) fields 1)"},
      {"person:one->(likes LIMIT 2)", "Start(person:one) Graph(Out likes LIMIT 2 fields 1)"},
      {"$p->likes", "Start($p) Graph(Out likes fields 1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(show_value(value(c.text)), c.want) << c.text;
}

// A step on its own and the path it heads read back as what they were.
TEST(Idiom, TextReadsBack) {
  const char* texts[] = {"a.b[*].c...", "a[WHERE x > 1].b", "a->(x, y WHERE w > 1 AS z)", "a.{1..3}(->k)",
                         "a.{ x, y.*, z: q.r }", "a->?", "a<->b", "a[$]?.c",
                         "a->(x LIMIT 2)", "a<-(? WHERE b SPLIT c GROUP d ORDER e START 1 AS f)"};
  for (const char* t : texts) {
    auto first = idiom(t);
    // A fatal assertion, because the next line dereferences the result.
    ASSERT_TRUE(first) << t;
    std::string text = sql::to_string(*first);
    auto again = idiom(text);
    ASSERT_TRUE(again) << t << " -> " << text;
    // Compares the parsed paths and not the texts, as printing may change the spelling: `ORDER
    // RAND()` comes out as `ORDER BY RAND()`.
    EXPECT_EQ(sql::Value(*again), sql::Value(*first)) << t << " -> " << text;
  }
}

// Runs one reader over `text` and prints its result with `fmt`. Callers name T explicitly, while
// the type of `step` is deduced.
template <class T, class F>
std::string run(std::string_view text, F step, std::string (*fmt)(const T&)) {
  Parser p(text, {});
  auto r = step(p);
  // A reader's own error has no rendered snippet yet; invalid_query adds it from the text so that
  // idiom_error can read it.
  if (!r) return idiom_error(invalid_query(r.error(), text));
  // A reader may stop early without failing. This turns the leftover input into an error:
  // parse_basic_idiom leaves the `...` of `a.b...`, reported at column 4.
  if (auto end = p.assert_finished(); !end) return idiom_error(invalid_query(end.error(), text));
  return fmt(*r);
}

// Gives parts_text the signature that run expects of its `fmt` argument.
std::string idiom_parts(const sql::Idiom& i) { return parts_text(i.parts); }

TEST(Idiom, BasicAndLocalPaths) {
  // The two negative indexes differ only by a blank, yet give different errors: `[-1]` gets the
  // labelled message, `[- 1]` the general one.
  const IdiomCase basic[] = {
      {"a[0].b[$][*]", "Field(a) Index(0) Field(b) Last All"},
      {"a[+1]", "Field(a) Index(1)"},
      {"a[-1]", "Unexpected token `-` expected $, *, or a number @3 [an index can't be negative]"},
      {"a[- 1]", "Unexpected token `-`, expected $, * or a number @3"},
      {"a[x]", "Unexpected token `an identifier`, expected $, * or a number @3"},
      {"a[WHERE x]", "Unexpected token `WHERE`, expected $, * or a number @3"},
      {"a[", "Unexpected end of file, expected $, * or a number @2"},
      {"a.b...", "Unexpected token `...`, expected no more tokens @4"},
  };
  for (const auto& c : basic) EXPECT_EQ(run<sql::Idiom>(c.text, parse_basic_idiom, idiom_parts), c.want) << c.text;
  // `a....b` is read as `...` followed by `.`, so the label falls on the fourth dot, at column 5.
  const IdiomCase local[] = {
      {"a.b...", "Field(a) Field(b) Flatten"},
      {"a...", "Field(a) Flatten"},
      {"a[$]", "Field(a) Last"},
      {"a...[0]",
       "Unexpected token `...` expected a local idiom to end. @5 [Flattening can only be done at the end of a local "
       "idiom]"},
      {"a....b",
       "Unexpected token `...` expected a local idiom to end. @5 [Flattening can only be done at the end of a local "
       "idiom]"},
  };
  for (const auto& c : local) EXPECT_EQ(run<sql::Idiom>(c.text, parse_local_idiom, idiom_parts), c.want) << c.text;
}

std::string fields_text(const sql::Fields& f) {
  std::string out = f.value_only ? "VALUE" : "";
  for (const auto& field : f.fields) {
    // The VALUE prefix counts as text already written, so a separator follows it: `VALUE; Field(a)
    // as Field(b)`.
    out += out.empty() ? "" : "; ";
    if (std::holds_alternative<sql::Field::All>(field.v)) {
      out += "*";
      continue;
    }
    const auto& s = std::get<sql::Field::Single>(field.v);
    // show_value takes a Result, so the expression is wrapped as a success here and the error
    // branch can't run.
    out += show_value(s.expr);
    if (s.alias) out += " as " + parts_text(s.alias->parts);
  }
  return out;
}

std::string idioms_text(const std::vector<sql::Idiom>& list) {
  std::string out;
  // Paths are joined with `; ` because parts_text already puts blanks between the parts of one
  // path.
  for (const auto& i : list) out += (out.empty() ? "" : "; ") + parts_text(i.parts);
  return out;
}

TEST(Idiom, FieldsAndLists) {
  // `* AS x` fails in the check for leftover input, not in parse_fields, which ends its list after
  // the `*`.
  const IdiomCase fields[] = {
      {"*, a AS b, c.d", "*; Field(a) as Field(b); Field(c) Field(d)"},
      {"VALUE a AS b", "VALUE; Field(a) as Field(b)"},
      {"* AS x", "Unexpected token `AS`, expected no more tokens @3"},
      {"a + 1 AS x.y", "a + 1 as Field(x) Field(y)"},
  };
  for (const auto& c : fields) EXPECT_EQ(run<sql::Fields>(c.text, parse_fields, fields_text), c.want) << c.text;
  // The trailing comma case shows that each comma in a path list must be followed by another path.
  const IdiomCase lists[] = {
      {"a, b.c, ->x", "Field(a); Field(b) Field(c); Graph(Out x fields 1)"},
      {"a,", "Unexpected end of file, expected an identifier @2"},
  };
  for (const auto& c : lists)
    EXPECT_EQ(run<std::vector<sql::Idiom>>(c.text, parse_idiom_list, idioms_text), c.want) << c.text;
}

}  // namespace
}  // namespace engine::syn
