#include "tests/statement_shapes.h"

#include <algorithm>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "engine/dbs/results/order.h"
#include "engine/eval/effects.h"
#include "engine/sql/each_part.h"
#include "engine/sql/fmt.h"
#include "engine/sql/search.h"
#include "tests/answers.h"

namespace statement_shapes {

namespace sql = engine::sql;

namespace {

// The statements that read records by a condition: with one, an index may
// give them in another order than the scan, and each is right.
template <class T>
constexpr bool kConditioned = std::is_same_v<T, sql::SelectStatement> || std::is_same_v<T, sql::UpdateStatement> ||
                              std::is_same_v<T, sql::UpsertStatement> || std::is_same_v<T, sql::DeleteStatement>;

// Every node of a syntax tree, values on a work list, so that deep nesting
// takes no stack.
template <class Visit>
struct EachNode {
  Visit& visit;
  std::vector<sql::Value*> work;

  template <class T>
  void node(T& x) {
    if constexpr (std::is_same_v<T, sql::Value>) {
      work.push_back(&x);
    } else {
      visit(x);
      sql::each_part(x, [&](auto& p) { node(p); });
    }
  }
  void run() {
    while (!work.empty()) {
      sql::Value* v = work.back();
      work.pop_back();
      sql::each_part(v->variant(), [&](auto& p) { node(p); });
    }
  }
};

struct NoIndex {
  template <class T>
  void operator()(T& x) const {
    if constexpr (std::is_same_v<T, sql::SelectStatement>) x.with = sql::With{sql::With::NoIndex{}};
  }
};

// The SELECT a value is, where it is a subquery of one.
const sql::SelectStatement* nested_select(const sql::Value& v) {
  const auto* sub = v.get_if<sql::Subquery>();
  if (sub == nullptr) return nullptr;
  const sql::SelectStatement* found = nullptr;
  std::visit(
      [&](const auto& alt) {
        using W = std::remove_cvref_t<decltype(alt)>;
        if constexpr (!std::is_same_v<typename W::payload_type, sql::Value>)
          if constexpr (std::is_same_v<typename W::payload_type, sql::SelectStatement>) found = &sql::payload(alt);
      },
      base::describe::variant_of(*sub));
  return found;
}

// Functions of an array that tell nothing of its order.
bool order_blind(const sql::Function::Normal& f) {
  return f.args.size() == 1 && (f.name == "count" || f.name == "array::len");
}

// Where a nested statement leaves its rows in no fixed order (it reads by
// a condition), or its writes in an order of no fixed one. A nested SELECT
// whose rows are read only as a multiset where it stands (the whole value
// of a statement, counted, the set a membership looks in) fixes what it
// answers there all the same, as long as it chooses no rows by their order
// and gathers none (no LIMIT, START or GROUP) and changes nothing: its own
// parts are then looked through as any others.
struct LookForOpen {
  std::set<const sql::SelectStatement*> settled;

  void settle(const sql::Value& v) {
    const sql::SelectStatement* s = nested_select(v);
    if (s == nullptr || s->limit || s->start || s->group || !engine::eval::effect_free(*s)) return;
    settled.insert(s);
    // Its rows are read from its targets as a multiset too.
    for (const sql::Value& w : s->what.v) settle(w);
  }

