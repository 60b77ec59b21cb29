/*
 * Checks the settings' defaults, the reading of their text, the report of unreadable text and the
 * caching of the first read. A setting keeps its first value for the life of a process, so the
 * cases that read one fork a child, set its environment, and get the value back as text through a
 * pipe. The parent does the comparing and must not read a setting itself, or later children would
 * inherit the cached value. The float reader touches no environment and is tested directly.
 */
#include "engine/cnf/settings.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <functional>
#include <thread>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace engine::cnf {
namespace {

// The two streams of one child: the text its reader returned and what it wrote to standard error.
struct Output {
  std::string out, err;
};

// Reads until end of file, which comes once no process holds the write end any more, then closes
// the descriptor.
std::string drain(int fd) {
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

// Settings are read once per process, so each case reads them in a child
// process started with its own environment: what the reader returns, and
// what the child wrote to standard error.
Output in_child_with_errors(const std::vector<std::pair<std::string, std::string>>& env,
                            const std::function<std::string()>& reader) {
  // One pipe for the reader's result and one for standard error; index 0 is the read end, index 1
  // the write end.
  int fds[2], errs[2];
  if (pipe(fds) != 0 || pipe(errs) != 0) return {"pipe failed", ""};
  // The child starts with a copy of the parent's once-flags, so it reads the environment afresh
  // just as long as the parent has not read the same setting.
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    close(errs[0]);
    // Descriptor 2 now leads into the pipe, so what a setting reports through stderr reaches the
    // parent.
    dup2(errs[1], 2);
    close(errs[1]);
    // The names are gathered before any is removed, because unsetenv changes the array the loop
    // walks.
    std::vector<std::string> inherited;
    // The text up to the "=" is the name: "MARQUEE_X=1" gives "MARQUEE_X".
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).starts_with("MARQUEE_")) inherited.emplace_back(*e, std::string_view(*e).find('='));
    // Variables of the shell that started the tests would otherwise change the defaults the cases
    // expect.
    for (const auto& k : inherited) unsetenv(k.c_str());
    // Set before the reader runs, since the first read of a setting is the one that counts.
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::string out = reader();
    ssize_t n = write(fds[1], out.data(), out.size());
    // _exit skips the exit handlers and stdio buffers copied from the parent, and keeps the child
    // from going on into the remaining tests. stderr is unbuffered, so its text has already gone
    // out.
    _exit(n == static_cast<ssize_t>(out.size()) ? 0 : 1);
  }
  // The parent's own write ends must be closed before draining: while one stays open, the read
  // never sees end of file.
  close(fds[1]);
  close(errs[1]);
  Output got;
  got.out = drain(fds[0]);
  got.err = drain(errs[0]);
  int status = 0;
  // Reaps the child, so that none is left as a zombie over the many cases.
  waitpid(pid, &status, 0);
  return got;
}

// For the cases where just the value matters; text on standard error is captured and dropped.
std::string in_child(const std::vector<std::pair<std::string, std::string>>& env,
                     const std::function<std::string()>& reader) {
  return in_child_with_errors(env, reader).out;
}

// Calls get(), so this is a first read if none came before; bools come out as "true" and "false",
// numbers as the stream prints them.
template <class S>
std::string show(const S& s) {
  std::ostringstream os;
  os << std::boolalpha << s.get();
  return os.str();
}

