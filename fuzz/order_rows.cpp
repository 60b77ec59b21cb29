// Rows parsed from arbitrary text, split at newlines, under an ORDER BY list
// from the first line: the row comparison never cycles, is antisymmetric
// and its equivalence is transitive, and the keys a sort finds once per row
// answer as it does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dbs/results/order.h"
#include "engine/sql/clause.h"
#include "engine/sql/statement/data.h"
#include "engine/syn/expr.h"
#include "engine/syn/query.h"

namespace {

int sign(std::weak_ordering c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = text.find('\n');
  if (nl == std::string_view::npos) return 0;
  auto q = engine::syn::parse("SELECT * FROM t ORDER BY " + std::string(text.substr(0, nl)));
  if (!q || q->statements.size() != 1) return 0;
  const auto* s = std::get_if<engine::sql::Statement::Select>(&q->statements.front().v);
  if (!s || !s->v->order) return 0;
  const auto* orders = std::get_if<engine::sql::OrderList>(&s->v->order->v);
  if (!orders) return 0;
  std::vector<engine::sql::Value> rows;
  text.remove_prefix(nl + 1);
  while (!text.empty() && rows.size() < 16) {
    const std::size_t end = text.find('\n');
    if (auto v = engine::syn::value(text.substr(0, end))) rows.push_back(std::move(*v));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  const auto cmp = [&](const auto& a, const auto& b) { return sign(engine::dbs::results::compare_rows(a, b, *orders)); };
  engine::dbs::results::SortKeys keys(*orders, engine::ctx::FastPaths::all());
  for (const auto& r : rows) keys.add(r);
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < rows.size(); ++j) {
      const auto& a = rows[i];
      const auto& b = rows[j];
      if (cmp(a, b) != -cmp(b, a)) std::abort();
      if (sign(keys.compare(a, i, b, j)) != cmp(a, b)) std::abort();
      if (keys.less(rows, keys.entry(i), keys.entry(j)) != (cmp(a, b) < 0)) std::abort();
      for (const auto& c : rows) {
        if (cmp(a, b) <= 0 && cmp(b, c) <= 0 && cmp(a, c) > 0) std::abort();
      }
    }
  return 0;
}