  sql::Look operator()(const auto& x) {
    using T = std::remove_cvref_t<decltype(x)>;
    using O = sql::Operator;
    if constexpr (std::is_same_v<T, sql::Function::Normal>) {
      if (order_blind(x)) settle(x.args.front());
    } else if constexpr (std::is_same_v<T, sql::Expression::Binary>) {
      const auto& o = x.o.v;
      // The side that is a set: both where each element of one is looked
      // for in the other.
      const bool either = std::holds_alternative<O::ContainAll>(o) || std::holds_alternative<O::ContainAny>(o) ||
                          std::holds_alternative<O::ContainNone>(o) || std::holds_alternative<O::AllInside>(o) ||
                          std::holds_alternative<O::AnyInside>(o) || std::holds_alternative<O::NoneInside>(o);
      const bool left = either || std::holds_alternative<O::Contain>(o) || std::holds_alternative<O::NotContain>(o) ||
                        std::holds_alternative<O::AllEqual>(o) || std::holds_alternative<O::AnyEqual>(o);
      const bool right = either || std::holds_alternative<O::Inside>(o) || std::holds_alternative<O::NotInside>(o);
      if (left) settle(x.l);
      if (right) settle(x.r);
    }
    if constexpr (kConditioned<T>) {
      if constexpr (std::is_same_v<T, sql::SelectStatement>)
        if (settled.contains(&x)) return sql::Look::Descend;
      return x.cond ? sql::Look::Found : sql::Look::Descend;
    }
    return sql::Look::Descend;
  }
};

// Whether `v`, the whole value of a statement, holds a nested statement
// whose rows' order can tell in its answer.
bool open_value(const sql::Value& v) {
  LookForOpen look;
  look.settle(v);
  return sql::search(v, look);
}

// Where a statement writes inside another: with records met in no fixed
// order, what it writes may depend on that order.
struct LookForNestedWrite {
  sql::Look operator()(const auto& x) const {
    using T = std::remove_cvref_t<decltype(x)>;
    if constexpr (sql::StatementAlternative<T>) {
      if constexpr (!std::is_same_v<typename T::payload_type, sql::Value>)
        if (T::effect == sql::StatementEffect::Writes) return sql::Look::Found;
    }
    return sql::Look::Descend;
  }
};

// Whether a search finds what it looks for among the node's parts, the
// node itself left out.
template <class Node, class Look>
bool among_parts(const Node& n, Look&& look) {
  bool found = false;
  sql::each_part(n, [&](const auto& p) { found = found || sql::search(p, look); });
  return found;
}

std::optional<std::uint64_t> count_of(const sql::Value& v) {
  const auto* n = v.get_if<sql::Number>();
  if (n == nullptr || !n->is_int() || n->as_int() < 0) return std::nullopt;
  return static_cast<std::uint64_t>(n->as_int());
}

const sql::Field::Single* value_field(const sql::Fields& f) {
  if (!f.value_only || f.fields.size() != 1) return nullptr;
  return std::get_if<sql::Field::Single>(&f.fields[0].v);
}

// The order item reads the selected value itself, as the parser matches an
// order to a selection.
bool reads_value(const sql::Field::Single& f, const sql::Idiom& path) {
  if (f.alias && *f.alias == path) return true;
  if (const auto* i = f.expr.get_if<sql::Idiom>()) return *i == path;
  return f.expr.to_string() == sql::to_string(path);
}

// The shape of one SELECT of the query's own, and whether the text stays
// fixed with it.
Answer select_answer(const sql::SelectStatement& s, Shape& shape) {
  Answer a;
  // The rows it reads come in no fixed order where it reads by a condition
  // or from a nested statement that does; a nested statement that also
  // limits them chooses among them by that order.
  bool open = s.cond.has_value();
  for (const sql::Value& w : s.what.v) {
    const auto* sub = w.get_if<sql::Subquery>();
    if (sub == nullptr) continue;
    std::visit(
        [&](const auto& alt) {
          using W = std::remove_cvref_t<decltype(alt)>;
          if constexpr (!std::is_same_v<typename W::payload_type, sql::Value>) {
            using P = typename W::payload_type;
            const P& inner = sql::payload(alt);
            if constexpr (kConditioned<P>) {
              if (inner.cond) {
                open = true;
                if constexpr (std::is_same_v<P, sql::SelectStatement>)
                  if (inner.limit || inner.start) {
                    shape.fixed = false;
                    shape.why = "a nested SELECT limits rows it reads in no fixed order";
                  }
              }
            }
          }
        },
        base::describe::variant_of(*sub));
  }
  // What it groups, it may gather in any order (a float sum, a list).
  if (s.group && open) a.rows = Answer::Rows::Open;
  else if (s.order && std::holds_alternative<sql::OrderList>(s.order->v)) {
    a.rows = Answer::Rows::Ordered;
    a.orders = std::get<sql::OrderList>(s.order->v);
    if (const sql::Field::Single* f = value_field(s.expr)) {
      a.whole_row = std::ranges::all_of(a.orders.orders, [&](const sql::Order& o) { return reads_value(*f, o.value); });
      // Ordered by something else of the row than its value: no operand to
      // compare by.
      if (!a.whole_row) a.rows = Answer::Rows::Any;
    }
    a.checked_order = !s.fetch;
  }
  if (s.limit || s.start) {
    a.limited = true;
    if (s.limit) a.limit = count_of(s.limit->v);
    if (s.start) a.start = count_of(s.start->v);
    // Its unlimited twin runs in its place: it must change nothing.
    if (!engine::eval::effect_free(s)) {
      shape.fixed = false;
      shape.why = "a SELECT with LIMIT or START has effects";
    }
    if ((s.limit && !a.limit) || (s.start && !a.start)) {
      // A START or LIMIT not written as a number is read by the statement
      // alone: only the rows' membership is checked.
      a.start.reset();
      a.limit.reset();
    }
  }
  a.sinkable = !s.only && !s.explain && a.rows != Answer::Rows::Open;
  return a;
}

// A background build the text may start: a DEFINE INDEX ... CONCURRENTLY's.
struct Build {
  std::string table, name;
  bool full_text = false;
  // Its index refuses a value another record holds: a write queued beside
  // the build is taken, and the same write once it is built refused. (An
  // M-tree's or HNSW's vector of another dimension is refused either way.)
  bool refuses = false;
};

// What a statement holds that may meet a running build.
struct Meets {
  bool matches = false;    // a full-text match
  bool info = false;       // INFO FOR INDEX of such an index
  bool writes = false;     // any write
  bool redefines = false;  // DEFINE INDEX OVERWRITE ... CONCURRENTLY of such an index
  Meets& operator|=(const Meets& o) {
    matches |= o.matches;
    info |= o.info;
    writes |= o.writes;
    redefines |= o.redefines;
    return *this;
  }
};

bool names_build(const std::vector<Build>& builds, const std::string& table, const std::string& name) {
  return std::ranges::any_of(builds, [&](const Build& b) { return b.table == table && b.name == name; });
}

// The builds a DEFINE INDEX ... CONCURRENTLY within `root` starts.
template <class Root>
std::vector<Build> builds_of(const Root& root) {
  std::vector<Build> out;
  sql::search(root, [&](const auto& x) {
    using T = std::remove_cvref_t<decltype(x)>;
    if constexpr (std::is_same_v<T, sql::DefineIndexStatement>) {
      if (x.concurrently) {
        const auto& kind = x.index.v;
        const bool full_text = std::holds_alternative<sql::Index::Search>(kind);
        out.push_back({x.what, x.name, full_text, std::holds_alternative<sql::Index::Uniq>(kind)});
      }
    }
    return sql::Look::Descend;
  });
  return out;
}

// What `root` holds that may meet one of `running`.
template <class Root>
Meets meets_of(const Root& root, const std::vector<Build>& running) {
  Meets m;
  sql::search(root, [&](const auto& x) {
    using T = std::remove_cvref_t<decltype(x)>;
    if constexpr (sql::StatementAlternative<T>) {
      if constexpr (!std::is_same_v<typename T::payload_type, sql::Value>)
        if (T::effect == sql::StatementEffect::Writes) m.writes = true;
    } else if constexpr (std::is_same_v<T, sql::Operator>) {
      if (std::holds_alternative<sql::Operator::Matches>(x.v)) m.matches = true;
    } else if constexpr (std::is_same_v<T, sql::DefineIndexStatement>) {
      if (x.concurrently && x.overwrite && names_build(running, x.what, x.name)) m.redefines = true;
    } else if constexpr (std::is_same_v<T, sql::InfoStatement::Index>) {
      if (names_build(running, x.table, x.index)) m.info = true;
    }
    return sql::Look::Descend;
  });
  return m;
}

// Marks the answers and the holdings of `shape` that a background build's
// timing decides (see shape_of in the header).
void mark_timed(const sql::Query& q, Shape& shape) {
  const std::vector<Build> all = builds_of(q);
  if (all.empty()) return;
  shape.builds = true;
  // What the text's stored definitions hold, which may run beside any
  // statement once a build runs.
  Meets stored;
  for (const sql::Statement& st : q.statements)
    sql::search(st, [&](const auto& x) {
      using T = std::remove_cvref_t<decltype(x)>;
      if constexpr (std::is_same_v<T, sql::DefineStatement>)
        if (!std::holds_alternative<sql::DefineStatement::Index>(x.v)) stored |= meets_of(x, all);
      return sql::Look::Descend;
    });

  std::vector<bool> timed(q.statements.size(), false);
  // The builds started so far, and those the open block starts at its end.
  std::vector<Build> running, pending;
  // The open block's first statement, whether one of its statements meets
  // a build, and whether one writes or sets a parameter, which outlives it.
  std::optional<std::size_t> block;
  bool block_meets = false, block_lasts = false;
  std::optional<std::size_t> rest;  // every statement from here on
  auto from = [&](std::size_t i) {
    if (!rest || i < *rest) rest = i;
  };
  auto end_block = [&](std::size_t last) {
    if (block && block_meets) {
      for (std::size_t j = *block; j <= last; ++j) timed[j] = true;
      if (block_lasts) from(last + 1);
    }
    block.reset();
    block_meets = block_lasts = false;
    running.insert(running.end(), pending.begin(), pending.end());
    pending.clear();
  };
  for (std::size_t i = 0; i < q.statements.size(); ++i) {
    const sql::Statement& st = q.statements[i];
    if (std::holds_alternative<sql::Statement::Begin>(st.v)) {
      if (block) end_block(i - 1);
      block = i;
      continue;
    }
    if (std::holds_alternative<sql::Statement::Commit>(st.v) || std::holds_alternative<sql::Statement::Cancel>(st.v)) {
      end_block(i);
      continue;
    }
    const std::vector<Build> starts = builds_of(st);
    bool meets = false;
    Meets m = meets_of(st, running);
    if (!running.empty()) {
      m |= stored;
      bool limited = false;
      for (const Answer& a : shape.answers)
        if (a.statement == i) limited = a.limited;
      meets = (m.matches && std::ranges::any_of(running, &Build::full_text)) || m.info ||
              (m.writes && std::ranges::any_of(running, &Build::refuses)) || m.redefines || limited;
    }
    const bool lasts = m.writes || std::holds_alternative<sql::Statement::Set>(st.v);
    if (block) {
      block_meets = block_meets || meets;
      block_lasts = block_lasts || lasts;
      pending.insert(pending.end(), starts.begin(), starts.end());
      continue;
    }
    if (meets) {
      timed[i] = true;
      if (lasts) from(i + 1);
    }
    running.insert(running.end(), starts.begin(), starts.end());
  }
  // A block left open ends with the text.
  if (block) end_block(q.statements.size() - 1);
  if (rest) {
    for (std::size_t j = *rest; j < timed.size(); ++j) timed[j] = true;
    shape.timed_holds = true;
  }
  for (Answer& a : shape.answers) a.timed = timed[a.statement];
  shape.timed_answers = std::ranges::find(timed, true) != timed.end();
}

}  // namespace

void without_indexes(sql::Query& q) {
  NoIndex set;
  EachNode<NoIndex> walk{set, {}};
  for (sql::Statement& s : q.statements) walk.node(s);
  walk.run();
}

bool Shape::any_limited() const {
  return std::ranges::any_of(answers, [](const Answer& a) { return a.limited; });
}

Shape shape_of(const sql::Query& q) {
  Shape shape;
  bool mapped = true, in_block = false, open_write = false, nested_write = false;
  for (std::size_t i = 0; i < q.statements.size(); ++i) {
    const sql::Statement& st = q.statements[i];
    std::visit(
        [&](const auto& w) {
          using W = std::remove_cvref_t<decltype(w)>;
          if constexpr (std::is_same_v<W, sql::Statement::Begin>) {
            in_block = true;
          } else if constexpr (std::is_same_v<W, sql::Statement::Commit> || std::is_same_v<W, sql::Statement::Cancel>) {
            in_block = false;
          } else if constexpr (std::is_same_v<W, sql::Statement::Option>) {
            // Answered only when it fails.
          } else {
            if constexpr (std::is_same_v<W, sql::Statement::Output>)
              if (in_block) mapped = false;
            Answer a;
            if constexpr (std::is_same_v<typename W::payload_type, sql::Value>) {
              if (open_value(w.v) && shape.fixed) {
                shape.fixed = false;
                shape.why = "a nested statement reads by a condition";
              }
              nested_write = nested_write || sql::search(w.v, LookForNestedWrite{});
            } else {
              using P = typename W::payload_type;
              const P& p = sql::payload(w);
              if constexpr (std::is_same_v<P, sql::SelectStatement>) {
                a = select_answer(p, shape);
                // Its targets' own nested statements are its rows, held as
                // its answer is; what stands anywhere else is nested.
                bool nested_open = false;
                for (const sql::Value& t : p.what.v) {
                  if (const auto* sub = t.get_if<sql::Subquery>())
                    nested_open = nested_open || std::visit(
                                                     [](const auto& alt) {
                                                       using A = std::remove_cvref_t<decltype(alt)>;
                                                       const auto& inner = sql::payload(alt);
                                                       if constexpr (std::is_same_v<typename A::payload_type, sql::Value>)
                                                         return sql::search(inner, LookForOpen{});
                                                       else return among_parts(inner, LookForOpen{});
                                                     },
                                                     base::describe::variant_of(*sub));
                  else nested_open = nested_open || sql::search(t, LookForOpen{});
                }
                sql::each_part(p, [&](const auto& part) {
                  if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(part)>, sql::Values>)
                    nested_open = nested_open || sql::search(part, LookForOpen{});
                });
                if (nested_open && shape.fixed) {
                  shape.fixed = false;
                  shape.why = "a nested statement reads by a condition";
                }
              } else {
                if constexpr (kConditioned<P>) open_write = open_write || p.cond.has_value();
                bool open = false;
                if constexpr (std::is_same_v<P, sql::OutputStatement>) {
                  // Its value is its answer, held as a multiset.
                  LookForOpen look;
                  look.settle(p.what);
                  open = among_parts(p, look);
                } else {
                  open = among_parts(p, LookForOpen{});
                }
                if (open && shape.fixed) {
                  shape.fixed = false;
                  shape.why = "a nested statement reads by a condition";
                }
              }
              nested_write = nested_write || among_parts(p, LookForNestedWrite{});
            }
            a.statement = i;
            shape.answers.push_back(std::move(a));
          }
        },
        st.v);
  }
  if (open_write && nested_write && shape.fixed) {
    shape.fixed = false;
    shape.why = "a statement writes records met in no fixed order beside a nested write";
  }
  mark_timed(q, shape);
  if (!mapped) {
    const bool limited = shape.any_limited();
    shape.answers.clear();
    if (limited && shape.fixed) {
      shape.fixed = false;
      shape.why = "a limited SELECT's answer cannot be told from the others";
    }
  }
  return shape;
}