TEST(Settings, DefaultsWithEmptyEnvironment) {
  // The empty list still clears inherited MARQUEE_ variables, so these are the built-in defaults.
  // Those that depend on the processors or the memory are left to other tests.
  auto got = in_child({}, [] {
    std::ostringstream os;
    // The text settings need get(): the stream operator for strings is a template, which does not
    // look through a conversion operator. Without boolalpha the bools print as 0 and 1.
    os << MAX_CONCURRENT_TASKS << ' ' << MAX_COMPUTATION_DEPTH << ' ' << MAX_OBJECT_PARSING_DEPTH << ' '
       << MAX_QUERY_PARSING_DEPTH << ' ' << REGEX_CACHE_SIZE << ' ' << TRANSACTION_CACHE_SIZE << ' '
       << DATASTORE_CACHE_SIZE << ' ' << NORMAL_FETCH_SIZE << ' ' << EXPORT_BATCH_SIZE << ' '
       << MAX_STREAM_BATCH_SIZE << ' ' << INDEXING_BATCH_SIZE << ' ' << INSECURE_FORWARD_ACCESS_ERRORS.get() << ' '
       << EXTERNAL_SORTING_BUFFER_LIMIT << ' ' << EXPERIMENTAL_BEARER_ACCESS.get() << ' '
       << GENERATION_ALLOCATION_LIMIT << ' ' << IDIOM_RECURSION_LIMIT << " | " << ROCKSDB_WRITE_BUFFER_SIZE << ' '
       << ROCKSDB_TARGET_FILE_SIZE_BASE << ' ' << ROCKSDB_MAX_WRITE_BUFFER_NUMBER << ' '
       << ROCKSDB_MIN_WRITE_BUFFER_NUMBER_TO_MERGE << ' ' << ROCKSDB_ENABLE_PIPELINED_WRITES.get() << ' '
       << ROCKSDB_ENABLE_BLOB_FILES.get() << ' ' << ROCKSDB_MIN_BLOB_SIZE << ' ' << ROCKSDB_KEEP_LOG_FILE_NUM << " '"
       << ROCKSDB_STORAGE_LOG_LEVEL.get() << "' '" << ROCKSDB_COMPACTION_STYLE.get() << "' "
       << ROCKSDB_DELETION_FACTORY_WINDOW_SIZE << ' ' << ROCKSDB_DELETION_FACTORY_DELETE_COUNT << ' '
       << ROCKSDB_DELETION_FACTORY_RATIO;
    return os.str();
  });
  // 1048576 is 2 to the power of the default exponent 20; 268435456 and 67108864 are 256 MiB and
  // 64 MiB.
  EXPECT_EQ(got,
            "64 120 100 20 1000 10000 1000 50 1000 1000 250 0 50000 0 1048576 256 | 268435456 67108864 32 4 1 1 4096 "
            "20 'warn' '' 1000 50 0.5");
}

TEST(Settings, ProcessorCountDefaults) {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  // The same floor as the default: a failed or single-processor count gives 1 thread, and so 2
  // jobs.
  long threads = n < 2 ? 1 : n;
  auto got = in_child({}, [] { return show(ROCKSDB_THREAD_COUNT) + " " + show(ROCKSDB_JOBS_COUNT); });
  EXPECT_EQ(got, std::to_string(threads) + " " + std::to_string(2 * threads));
  // The jobs default counts the processors itself and does not follow the thread setting: with 3
  // threads set it is still twice the processors.
  EXPECT_EQ(in_child({{"MARQUEE_ROCKSDB_THREAD_COUNT", "3"}}, [] { return show(ROCKSDB_JOBS_COUNT); }),
            std::to_string(2 * threads))
      << "cells are independent";
}

