#pragma once
// Random statement trees in the forms the parser builds, so that their text
// parses back to the same tree; for the tests of every writer of statements.
// Test code only.
#include <cmath>
#include <random>
#include <string>

#include "engine/sql/statement/statement.h"

namespace engine::sql {

class RoundtripGen {
 public:
  explicit RoundtripGen(std::uint32_t seed) : rng_(seed) {}

  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  bool coin() { return pick(2) == 0; }

  std::string name() {
    static const char* const kNames[] = {"a", "person", "select", "value", "1abc", "a b", "a`b", "a\\b", "x_1",
                                         "ünï", "Table", "from", "where"};
    return kNames[pick(std::size(kNames))];
  }
  std::string text() {
    static const char* const kTexts[] = {"", "x", "it's", "a\"b", "a\\b", "line\nfeed", "⟩", "tab\t", "'\"\\"};
    return kTexts[pick(std::size(kTexts))];
  }
  Idiom path() {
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
          parts.push_back(Part{Part::Index{Number(std::int64_t(pick(5)))}});
          break;
        default:
          parts.push_back(Part{Part::Last{}});
          break;
      }
    }
    return Idiom(std::move(parts));
  }
  Idiom field_path() {
    std::vector<Part> parts{Part{Part::Field{name()}}};
    if (coin()) parts.push_back(Part{Part::Field{name()}});
    return Idiom(std::move(parts));
  }
  // A step with any of the clauses its parentheses may hold.
  Graph graph() {
    Graph g;
    g.dir = Dir(pick(3));
    g.expr.fields.push_back(Field{Field::All{}});
    for (std::size_t i = pick(3); i > 0; --i) g.what.push_back(Table{name()});
    if (pick(3) == 0) g.cond = Cond{Value(bool(coin()))};
    if (pick(3) == 0) g.split = Splits{{Split{field_path()}}};
    if (pick(3) == 0) g.group = coin() ? Groups{} : Groups{{Group{field_path()}}};
    if (pick(3) == 0) {
      Ordering o;
      if (coin()) o.v = OrderList{{Order{field_path(), coin(), coin(), coin()}}};
      g.order = o;
    }
    if (pick(3) == 0) g.limit = Limit{Value(std::int64_t(pick(10)))};
    if (pick(3) == 0) g.start = Start{Param{"s"}};
    if (pick(4) == 0) g.alias = field_path();
    return g;
  }
  Block block(int depth) {
    Block b;
    for (std::size_t i = pick(3); i > 0; --i) {
      // Record ids and `$p = v` among the values stand where the braces could
      // read back as an object and the entry as a LET.
      if (coin()) b.entries.push_back(BlockEntry{BlockEntry::Value{value(depth + 1)}});
      else b.entries.push_back(BlockEntry{BlockEntry::Output{OutputStatement{value(depth + 1), std::nullopt}}});
    }
    return b;
  }
  Value value(int depth = 0) {
    switch (pick(depth > 2 ? 7 : 12)) {
      case 0:
        return Value(std::int64_t(pick(2000)) - 1000);
      case 1: {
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
        auto operand = [&] {
          Value v = value(depth + 1);
          if (v.is(ValueKind::Expression)) return Value(Subquery{Subquery::Value{std::move(v)}});
          return v;
        };
        Value l = operand();
        Value r = operand();
        return Value(Expression{Expression::Binary{std::move(l), kOps[pick(std::size(kOps))], std::move(r)}});
      }
      case 10:
        return Value(block(depth));
      default:
        return Value(Subquery{Subquery::Select{select(depth + 1)}});
    }
  }
  SelectStatement select(int depth) {
    SelectStatement s;
    if (coin()) {
      s.expr.fields.push_back(Field{Field::All{}});
    } else {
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
  Statement statement() {
    switch (pick(7)) {
      case 6:
        return Statement{Statement::Value{value()}};
      case 0:
        return Statement{Statement::Select{select(0)}};
      case 5: {
        // Brace bodies when every body is a block, THEN bodies otherwise.
        IfelseStatement s;
        for (std::size_t i = pick(2) + 1; i > 0; --i)
          s.exprs.emplace_back(value(1), coin() ? Value(block(1)) : value(1));
        if (coin()) s.close = coin() ? Value(block(1)) : value(1);
        return Statement{Statement::Ifelse{std::move(s)}};
      }
      case 1: {
        CreateStatement c;
        c.what.v.push_back(Value(Table{name()}));
        Data::SetExpression set;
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

 private:
  std::mt19937 rng_;
};

}  // namespace engine::sql
