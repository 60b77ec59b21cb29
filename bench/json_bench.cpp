// The JSON text of 10 000 snippet-shaped records (bench/snippet_corpus.py,
// with a record id and two date-times each) against nlohmann's dump of the
// same document, built beforehand; the tree form written as text beside
// them. Fails when json_write is slower than the dump.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/summary.h"
#include "engine/sql/value.h"
#include "sdk/json/write.h"

namespace {

using engine::sql::Value;

// Builds the document on the first call and returns the same one afterwards. The ids are generated
// here, so building it again would give different text, and the check in main, which calls written
// twice, relies on the text being equal.
const Value& records() {
  static const Value all = [] {
    const std::string cmd = "/usr/bin/python3 " PINEBOX_SOURCE_DIR "/bench/snippet_corpus.py 10000";
    std::FILE* in = ::popen(cmd.c_str(), "r");
    if (in == nullptr) {
      std::fprintf(stderr, "cannot run %s\n", cmd.c_str());
      std::exit(1);
    }
    engine::sql::Array rows;
    std::string line;
    const auto created = engine::sql::Datetime::from_unix(1'700'000'000, 123'000'000);
    // Gathers characters until a newline and turns each full line into one record; text after the
    // last newline is not used. ch is an int so that EOF stays distinct from every byte.
    for (int ch; (ch = std::fgetc(in)) != EOF;) {
      if (ch != '\n') {
        line.push_back(static_cast<char>(ch));
        continue;
      }
      // Malformed JSON throws here, and so does a missing key at the at() calls below.
      const auto j = nlohmann::json::parse(line);
      engine::sql::Object o;
      o.emplace("id", Value(engine::sql::Thing{"snippets", engine::sql::Id::ulid()}));
      for (const char* k : {"title", "content", "language"}) o.emplace(k, Value(j.at(k).get<std::string>()));
      engine::sql::Array tags;
      for (const auto& t : j.at("tags")) tags.push_back(Value(t.get<std::string>()));
      o.emplace("tags", Value(std::move(tags)));
      o.emplace("created_at", Value(*created));
      o.emplace("updated_at", Value(*created));
      rows.push_back(Value(std::move(o)));
      line.clear();
    }
    // pclose gives the script's exit status, so a script that fails after printing some lines is
    // caught as well as one that prints none.
    if (::pclose(in) != 0 || rows.empty()) {
      std::fprintf(stderr, "the snippet corpus generator failed\n");
      std::exit(1);
    }
    return Value(std::move(rows));
  }();
  return all;
}

std::string written() {
  std::string out;
  if (!sdk::json::json_write(out, records())) std::exit(1);
  return out;
}

// The document is fetched before the loop, so generating it is not timed. The output string is new
// in each pass, which puts its allocations into the figure.
void BM_JsonWrite(benchmark::State& state) {
  const Value& doc = records();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    if (!sdk::json::json_write(out, doc)) state.SkipWithError("json_write failed");
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  // Size of one text times the number of passes, from which the library reports bytes per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_JsonWrite)->Unit(benchmark::kMillisecond);

void BM_NlohmannDump(benchmark::State& state) {
  // Parsed from json_write's own text outside the loop, so only dump is timed and both sides
  // produce the same bytes.
  const auto doc = nlohmann::ordered_json::parse(written());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = doc.dump();
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

// Times both steps together, building the tree and writing it as text.
void BM_JsonValueToText(benchmark::State& state) {
  const Value& doc = records();
  for (auto _ : state) {
    auto tree = sdk::json::json_value(doc);
    if (!tree) state.SkipWithError("json_value failed");
    std::string out = sdk::json::to_text(*tree);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_JsonValueToText)->Unit(benchmark::kMillisecond);

}  // namespace

// ordered_json keeps keys in the order they were read. Plain json would sort them, and the dump
// could then differ from the text although the content is equal.
int main(int argc, char** argv) {
  // The document nlohmann dumps is the one json_write writes.
  if (nlohmann::ordered_json::parse(written()).dump() != written()) {
    std::fprintf(stderr, "nlohmann's dump differs from json_write's text\n");
    return 1;
  }
  bench::Collector collector;
  if (!bench::run(argc, argv, collector)) return 1;
  std::printf("\n10 000 snippet records:\n");
  const bool ok = collector.compare("json_write / nlohmann dump", "BM_JsonWrite", "BM_NlohmannDump", 1.0);
  // Given no limit and its result is not used, so this ratio does not affect the exit status.
  collector.compare("json_value + to_text / dump", "BM_JsonValueToText", "BM_NlohmannDump");
  return ok ? 0 : 1;
}