TEST(Settings, TextIsReadByType) {
  // One variable, its text, the reader that shows the setting, and the value expected, as text.
  struct Case {
    const char* var;
    const char* text;
    std::function<std::string()> read;
    std::string want;
  };
  // Each lambda runs in the child; calling one here in the parent would fix the setting's value
  // for every later child.
  auto tasks = [] { return show(MAX_CONCURRENT_TASKS); };
  auto depth = [] { return show(MAX_COMPUTATION_DEPTH); };
  auto buffers = [] { return show(ROCKSDB_MAX_WRITE_BUFFER_NUMBER); };
  auto insecure = [] { return show(INSECURE_FORWARD_ACCESS_ERRORS); };
  auto blobs = [] { return show(ROCKSDB_ENABLE_BLOB_FILES); };
  auto level = [] { return "'" + ROCKSDB_STORAGE_LOG_LEVEL.get() + "'"; };
  auto limit = [] { return std::to_string(GENERATION_ALLOCATION_LIMIT.get()); };
  auto ratio = [] { return show(ROCKSDB_DELETION_FACTORY_RATIO); };
  // The expected value is the default where the text does not read. The edges come in pairs:
  // 18446744073709551615 is the largest 64-bit count and is taken, one more gives 64; -2147483648
  // is taken, one less gives 32. Empty text is kept by a text setting but is no number. Exponents
  // from 64 up give the same limit as 63.
  const Case cases[] = {
      {"MARQUEE_MAX_CONCURRENT_TASKS", "+32", tasks, "32"},
      {"MARQUEE_MAX_CONCURRENT_TASKS", "0032", tasks, "32"},
      {"MARQUEE_MAX_CONCURRENT_TASKS", "32 ", tasks, "64"},
      {"MARQUEE_MAX_CONCURRENT_TASKS", "0x20", tasks, "64"},
      {"MARQUEE_MAX_CONCURRENT_TASKS", "-32", tasks, "64"},
      {"MARQUEE_MAX_CONCURRENT_TASKS", "3.2e1", tasks, "64"},
      {"MARQUEE_MAX_CONCURRENT_TASKS", "", tasks, "64"},
      {"MARQUEE_MAX_CONCURRENT_TASKS", "+", tasks, "64"},
      {"MARQUEE_MAX_CONCURRENT_TASKS", "18446744073709551615", tasks, "18446744073709551615"},
      {"MARQUEE_MAX_CONCURRENT_TASKS", "18446744073709551616", tasks, "64"},
      {"MARQUEE_MAX_COMPUTATION_DEPTH", "4294967296", depth, "120"},
      {"MARQUEE_MAX_COMPUTATION_DEPTH", "4294967295", depth, "4294967295"},
      {"MARQUEE_ROCKSDB_MAX_WRITE_BUFFER_NUMBER", "-1", buffers, "-1"},
      {"MARQUEE_ROCKSDB_MAX_WRITE_BUFFER_NUMBER", "+7", buffers, "7"},
      {"MARQUEE_ROCKSDB_MAX_WRITE_BUFFER_NUMBER", "2147483648", buffers, "32"},
      {"MARQUEE_ROCKSDB_MAX_WRITE_BUFFER_NUMBER", "-2147483648", buffers, "-2147483648"},
      {"MARQUEE_ROCKSDB_MAX_WRITE_BUFFER_NUMBER", "-2147483649", buffers, "32"},
      {"MARQUEE_ROCKSDB_MAX_WRITE_BUFFER_NUMBER", "-", buffers, "32"},
      {"MARQUEE_ROCKSDB_MAX_WRITE_BUFFER_NUMBER", "-+2", buffers, "32"},
      {"MARQUEE_ROCKSDB_MAX_WRITE_BUFFER_NUMBER", "++2", buffers, "32"},
      {"MARQUEE_ROCKSDB_MAX_WRITE_BUFFER_NUMBER", "+-2", buffers, "32"},
      {"MARQUEE_INSECURE_FORWARD_ACCESS_ERRORS", "TRUE", insecure, "false"},
      {"MARQUEE_INSECURE_FORWARD_ACCESS_ERRORS", "1", insecure, "false"},
      {"MARQUEE_INSECURE_FORWARD_ACCESS_ERRORS", "yes", insecure, "false"},
      {"MARQUEE_INSECURE_FORWARD_ACCESS_ERRORS", "true", insecure, "true"},
      {"MARQUEE_ROCKSDB_ENABLE_BLOB_FILES", "False", blobs, "true"},
      {"MARQUEE_ROCKSDB_ENABLE_BLOB_FILES", "0", blobs, "true"},
      {"MARQUEE_ROCKSDB_ENABLE_BLOB_FILES", "false", blobs, "false"},
      {"MARQUEE_ROCKSDB_ENABLE_BLOB_FILES", " false", blobs, "true"},
      {"MARQUEE_ROCKSDB_STORAGE_LOG_LEVEL", "", level, "''"},
      {"MARQUEE_ROCKSDB_STORAGE_LOG_LEVEL", "debug", level, "'debug'"},
      {"MARQUEE_ROCKSDB_STORAGE_LOG_LEVEL", "\xff\xfe", level, "'warn'"},
      {"MARQUEE_MAX_CONCURRENT_TASKS", "3\xff", tasks, "64"},
      {"MARQUEE_GENERATION_ALLOCATION_LIMIT", "10", limit, "1024"},
      {"MARQUEE_GENERATION_ALLOCATION_LIMIT", "0", limit, "1"},
      {"MARQUEE_GENERATION_ALLOCATION_LIMIT", "abc", limit, "1048576"},
      {"MARQUEE_GENERATION_ALLOCATION_LIMIT", "63", limit, "9223372036854775808"},
      {"MARQUEE_GENERATION_ALLOCATION_LIMIT", "64", limit, "9223372036854775808"},
      {"MARQUEE_GENERATION_ALLOCATION_LIMIT", "4000000000", limit, "9223372036854775808"},
      {"MARQUEE_ROCKSDB_DELETION_FACTORY_RATIO", "0.25", ratio, "0.25"},
      {"MARQUEE_ROCKSDB_DELETION_FACTORY_RATIO", "+2.5e-1", ratio, "0.25"},
      {"MARQUEE_ROCKSDB_DELETION_FACTORY_RATIO", "-1", ratio, "-1"},
      {"MARQUEE_ROCKSDB_DELETION_FACTORY_RATIO", "0.25x", ratio, "0.5"},
      {"MARQUEE_ROCKSDB_DELETION_FACTORY_RATIO", "", ratio, "0.5"},
      {"MARQUEE_ROCKSDB_DELETION_FACTORY_RATIO", "+-1", ratio, "0.5"},
      {"MARQUEE_ROCKSDB_DELETION_FACTORY_RATIO", "1e400", ratio, "inf"},
      {"MARQUEE_ROCKSDB_DELETION_FACTORY_RATIO", "-1e400", ratio, "-inf"},
      {"MARQUEE_ROCKSDB_DELETION_FACTORY_RATIO", "1e-400", ratio, "0"},
      {"MARQUEE_ROCKSDB_DELETION_FACTORY_RATIO", "-1e-400", ratio, "-0"},
  };
  // A child for each case, because one process could read a given setting from the environment
  // just once.
  for (const auto& c : cases) EXPECT_EQ(in_child({{c.var, c.text}}, c.read), c.want) << c.var << "=" << c.text;
}

