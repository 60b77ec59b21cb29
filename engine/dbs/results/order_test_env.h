#pragma once
// The ORDER BY list of a clause text, for the collector tests.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/doc/doc_test_env.h"
#include "engine/sql/clause.h"
#include "engine/sql/statement/data.h"

namespace engine::dbs::results::fixture {

inline sql::OrderList orders_of(std::string_view clause) {
  sql::Statement st = doc::fixture::statement(std::string("SELECT * FROM t ORDER BY ") + std::string(clause));
  const auto* s = std::get_if<sql::Statement::Select>(&st.v);
  if (!s || !s->v->order) {
    ADD_FAILURE() << clause;
    return {};
  }
  return std::get<sql::OrderList>(s->v->order->v);
}

}  // namespace engine::dbs::results::fixture
