#pragma once
// What a path read asks of evaluation, answered over the query context:
// conditions and keys evaluated, methods and calls through the context's
// evaluator, futures, and the store reads of fetch.h.
#include "engine/eval/compute.h"

namespace engine::eval {

// Nothing while the context runs on; its timeout or cancellation error once
// it has stopped, or nothing without a context.
Result<void> check_stopped(const ctx::ContextPtr& ctx);

class ContextPathEnv final : public sql::path_ops::PathEnv {
 public:
  // Both are borrowed for the env's life.
  ContextPathEnv(const ctx::ContextPtr& ctx, const ctx::Options& opt) : ctx_(ctx), opt_(opt) {}

  Result<sql::Value> compute(const sql::Value& v, const Doc* doc) override;
  Result<sql::Value> call_method(const Doc* doc, sql::Value receiver, std::string_view name,
                                 std::vector<sql::Value> args) override;
  Result<sql::Value> call_function(const Doc* doc, sql::Function f) override;
  bool futures_allowed() const override;
  Result<sql::Value> compute_future(const sql::Future& f, const Doc* doc) override;
  Result<sql::Value> read_record(const sql::Thing& id, std::span<const sql::Part> path) override;
  Result<sql::Value> traverse(const sql::Thing& from, std::span<const sql::Part> path) override;
  Result<sql::Value> read_edges(const sql::Edges& e, std::span<const sql::Part> path) override;
  Result<void> check() override;

 private:
  const ctx::ContextPtr& ctx_;
  const ctx::Options& opt_;
};

}  // namespace engine::eval