// Each variable name is read by its setting: a misspelt name would silently
// keep the default.
TEST(Settings, EveryVariableIsRead) {
  // The numbers all differ, so two settings with swapped names would show. The bools are set
  // against their defaults, true where the default is false and the reverse, so an unread name
  // shows there too.
  const std::vector<std::pair<std::string, std::string>> env = {
      {"MARQUEE_MAX_CONCURRENT_TASKS", "11"}, {"MARQUEE_MAX_COMPUTATION_DEPTH", "12"},
      {"MARQUEE_MAX_OBJECT_PARSING_DEPTH", "13"}, {"MARQUEE_MAX_QUERY_PARSING_DEPTH", "14"},
      {"MARQUEE_REGEX_CACHE_SIZE", "15"}, {"MARQUEE_TRANSACTION_CACHE_SIZE", "16"},
      {"MARQUEE_DATASTORE_CACHE_SIZE", "17"}, {"MARQUEE_NORMAL_FETCH_SIZE", "18"},
      {"MARQUEE_EXPORT_BATCH_SIZE", "19"}, {"MARQUEE_MAX_STREAM_BATCH_SIZE", "20"},
      {"MARQUEE_INDEXING_BATCH_SIZE", "21"}, {"MARQUEE_INSECURE_FORWARD_ACCESS_ERRORS", "true"},
      {"MARQUEE_EXTERNAL_SORTING_BUFFER_LIMIT", "22"}, {"MARQUEE_EXPERIMENTAL_BEARER_ACCESS", "true"},
      {"MARQUEE_GENERATION_ALLOCATION_LIMIT", "3"}, {"MARQUEE_IDIOM_RECURSION_LIMIT", "23"},
      {"MARQUEE_ROCKSDB_THREAD_COUNT", "24"}, {"MARQUEE_ROCKSDB_JOBS_COUNT", "25"},
      {"MARQUEE_ROCKSDB_WRITE_BUFFER_SIZE", "26"}, {"MARQUEE_ROCKSDB_TARGET_FILE_SIZE_BASE", "27"},
      {"MARQUEE_ROCKSDB_MAX_WRITE_BUFFER_NUMBER", "28"}, {"MARQUEE_ROCKSDB_MIN_WRITE_BUFFER_NUMBER_TO_MERGE", "29"},
      {"MARQUEE_ROCKSDB_ENABLE_PIPELINED_WRITES", "false"}, {"MARQUEE_ROCKSDB_ENABLE_BLOB_FILES", "false"},
      {"MARQUEE_ROCKSDB_MIN_BLOB_SIZE", "30"}, {"MARQUEE_ROCKSDB_KEEP_LOG_FILE_NUM", "31"},
      {"MARQUEE_ROCKSDB_STORAGE_LOG_LEVEL", "info"}, {"MARQUEE_ROCKSDB_COMPACTION_STYLE", "universal"},
      {"MARQUEE_ROCKSDB_DELETION_FACTORY_WINDOW_SIZE", "32"}, {"MARQUEE_ROCKSDB_DELETION_FACTORY_DELETE_COUNT", "33"},
      {"MARQUEE_ROCKSDB_DELETION_FACTORY_RATIO", "0.75"},
  };
  auto got = in_child(env, [] {
    std::ostringstream os;
    // The order here must match the expected text below, value for value.
    os << std::boolalpha << MAX_CONCURRENT_TASKS << ' ' << MAX_COMPUTATION_DEPTH << ' ' << MAX_OBJECT_PARSING_DEPTH
       << ' ' << MAX_QUERY_PARSING_DEPTH << ' ' << REGEX_CACHE_SIZE << ' ' << TRANSACTION_CACHE_SIZE << ' '
       << DATASTORE_CACHE_SIZE << ' ' << NORMAL_FETCH_SIZE << ' ' << EXPORT_BATCH_SIZE << ' '
       << MAX_STREAM_BATCH_SIZE << ' ' << INDEXING_BATCH_SIZE << ' ' << INSECURE_FORWARD_ACCESS_ERRORS.get() << ' '
       << EXTERNAL_SORTING_BUFFER_LIMIT << ' ' << EXPERIMENTAL_BEARER_ACCESS.get() << ' '
       << GENERATION_ALLOCATION_LIMIT << ' ' << IDIOM_RECURSION_LIMIT << ' ' << ROCKSDB_THREAD_COUNT << ' '
       << ROCKSDB_JOBS_COUNT << ' ' << ROCKSDB_WRITE_BUFFER_SIZE << ' ' << ROCKSDB_TARGET_FILE_SIZE_BASE << ' '
       << ROCKSDB_MAX_WRITE_BUFFER_NUMBER << ' ' << ROCKSDB_MIN_WRITE_BUFFER_NUMBER_TO_MERGE << ' '
       << ROCKSDB_ENABLE_PIPELINED_WRITES.get() << ' ' << ROCKSDB_ENABLE_BLOB_FILES.get() << ' '
       << ROCKSDB_MIN_BLOB_SIZE << ' ' << ROCKSDB_KEEP_LOG_FILE_NUM << ' ' << ROCKSDB_STORAGE_LOG_LEVEL.get() << ' '
       << ROCKSDB_COMPACTION_STYLE.get() << ' ' << ROCKSDB_DELETION_FACTORY_WINDOW_SIZE << ' '
       << ROCKSDB_DELETION_FACTORY_DELETE_COUNT << ' ' << ROCKSDB_DELETION_FACTORY_RATIO;
    return os.str();
  });
  // The 8 comes from the exponent 3 set for the allocation limit: 2 to the power of 3.
  EXPECT_EQ(got, "11 12 13 14 15 16 17 18 19 20 21 true 22 true 8 23 24 25 26 27 28 29 false false 30 31 info "
                 "universal 32 33 0.75");
}

