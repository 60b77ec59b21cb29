// Parses arbitrary bytes as a whole query: every statement form and clause,
// the nesting budgets, and the rendering of every error against the input;
// a parsed query is written back as text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/sql/fmt_statement.h"
#include "engine/syn/grammar.h"
#include "engine/syn/query.h"

using namespace engine::syn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view src(reinterpret_cast<const char*>(data), size);
  Parser p = Parser::with_fixed_limits(src);
  auto q = parse_query(p);
  if (!q) (void)q.error().render(src).text();
  else (void)engine::sql::to_string(*q);
  // The entry point, which may move the parse onto a deeper stack.
  auto r = parse(src);
  if (!r) (void)r.error().message();
  return 0;
}
