// One distance between two 128-dimensional F32 vectors, the innermost step
// of every vector index search and insertion.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/idx/vector/distance.h"

namespace {

using engine::idx::vector::Vector;
using engine::sql::Distance;

Vector random_f32(std::mt19937& g, std::size_t n) {
  std::normal_distribution<float> d(0.0f, 1.0f);
  std::vector<float> v(n);
  for (auto& x : v) x = d(g);
  return Vector(std::move(v));
}

void measure(benchmark::State& state, Distance d) {
  // The fixed seed gives both benchmarks the same two vectors on every run, so their timings
  // differ by the distance alone.
  std::mt19937 g(7);
  // Declarators are initialised left to right, so a takes the first 128 draws and b the next 128.
  const Vector a = random_f32(g, 128), b = random_f32(g, 128);
  for (auto _ : state) {
    double r = engine::idx::vector::calculate(d, a, b);
    // Without this use of r the compiler could drop the call.
    benchmark::DoNotOptimize(r);
  }
}

void BM_F32Euclidean128(benchmark::State& state) { measure(state, Distance{Distance::Euclidean{}}); }
void BM_F32Cosine128(benchmark::State& state) { measure(state, Distance{Distance::Cosine{}}); }
BENCHMARK(BM_F32Euclidean128);
BENCHMARK(BM_F32Cosine128);

}  // namespace

BENCHMARK_MAIN();
