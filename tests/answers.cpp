/*
 * Turns engine and SDK results into Answers through one template, so both kinds of result give the
 * same text for the same value. A failed request becomes a single failed answer, while a failed
 * statement fails only its own.
 */
#include "tests/answers.h"

#include "engine/sql/fmt.h"

namespace answers {

std::string value_text(const engine::sql::Value& v) {
  std::string s;
  engine::sql::Out o(s);
  engine::sql::fmt(o, v);
  return s;
}

namespace {

template <class R>
Answer answer(R&& r) {
  if (!r) return {false, {}, r.error().message()};
  // Written before the value is moved out: the braces below are evaluated left to right, so
  // formatting there would read a moved-from value.
  std::string t = value_text(*r);
  return {true, std::move(*r), std::move(t)};
}

}  // namespace

Answer of(engine::Result<engine::sql::Value> r) { return answer(std::move(r)); }
Answer of(sdk::Result<engine::sql::Value> r) { return answer(std::move(r)); }

std::vector<Answer> of(engine::Result<std::vector<engine::dbs::StatementResponse>> r) {
  if (!r) return {{false, {}, r.error().message()}};
  std::vector<Answer> out;
  out.reserve(r->size());
  for (auto& s : *r) out.push_back(answer(std::move(s.result)));
  return out;
}

std::vector<Answer> of(sdk::Result<sdk::Response> r) {
  if (!r) return {{false, {}, r.error().message()}};
  std::vector<Answer> out;
  for (auto& [i, q] : r->results) out.push_back(answer(std::move(q.result)));
  return out;
}

std::string line(const engine::Result<engine::sql::Value>& r) {
  return r ? value_text(*r) : "error: " + r.error().message();
}

}  // namespace answers
