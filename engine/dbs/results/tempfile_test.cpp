/*
 * Drives the on-disk row collector, the external merge sort and the choice of result kind through
 * real files. Each test owns a scratch directory, passes it where a temporary directory is wanted,
 * and afterwards counts its entries to see that nothing stayed behind. Rows are pushed or fed from
 * a source, read back once, and compared as text or by the ORDER BY items. Orderings come from
 * parsing a real SELECT, so the clause text in a case table is exactly what a query would hold.
 */
#include "engine/dbs/results/tempfile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <regex>

#include "base/try.h"
#include "engine/dbs/results/order.h"
#include "engine/dbs/results/results.h"
#include "engine/doc/doc_test_env.h"
#include "engine/sql/statement/data.h"

namespace engine::dbs::results {
namespace {

namespace fs = std::filesystem;
using doc::fixture::statement;
using doc::fixture::val;

// A directory of the test's own, removed at the end.
struct Scratch {
  fs::path dir;
  Scratch() {
    // mkdtemp writes the chosen name over the six X's, so the template has to be a mutable string,
    // not a literal.
    std::string t = (fs::temp_directory_path() / "pinebox-results-XXXXXX").string();
    if (::mkdtemp(t.data()) == nullptr) ADD_FAILURE() << "no scratch directory";
    dir = t;
  }
  ~Scratch() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Counts direct children only, which is enough to notice a collector directory or a sort chunk
  // left behind.
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }
};

unsigned mode_of(const fs::path& p) {
  // Zero-initialised, so a path that cannot be read gives mode 0 and the comparison fails instead
  // of reading garbage. The mask drops the file type bits and keeps the nine permission bits.
  struct stat st{};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Rendering the rows as one array lets a single string comparison check their values, their order
// and their number.
std::string text_of(std::vector<sql::Value> rows) { return sql::Value(sql::Array(std::move(rows))).to_string(); }

// The ordering is copied out because the statement it belongs to dies on return. The clause must
// parse to a SELECT that has an order, since both are dereferenced unchecked.
sql::Ordering ordering_of(std::string_view clause) {
  sql::Statement st = statement(std::string("SELECT * FROM t ORDER BY ") + std::string(clause));
  return *std::get<sql::Statement::Select>(st.v).v->order;
}

sql::Value n_row(std::int64_t n, std::int64_t k) {
  sql::Object o;
  o.insert_or_assign("n", sql::Value(n));
  o.insert_or_assign("k", sql::Value(k));
  return sql::Value(std::move(o));
}

TEST(FileCollector, FilesAndTheirRemoval) {
  Scratch s;
  // Declared outside the block so that the path can still be tested once the collector is
  // destroyed.
  fs::path dir;
  {
    auto c = FileCollector::create(s.dir, ctx::FastPaths::all());
    ASSERT_TRUE(c) << c.error().message();
    dir = (*c)->directory();
    EXPECT_TRUE(std::regex_match(dir.filename().string(), std::regex("MARQUEE[A-Za-z0-9]{6}")));
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(dir / "re"), 0600u);
    EXPECT_EQ(mode_of(dir / "ix"), 0600u);
    ASSERT_TRUE((*c)->push(val("'abc'")));
    // The read-out comes before the file sizes are looked at, because pushed rows may still sit in
    // a write buffer until then.
    auto rows = (*c)->take();
    ASSERT_TRUE(rows);
    EXPECT_EQ(text_of(std::move(*rows)), "['abc']");
    // One record: its 8-byte length, then the body; the index holds its end.
    const auto re = fs::file_size(dir / "re");
    // Fatal on mismatch, so the loop below has exactly eight bytes to read.
    ASSERT_EQ(fs::file_size(dir / "ix"), 8u);
    std::ifstream ix(dir / "ix", std::ios::binary);
    std::uint64_t end = 0;
    // The offset is stored most significant byte first: final bytes 01 02 after six zeros give (1
    // << 8) | 2 = 258.
    for (int i = 0; i < 8; ++i) end = (end << 8) | static_cast<std::uint8_t>(ix.get());
    EXPECT_EQ(end, re);
    auto again = (*c)->take();
    EXPECT_TRUE(again && again->empty()) << "a second read-out gives nothing";
  }
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(s.entries(), 0u);

  // The parent directory must exist already; it is not made on the way, so the scratch directory
  // stays empty.
  auto missing = FileCollector::create(s.dir / "nowhere", ctx::FastPaths::all());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "I/O error: No such file or directory (os error 2)");
  EXPECT_EQ(s.entries(), 0u);
}

