// The generator's out-of-line half: compiled once into each test program
// that draws from it, rather than in every unit that includes the header.
#include "engine/sql/statement_gen_test_env.h"

namespace engine::sql {

// Mixes plain identifiers with keyword spellings, a leading digit, a space, a backtick, a
// backslash and non-ASCII letters. A name such as "a b" or "1abc" cannot stand bare in query text,
// so drawing it exercises quoting on the way out and unquoting on the way back.
std::string RoundtripGen::name() {
  static const char* const kNames[] = {"a", "person", "select", "value", "1abc", "a b", "a`b", "a\\b", "x_1",
                                       "ünï", "Table", "from", "where"};
  return kNames[pick(std::size(kNames))];
}

// Covers the empty text, both quote characters in one string, a backslash, control characters and
// a multi-byte bracket, which are the places where escaping and reading back can disagree.
std::string RoundtripGen::text() {
  static const char* const kTexts[] = {"", "x", "it's", "a\"b", "a\\b", "line\nfeed", "⟩", "tab\t", "'\"\\"};
  return kTexts[pick(std::size(kTexts))];
}

// A path starts with a field and gains zero to two further parts. It takes no depth because
// nothing it draws leads back to it: graph() builds its own paths with field_path(), so the
// recursion stops there.
Idiom RoundtripGen::path() {
  std::vector<Part> parts{Part{Part::Field{name()}}};
  for (std::size_t i = pick(3); i > 0; --i) {
    switch (pick(5)) {
      case 0:
        parts.push_back(Part{Part::Field{name()}});
        break;
      case 4:
        parts.push_back(Part{Part::Graph{Box<Graph>(graph())}});
        break;
      case 1:
        parts.push_back(Part{Part::All{}});
        break;
      case 2:
        // The index is 0 to 4, so it is never negative or fractional here; part() also draws a
        // fractional one.
        parts.push_back(Part{Part::Index{Number(std::int64_t(pick(5)))}});
        break;
      default:
        parts.push_back(Part{Part::Last{}});
        break;
    }
  }
  return Idiom(std::move(parts));
}

// One or two plain fields and nothing else. graph() uses it for its split, group, order and alias,
// which keeps graph() from calling path() and looping.
Idiom RoundtripGen::field_path() {
  std::vector<Part> parts{Part{Part::Field{name()}}};
  if (coin()) parts.push_back(Part{Part::Field{name()}});
  return Idiom(std::move(parts));
}

// Each optional clause is present about one time in three, the alias one in four. The condition,
// limit and start are fixed simple values, so a graph holds no generated value and needs no depth
// limit.
Graph RoundtripGen::graph() {
  Graph g;
  // The draw is cast straight to the enumeration, so the bound must not exceed the number of
  // directions.
  g.dir = Dir(pick(3));
  g.expr.fields.push_back(Field{Field::All{}});
  for (std::size_t i = pick(3); i > 0; --i) g.what.push_back(Table{name()});
  if (pick(3) == 0) g.cond = Cond{Value(bool(coin()))};
  if (pick(3) == 0) g.split = Splits{{Split{field_path()}}};
  // A present but empty group list is a different state from an absent one, and both are drawn.
  if (pick(3) == 0) g.group = coin() ? Groups{} : Groups{{Group{field_path()}}};
  if (pick(3) == 0) {
    Ordering o;
    // When the coin fails, the ordering is still stored, with its variant left at the default
    // alternative instead of a list.
    if (coin()) o.v = OrderList{{Order{field_path(), coin(), coin(), coin()}}};
    g.order = o;
  }
  if (pick(3) == 0) g.limit = Limit{Value(std::int64_t(pick(10)))};
  if (pick(3) == 0) g.start = Start{Param{"s"}};
  if (pick(4) == 0) g.alias = field_path();
  return g;
}

// Zero to two entries, so the empty block occurs too. Entries are drawn one level deeper, and the
// limit in value() is what ends the nesting.
Block RoundtripGen::block(int depth) {
  Block b;
  for (std::size_t i = pick(3); i > 0; --i) {
    // Record ids and `$p = v` among the values stand where the braces could
    // read back as an object and the entry as a LET.
    if (coin()) b.entries.push_back(BlockEntry{BlockEntry::Value{value(depth + 1)}});
    else b.entries.push_back(BlockEntry{BlockEntry::Output{OutputStatement{value(depth + 1), std::nullopt}}});
  }
  return b;
}

// Past depth 2 only cases 0 to 6 can be drawn, and none of them calls back into value(). From
// depth 0, an array in an array in an array reaches depth 3, where its elements must be simple. A
// new case that nests has to go after case 6, with the larger bound raised to match.
Value RoundtripGen::value(int depth) {
  switch (pick(depth > 2 ? 7 : 12)) {
    case 0:
      // Covers -1000 to 999, so negative literals occur as well as zero.
      return Value(std::int64_t(pick(2000)) - 1000);
    case 1: {
      // Besides fractions, the list has very small and very large magnitudes that tend to print
      // with an exponent, a third that has no finite decimal form, both infinities and NaN.
      const double fs[] = {0.5, 1e-7, 1e21, 123.456, 1.0 / 3, HUGE_VAL, -HUGE_VAL, std::nan("")};
      return Value(fs[pick(std::size(fs))]);
    }
    case 2:
      return Value(text());
    case 3:
      return Value(bool(coin()));
    case 4:
      return Value(Param{"p" + std::to_string(pick(3))});
    case 5:
      return Value(Thing{name(), coin() ? Id(std::int64_t(pick(100))) : Id(text())});
    case 6:
      return Value(path());
    case 7: {
      Array a;
      for (std::size_t i = pick(3); i > 0; --i) a.push_back(value(depth + 1));
      return Value(std::move(a));
    }
    case 8: {
      Object o;
      for (std::size_t i = pick(3); i > 0; --i) o.emplace(coin() ? name() : text(), value(depth + 1));
      return Value(std::move(o));
    }
    case 9: {
      // A nested operation is a parenthesised operand, as the parser builds it.
      static const Operator kOps[] = {Operator{Operator::Add{}}, Operator{Operator::Equal{}},
                                      Operator{Operator::And{}}, Operator{Operator::Contain{}},
                                      Operator{Operator::MoreThan{}}};
      // Only an operand that is itself an expression gets the wrapper; other kinds pass through
      // unchanged. Without it a nested operation would be written flat, and a sum whose right side
      // is a comparison could be read back grouped the other way.
      auto operand = [&] {
        Value v = value(depth + 1);
        if (v.is(ValueKind::Expression)) return Value(Subquery{Subquery::Value{std::move(v)}});
        return v;
      };
      // Drawing the left operand into a local before the right one fixes the order in which the
      // two consume random numbers.
      Value l = operand();
      Value r = operand();
      return Value(Expression{Expression::Binary{std::move(l), kOps[pick(std::size(kOps))], std::move(r)}});
    }
    case 10:
      // The depth goes on unchanged because block() adds the level itself when it draws its
      // entries.
      return Value(block(depth));
    default:
      return Value(Subquery{Subquery::Select{select(depth + 1)}});
  }
}

// Keeps to one table as the target and a few clauses, with a limit that is a plain integer.
// any_select() is the wider counterpart, with more clauses and arbitrary values in them.
SelectStatement RoundtripGen::select(int depth) {
  SelectStatement s;
  if (coin()) {
    s.expr.fields.push_back(Field{Field::All{}});
  } else {
    // One or two fields, never none, so the selection list is not empty when the star is not
    // drawn.
    for (std::size_t i = pick(2) + 1; i > 0; --i) {
      Field::Single f{value(depth + 1), std::nullopt};
      if (coin()) f.alias = path();
      s.expr.fields.push_back(Field{std::move(f)});
    }
  }
  s.what.v.push_back(Value(Table{name()}));
  if (coin()) s.cond = Cond{value(depth + 1)};
  if (coin()) s.limit = Limit{Value(std::int64_t(pick(10)))};
  if (coin()) s.parallel = true;
  if (coin()) s.tempfiles = true;
  return s;
}

// Draws seven kinds, with 4 falling to the default. Its contents come from value(), block(),
// select() and path(), none of which can produce a query or call back here, so it is bounded even
// when any_value() calls it from a deep level.
Statement RoundtripGen::statement() {
  switch (pick(7)) {
    case 6:
      return Statement{Statement::Value{value()}};
    case 0:
      return Statement{Statement::Select{select(0)}};
    case 5: {
      // Brace bodies when every body is a block, THEN bodies otherwise.
      IfelseStatement s;
      // One or two branches, never none. Each branch tosses its own coin, so brace bodies and
      // plain bodies can mix within one statement; value(1) may itself turn out to be a block.
      for (std::size_t i = pick(2) + 1; i > 0; --i)
        s.exprs.emplace_back(value(1), coin() ? Value(block(1)) : value(1));
      if (coin()) s.close = coin() ? Value(block(1)) : value(1);
      return Statement{Statement::Ifelse{std::move(s)}};
    }
    case 1: {
      CreateStatement c;
      c.what.v.push_back(Value(Table{name()}));
      Data::SetExpression set;
      // One or two assignments, each with the Equal operator. any_data() lifts both limits: its
      // lists can be empty and it draws other operators.
      for (std::size_t i = pick(2) + 1; i > 0; --i) set.v.push_back(Assignment{path(), Operator{Operator::Equal{}}, value()});
      c.data = Data{std::move(set)};
      if (coin()) c.output = Output{Output::After{}};
      return Statement{Statement::Create{std::move(c)}};
    }
    case 2:
      return Statement{Statement::Set{SetStatement{"v" + std::to_string(pick(3)), value(), std::nullopt}}};
    case 3:
      return Statement{Statement::Output{OutputStatement{value(), std::nullopt}}};
    default: {
      DeleteStatement d;
      d.what.v.push_back(Value(Thing{name(), Id(std::int64_t(pick(9)))}));
      if (coin()) d.cond = Cond{value()};
      return Statement{Statement::Delete{std::move(d)}};
    }
  }
}

// A kind_at of zero or more forces that kind whatever the depth, which lets a caller visit the
// kinds one by one; a negative one draws at random. Past depth 2 the draw is limited to the first
// eight enumerators. Those must stay kinds that hold no other value, since they are what ends the
// recursion.
Value RoundtripGen::any_value(int depth, int kind_at) {
  const std::size_t k = kind_at >= 0 ? std::size_t(kind_at) : pick(depth > 2 ? 8 : kValueKindCount);
  // Hides the member of the same name. Past depth 2 it forces one of the first eight kinds, so
  // even a nesting kind forced at a deep level gets simple contents. Up to depth 2 it passes -1
  // and leaves the choice to the callee.
  auto leaf = [&] { return any_value(depth + 1, depth > 2 ? int(pick(8)) : -1); };
  auto args = [&] {
    std::vector<Value> a;
    for (std::size_t i = pick(3); i > 0; --i) a.push_back(leaf());
    return a;
  };
  switch (static_cast<ValueKind>(k)) {
    case ValueKind::None: return Value(None{});
    case ValueKind::Null: return Value(Null{});
    case ValueKind::Bool: return Value(coin());
    case ValueKind::Number: {
      switch (pick(3)) {
        // The difference of two raw draws can fall on either side of zero.
        case 0: return Value(std::int64_t(rng_()) - std::int64_t(rng_()));
        // Dividing by 64 only moves the binary point, so the fraction is exact for moderate
        // integers: 97 gives 1.515625.
        case 1: return Value(double(std::int64_t(rng_())) / 64.0);
        // The fraction is not padded, so 12 and 5 give "12.5" while 12 and 50 give "12.50", with a
        // trailing zero. The parse result is dereferenced without a check, so the text built here
        // must remain a valid decimal.
        default: return Value(*Decimal::parse(std::to_string(pick(100000)) + "." + std::to_string(pick(1000))));
      }
    }
    case ValueKind::Strand: return Value(text());
    case ValueKind::Duration: return Value(*Duration::from_parts(pick(1u << 30), pick(1000000000)));
    case ValueKind::Datetime:
      // Years run from 1900 to 2199 and days stop at 28, so the date exists in every month,
      // February included. The result is dereferenced without a check and relies on these ranges.
      return Value(*Datetime::from_parts(1900 + std::int64_t(pick(300)), 1 + pick(12), 1 + pick(28),
                                         std::uint32_t(pick(86400)), std::uint32_t(pick(1000000000))));
    case ValueKind::Uuid: {
      base::uuid::Bytes16 b{};
      // Every byte is a raw draw, so the version and variant bits take whatever values fall.
      for (auto& x : b) x = static_cast<std::uint8_t>(rng_());
      return Value(Uuid(b));
    }
    case ValueKind::Array: {
      Array a;
      for (std::size_t i = pick(3); i > 0; --i) a.push_back(leaf());
      return Value(std::move(a));
    }
    case ValueKind::Object: {
      Object o;
      for (std::size_t i = pick(3); i > 0; --i) o.insert_or_assign(text(), leaf());
      return Value(std::move(o));
    }
    case ValueKind::Geometry: return Value(geometry(depth));
    case ValueKind::Bytes: {
      Bytes b;
      for (std::size_t i = pick(5); i > 0; --i) b.data.push_back(static_cast<std::uint8_t>(rng_()));
      return Value(std::move(b));
    }
    case ValueKind::Thing: return Value(Thing{name(), coin() ? Id(std::int64_t(pick(100))) : Id(text())});
    case ValueKind::Param: return Value(Param{name()});
    case ValueKind::Idiom: return Value(any_path(depth + 1));
    case ValueKind::Table: return Value(Table{name()});
    case ValueKind::Mock:
      if (coin()) return Value(Mock{Mock::Count{name(), pick(1000)}});
      // The start is 0 to 9 and the end 10 to 19, so the range always runs upwards.
      return Value(Mock{Mock::Range{name(), pick(10), 10 + pick(10)}});
    case ValueKind::Regex: {
      static const char* const kPatterns[] = {"a.*b", "^x$", "[0-9]+", "(?i)abc", "é|ü"};
      // The parse is dereferenced without a check, so a pattern added to the list must be one the
      // engine accepts.
      return Value(*Regex::parse(kPatterns[pick(std::size(kPatterns))]));
    }
    case ValueKind::Cast: return Value(Cast{kind(depth + 1), leaf()});
    case ValueKind::Block: return Value(any_block(depth));
    case ValueKind::Range: {
      auto bound = [&] {
        switch (pick(3)) {
          case 0: return Bound<Value>::unbounded();
          case 1: return Bound<Value>::included(leaf());
          default: return Bound<Value>::excluded(leaf());
        }
      };
      // The lower bound is drawn into a local first, so its random numbers are taken before those
      // of the upper bound.
      Bound<Value> beg = bound();
      return Value(Range{std::move(beg), bound()});
    }
    case ValueKind::Edges: {
      Edges e;
      e.dir = Dir(pick(3));
      e.from = Thing{name(), Id(std::int64_t(pick(100)))};
      for (std::size_t i = pick(3); i > 0; --i) e.what.push_back(Table{name()});
      return Value(std::move(e));
    }
    case ValueKind::Future: return Value(Future{any_block(depth)});
    // The index is cast straight to the enumeration, so the bound must not exceed the number of
    // constants.
    case ValueKind::Constant: return Value(Constant(pick(22)));
    case ValueKind::Function:
      switch (pick(4)) {
        case 0: return Value(Function{Function::Normal{coin() ? "string::len" : "count", args()}});
        case 1: return Value(Function{Function::Custom{name(), args()}});
        // The text goes into the script body raw, without quoting: "it's" gives " return it's; ".
        case 2: return Value(Function{Function::Script{Script{" return " + text() + "; "}, args()}});
        default: return Value(Function{Function::Anonymous{leaf(), args()}});
      }
    case ValueKind::Subquery: return Value(subquery(depth));
    case ValueKind::Expression: {
      // Unary and binary expressions share this list, so a unary Add or a binary Not can come out.
      // The trees follow the shape of the records, not the grammar.
      static const Operator kOps[] = {Operator{Operator::Add{}}, Operator{Operator::Equal{}},
                                      Operator{Operator::Neg{}}, Operator{Operator::Not{}},
                                      Operator{Operator::Matches{std::optional<std::uint8_t>(3)}}};
      if (coin()) return Value(Expression{Expression::Unary{kOps[pick(std::size(kOps))], leaf()}});
      Value l = leaf();
      return Value(Expression{Expression::Binary{std::move(l), kOps[pick(std::size(kOps))], leaf()}});
    }
    case ValueKind::Query: {
      Query q;
      // statement() takes no depth and starts again from the top level. This still ends, because
      // nothing it draws can contain another query.
      for (std::size_t i = pick(3); i > 0; --i) q.statements.push_back(statement());
      return Value(std::move(q));
    }
    case ValueKind::Model: return Value(Model{name(), std::to_string(pick(3)) + ".0.0", args()});
    case ValueKind::Closure: {
      Closure c;
      for (std::size_t i = pick(3); i > 0; --i) c.args.emplace_back(name(), kind(depth + 1));
      if (coin()) c.returns = kind(depth + 1);
      c.body = leaf();
      return Value(std::move(c));
    }
  }
  // Reached only when no case above matches, so a kind added to the enumeration without a case
  // here would be drawn as a default value.
  return Value();
}

// Past depth 2 only cases 0 to 13 can be drawn, the kinds with nothing inside them. A new plain
// kind that should be available at every depth needs a number below 14 and a higher limit, or the
// deep draw will not reach it.
Kind RoundtripGen::kind(int depth) {
  const std::size_t k = pick(depth > 2 ? 14 : 23);
  auto inner = [&] { return Box<Kind>(new Kind(kind(depth + 1))); };
  // No maximum half the time, otherwise 0 to 99, so a maximum of zero is drawn as well as an
  // absent one.
  auto max = [&] { return coin() ? std::optional<std::uint64_t>() : std::optional<std::uint64_t>(pick(100)); };
  switch (k) {
    case 0: return Kind::Any{};
    case 1: return Kind::Null{};
    case 2: return Kind::Bool{};
    case 3: return Kind::Bytes{};
    case 4: return Kind::Datetime{};
    case 5: return Kind::Decimal{};
    case 6: return Kind::Duration{};
    case 7: return Kind::Float{};
    case 8: return Kind::Int{};
    case 9: return Kind::Number{};
    case 10: return Kind::Object{};
    case 11: return Kind::Point{};
    case 12: return Kind::String{};
    case 13: return Kind::Uuid{};
    case 14: {
      Kind::Record r;
      for (std::size_t i = pick(3); i > 0; --i) r.tables.push_back(Table{name()});
      return r;
    }
    case 15: {
      static const char* const kTypes[] = {"point", "line", "polygon", "feature", "collection"};
      Kind::Geometry g;
      for (std::size_t i = pick(3); i > 0; --i) g.types.push_back(kTypes[pick(std::size(kTypes))]);
      return g;
    }
    case 16: return Kind::Option{inner()};
    case 17: {
      Kind::Either e;
      // One to three alternatives, so a union of a single kind occurs but an empty one does not.
      for (std::size_t i = pick(3) + 1; i > 0; --i) e.kinds.push_back(kind(depth + 1));
      return e;
    }
    case 18: {
      // The inner kind is drawn before the maximum, which keeps the order of the draws fixed.
      Box<Kind> in = inner();
      return Kind::Set{std::move(in), max()};
    }
    case 19: {
      Box<Kind> in = inner();
      return Kind::Array{std::move(in), max()};
    }
    case 20: {
      Kind::Function f;
      if (coin()) {
        // Makes the argument list present before filling it. With no arguments drawn it stays
        // present and empty, which differs from the absent list left when the coin fails.
        f.args.emplace();
        for (std::size_t i = pick(3); i > 0; --i) f.args->push_back(kind(depth + 1));
      }
      if (coin()) f.returns = inner();
      return f;
    }
    case 21: return Kind::Range{};
    default: return Kind::Literal{Box<Literal>(new Literal(literal(depth)))};
  }
}

// Has no depth check of its own. Each kind it nests is drawn at depth + 1, so the limit in kind()
// ends the recursion.
Literal RoundtripGen::literal(int depth) {
  auto fields = [&] {
    std::map<std::string, Kind, std::less<>> m;
    // A name drawn twice replaces the earlier kind, so the map can hold fewer fields than the loop
    // ran.
    for (std::size_t i = pick(3); i > 0; --i) m.insert_or_assign(name(), kind(depth + 1));
    return m;
  };
  switch (pick(6)) {
    case 0: return Literal{Literal::String{text()}};
    case 1: return Literal{Literal::Number{coin() ? Number(std::int64_t(pick(50))) : Number(0.25)}};
    case 2: return Literal{Literal::Duration{Duration::from_secs(pick(1000))}};
    case 3: {
      Literal::Array a;
      for (std::size_t i = pick(3); i > 0; --i) a.kinds.push_back(kind(depth + 1));
      return Literal{std::move(a)};
    }
    case 4: return Literal{Literal::Object{fields()}};
    default: {
      Literal::DiscriminatedObject d;
      // The key is drawn independently of the objects, so an object need not have a field of that
      // name.
      d.key = name();
      for (std::size_t i = pick(3); i > 0; --i) d.objects.push_back(fields());
      return Literal{std::move(d)};
    }
  }
}

// One to four parts of any sort. Unlike path(), the first part need not be a field.
Idiom RoundtripGen::any_path(int depth) {
  std::vector<Part> parts;
  for (std::size_t i = pick(4) + 1; i > 0; --i) parts.push_back(part(depth));
  return Idiom(std::move(parts));
}

// Past depth 2 only cases 0 to 5 remain, which hold at most a name. Cases 6 and up carry numbers,
// values, graphs or further paths.
Part RoundtripGen::part(int depth) {
  // Goes down to simple kinds one level earlier than the lambda in any_value(): from depth 2 on it
  // forces one of the first eight kinds.
  auto leaf = [&] { return any_value(depth + 1, depth > 1 ? int(pick(8)) : -1); };
  switch (pick(depth > 2 ? 6 : 16)) {
    case 0: return Part{Part::All{}};
    case 1: return Part{Part::Flatten{}};
    case 2: return Part{Part::Last{}};
    case 3: return Part{Part::First{}};
    case 4: return Part{Part::Field{name()}};
    case 5: return Part{Part::Optional{}};
    case 6: return Part{Part::Index{coin() ? Number(std::int64_t(pick(9))) : Number(1.5)}};
    case 7: return Part{Part::Where{leaf()}};
    case 8: return Part{Part::Graph{Box<Graph>(graph())}};
    case 9: return Part{Part::Value{leaf()}};
    case 10: return Part{Part::Start{leaf()}};
    case 11: {
      Part::Method m{coin() ? "len" : name(), {}};
      for (std::size_t i = pick(3); i > 0; --i) m.args.push_back(leaf());
      return Part{std::move(m)};
    }
    case 12: return Part{Part::Destructure{destructure(depth)}};
    case 13: {
      // A ranged recursion has a minimum of 0 to 2 and a maximum of 3 to 5, so the minimum is
      // always the smaller when both are given. Either end can also be left open.
      Recurse r = coin() ? Recurse{Recurse::Fixed{std::uint32_t(pick(9))}}
                         : Recurse{Recurse::Range{coin() ? std::optional<std::uint32_t>() : std::uint32_t(pick(3)),
                                                  coin() ? std::optional<std::uint32_t>() : std::uint32_t(3 + pick(3))}};
      std::optional<Idiom> inner;
      if (coin()) inner = any_path(depth + 1);
      return Part{Part::Recurse{std::move(r), std::move(inner)}};
    }
    case 14: return Part{Part::Doc{}};
    default: return Part{Part::RepeatRecurse{}};
  }
}

// At least one part and at most three. Past depth 2 only the first two forms are drawn; they hold
// just a name, so neither nested paths nor nested destructuring can go on.
std::vector<DestructurePart> RoundtripGen::destructure(int depth) {
  std::vector<DestructurePart> out;
  for (std::size_t i = pick(3) + 1; i > 0; --i) {
    switch (pick(depth > 2 ? 2 : 4)) {
      case 0: out.emplace_back(DestructurePart::All{name()}); break;
      case 1: out.emplace_back(DestructurePart::Field{name()}); break;
      case 2: out.emplace_back(DestructurePart::Aliased{name(), any_path(depth + 1)}); break;
      default: out.emplace_back(DestructurePart::Destructure{name(), destructure(depth + 1)}); break;
    }
  }
  return out;
}

Geometry RoundtripGen::geometry(int depth) {
  // The first coordinate runs from -125 to 124.875 in eighths, which a double holds exactly. The
  // second runs from 0 to 89.9 in tenths, which it mostly cannot, so both exact and rounded
  // numbers occur.
  auto point = [&] { return Point{double(std::int64_t(pick(2000)) - 1000) / 8.0, double(pick(900)) / 10.0}; };
  auto line = [&] {
    Line l;
    // Two to four points, so a line is never empty or a single point.
    for (std::size_t i = pick(3) + 2; i > 0; --i) l.points.push_back(point());
    return l;
  };
  auto polygon = [&] {
    Polygon p;
    // Rings are drawn as ordinary lines: the last point is independent of the first, and a ring
    // may have only two points.
    p.exterior = line();
    for (std::size_t i = pick(2); i > 0; --i) p.interiors.push_back(line());
    return p;
  };
  // From depth 2 on collections are left out. Starting at depth 0, a collection can hold
  // collections, but those hold only the other shapes.
  switch (pick(depth > 1 ? 6 : 7)) {
    case 0: return Geometry(point());
    case 1: return Geometry(line());
    case 2: return Geometry(polygon());
    case 3: {
      MultiPoint m;
      for (std::size_t i = pick(3); i > 0; --i) m.points.push_back(point());
      return Geometry(std::move(m));
    }
    case 4: {
      MultiLine m;
      for (std::size_t i = pick(3); i > 0; --i) m.lines.push_back(line());
      return Geometry(std::move(m));
    }
    case 5: {
      MultiPolygon m;
      for (std::size_t i = pick(3); i > 0; --i) m.polygons.push_back(polygon());
      return Geometry(std::move(m));
    }
    default: {
      Collection c;
      for (std::size_t i = pick(3); i > 0; --i) c.geometries.push_back(geometry(depth + 1));
      return Geometry(std::move(c));
    }
  }
}

// Entries are drawn two levels down, so the depth limit comes sooner: a block at depth 1 gets its
// values at depth 3, where only simple kinds remain. Its entries are bare values or outputs;
// entries_block() draws the other kinds.
Block RoundtripGen::any_block(int depth) {
  Block b;
  for (std::size_t i = pick(3); i > 0; --i) {
    if (coin()) b.entries.push_back(BlockEntry{BlockEntry::Value{any_value(depth + 2)}});
    else b.entries.push_back(BlockEntry{BlockEntry::Output{OutputStatement{any_value(depth + 2), std::nullopt}}});
  }
  return b;
}

// The case numbers equal the subquery indexes in table.h, with 0 for the plain value and 13 as the
// default. Several statements are left default-constructed, so for those only the choice of
// alternative varies, not the content.
Subquery RoundtripGen::subquery(int depth) {
  switch (pick(14)) {
    case 0: return Subquery{Subquery::Value{any_value(depth + 1)}};
    case 1: {
      IfelseStatement s;
      s.exprs.emplace_back(any_value(depth + 2), any_value(depth + 2));
      return Subquery{Subquery::Ifelse{std::move(s)}};
    }
    case 2: return Subquery{Subquery::Output{OutputStatement{any_value(depth + 2), std::nullopt}}};
    case 3: return Subquery{Subquery::Select{select(depth + 1)}};
    case 4: {
      CreateStatement c;
      c.what.v.push_back(Value(Table{name()}));
      return Subquery{Subquery::Create{std::move(c)}};
    }
    case 5: return Subquery{Subquery::Update{UpdateStatement{}}};
    case 6: {
      DeleteStatement d;
      d.what.v.push_back(Value(Thing{name(), Id(std::int64_t(pick(9)))}));
      return Subquery{Subquery::Delete{std::move(d)}};
    }
    case 7: return Subquery{Subquery::Relate{RelateStatement{}}};
    case 8: return Subquery{Subquery::Insert{InsertStatement{}}};
    case 9: return Subquery{Subquery::Define{DefineStatement{}}};
    case 10: return Subquery{Subquery::Remove{RemoveStatement{}}};
    case 11: return Subquery{Subquery::Rebuild{RebuildStatement{}}};
    case 12: return Subquery{Subquery::Upsert{UpsertStatement{}}};
    default: return Subquery{Subquery::Alter{AlterStatement{}}};
  }
}

// The numbers are the statement indexes of table.h, with 0 for the plain value. A non-negative at
// selects the kind directly; otherwise one is drawn from kAnyStatements. A number with no case,
// such as 8, falls to the default and gives an Upsert, so a kind added to that list needs a case
// here too.
Statement RoundtripGen::any_statement(int depth, int at) {
  const std::size_t k = at >= 0 ? std::size_t(at) : kAnyStatements[pick(std::size(kAnyStatements))];
  switch (k) {
    case 0: return Statement{Statement::Value{leaf(depth)}};
    case 1: return Statement{Statement::Analyze{AnalyzeStatement{AnalyzeStatement::Idx{name(), name()}}}};
    case 2: return Statement{Statement::Begin{BeginStatement{}}};
    case 3: return Statement{Statement::Break{BreakStatement{}}};
    case 4: return Statement{Statement::Continue{ContinueStatement{}}};
    case 5: return Statement{Statement::Cancel{CancelStatement{}}};
    case 6: return Statement{Statement::Commit{CommitStatement{}}};
    case 7: return Statement{Statement::Create{any_create(depth)}};
    case 9: return Statement{Statement::Delete{any_delete(depth)}};
    case 10: return Statement{Statement::Foreach{any_foreach(depth)}};
    case 11: return Statement{Statement::Ifelse{any_ifelse(depth)}};
    case 13: return Statement{Statement::Insert{any_insert(depth)}};
    case 14: return Statement{Statement::Kill{KillStatement{leaf(depth)}}};
    case 16: return Statement{Statement::Option{OptionStatement{coin() ? "IMPORT" : name(), coin()}}};
    case 17: return Statement{Statement::Output{any_output_statement(depth)}};
    case 18: return Statement{Statement::Relate{any_relate(depth)}};
    case 20: return Statement{Statement::Select{any_select(depth)}};
    case 21: return Statement{Statement::Set{any_let(depth)}};
    case 22: {
      ShowStatement s;
      if (coin()) s.table = Table{name()};
      // Two draws are packed into one 64-bit stamp, one shifted into the upper half and one in the
      // lower, so large stamps occur as well.
      if (coin()) s.since = ShowSince{ShowSince::Versionstamp{(std::uint64_t(rng_()) << 32) | rng_()}};
      else s.since = ShowSince{ShowSince::Timestamp{datetime()}};
      if (coin()) s.limit = std::uint32_t(rng_());
      return Statement{Statement::Show{std::move(s)}};
    }
    case 23: return Statement{Statement::Sleep{SleepStatement{duration()}}};
    case 24: return Statement{Statement::Update{any_update<UpdateStatement>(depth)}};
    case 25: return Statement{Statement::Throw{ThrowStatement{leaf(depth)}}};
    case 26: {
      // Names rebuilt from content stay plain text, NUL and all.
      UseStatement u;
      // The explicit length of 3 is what keeps the whole name: built from the literal alone, the
      // string would stop at the NUL and hold just "n".
      if (coin()) u.ns = coin() ? name() : std::string("n\0s", 3);
      if (coin()) u.db = coin() ? name() : text();
      return Statement{Statement::Use{std::move(u)}};
    }
    case 27: return Statement{Statement::Rebuild{any_rebuild()}};
    default: return Statement{Statement::Upsert{any_update<UpsertStatement>(depth)}};
  }
}

// These numbers are local to the switch and are not the stored entry indexes: Break is 1 here but
// 13 in table.h. Past depth 3 only the first four cases remain, none of which holds an entries
// block directly. That ends the cycle through any_foreach() and entries_block(): a loop at depth 0
// can nest loops at depths 1, 2 and 3, and the entries at depth 4 are simple.
BlockEntry RoundtripGen::any_entry(int depth) {
  switch (pick(depth > 3 ? 4 : 19)) {
    case 0: return BlockEntry{BlockEntry::Value{leaf(depth)}};
    case 1: return BlockEntry{BlockEntry::Break{BreakStatement{}}};
    case 2: return BlockEntry{BlockEntry::Continue{ContinueStatement{}}};
    case 3: return BlockEntry{BlockEntry::Output{any_output_statement(depth)}};
    case 4: return BlockEntry{BlockEntry::Set{any_let(depth)}};
    case 5: return BlockEntry{BlockEntry::Ifelse{any_ifelse(depth)}};
    case 6: return BlockEntry{BlockEntry::Select{any_select(depth)}};
    case 7: return BlockEntry{BlockEntry::Create{any_create(depth)}};
    case 8: return BlockEntry{BlockEntry::Update{any_update<UpdateStatement>(depth)}};
    case 9: return BlockEntry{BlockEntry::Delete{any_delete(depth)}};
    case 10: return BlockEntry{BlockEntry::Relate{any_relate(depth)}};
    case 11: return BlockEntry{BlockEntry::Insert{any_insert(depth)}};
    case 12: return BlockEntry{BlockEntry::Define{DefineStatement{}}};
    case 13: return BlockEntry{BlockEntry::Remove{RemoveStatement{}}};
    case 14: return BlockEntry{BlockEntry::Throw{ThrowStatement{leaf(depth)}}};
    case 15: return BlockEntry{BlockEntry::Foreach{any_foreach(depth)}};
    case 16: return BlockEntry{BlockEntry::Rebuild{any_rebuild()}};
    case 17: return BlockEntry{BlockEntry::Upsert{any_update<UpsertStatement>(depth)}};
    default: return BlockEntry{BlockEntry::Alter{AlterStatement{}}};
  }
}

// Adds the level that any_foreach() does not, so the depth limit in any_entry() depends on the + 1
// here.
Block RoundtripGen::entries_block(int depth) {
  Block b;
  for (std::size_t i = pick(4); i > 0; --i) b.entries.push_back(any_entry(depth + 1));
  return b;
}

Operator RoundtripGen::any_operator() {
  using V = decltype(Operator::v);
  // Builds a table with one maker function per alternative of the operator's variant and calls one
  // at random. An operator added to the variant is drawn without a change here, provided it can be
  // built without arguments.
  Operator o{[&]<std::size_t... I>(std::index_sequence<I...>) {
    static constexpr V (*const kMake[])() = {+[] { return V(std::in_place_index<I>); }...};
    return kMake[pick(sizeof...(I))]();
  }(std::make_index_sequence<std::variant_size_v<V>>{})};
  // The makers leave every field at its default, so the operators that carry data are filled in
  // here. A new operator with fields would be drawn with default contents until it gets a branch.
  if (auto* m = std::get_if<Operator::Matches>(&o.v)) {
    if (coin()) m->reference = std::uint8_t(pick(256));
  } else if (auto* n = std::get_if<Operator::Knn>(&o.v)) {
    n->k = std::uint32_t(rng_());
    if (coin()) n->distance = Box<Distance>(new Distance(distance()));
  } else if (auto* a = std::get_if<Operator::Ann>(&o.v)) {
    a->k = std::uint32_t(rng_());
    a->ef = std::uint32_t(rng_());
  }
  return o;
}

Distance RoundtripGen::distance() {
  switch (pick(8)) {
    case 0: return Distance{Distance::Chebyshev{}};
    case 1: return Distance{Distance::Cosine{}};
    case 2: return Distance{Distance::Euclidean{}};
    case 3: return Distance{Distance::Hamming{}};
    case 4: return Distance{Distance::Jaccard{}};
    case 5: return Distance{Distance::Manhattan{}};
    case 6: {
      // The order comes as an integer, a float or a decimal, so the three number forms are all
      // drawn.
      const Number orders[] = {Number(std::int64_t(pick(5))), Number(2.5), Number(*Decimal::parse("3.25"))};
      return Distance{Distance::Minkowski{orders[pick(std::size(orders))]}};
    }
    default: return Distance{Distance::Pearson{}};
  }
}

Data RoundtripGen::any_data(int depth) {
  // Shared by the set and update forms. The list may be empty, and each assignment draws its own
  // operator.
  auto assignments = [&] {
    std::vector<Assignment> v;
    for (std::size_t i = pick(3); i > 0; --i) v.push_back(Assignment{any_place(depth), any_operator(), leaf(depth)});
    return v;
  };
  switch (pick(10)) {
    case 0: return Data{Data::EmptyExpression{}};
    case 1: return Data{Data::SetExpression{assignments()}};
    case 2: {
      Data::UnsetExpression u;
      for (std::size_t i = pick(3); i > 0; --i) u.v.push_back(any_place(depth));
      return Data{std::move(u)};
    }
    case 3: return Data{Data::PatchExpression{leaf(depth)}};
    case 4: return Data{Data::MergeExpression{leaf(depth)}};
    case 5: return Data{Data::ReplaceExpression{leaf(depth)}};
    case 6: return Data{Data::ContentExpression{leaf(depth)}};
    case 7: return Data{Data::SingleExpression{leaf(depth)}};
    case 8: {
      Data::ValuesExpression ve;
      // Each row draws its own columns and length, so rows of one statement need not match, and
      // both the outer list and a row can be empty.
      for (std::size_t r = pick(3); r > 0; --r) {
        std::vector<std::pair<Idiom, Value>> row;
        for (std::size_t i = pick(3); i > 0; --i) row.emplace_back(any_place(depth), leaf(depth));
        ve.v.push_back(std::move(row));
      }
      return Data{std::move(ve)};
    }
    default: return Data{Data::UpdateExpression{assignments()}};
  }
}

// Each optional clause has its own coin, so any combination can occur, including ones with present
// but empty lists. Values inside the clauses come from leaf(), which keeps the depth bounded.
SelectStatement RoundtripGen::any_select(int depth) {
  SelectStatement s;
  s.expr = fields(depth);
  if (coin()) {
    Idioms o;
    for (std::size_t i = pick(3); i > 0; --i) o.v.push_back(any_place(depth));
    s.omit = std::move(o);
  }
  s.only = coin();
  s.what = targets(depth);
  if (coin()) {
    // The outer coin decides whether there is a clause at all, this one which of its two forms it
    // takes. The index list can be empty.
    if (coin()) {
      s.with = With{With::NoIndex{}};
    } else {
      With::Index ix;
      for (std::size_t i = pick(3); i > 0; --i) ix.v.push_back(coin() ? name() : text());
      s.with = With{std::move(ix)};
    }
  }
  if (coin()) s.cond = Cond{leaf(depth)};
  if (coin()) {
    Splits sp;
    for (std::size_t i = pick(3); i > 0; --i) sp.splits.push_back(Split{any_place(depth)});
    s.split = std::move(sp);
  }
  if (coin()) {
    Groups g;
    for (std::size_t i = pick(3); i > 0; --i) g.groups.push_back(Group{any_place(depth)});
    s.group = std::move(g);
  }
  if (coin()) {
    Ordering o;
    // Without a list the ordering is still stored with its default alternative. A list, when
    // drawn, has one to three orders and is never empty.
    if (coin()) {
      OrderList l;
      for (std::size_t i = pick(3) + 1; i > 0; --i) l.orders.push_back(Order{any_place(depth), coin(), coin(), coin()});
      o.v = std::move(l);
    }
    s.order = std::move(o);
  }
  if (coin()) s.limit = Limit{leaf(depth)};
  if (coin()) s.start = Start{leaf(depth)};
  if (coin()) s.fetch = fetchs(depth);
  if (coin()) s.version = Version{leaf(depth)};
  if (coin()) s.timeout = Timeout{duration()};
  s.parallel = coin();
  if (coin()) s.explain = Explain{coin()};
  s.tempfiles = coin();
  return s;
}

CreateStatement RoundtripGen::any_create(int depth) {
  CreateStatement c;
  c.only = coin();
  c.what = targets(depth);
  if (coin()) c.data = any_data(depth);
  if (coin()) c.output = output(depth);
  if (coin()) c.timeout = Timeout{duration()};
  c.parallel = coin();
  if (coin()) c.version = Version{leaf(depth)};
  return c;
}

DeleteStatement RoundtripGen::any_delete(int depth) {
  DeleteStatement d;
  d.only = coin();
  d.what = targets(depth);
  if (coin()) d.cond = Cond{leaf(depth)};
  if (coin()) d.output = output(depth);
  if (coin()) d.timeout = Timeout{duration()};
  d.parallel = coin();
  return d;
}

// The main data is always drawn, while the data for the update clause is optional. The target is a
// table or a parameter, or absent.
InsertStatement RoundtripGen::any_insert(int depth) {
  InsertStatement s;
  if (coin()) s.into = coin() ? Value(Table{name()}) : Value(Param{name()});
  s.data = any_data(depth);
  s.ignore = coin();
  if (coin()) s.update = any_data(depth);
  if (coin()) s.output = output(depth);
  if (coin()) s.timeout = Timeout{duration()};
  s.parallel = coin();
  s.relation = coin();
  if (coin()) s.version = Version{leaf(depth)};
  return s;
}

RelateStatement RoundtripGen::any_relate(int depth) {
  RelateStatement r;
  r.only = coin();
  // Half the time a plain table, otherwise any value, so the relation can also be something
  // computed.
  r.kind = coin() ? Value(Table{name()}) : leaf(depth);
  r.from = leaf(depth);
  r.with = leaf(depth);
  r.uniq = coin();
  if (coin()) r.data = any_data(depth);
  if (coin()) r.output = output(depth);
  if (coin()) r.timeout = Timeout{duration()};
  r.parallel = coin();
  return r;
}

// Zero to two branches, so a conditional with no branch at all can occur, with or without the
// closing body. statement() always draws at least one.
IfelseStatement RoundtripGen::any_ifelse(int depth) {
  IfelseStatement s;
  for (std::size_t i = pick(3); i > 0; --i) s.exprs.emplace_back(leaf(depth), leaf(depth));
  if (coin()) s.close = leaf(depth);
  return s;
}

ForeachStatement RoundtripGen::any_foreach(int depth) {
  return ForeachStatement{Param{name()}, leaf(depth), entries_block(depth)};
}

OutputStatement RoundtripGen::any_output_statement(int depth) {
  OutputStatement o{leaf(depth), std::nullopt};
  if (coin()) o.fetch = fetchs(depth);
  return o;
}

SetStatement RoundtripGen::any_let(int depth) {
  // The length of 3 keeps the NUL and the letter after it in the name, which the literal alone
  // would cut to "v".
  SetStatement s{coin() ? name() : std::string("v\0w", 3), leaf(depth), std::nullopt};
  if (coin()) s.kind = kind(depth + 1);
  return s;
}

RebuildStatement RoundtripGen::any_rebuild() {
  return RebuildStatement{RebuildStatement::Index{RebuildIndexStatement{name(), name(), coin()}}};
}

// Past depth 2 it returns value(3), and at that depth value() draws only simple kinds, so
// statement contents stop growing. Above that it splits evenly between the narrower values of
// value() and the full range of any_value(). The lambdas of the same name in any_value() and
// part() are separate.
Value RoundtripGen::leaf(int depth) {
  if (depth > 2) return value(3);
  return coin() ? value(depth + 1) : any_value(depth + 1);
}

// Zero to two targets, so a statement without any target is drawn too.
Values RoundtripGen::targets(int depth) {
  Values v;
  for (std::size_t i = pick(3); i > 0; --i) v.v.push_back(coin() ? Value(Table{name()}) : leaf(depth));
  return v;
}

Fields RoundtripGen::fields(int depth) {
  Fields f;
  if (coin()) {
    f.fields.push_back(Field{Field::All{}});
  } else {
    for (std::size_t i = pick(2) + 1; i > 0; --i) {
      Field::Single one{leaf(depth), std::nullopt};
      if (coin()) one.alias = path();
      f.fields.push_back(Field{std::move(one)});
    }
    // Set only for a selection of exactly one field. The size test comes first, so with two fields
    // no coin is tossed and no random number is used; for the star the flag keeps its default.
    f.value_only = f.fields.size() == 1 && coin();
  }
  return f;
}

Output RoundtripGen::output(int depth) {
  switch (pick(6)) {
    case 0: return Output{Output::None{}};
    case 1: return Output{Output::Null{}};
    case 2: return Output{Output::Diff{}};
    case 3: return Output{Output::After{}};
    case 4: return Output{Output::Before{}};
    // The fields bring in leaf() at the same depth, so its limit also bounds the output clause.
    default: return Output{Output::Fields{fields(depth)}};
  }
}

Fetchs RoundtripGen::fetchs(int depth) {
  Fetchs f;
  for (std::size_t i = pick(3); i > 0; --i) f.v.push_back(Fetch{leaf(depth)});
  return f;
}

Datetime RoundtripGen::datetime() {
  // Uses the same ranges as the datetime in any_value(): a day of at most 28 is valid in every
  // month, which the unchecked dereference relies on.
  return *Datetime::from_parts(1900 + std::int64_t(pick(300)), 1 + pick(12), 1 + pick(28), std::uint32_t(pick(86400)),
                               std::uint32_t(pick(1000000000)));
}

}  // namespace engine::sql