// Float text beyond the floats rounds like any other: to an infinity, a
// subnormal or a zero of its sign (expectations from Python's float()).
TEST(Settings, FloatTextRoundsCorrectly) {
  // The expected value is given as its bits, because comparing doubles would take -0 for 0. The
  // cases near 2.47e-324 lie on either side of half the smallest subnormal: just above rounds to
  // bits 1, just below to 0. Those near 1.79769e308 lie on either side of the midpoint between the
  // largest double and the next power of two.
  struct Case {
    const char* text;
    std::uint64_t bits;
  } cases[] = {
      {"1e400", 0x7ff0000000000000},
      {"-1e400", 0xfff0000000000000},
      {"1e-400", 0},
      {"-1e-400", 0x8000000000000000},
      {"2e-324", 0},
      {"3e-324", 1},
      {"2.4703282292062328e-324", 1},
      {"2.4703282292062327e-324", 0},
      {"1.7976931348623158e308", 0x7fefffffffffffff},
      {"1.7976931348623159e308", 0x7ff0000000000000},
      {"+1e400", 0x7ff0000000000000},
      {"0e999999999999999999999", 0},
      {"-0", 0x8000000000000000},
  };
  for (const auto& c : cases) {
    // Called directly: the reader keeps no setting's value, so no child is needed.
    auto v = parse_f64(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*v), c.bits) << c.text;
  }
  // In "1e" the number ends after the "1", and the "e" left over refuses the text. "1e400x" is
  // refused the same way, before its size matters.
  for (const char* bad : {"1e400x", "1e", "+-1e400", ""}) EXPECT_FALSE(parse_f64(bad)) << bad;
}