TEST(FileCollector, ReadOuts) {
  Scratch s;
  // Seven rows, 'a' to 'g', go in for each case. Start 2 with limit 3 drops two and keeps 'c' to
  // 'e'; a start at or past 7 gives an empty list, not an error; limit 100 stops at the last row.
  // With `v DESC`, start 1 drops 'g' and limit 2 keeps 'f' and 'e', so the range is cut after
  // ordering.
  struct Case {
    const char* order;  // empty: push order
    std::optional<std::uint32_t> start, limit;
    const char* want;
  } cases[] = {
      {"", 2, 3, "['c', 'd', 'e']"},
      {"", 7, std::nullopt, "[]"},
      {"", 9, 1, "[]"},
      {"", 5, 100, "['f', 'g']"},
      {"", std::nullopt, 0, "[]"},
      {"", std::nullopt, std::nullopt, "['a', 'b', 'c', 'd', 'e', 'f', 'g']"},
      {"v DESC", 1, 2, "['f', 'e']"},
      {"v", std::nullopt, 3, "['a', 'b', 'c']"},
  };
  for (const Case& c : cases) {
    auto col = FileCollector::create(s.dir, ctx::FastPaths::all());
    ASSERT_TRUE(col);
    for (const char* v : {"'a'", "'b'", "'c'", "'d'", "'e'", "'f'", "'g'"}) ASSERT_TRUE((*col)->push(val(v)));
    // An empty string leaves the ordering unset, which is how push order is asked for.
    if (*c.order) (*col)->set_ordering(ordering_of(c.order));
    (*col)->start_limit(c.start, c.limit);
    // Start and limit do not change the length: it counts the rows pushed, not those the read-out
    // will give.
    EXPECT_EQ((*col)->len(), 7u);
    auto rows = (*col)->take();
    ASSERT_TRUE(rows) << rows.error().message();
    EXPECT_EQ(text_of(std::move(*rows)), c.want) << c.order << " " << c.start.value_or(0);
  }
  EXPECT_EQ(s.entries(), 0u);
}

TEST(FileCollector, RandomSample) {
  Scratch s;
  // One limit below the 1000 rows and one above, to cover both a true sample and a read-out of
  // everything.
  for (std::uint32_t limit : {5u, 5000u}) {
    auto col = FileCollector::create(s.dir, ctx::FastPaths::all());
    ASSERT_TRUE(col);
    for (std::int64_t i = 0; i < 1000; ++i) ASSERT_TRUE((*col)->push(sql::Value(i)));
    (*col)->set_ordering(ordering_of("RAND()"));
    (*col)->start_limit(std::nullopt, limit);
    auto rows = (*col)->take();
    ASSERT_TRUE(rows);
    std::vector<std::int64_t> got;
    for (const sql::Value& v : *rows) got.push_back(v.get_if<sql::Number>()->as_int());
    EXPECT_EQ(got.size(), std::min<std::size_t>(limit, 1000));
    // Must be noted before the sort below, which would make it true in every case.
    const bool in_order = std::is_sorted(got.begin(), got.end());
    std::sort(got.begin(), got.end());
    // unique finds only neighbouring repeats, hence the sort first; it returns the end when no row
    // was drawn twice.
    EXPECT_EQ(std::unique(got.begin(), got.end()), got.end()) << "distinct rows";
    // Five sampled rows fall into ascending order by chance once in 120 draws, so only the full
    // read-out is tested for shuffling.
    if (limit > 1000) {
      EXPECT_FALSE(in_order) << "all rows, shuffled";
    }
  }
}

