// Binding and reading through the content tree against a deep copy of the
// same values: 100,000 record ids written and read back as values, and
// 10,000 snippet-shaped results read as application records. The summary
// puts each beside its copy and fails when the ratio is over the limit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench/summary.h"
#include "sdk/content/value.h"
#include "sdk/content/walk.h"

namespace {

namespace sql = engine::sql;
using sql::Value;

// Odd positions get an integer id and even ones a string id, so 0 gives "key-0" and 1 gives the
// integer 1. Half of the 100,000 values therefore carry a string that a copy or a conversion has
// to handle.
std::vector<Value> record_ids() {
  std::vector<Value> v;
  v.reserve(100'000);
  for (std::size_t i = 0; i < 100'000; ++i) {
    if (i % 2) v.emplace_back(sql::Thing{"snippet", sql::Id(static_cast<std::int64_t>(i))});
    else v.emplace_back(sql::Thing{"snippet", sql::Id("key-" + std::to_string(i))});
  }
  return v;
}

// The member names match the keys that snippets() puts in each object. A field added or renamed
// here needs the same change there and in the DESCRIBE list, or the read no longer covers the same
// data as the copy.
struct Snippet {
  std::optional<sql::Thing> id;
  std::string title;
  std::string content;
  std::string language;
  std::vector<std::string> tags;
  sql::Datetime created;
  sql::Datetime updated;
  DESCRIBE(Snippet, FIELD(id), FIELD(title), FIELD(content), FIELD(language), FIELD(tags), FIELD(created),
           FIELD(updated))
};

std::vector<Value> snippets() {
  std::vector<Value> v;
  v.reserve(10'000);
  for (std::size_t i = 0; i < 10'000; ++i) {
    sql::Object o;
    o.emplace("id", Value(sql::Thing{"snippet", sql::Id(static_cast<std::int64_t>(i))}));
    o.emplace("title", Value("Snippet number " + std::to_string(i)));
    // The content is 1024 bytes of one letter that cycles through the alphabet: record 0 holds
    // 'a', record 27 holds 'b'.
    o.emplace("content", Value(std::string(1024, static_cast<char>('a' + i % 26))));
    o.emplace("language", Value("cpp"));
    sql::Array tags;
    for (int t = 0; t < 5; ++t) tags.push_back(Value("tag-" + std::to_string(t)));
    o.emplace("tags", Value(std::move(tags)));
    // Times are a fixed base plus the index, not the clock, so each run converts the same values.
    o.emplace("created", Value(*sql::Datetime::from_unix(1'700'000'000 + static_cast<std::int64_t>(i))));
    o.emplace("updated", Value(*sql::Datetime::from_unix(1'700'100'000 + static_cast<std::int64_t>(i), 5000)));
    v.emplace_back(std::move(o));
  }
  return v;
}

void BM_CopyRecordIds(benchmark::State& state) {
  const auto src = record_ids();
  for (auto _ : state) {
    std::vector<Value> copy = src;
    benchmark::DoNotOptimize(copy.data());
  }
}
void BM_BindRecordIds(benchmark::State& state) {
  const auto src = record_ids();
  for (auto _ : state) {
    std::vector<Value> out;
    // Reserving up front keeps regrowth of the vector out of the measured time, as the plain
    // vector copy it is compared with has none either.
    out.reserve(src.size());
    for (const auto& v : src) {
      // The source is only read here, since every iteration reuses it; the intermediate content is
      // moved into from_content.
      auto c = sdk::content::serialize_content(v, false);
      auto back = sdk::content::from_content(std::move(*c));
      if (!back) state.SkipWithError("bind failed");
      out.push_back(std::move(*back));
    }
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_CopySnippets(benchmark::State& state) {
  const auto src = snippets();
  for (auto _ : state) {
    std::vector<Value> copy = src;
    benchmark::DoNotOptimize(copy.data());
  }
}
// Each result is owned by the read, as a reply's values are; the copy that
// hands them over is not timed.
void BM_ReadSnippets(benchmark::State& state) {
  const auto src = snippets();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Value> owned = src;
    state.ResumeTiming();
    std::vector<Snippet> out;
    out.reserve(owned.size());
    // Timing is on again here, and the destruction of both vectors at the end of the iteration
    // falls inside it, as the copy's destruction does in BM_CopySnippets.
    for (auto& v : owned) {
      auto s = sdk::content::from_value<Snippet>(std::move(v));
      if (!s) state.SkipWithError("read failed");
      out.push_back(std::move(*s));
    }
    benchmark::DoNotOptimize(out.data());
  }
}

// main looks these results up by function name as text, so a renamed benchmark must be renamed
// there too.
BENCHMARK(BM_CopyRecordIds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BindRecordIds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopySnippets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSnippets)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bench::Collector collector;
  if (!bench::run(argc, argv, collector)) return 1;
  std::printf("\nconversions beside a deep copy of the same values:\n");
  // With a limit of 3.0, a copy taking 10 ms allows a bind of up to 30 ms.
  bool ok = collector.compare("bind 100k record ids", "BM_BindRecordIds", "BM_CopyRecordIds", 3.0);
  // The call stands left of && so that the second comparison still runs after the first has
  // failed.
  ok = collector.compare("read 10k snippets", "BM_ReadSnippets", "BM_CopySnippets", 4.0) && ok;
  return ok ? 0 : 1;
}
