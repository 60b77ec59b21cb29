#pragma once
// A store with a schema, and SELECT texts planned over it: the tree and the
// plan of one table, shown as short texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dbs/executor.h"
#include "engine/ds/datastore.h"
#include "engine/idx/planner/plan.h"
#include "engine/idx/planner/tree.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/statement/statement.h"
#include "engine/syn/expr.h"
#include "engine/syn/query.h"

namespace engine::idx::planner::testing {

inline std::string text(const sql::Value& v) { return v.to_string(); }

inline std::string operator_text(const IndexOperator& op) {
  return std::visit(
      [](const auto& o) -> std::string {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, IndexOperator::Equality>) return "= " + text(*o.value);
        else if constexpr (std::is_same_v<T, IndexOperator::Exactness>) return "== " + text(*o.value);
        else if constexpr (std::is_same_v<T, IndexOperator::Union>) return "union " + text(*o.value);
        else if constexpr (std::is_same_v<T, IndexOperator::RangePart>) {
          std::string s;
          o.op.fmt(s);
          return s + " " + text(*o.value);
        } else if constexpr (std::is_same_v<T, IndexOperator::Matches>) {
          std::string s = o.reference ? "@" + std::to_string(*o.reference) + "@" : "@@";
          return s + " " + text(sql::Value(o.query));
        } else if constexpr (std::is_same_v<T, IndexOperator::Knn>) {
          return "knn " + std::to_string(o.k) + " " + text(sql::Value(sql::Array(o.vector->begin(), o.vector->end())));
        } else if constexpr (std::is_same_v<T, IndexOperator::Ann>) {
          return "ann " + std::to_string(o.k) + "," + std::to_string(o.ef) + " " +
                 text(sql::Value(sql::Array(o.vector->begin(), o.vector->end())));
        } else if constexpr (std::is_same_v<T, IndexOperator::Order>) {
          return "order";
        } else {
          return "join";
        }
      },
      op.v);
}

// "name op value", with " right" for a field on the right; a join lists
// its linked options.
inline std::string option_text(const std::vector<IndexDefinition>& defs, const IndexOption& o) {
  std::string s = o.ir < defs.size() ? defs[o.ir]->name : "#" + std::to_string(o.ir);
  s += " " + operator_text(*o.op);
  if (const auto* j = std::get_if<IndexOperator::Join>(&o.op->v)) {
    s += "[";
    for (std::size_t i = 0; i < j->options.size(); ++i) s += (i ? ", " : "") + option_text(defs, j->options[i]);
    s += "]";
  }
  if (o.position == IdiomPosition::Right) s += " right";
  return s;
}

// Every option the tree made, in order: "expression: option".
inline std::vector<std::string> options_text(const Tree& t) {
  std::vector<std::string> out;
  for (const auto& [e, o] : t.index_options) out.push_back(text(sql::Value(*e)) + ": " + option_text(t.index_definitions, o));
  return out;
}

inline std::string range_text(const std::vector<IndexDefinition>& defs, IndexReference ir, const RangeBounds& r) {
  std::string s = ir < defs.size() ? defs[ir]->name : "#" + std::to_string(ir);
  s += r.from.value.is_none() ? " (.." : (r.from.inclusive ? " [" : " (") + text(r.from.value);
  s += ", ";
  s += r.to.value.is_none() ? "..)" : text(r.to.value) + (r.to.inclusive ? "]" : ")");
  return s;
}

inline std::string plan_text(const Tree& t, const Plan& p) {
  const auto& defs = t.index_definitions;
  return std::visit(
      [&](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Plan::TableScan>) {
          std::string s = x.keys_only ? "scan keys" : "scan";
          if (x.reason) s += " '" + *x.reason + "'";
          return s;
        } else if constexpr (std::is_same_v<T, Plan::SingleIndex>) {
          return "index " + option_text(defs, x.option) + (x.expression ? "" : " (no expression)");
        } else if constexpr (std::is_same_v<T, Plan::SingleRange>) {
          return "range " + range_text(defs, x.ir, x.range);
        } else {
          std::string s = "multi [";
          for (std::size_t i = 0; i < x.options.size(); ++i) s += (i ? ", " : "") + option_text(defs, x.options[i].second);
          s += "] [";
          for (std::size_t i = 0; i < x.ranges.size(); ++i)
            s += (i ? ", " : "") + range_text(defs, x.ranges[i].first, x.ranges[i].second);
          return s + "]";
        }
      },
      p.v);
}