// A length field read back is held against the bytes left before anything
// is allocated for it.
TEST(FileCollector, DamagedLengthFailsAsIo) {
  Scratch s;
  // All three exceed the bytes left: 2000 short rows would need over 524 bytes apiece to reach
  // even 1 << 20. The largest also catches a sum of offset and length that wraps round.
  for (std::uint64_t length : {~std::uint64_t{0}, std::uint64_t{1} << 40, std::uint64_t{1} << 20}) {
    auto col = FileCollector::create(s.dir, ctx::FastPaths::all());
    ASSERT_TRUE(col);
    // Enough rows to get past the write buffer, so the first is on disk.
    for (int i = 0; i < 2000; ++i) ASSERT_TRUE((*col)->push(val("'some text'")));
    {
      // Opening for both reading and writing keeps the existing contents, so only the first eight
      // bytes, the first record's length, are replaced. The block closes the stream, and so
      // flushes it, before the read-out.
      std::fstream re((*col)->directory() / "re", std::ios::in | std::ios::out | std::ios::binary);
      for (int i = 7; i >= 0; --i) re.put(static_cast<char>(length >> (8 * i)));
    }
    auto rows = (*col)->take();
    ASSERT_FALSE(rows) << length;
    EXPECT_EQ(rows.error().message(), "I/O error: failed to fill whole buffer");
  }
  EXPECT_EQ(s.entries(), 0u);
}

// The merge sort against std::sort: small buffers force many chunks. Wide
// rows, some longer than a file buffer, straddle the buffers' ends. Each
// case runs with the rows' order operands kept and without.
TEST(ExternalSort, MatchesAnInMemorySort) {
  Scratch s;
  struct Case {
    std::size_t rows, buffer;
    const char* order;
    std::uint64_t skip, count;
    bool wide = false;
  } cases[] = {
      {0, 4, "n", 0, 10},
      {10, 100, "n", 0, 100},
      {100, 7, "n", 0, 1000},
      {1000, 64, "n DESC, k", 990, 100},
      {1000, 1, "n, k DESC", 10, 5},
      {500, 50, "n", 500, 5},
      {300, 40, "n", 0, 300, true},
      {300, 1000, "n DESC", 0, 300, true},
      // Runs big enough to be decoded and sorted on several threads.
      {40000, 12000, "n, k DESC", 0, 40000},
  };
  for (const ctx::FastPaths paths : {ctx::FastPaths::all(), ctx::FastPaths::none()}) {
    for (const Case& c : cases) {
      // Seeded from the case alone, so a failure repeats and both fast-path settings sort the same
      // rows.
      std::mt19937 rng(c.rows + c.buffer);
      std::vector<sql::Value> input;
      for (std::size_t i = 0; i < c.rows; ++i) {
        // `n` takes just 50 values, so longer inputs are full of ties, while `k` is the row's
        // index and unique. Ordering by both leaves one possible result; ordering by `n` alone
        // does not.
        input.push_back(n_row(static_cast<std::int64_t>(rng() % 50), static_cast<std::int64_t>(i)));
        if (c.wide)
          input.back().get_if<sql::Object>()->insert_or_assign("w", sql::Value(std::string(rng() % 12000, 'w')));
      }
      std::size_t at = 0;
      // The source appends one record per call and returns true, or returns false at the end
      // without touching the buffer.
      RecordSource source = [&](std::vector<std::uint8_t>& to) -> Result<bool> {
        if (at == input.size()) return false;
        TRY(append_record(to, input[at++]));
        return true;
      };
      const sql::OrderList orders = std::get<sql::OrderList>(ordering_of(c.order).v);
      auto got = external_sort(source, orders, s.dir, c.buffer, c.skip, c.count, paths);
      ASSERT_TRUE(got) << got.error().message();
      std::vector<sql::Value> want = input;
      std::stable_sort(want.begin(), want.end(), RowLess{&orders});
      // Clamped at both ends: skip 990 and count 100 over 1000 rows give 990 to 1000, so ten rows;
      // skip 500 over 500 rows gives none.
      const std::size_t from = std::min<std::size_t>(c.skip, want.size());
      const std::size_t to = std::min<std::size_t>(from + c.count, want.size());
      ASSERT_EQ(got->size(), to - from) << c.rows << " " << c.order;
      // Only the ORDER BY items are compared: equal rows may come in any order.
      for (std::size_t i = 0; i < got->size(); ++i)
        ASSERT_EQ(compare_rows((*got)[i], want[from + i], orders), std::weak_ordering::equivalent) << i;
      // With a partial range, ties may put different rows inside the window, so whole rows are
      // compared only when the full input comes back. Sorting the texts then makes the order of
      // ties irrelevant.
      if (from == 0 && to == want.size()) {
        // Every row comes back whole.
        std::vector<std::string> a, b;
        for (const sql::Value& v : *got) a.push_back(v.to_string());
        for (const sql::Value& v : want) b.push_back(v.to_string());
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_TRUE(a == b) << c.rows << " " << c.order;
      }
      EXPECT_EQ(s.entries(), 0u) << "the chunks go with the sort";
    }
  }

  std::size_t calls = 0;
  // Three calls give a row and the fourth fails, so the sort meets the error midway. It must pass
  // it on, wrapped as a stream error, and still remove its files.
  RecordSource broken = [&](std::vector<std::uint8_t>& to) -> Result<bool> {
    if (++calls > 3) return fail(err::Io(err::io_error(5)));
    TRY(append_record(to, n_row(1, 1)));
    return true;
  };
  auto bad = external_sort(broken, std::get<sql::OrderList>(ordering_of("n").v), s.dir, 2, 0, 10, ctx::FastPaths::all());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Internal database error: input data stream error: Input/output error (os error 5)");
  EXPECT_EQ(s.entries(), 0u);
}