// A memory ceiling's text that is there but does not read gives the default
// and one line on standard error naming the variable, the text and the value
// used; readable text and an absent variable say nothing, and every other
// setting falls back silently. The memory ceilings take any unsigned 64-bit
// count as it is: their account holds what it can of it.
TEST(Settings, UnreadableTextIsReported) {
  // As in the cases above, with the text expected in the report added.
  struct Case {
    const char* var;
    const char* text;
    std::function<std::string()> read;
    std::string want;
    // The text as the line on standard error shows it; null: no line.
    const char* shown;
  };
  auto query = [] { return show(QUERY_MEMORY_LIMIT); };
  auto all = [] { return show(ALL_QUERIES_MEMORY_LIMIT); };
  // The default is computed by calling the function, not by reading the setting, which would store
  // a value in the parent that the children then inherit.
  const std::string query_default = std::to_string(query_memory_limit_default());
  const std::string all_default = std::to_string(queries_memory_limit_default());
  auto tasks = [] { return show(MAX_CONCURRENT_TASKS); };
  auto depth = [] { return show(MAX_COMPUTATION_DEPTH); };
  auto buffers = [] { return show(ROCKSDB_MAX_WRITE_BUFFER_NUMBER); };
  auto blobs = [] { return show(ROCKSDB_ENABLE_BLOB_FILES); };
  auto ratio = [] { return show(ROCKSDB_DELETION_FACTORY_RATIO); };
  auto level = [] { return "'" + ROCKSDB_STORAGE_LOG_LEVEL.get() + "'"; };
  // For the two memory ceilings, text that does not read has a line. Empty text counts as present,
  // so it is reported with empty quotes, unlike a null here, which expects silence. The other
  // settings expect no line even where they fall back, as 0x20 does to 64.
  const Case cases[] = {
      {"MARQUEE_QUERY_MEMORY_LIMIT", "abc", query, query_default, "abc"},
      {"MARQUEE_ALL_QUERIES_MEMORY_LIMIT", "abc", all, all_default, "abc"},
      {"MARQUEE_QUERY_MEMORY_LIMIT", "18446744073709551616", query, query_default, "18446744073709551616"},
      {"MARQUEE_QUERY_MEMORY_LIMIT", "", query, query_default, ""},
      {"MARQUEE_ALL_QUERIES_MEMORY_LIMIT", "-1", all, all_default, "-1"},
      {"MARQUEE_ALL_QUERIES_MEMORY_LIMIT", "1e99", all, all_default, "1e99"},
      {"MARQUEE_QUERY_MEMORY_LIMIT", "9223372036854775808", query, "9223372036854775808", nullptr},
      {"MARQUEE_QUERY_MEMORY_LIMIT", "18446744073709551615", query, "18446744073709551615", nullptr},
      {"MARQUEE_ALL_QUERIES_MEMORY_LIMIT", "9223372036854775808", all, "9223372036854775808", nullptr},
      {"MARQUEE_ALL_QUERIES_MEMORY_LIMIT", "18446744073709551615", all, "18446744073709551615", nullptr},
      {"MARQUEE_QUERY_MEMORY_LIMIT", "67108864", query, "67108864", nullptr},
      {"MARQUEE_MAX_CONCURRENT_TASKS", "0x20", tasks, "64", nullptr},
      {"MARQUEE_MAX_COMPUTATION_DEPTH", "4294967296", depth, "120", nullptr},
      {"MARQUEE_ROCKSDB_MAX_WRITE_BUFFER_NUMBER", "2147483648", buffers, "32", nullptr},
      {"MARQUEE_ROCKSDB_ENABLE_BLOB_FILES", "0", blobs, "true", nullptr},
      {"MARQUEE_ROCKSDB_DELETION_FACTORY_RATIO", "0.25x", ratio, "0.5", nullptr},
      // Bytes that are not UTF-8 are shown escaped.
      {"MARQUEE_QUERY_MEMORY_LIMIT", "3\xff", query, query_default, "3\\xff"},
      {"MARQUEE_MAX_CONCURRENT_TASKS", "3\xff", tasks, "64", nullptr},
      {"MARQUEE_MAX_CONCURRENT_TASKS", "+32", tasks, "32", nullptr},
      {"MARQUEE_ROCKSDB_STORAGE_LOG_LEVEL", "", level, "''", nullptr},
      {"MARQUEE_ROCKSDB_STORAGE_LOG_LEVEL", "\xff", level, "'warn'", nullptr},
  };
  for (const auto& c : cases) {
    const Output got = in_child_with_errors({{c.var, c.text}}, c.read);
    EXPECT_EQ(got.out, c.want) << c.var << "=" << c.text;
    // The value used is the default as the child shows it, so the line is built from the same text
    // the result is checked against.
    const std::string line = c.shown ? std::string(c.var) + ": \"" + c.shown + "\" is not an unsigned 64-bit integer; " +
                                           c.want + " is used instead\n"
                                     : "";
    // Compared whole, so any further output on standard error fails the case as well.
    EXPECT_EQ(got.err, line) << c.var << "=" << c.text;
  }
  // Read once, reported once.
  const Output twice = in_child_with_errors({{"MARQUEE_QUERY_MEMORY_LIMIT", "abc"}}, [] {
    // Both reads happen in the same child, the second from the stored value; equal values print as
    // "1".
    return std::to_string(QUERY_MEMORY_LIMIT.get() == QUERY_MEMORY_LIMIT.get());
  });
  EXPECT_EQ(twice.out, "1");
  // The report ends in its one newline, so counting newlines counts reports.
  EXPECT_EQ(std::count(twice.err.begin(), twice.err.end(), '\n'), 1) << twice.err;
  // An absent variable is no mistake and gives the default without a line.
  EXPECT_EQ(in_child_with_errors({}, [] { return show(QUERY_MEMORY_LIMIT); }).err, "");
}

