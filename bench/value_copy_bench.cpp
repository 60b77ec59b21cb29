// Copying values against copying the plain C++ containers they stand in for.
// Each case copies a 1M-element vector and frees the copy; the summary puts
// each value case beside its baseline and fails when the ratio is over the
// limit.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/summary.h"
#include "engine/sql/value.h"

namespace {

using engine::sql::Value;

constexpr std::size_t kCount = 1'000'000;

std::string text20(std::size_t i) {
  std::string s = "strand-" + std::to_string(i);
  s.resize(20, 'x');
  return s;
}

std::vector<std::int64_t> ints() {
  std::vector<std::int64_t> v(kCount);
  for (std::size_t i = 0; i < kCount; ++i) v[i] = static_cast<std::int64_t>(i * 2654435761u);
  return v;
}

// Trivially copyable records the size of a value: what copying 32 bytes an
// element costs here at best, whatever the element is.
struct Raw32 {
  std::uint64_t w[4];
};
static_assert(sizeof(Raw32) == sizeof(Value));

std::vector<Raw32> raws() {
  std::vector<Raw32> v(kCount);
  for (std::size_t i = 0; i < kCount; ++i) v[i].w[0] = i;
  return v;
}

// Every plain kind in turn.
std::vector<Value> scalars() {
  std::vector<Value> v;
  v.reserve(kCount);
  for (std::size_t i = 0; i < kCount; ++i) {
    switch (i % 8) {
      case 0: v.emplace_back(static_cast<std::int64_t>(i)); break;
      case 1: v.emplace_back(static_cast<double>(i) / 3); break;
      case 2: v.emplace_back(engine::sql::Decimal::from_i64(static_cast<std::int64_t>(i))); break;
      case 3: v.emplace_back(i % 2 == 0); break;
      case 4: v.emplace_back(engine::sql::Duration::from_nanos(i)); break;
      case 5: v.emplace_back(engine::sql::Null{}); break;
      case 6: v.emplace_back(engine::sql::Uuid()); break;
      default: v.emplace_back(engine::sql::Constant::MathPi); break;
    }
  }
  return v;
}

std::vector<std::string> strings() {
  std::vector<std::string> v;
  v.reserve(kCount);
  for (std::size_t i = 0; i < kCount; ++i) v.push_back(text20(i));
  return v;
}

std::vector<Value> strands() {
  std::vector<Value> v;
  v.reserve(kCount);
  for (std::size_t i = 0; i < kCount; ++i) v.emplace_back(text20(i));
  return v;
}

template <class T>
void copy_vector(benchmark::State& state, const std::vector<T>& src) {
  for (auto _ : state) {
    std::vector<T> copy(src);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

// Copies into a vector of the same length, as a reused row buffer does: no
// allocation and nothing freed inside the loop.
template <class T>
void assign_vector(benchmark::State& state, const std::vector<T>& src) {
  std::vector<T> dst(src.size());
  for (auto _ : state) {
    dst = src;
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

void BM_CopyInt64(benchmark::State& state) {
  static const auto src = ints();
  copy_vector(state, src);
}
void BM_CopyScalarValues(benchmark::State& state) {
  static const auto src = scalars();
  copy_vector(state, src);
}
void BM_CopyRaw32(benchmark::State& state) {
  static const auto src = raws();
  copy_vector(state, src);
}
void BM_CopyStdStrings(benchmark::State& state) {
  static const auto src = strings();
  copy_vector(state, src);
}
void BM_CopyStrandValues(benchmark::State& state) {
  static const auto src = strands();
  copy_vector(state, src);
}

void BM_AssignInt64(benchmark::State& state) {
  static const auto src = ints();
  assign_vector(state, src);
}
void BM_AssignScalarValues(benchmark::State& state) {
  static const auto src = scalars();
  assign_vector(state, src);
}

BENCHMARK(BM_CopyInt64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyScalarValues)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyRaw32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssignInt64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssignScalarValues)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyStdStrings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyStrandValues)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bench::Collector collector;
  if (!bench::run(argc, argv, collector)) return 1;
  std::printf("\n1M elements, values beside their baseline:\n");
  bool ok = collector.compare("scalar values / int64", "BM_CopyScalarValues", "BM_CopyInt64", 5.0);
  // The same copy into a buffer already allocated: no allocation and no
  // destruction inside the loop.
  collector.compare("scalar values / int64, reused", "BM_AssignScalarValues", "BM_AssignInt64", 5.0);
  // Where the scalar case stands against the bytes it must move: the raw
  // records bound it from below (a copy 4x the size of the baseline's may
  // leave the cache the baseline fits in).
  collector.compare("raw 32-byte records / int64", "BM_CopyRaw32", "BM_CopyInt64", 5.0);
  collector.compare("scalar values / raw records", "BM_CopyScalarValues", "BM_CopyRaw32", 1.5);
  ok = collector.compare("20-char strands / strings", "BM_CopyStrandValues", "BM_CopyStdStrings", 1.5) && ok;
  return ok ? 0 : 1;
}