struct Planned {
  Result<Tree> tree;
  Result<Plan> plan;  // only when the tree was built
  std::string plan_text() const {
    if (!tree) return "error: " + tree.error().message();
    if (!plan) return "error: " + plan.error().message();
    return testing::plan_text(*tree, *plan);
  }
};

class PlannerEnv {
 public:
  explicit PlannerEnv(std::string_view schema) {
    auto r = ds::Datastore::open(dir_ / "db");
    EXPECT_TRUE(r) << r.error().message();
    ds_ = std::move(*r);
    EXPECT_TRUE(ds_->check_storage_version());
    session_.ns = "test";
    session_.db = "test";
    run(schema);
  }

  // Runs statements that must all succeed.
  void run(std::string_view text) {
    if (text.empty()) return;
    auto q = syn::parse(text);
    ASSERT_TRUE(q) << text;
    auto rs = ds_->process(std::move(*q), session_, nullptr);
    ASSERT_TRUE(rs);
    for (const auto& x : *rs) EXPECT_TRUE(x.result) << x.result.error().message();
  }

  // The value of the last statement, or its error.
  Result<sql::Value> query(std::string_view text) {
    auto q = syn::parse(text);
    if (!q) return fail(std::move(q.error()));
    auto rs = ds_->process(std::move(*q), session_, nullptr);
    if (!rs) return fail(std::move(rs.error()));
    if (rs->empty()) return sql::Value();
    return std::move(rs->back().result);
  }

  std::shared_ptr<kvs::Transaction> write() {
    auto tx = ds_->transaction(kvs::TransactionType::Write, kvs::LockType::Optimistic);
    EXPECT_TRUE(tx);
    return *tx;
  }

  std::shared_ptr<kvs::Transaction> read() {
    auto tx = ds_->transaction(kvs::TransactionType::Read, kvs::LockType::Optimistic);
    EXPECT_TRUE(tx);
    return *tx;
  }

  // Binds $name for the queries planned afterwards.
  void bind(std::string name, std::string_view value) { vars_.emplace_back(std::move(name), *syn::value(value)); }

  // The first table of the SELECT, planned in a new read transaction.
  Planned plan(std::string_view select) {
    auto q = syn::parse(select);
    if (!q) return Planned{fail(std::move(q.error())), fail(err::unreachable("no tree"))};
    const auto& s = *std::get<sql::Statement::Select>(q->statements.front().v).v;
    return plan(s.what.v.front().get<sql::Table>().name, s);
  }

  Planned plan(const std::string& table, const sql::SelectStatement& s) {
    auto tx = read();
    ctx::Context c = ctx::Context::background();
    c.set_transaction(tx);
    c.set_evaluator(dbs::evaluator());
    for (const auto& [n, v] : vars_) c.add_value(n, std::make_shared<const sql::Value>(v));
    const ctx::ContextPtr ctx = ctx::Context::freeze(std::move(c));
    const ctx::Options opt = ctx::Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, session_);
    auto stx = StatementContext::make(ctx, opt, s);
    EXPECT_TRUE(stx);
    Planned p{Tree::build(*stx, table), fail(err::unreachable("no tree"))};
    if (p.tree) p.plan = PlanBuilder::build(*p.tree, *stx, table);
    (void)tx->cancel();
    return p;
  }

 private:
  kvs::rocksdb::test::TempDir dir_;
  std::unique_ptr<ds::Datastore> ds_;
  ctx::Session session_;
  std::vector<std::pair<std::string, sql::Value>> vars_;
};

}  // namespace engine::idx::planner::testing
