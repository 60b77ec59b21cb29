// ORDER BY n over 1 000 000 rows { n, k } through the results collectors,
// from the first push to the last row taken: in memory, in memory with
// PARALLEL (the ordering thread), and with TEMPFILES (the external merge
// sort). Prints the times; fails when the in-memory sort takes over 2 s or a
// TEMPFILES sort over three times the in-memory one.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/ctx/context.h"
#include "engine/dbs/results/results.h"
#include "engine/doc/document.h"
#include "engine/sql/statement/data.h"
#include "engine/sql/statement/statement.h"
#include "engine/syn/query.h"

namespace {

constexpr std::size_t kRows = 1'000'000;

using engine::sql::Value;

std::vector<Value> make_rows() {
  std::mt19937_64 rng(42);
  std::vector<Value> rows;
  rows.reserve(kRows);
  for (std::size_t i = 0; i < kRows; ++i) {
    engine::sql::Object o;
    o.insert_or_assign("n", Value(static_cast<std::int64_t>(rng() % kRows)));
    o.insert_or_assign("k", Value(static_cast<std::int64_t>(i)));
    rows.emplace_back(std::move(o));
  }
  return rows;
}

// Seconds for one whole collection, or a negative number when it failed or
// gave the rows out of order.
double run(const std::string& query, const engine::ctx::ContextPtr& ctx, const std::vector<Value>& input) {
  auto q = engine::syn::parse(query);
  if (!q) return -1;
  const auto& select = *std::get<engine::sql::Statement::Select>(q->statements.front().v).v;
  const engine::doc::StatementRef stm(select);
  std::vector<Value> rows = input;  // copied outside the clock
  const auto t0 = std::chrono::steady_clock::now();
  auto r = engine::dbs::results::Results::prepare(ctx, stm, engine::ctx::FastPaths::all());
  if (!r) return -1;
  for (Value& v : rows)
    if (!r->push(ctx, engine::ctx::Options{.fast_paths = engine::ctx::FastPaths::all()}, stm, std::move(v))) return -1;
  if (!r->sort(&*select.order) || !r->start_limit(std::nullopt, std::nullopt)) return -1;
  auto out = r->take();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!out || out->size() != kRows) return -1;
  std::int64_t last = -1;
  for (const Value& v : *out) {
    const std::int64_t n = v.get_if<engine::sql::Object>()->find("n")->second.get_if<engine::sql::Number>()->as_int();
    if (n < last) return -1;
    last = n;
  }
  return secs;
}

}  // namespace

int main() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "pinebox-sort-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    std::fprintf(stderr, "no temporary directory\n");
    return 1;
  }
  engine::ctx::Context c = engine::ctx::Context::background();
  c.set_temporary_directory(std::make_shared<const std::filesystem::path>(tmpl));
  const engine::ctx::ContextPtr ctx = engine::ctx::Context::freeze(std::move(c));
  const std::vector<Value> input = make_rows();

  const double memory = run("SELECT * FROM t ORDER BY n", ctx, input);
  const double parallel = run("SELECT * FROM t ORDER BY n PARALLEL", ctx, input);
  const double files = run("SELECT * FROM t ORDER BY n TEMPFILES", ctx, input);
  std::error_code ec;
  const bool left = !std::filesystem::is_empty(tmpl, ec);
  std::filesystem::remove_all(tmpl, ec);

  std::printf("ORDER BY n over %zu rows\n", kRows);
  std::printf("  in memory            %.3f s\n", memory);
  std::printf("  in memory, PARALLEL  %.3f s\n", parallel);
  std::printf("  TEMPFILES            %.3f s (%.2fx in memory)\n", files, files / memory);
  bool ok = true;
  if (memory < 0 || parallel < 0 || files < 0) {
    std::printf("FAILED: a sort failed or gave rows out of order\n");
    ok = false;
  }
  if (left) {
    std::printf("FAILED: files left in the temporary directory\n");
    ok = false;
  }
  if (memory > 2.0 || parallel > 2.0) {
    std::printf("FAILED: over 2 s in memory\n");
    ok = false;
  }
  if (files > 3 * memory) {
    std::printf("FAILED: TEMPFILES over 3x the in-memory sort\n");
    ok = false;
  }
  return ok ? 0 : 1;
}