sql::Query unlimited(sql::Query q, const Shape& s) {
  for (const Answer& a : s.answers) {
    if (!a.limited) continue;
    auto& select = *std::get<sql::Statement::Select>(q.statements[a.statement].v).v;
    select.limit.reset();
    select.start.reset();
  }
  return q;
}

namespace {

std::string row_text(const sql::Value& v) { return answers::value_text(v); }

std::string list_text(const std::vector<std::string>& rows) {
  std::string out = "[";
  for (std::size_t i = 0; i < rows.size(); ++i) out += (i ? ", " : "") + rows[i];
  return out + "]";
}

std::string cut(std::string t) {
  if (t.size() > 400) {
    t.resize(400);
    t += "...";
  }
  return t;
}

// How two rows compare by the answer's order.
struct Order {
  const Answer& a;
  sql::OrderList by_value;

  explicit Order(const Answer& ans) : a(ans) {
    if (!a.whole_row) return;
    for (const sql::Order& o : a.orders.orders)
      by_value.orders.push_back(sql::Order{sql::Idiom({sql::Part{sql::Part::Field{"value"}}}), o.collate, o.numeric,
                                           o.direction});
  }
  std::weak_ordering compare(const sql::Value& x, const sql::Value& y) const {
    if (!a.whole_row) return engine::dbs::results::compare_rows(x, y, a.orders);
    sql::Object ox, oy;
    ox.insert_or_assign("value", x);
    oy.insert_or_assign("value", y);
    return engine::dbs::results::compare_rows(sql::Value(std::move(ox)), sql::Value(std::move(oy)), by_value);
  }
};

std::multiset<std::string> texts(std::span<const sql::Value> rows) {
  std::multiset<std::string> out;
  for (const sql::Value& r : rows) out.insert(row_text(r));
  return out;
}

std::span<const sql::Value> rows_of(const sql::Value& v) {
  const auto& a = v.as_array();
  return {a.data(), a.size()};
}

// Why the rows at the same places tie otherwise in one than in the other.
std::optional<std::string> ties_differ(const Order& o, std::span<const sql::Value> x, std::span<const sql::Value> y) {
  for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i)
    if (o.compare(x[i], y[i]) != 0)
      return "row " + std::to_string(i) + " is " + cut(row_text(x[i])) + " in one, " + cut(row_text(y[i])) +
             " in the other, which the order tells apart";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> out_of_order(const Answer& a, const sql::Value& rows) {
  if (a.rows != Answer::Rows::Ordered || !a.checked_order || !rows.is_array()) return std::nullopt;
  const Order o(a);
  const auto r = rows_of(rows);
  for (std::size_t i = 1; i < r.size(); ++i)
    if (o.compare(r[i], r[i - 1]) < 0)
      return "row " + std::to_string(i) + " " + cut(row_text(r[i])) + " comes after " + cut(row_text(r[i - 1])) +
             ", which its order puts after it";
  return std::nullopt;
}

std::optional<std::string> differs(const Answer& a, const sql::Value& x, const sql::Value& y) {
  if (a.rows == Answer::Rows::Open) return std::nullopt;
  if (!x.is_array() || !y.is_array()) {
    const std::string tx = row_text(x), ty = row_text(y);
    if (tx == ty) return std::nullopt;
    return "\n  one   " + cut(tx) + "\n  other " + cut(ty);
  }
  const auto rx = rows_of(x), ry = rows_of(y);
  const auto sx = texts(rx), sy = texts(ry);
  if (sx != sy)
    return "other rows:\n  one   " + cut(list_text({sx.begin(), sx.end()})) + "\n  other " +
           cut(list_text({sy.begin(), sy.end()}));
  if (a.rows != Answer::Rows::Ordered) return std::nullopt;
  if (auto why = out_of_order(a, x)) return "one: " + *why;
  if (auto why = out_of_order(a, y)) return "the other: " + *why;
  return ties_differ(Order(a), rx, ry);
}

std::optional<std::string> outside(const Answer& a, const sql::Value& rows, const sql::Value& all) {
  if (a.rows == Answer::Rows::Open || !rows.is_array() || !all.is_array()) return differs(a, rows, all);
  const auto r = rows_of(rows), u = rows_of(all);
  std::multiset<std::string> pool = texts(u);
  for (const sql::Value& row : r) {
    auto at = pool.find(row_text(row));
    if (at == pool.end()) return "a row the unlimited statement does not answer (as often): " + cut(row_text(row));
    pool.erase(at);
  }
  if (a.start || a.limit) {
    const std::uint64_t start = a.start.value_or(0);
    const std::uint64_t left = u.size() > start ? u.size() - start : 0;
    const std::uint64_t want = std::min<std::uint64_t>(left, a.limit.value_or(left));
    if (r.size() != want)
      return std::to_string(r.size()) + " rows where START " + std::to_string(start) + " and LIMIT " +
             (a.limit ? std::to_string(*a.limit) : std::string("none")) + " of " + std::to_string(u.size()) +
             " leave " + std::to_string(want);
    if (a.rows == Answer::Rows::Ordered) {
      if (auto why = out_of_order(a, rows)) return why;
      const std::span<const sql::Value> from = u.subspan(std::min<std::size_t>(start, u.size()));
      if (auto why = ties_differ(Order(a), r, from)) return "against the unlimited rows from START: " + *why;
    }
  }
  return std::nullopt;
}

}  // namespace statement_shapes
