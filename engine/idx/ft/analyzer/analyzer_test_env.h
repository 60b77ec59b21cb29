/*
 * Turns analyzer definitions and token lists into forms a test can compare: definition parses a
 * statement for Analyzer::make, while texts and placed flatten a Tokens into strings, one per
 * token in list order. A token whose text can't be read becomes an entry instead of stopping the
 * test.
 */
#pragma once
// Helpers of the analyzer tests: definitions read from their text, tokens
// shown as text with their positions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/idx/ft/analyzer/analyzer.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/statement/statement.h"
#include "engine/syn/query.h"

namespace engine::idx::ft::fixture {

using Strings = std::vector<std::string>;

inline std::shared_ptr<const sql::DefineAnalyzerStatement> definition(std::string_view text) {
  auto q = syn::parse(text);
  // EXPECT, since ASSERT returns without a value and can't be used in a function that returns one;
  // the empty definition below keeps the caller going.
  EXPECT_TRUE(q) << text << ": " << (q ? "" : q.error().message());
  if (!q) return std::make_shared<const sql::DefineAnalyzerStatement>();
  auto& d = std::get<sql::Statement::Define>(q->statements.at(0).v).v->v;
  // Copied out, because `q` and the statement inside it end with this function.
  return std::make_shared<const sql::DefineAnalyzerStatement>(std::get<sql::DefineStatement::Analyzer>(d).v);
}

inline std::vector<std::string> texts(const Tokens& t) {
  std::vector<std::string> out;
  for (const TextToken& tok : t.list()) {
    auto s = t.get_token_string(tok);
    out.push_back(s ? std::string(*s) : "error: " + s.error().message());
  }
  return out;
}

// "text (start,gen_start,end) [byte_start,byte_end]" per token.
inline std::vector<std::string> placed(const Tokens& t) {
  std::vector<std::string> out;
  for (const TextToken& tok : t.list()) {
    auto s = t.get_token_string(tok);
    out.push_back((s ? std::string(*s) : "?") + " (" + std::to_string(tok.start) + "," +
                  std::to_string(tok.gen_start) + "," + std::to_string(tok.end) + ") [" +
                  std::to_string(tok.byte_start) + "," + std::to_string(tok.byte_end) + "]");
  }
  return out;
}

}  // namespace engine::idx::ft::fixture
