// Queries over a table of records each about a fiftieth of the query's
// ceiling, more of them than the ceiling holds (as 60 records of 20 MB
// under 1 GiB): they answer, holding about one record past what they keep.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/resident_test_env.h"
#include "engine/ds/ds_test_env.h"

namespace engine::ds {
namespace {

using base::test::reset_peak;
using base::test::resident_now;
using base::test::resident_peak;

// The ceiling, read once per process: set before anything reads it, and
// taken as actually in force. The records are made with string::repeat,
// whose output is let grow to 64 MiB.
std::uint64_t ceiling() {
  ::setenv(cnf::GENERATION_ALLOCATION_LIMIT_EXPONENT.variable(), "26", 0);
  ::setenv(cnf::QUERY_MEMORY_LIMIT.variable(), "67108864", 0);
  return cnf::QUERY_MEMORY_LIMIT.get();
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

TEST(LargeRecords, ScansAnswerWithAboutOneRecordHeld) {
  const std::uint64_t most = ceiling();
  const std::uint64_t record = most / 54;
  constexpr int kRecords = 60;
  ASSERT_GT(kRecords * record, most);
  fixture::Engine e;
  // The same ids and numbers in a table of small records: what the large
  // table answers once its texts are left out.
  for (int i = 1; i <= kRecords; ++i) {
    const std::string n = std::to_string(i);
    ASSERT_EQ(e.run("CREATE wb:" + n + " SET n = " + n + ", s = string::repeat('x', " + std::to_string(record) +
                    ") RETURN NONE"),
              fixture::Lines{"[]"});
    ASSERT_EQ(e.run("CREATE sm:" + n + " SET n = " + n + ", s = 'x' RETURN NONE"), fixture::Lines{"[]"});
  }
  const char* queries[] = {
      "SELECT VALUE id FROM wb LIMIT 10",
      "SELECT id, n FROM wb WHERE n > 50",
      "SELECT count() FROM wb GROUP ALL",
      "SELECT VALUE string::len(s) FROM wb WHERE n % 20 = 0",
  };
  for (const char* q : queries) {
    SCOPED_TRACE(q);
    const fixture::Lines small = e.run(replaced(q, "FROM wb", "FROM sm"));
    ASSERT_EQ(small.size(), 1u);
    std::string want = replaced(small[0], "sm:", "wb:");
    if (std::string(q).find("string::len") != std::string::npos) want = replaced(want, "1", std::to_string(record));
    reset_peak();
    const std::uint64_t before = resident_now();
    const fixture::Lines out = e.run(q);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].substr(0, 300), want.substr(0, 300));
    EXPECT_LT(resident_peak(), before + most + record) << "peak " << resident_peak() << " from " << before;
    std::printf("%s: peak %llu MiB past %llu MiB\n", q,
                static_cast<unsigned long long>((resident_peak() - before) >> 20),
                static_cast<unsigned long long>(before >> 20));
  }
}

}  // namespace
}  // namespace engine::ds