TEST(Settings, FirstReadIsKept) {
  // The child reads 7, changes the variable to 9 and reads again; the second read must still give
  // 7.
  auto got = in_child({{"MARQUEE_MAX_CONCURRENT_TASKS", "7"}}, [] {
    auto first = MAX_CONCURRENT_TASKS.get();
    setenv("MARQUEE_MAX_CONCURRENT_TASKS", "9", 1);
    return std::to_string(first) + " " + std::to_string(MAX_CONCURRENT_TASKS.get());
  });
  EXPECT_EQ(got, "7 7");
}

TEST(Settings, ConcurrentFirstReadsAgree) {
  // The threads start in the child, so they race for the very first read of the setting.
  auto got = in_child({{"MARQUEE_EXPORT_BATCH_SIZE", "77"}}, [] {
    std::vector<std::uint32_t> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes its own element, and the vector is not resized, so the references stay
    // valid. The assignment reads the setting through its conversion operator.
    for (auto& s : seen) threads.emplace_back([&s] { s = EXPORT_BATCH_SIZE; });
    for (auto& t : threads) t.join();
    // The verdict goes back as text: a test expectation failing in the child would be lost with
    // that process.
    for (auto s : seen)
      if (s != 77) return std::string("mismatch");
    return std::string("ok");
  });
  EXPECT_EQ(got, "ok");
}

}  // namespace
}  // namespace engine::cnf
