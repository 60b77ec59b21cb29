#pragma once
// What built-in bodies may ask of evaluation: calls and evaluations in the
// caller's context, options and document. Internal to evaluation.
#include "engine/eval/compute.h"
#include "engine/fnc/builtin.h"

namespace engine::eval {

class CallHost final : public fnc::Host {
 public:
  CallHost(const ctx::ContextPtr& ctx, const ctx::Options& opt, const Doc* doc) : ctx_(ctx), opt_(opt), doc_(doc) {}
  Result<sql::Value> run(const sql::Function& f) override;
  Result<sql::Value> compute(const sql::Value& v) override;
  Result<sql::Value> compute_owned(sql::Value v) override;
  Result<sql::Value> call(const sql::Closure& f, std::vector<sql::Value> args) override;

 private:
  const ctx::ContextPtr& ctx_;
  const ctx::Options& opt_;
  const Doc* doc_;
};

}  // namespace engine::eval