TEST(Results, FileAndAsyncKinds) {
  Scratch s;
  ctx::Context c = ctx::Context::background();
  c.set_temporary_directory(std::make_shared<const fs::path>(s.dir));
  const ctx::ContextPtr with_tmp = ctx::Context::freeze(std::move(c));
  const ctx::ContextPtr without = ctx::Context::freeze(ctx::Context::background());
  // TEMPFILES counts only when the context has a temporary directory, and grouping takes
  // precedence over it. Without the directory, PARALLEL picks the async kind only together with an
  // order; a CREATE stays in memory even with one.
  struct Case {
    const char* query;
    bool tmp;
    const char* want;
  } cases[] = {
      {"SELECT * FROM t TEMPFILES", true, "TempFiles"},
      {"SELECT * FROM t ORDER BY a PARALLEL TEMPFILES", true, "TempFiles"},
      {"SELECT * FROM t GROUP BY a TEMPFILES", true, "Group"},
      {"SELECT * FROM t ORDER BY a PARALLEL TEMPFILES", false, "AsyncMemoryOrdered"},
      {"SELECT * FROM t ORDER BY RAND() PARALLEL", false, "AsyncMemoryOrdered"},
      {"SELECT * FROM t PARALLEL TEMPFILES", false, "Memory"},
      {"CREATE t PARALLEL", true, "Memory"},
  };
  for (const Case& k : cases) {
    sql::Statement st = statement(k.query);
    auto r = Results::prepare(k.tmp ? with_tmp : without, doc::fixture::ref(st), ctx::FastPaths::all());
    // When preparing fails, the error text takes the place of the kind name, so the mismatch shows
    // the cause.
    EXPECT_EQ(r ? std::string(kind_name(r->kind())) : r.error().message(), k.want) << k.query;
  }
  EXPECT_EQ(s.entries(), 0u);
}

}  // namespace
}  // namespace engine::dbs::results
