// Commits from several clients at once on small write buffers: a save or a
// statement of its own that the store could not check against what another
// wrote meanwhile, or that met another's write of the same record, is run
// again, not answered as a failure; an explicit transaction's commit still
// answers the transaction's error.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_test_env.h"
#include "sdk/json/parse.h"

namespace app {
namespace {

using Clock = std::chrono::steady_clock;
using test::Store;

std::string run_query_args(std::string_view text) {
  std::string out = "{\"query\":";
  sdk::json::append_string(out, text);
  return out + "}";
}

// A run_query reply's failure: the command's error, or the first failed
// statement in its rendering; empty when every statement answered.
std::string statement_failure(const std::string& reply) {
  if (reply.starts_with("error: ")) return reply;
  const std::size_t at = reply.find("Err(");
  return at == std::string::npos ? "" : reply.substr(at, 400);
}

std::map<std::string, std::uint64_t> counted_fields(const std::string& s) {
  std::map<std::string, std::uint64_t> out;
  std::istringstream in(s);
  for (std::string word; in >> word;)
    if (auto eq = word.find('='); eq != std::string::npos && eq + 1 < word.size() && std::isdigit(word[eq + 1]))
      out[word.substr(0, eq)] = std::stoull(word.substr(eq + 1));
  return out;
}

// What a child body counted, its line printed as well; nothing, failing
// the test, when it did not end cleanly or counted no `last`.
std::map<std::string, std::uint64_t> counted_by_child(const std::string& body,
                                                      const std::vector<std::pair<std::string, std::string>>& env,
                                                      const std::string& last) {
  const auto got = engine::kvs::rocksdb::test::run_body(body, env);
  if (!got) {
    ADD_FAILURE() << "the child did not end cleanly";
    return {};
  }
  std::printf("%s\n", got->c_str());
  auto f = counted_fields(*got);
  if (!f.contains(last)) ADD_FAILURE() << *got;
  return f;
}

std::uint64_t child_buffer_size() { return std::stoull(std::getenv("MARQUEE_ROCKSDB_WRITE_BUFFER_SIZE")); }

// A value of three write buffers, in texts of a megabyte (the most one
// repeat makes).
std::string three_buffers() {
  std::string out = "[";
  for (std::uint64_t made = 0; made < 3 * child_buffer_size(); made += 1000000)
    out += std::string(made ? ", " : "") + "string::repeat('x', 1000000)";
  return out + "]";
}

// Child body: for PINEBOX_CW_SECONDS, one client commits records of three
// write buffers one after another, three at a time, another saves small
// snippets through the page's commands, and a third runs single-statement
// CREATEs.
TEST(ConcurrentWritesChild, DISABLED_ThreeClients) {
  Store s(test::Bounded{});
  test::seed(s);
  // Defined before the writers race to define them on their first writes.
  EXPECT_EQ(statement_failure(s.call("run_query", run_query_args("DEFINE TABLE big; DEFINE TABLE small;"))), "");
  const auto seconds = std::chrono::seconds(std::stoi(std::getenv("PINEBOX_CW_SECONDS")));
  // Each large writer creates records one after another, each deleting the
  // one before it, so that their bytes can leave the disk as they go.
  auto big = [body = three_buffers()](int writer, int i) {
    const std::string id = "big:w" + std::to_string(writer) + "n";
    return run_query_args((i ? "DELETE " + id + std::to_string(i - 1) + "; " : std::string()) + "CREATE " + id +
                          std::to_string(i) + " CONTENT { body: " + body + " } RETURN NONE");
  };
  const std::string small = run_query_args("CREATE small SET n = 1 RETURN NONE");
  const std::string content(2000, 'c');
  std::mutex mu;
  std::string first_failure;
  std::atomic<int> failed{0};
  std::atomic<int> counts[3] = {0, 0, 0};
  const auto until = Clock::now() + seconds;
  auto client = [&](int which, int writer) {
    for (int i = 0; Clock::now() < until; ++i) {
      std::string why;
      if (which == 1) {
        const std::string r =
            s.call("create_snippet", "{\"snippet\":{\"title\":\"s" + std::to_string(i) + "\",\"content\":\"" + content +
                                         "\",\"language\":{\"name\":\"Go\",\"lang_id\":\"go\"},\"tags\":[\"t\"]}}");
        if (!r.starts_with("{")) why = r.substr(0, 400);
      } else {
        why = statement_failure(s.call("run_query", which == 0 ? big(writer, i) : small));
      }
      if (why.empty()) {
        ++counts[which];
        continue;
      }
      ++failed;
      std::lock_guard lock(mu);
      if (first_failure.empty()) first_failure = why;
    }
  };
  // The large records come from three of the first client's queries at
  // once, one after another in each, as a script's would.
  std::vector<std::thread> clients;
  for (int w : {0, 0, 0, 1, 2}) clients.emplace_back(client, w, static_cast<int>(clients.size()));
  for (auto& t : clients) t.join();
  const std::string listed = s.call("get_all_snippets");
  const std::size_t titles = [&] {
    auto j = sdk::json::parse(listed);
    return j && j->is_array() ? j->as_array().size() : 0;
  }();
  std::printf("<<<failed=%d big=%d snippets=%d creates=%d listed=%zu first failure: %s>>>", failed.load(),
              counts[0].load(), counts[1].load(), counts[2].load(), titles, first_failure.c_str());
}

// At 1 MiB and at 16 MiB write buffers, over 20 s each: no save and no
// statement fails, and every snippet answered as saved is listed.
TEST(ConcurrentWrites, ASaveBesideLargeCommitsIsNotRefused) {
  for (const char* buffer : {"1048576", "16777216"}) {
    SCOPED_TRACE(buffer);
    auto f = counted_by_child("ConcurrentWritesChild.DISABLED_ThreeClients",
                              {{"MARQUEE_ROCKSDB_WRITE_BUFFER_SIZE", buffer}, {"PINEBOX_CW_SECONDS", "20"}}, "listed");
    if (f.empty()) continue;
    EXPECT_EQ(f["failed"], 0u);
    EXPECT_GT(f["big"], 2u);
    EXPECT_GT(f["snippets"], 20u);
    EXPECT_GT(f["creates"], 20u);
    EXPECT_EQ(f["listed"], f["snippets"]);
  }
}

// Child body: one statement that sleeps while another client commits
// records of three buffers, so that its commit, begun before them, cannot
// be checked, or writes the same record (a real conflict); PINEBOX_CW_CASE
// names the case: a statement of its own or in a block, and which write;
// PINEBOX_CW_SLEEP_MS how long the statement sleeps. Prints "late" where the
// other client's write ended after the sleep (the case then shows nothing).
TEST(ConcurrentWritesChild, DISABLED_BesideLargeCommits) {
  const std::string which = std::getenv("PINEBOX_CW_CASE");
  const long sleep_ms = std::stol(std::getenv("PINEBOX_CW_SLEEP_MS"));
  // A statement run again sleeps again.
  Store s(test::Bounded{std::max<std::uint64_t>(test::Bounded{}.ms, 4 * static_cast<std::uint64_t>(sleep_ms))});
  const bool same = which.ends_with("conflict");
  const bool block = which.starts_with("block");
  EXPECT_EQ(statement_failure(s.call("run_query", run_query_args("CREATE k:1 SET n = 0 RETURN NONE"))), "");
  const std::string sleep = "sleep(" + std::to_string(sleep_ms) + "ms)";
  const std::string write = same ? "UPDATE k:1 SET n = 1, m = " + sleep + " RETURN NONE"
                                 : "CREATE k:2 SET n = 1, m = " + sleep + " RETURN NONE";
  const std::string text = block ? "BEGIN; " + write + "; COMMIT;" : write;
  std::string reply;
  const auto began = std::chrono::steady_clock::now();
  std::thread slow([&] { reply = s.call("run_query", run_query_args(text)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // A small write of the same record, or records of three buffers that
  // push every write buffer the slow one's check would read out of the
  // history kept for the checks.
  const std::string other_text =
      same ? "UPDATE k:1 SET n = 2 RETURN NONE"
           : "CREATE big SET body = " + three_buffers() + " RETURN NONE";
  std::string other;
  for (int i = 0; i < (same ? 1 : 3) && other.empty(); ++i) other = statement_failure(s.call("run_query", run_query_args(other_text)));
  const bool late = std::chrono::steady_clock::now() - began >= std::chrono::milliseconds(sleep_ms);
  slow.join();
  std::printf("<<<%s\t%s\t%s>>>", statement_failure(reply).c_str(), other.c_str(), late ? "late" : "");
}

TEST(ConcurrentWrites, AStatementOfItsOwnRunsAgainAndABlockAnswers) {
  struct Case {
    const char* name;
    const char* answer;  // what the statement's failure starts with; empty for none
  };
  const std::string tx = "There was a problem with a datastore transaction: ";
  const Case cases[] = {
      // Run again from a fresh snapshot: it commits.
      {"statement", ""},
      // Its statements' answers are the user's already: the commit's error.
      {"block", "Operation failed. Try again."},
      // Two writes of one record: run again after the other's, it commits;
      // a block answers the transaction's error.
      {"statement conflict", ""},
      {"block conflict", "Resource busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A slower machine (a sanitizer's build, two cores) writes the other
    // client's records in longer than the sleep: the sleep grows until
    // they land inside it.
    std::optional<std::string> got;
    for (long sleep_ms = 1500; sleep_ms <= 24000; sleep_ms *= 2) {
      got = engine::kvs::rocksdb::test::run_body(
          "ConcurrentWritesChild.DISABLED_BesideLargeCommits",
          {{"MARQUEE_ROCKSDB_WRITE_BUFFER_SIZE", "1048576"}, {"PINEBOX_CW_CASE", c.name},
           {"PINEBOX_CW_SLEEP_MS", std::to_string(sleep_ms)}});
      if (!got || !got->ends_with("late")) break;
    }
    ASSERT_TRUE(got) << "the child did not end cleanly";
    std::printf("%s: %s\n", c.name, got->substr(0, 600).c_str());
    ASSERT_FALSE(got->ends_with("late")) << "the other client's writes never landed inside the sleep";
    const std::size_t tab = got->find('\t'), last = got->rfind('\t');
    ASSERT_NE(tab, last) << *got;
    const std::string failure = got->substr(0, tab), other = got->substr(tab + 1, last - tab - 1);
    EXPECT_EQ(other, "") << "the large commits must all pass";
    if (*c.answer == 0) {
      EXPECT_EQ(failure, "");
    } else {
      EXPECT_NE(failure.find(tx + c.answer), std::string::npos) << failure;
    }
  }
}

// The key of the snippet a create_snippet reply holds; empty for none.
std::string snippet_key(const std::string& reply) {
  const std::string mark = R"("id":{"tb":"snippets","id":{"String":")";
  const std::size_t at = reply.find(mark);
  if (at == std::string::npos) return "";
  const std::size_t from = at + mark.size();
  return reply.substr(from, reply.find('"', from) - from);
}

// Child body: for PINEBOX_CW_SECONDS, four clients send single-statement
// UPDATEs of snippets through run_query with no pause, two of them of the
// page's snippet and two of another, while the page updates its snippet
// and creates new ones in turn. Every snippet write changes the same keys
// of the search indexes.
TEST(ConcurrentWritesChild, DISABLED_PageCommandsBesideWriters) {
  Store s(test::Bounded{});
  test::seed(s);
  auto snippet = [](const std::string& title) {
    return R"({"title":")" + title + R"(","content":"some code to find","language":{"name":"Go","lang_id":"go"},"tags":["t"]})";
  };
  const std::string page = snippet_key(s.call("create_snippet", "{\"snippet\":" + snippet("page") + "}"));
  const std::string other = snippet_key(s.call("create_snippet", "{\"snippet\":" + snippet("other") + "}"));
  ASSERT_FALSE(page.empty());
  ASSERT_FALSE(other.empty());
  const auto until = Clock::now() + std::chrono::seconds(std::stoi(std::getenv("PINEBOX_CW_SECONDS")));
  std::mutex mu;
  std::string first_failure;
  std::atomic<int> writes{0}, failed_writes{0};
  auto note = [&](const std::string& why) {
    const std::lock_guard lock(mu);
    if (first_failure.empty()) first_failure = why;
  };
  std::vector<std::thread> writers;
  for (const std::string* key : {&page, &page, &other, &other})
    writers.emplace_back([&, key] {
      for (int i = 0; Clock::now() < until; ++i) {
        const std::string why = statement_failure(s.call(
            "run_query", run_query_args("UPDATE type::thing('snippets', '" + *key + "') SET title = 'w" +
                                        std::to_string(i) + "' RETURN NONE")));
        if (why.empty()) {
          ++writes;
        } else {
          ++failed_writes;
          note(why);
        }
      }
    });
  int commands = 0, failed_commands = 0, created = 0;
  const std::string page_id = R"({"tb":"snippets","id":{"String":")" + page + R"("}})";
  for (int i = 0; Clock::now() < until; ++i) {
    const bool create = i % 2 == 1;
    const std::string r = create ? s.call("create_snippet", "{\"snippet\":" + snippet("new" + std::to_string(i)) + "}")
                                 : s.call("update_snippet", "{\"id\":" + page_id + ",\"snippet\":" +
                                                                snippet("page" + std::to_string(i)) + "}");
    ++commands;
    if (!r.starts_with("{")) {
      ++failed_commands;
      note(r.substr(0, 400));
    } else if (create) {
      ++created;
    }
  }
  for (auto& t : writers) t.join();
  const std::string listed = s.call("get_all_snippets");
  const std::size_t n = [&] {
    auto j = sdk::json::parse(listed);
    return j && j->is_array() ? j->as_array().size() : 0;
  }();
  std::printf("<<<failed_commands=%d commands=%d failed_writes=%d writes=%d created=%d listed=%zu first failure: %s>>>",
              failed_commands, commands, failed_writes.load(), writes.load(), created, n, first_failure.c_str());
}

// Over 20 s no page command fails and no statement either, and every
// snippet answered as created is listed.
TEST(ConcurrentWrites, APageCommandGetsThroughBesideWritersThatNeverPause) {
  auto f = counted_by_child("ConcurrentWritesChild.DISABLED_PageCommandsBesideWriters", {{"PINEBOX_CW_SECONDS", "20"}},
                            "listed");
  if (f.empty()) return;
  EXPECT_EQ(f["failed_commands"], 0u);
  EXPECT_EQ(f["failed_writes"], 0u);
  EXPECT_GT(f["commands"], 20u);
  EXPECT_GT(f["writes"], 100u);
  EXPECT_EQ(f["listed"], f["created"] + 2);
}

// The times of a client's commands, each from its start.
struct Timed {
  std::mutex mu;
  std::vector<std::pair<Clock::time_point, double>> runs;
  std::atomic<int> answered{0}, failed{0};
  std::string first_failure;

  void add(Clock::time_point began, const std::string& why) {
    const double took = std::chrono::duration<double>(Clock::now() - began).count();
    const std::lock_guard lock(mu);
    runs.emplace_back(began, took);
    if (why.empty()) {
      ++answered;
      return;
    }
    ++failed;
    if (first_failure.empty()) first_failure = why;
  }
  // The longest of those begun in [from, to).
  double longest(Clock::time_point from, Clock::time_point to) {
    const std::lock_guard lock(mu);
    double most = 0;
    for (const auto& [at, took] : runs)
      if (at >= from && at < to) most = std::max(most, took);
    return most;
  }
};

// Child body: PINEBOX_CW_RECORDS records in bk, updated whole once alone,
// then again beside a client updating bk:1 with no pause, the page saving
// its snippet and creating others in turn, and PINEBOX_CW_BESIDE: "large",
// two clients committing records of three write buffers of another table;
// "index", a client defining an index of bk and removing it in turn.
// Prints both times of the whole update and its answer, the longest
// statement of bk:1's writer and command of the page begun beside it, and
// what bk holds.
TEST(ConcurrentWritesChild, DISABLED_WholeTableUpdateBesideWriters) {
  Store s;
  test::seed(s);
  const std::string beside = std::getenv("PINEBOX_CW_BESIDE");
  const int records = std::stoi(std::getenv("PINEBOX_CW_RECORDS"));
  EXPECT_EQ(s.value("DEFINE TABLE big; FOR $i IN 1..=" + std::to_string(records) +
                    " { CREATE type::thing('bk', $i) SET n = 0 RETURN NONE }; RETURN 1"),
            "1");
  auto snippet = [](const std::string& title) {
    return R"({"title":")" + title + R"(","content":"some code","language":{"name":"Go","lang_id":"go"},"tags":["t"]})";
  };
  const std::string page = snippet_key(s.call("create_snippet", "{\"snippet\":" + snippet("page") + "}"));
  ASSERT_FALSE(page.empty());
  const std::string whole = run_query_args("UPDATE bk SET n += 1 RETURN NONE");
  auto timed_whole = [&] {
    const auto began = Clock::now();
    const std::string why = statement_failure(s.call("run_query", whole));
    return std::pair{std::chrono::duration<double>(Clock::now() - began).count(), why};
  };
  auto [alone, alone_failure] = timed_whole();
  EXPECT_EQ(alone_failure, "");
  double indexed = 0;
  // What each record other than bk:1 holds before the UPDATE beside them.
  int before = 1;
  if (beside == "index") {
    ++before;
    // Its tries beside the index's definitions meet it defined or not:
    // alone it is timed both ways.
    EXPECT_EQ(statement_failure(s.call("run_query", run_query_args("DEFINE INDEX big_n ON bk FIELDS n"))), "");
    const auto [with_index, indexed_failure] = timed_whole();
    EXPECT_EQ(indexed_failure, "");
    EXPECT_EQ(statement_failure(s.call("run_query", run_query_args("REMOVE INDEX big_n ON bk"))), "");
    indexed = with_index;
  }
  // From here every statement is bounded, by ten of the UPDATE's longer
  // tries alone, as many as it is held to: a hold never let go fails it
  // instead of hanging it.
  s.reopen(test::Bounded{std::max(test::Bounded{}.ms, static_cast<std::uint64_t>(10'000 * std::max(alone, indexed)))});

  std::atomic<bool> stop{false};
  Timed bk1, pages, others;
  std::vector<std::thread> clients;
  clients.emplace_back([&] {
    while (!stop) {
      const auto began = Clock::now();
      bk1.add(began, statement_failure(s.call("run_query", run_query_args("UPDATE bk:1 SET n += 1 RETURN NONE"))));
    }
  });
  clients.emplace_back([&] {
    const std::string page_id = R"({"tb":"snippets","id":{"String":")" + page + R"("}})";
    for (int i = 0; !stop; ++i) {
      const auto began = Clock::now();
      const std::string r = i % 2 ? s.call("create_snippet", "{\"snippet\":" + snippet("new" + std::to_string(i)) + "}")
                                  : s.call("update_snippet", "{\"id\":" + page_id + ",\"snippet\":" +
                                                                 snippet("page" + std::to_string(i)) + "}");
      pages.add(began, r.starts_with("{") ? "" : r.substr(0, 400));
    }
  });
  if (beside == "large") {
    for (int w = 0; w < 2; ++w)
      clients.emplace_back([&, w] {
        const std::string body = three_buffers();
        for (int i = 0; !stop; ++i) {
          const std::string id = "big:w" + std::to_string(w) + "n";
          const auto began = Clock::now();
          others.add(began, statement_failure(s.call(
                                "run_query", run_query_args((i ? "DELETE " + id + std::to_string(i - 1) + "; " : "") +
                                                            "CREATE " + id + std::to_string(i) + " CONTENT { body: " +
                                                            body + " } RETURN NONE"))));
        }
      });
  } else {
    clients.emplace_back([&] {
      for (int i = 0; !stop; ++i) {
        const auto began = Clock::now();
        others.add(began, statement_failure(s.call(
                              "run_query", run_query_args(i % 2 ? "REMOVE INDEX big_n ON bk" : "DEFINE INDEX big_n ON bk FIELDS n"))));
      }
    });
  }
  // Each client is under way.
  for (const auto until = Clock::now() + std::chrono::seconds(60);
       bk1.answered + bk1.failed == 0 || pages.answered + pages.failed == 0 || others.answered + others.failed == 0;) {
    if (Clock::now() >= until) {
      stop = true;
      for (auto& t : clients) t.join();
      FAIL() << "a client never answered";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto from = Clock::now();
  // Each record notes when the try that wrote it began: the committed try
  // is timed in the same run as the waits it is compared with.
  const auto began = Clock::now();
  const std::string failure =
      statement_failure(s.call("run_query", run_query_args("UPDATE bk SET n += 1, at = time::now() RETURN NONE")));
  const auto to = Clock::now();
  const std::int64_t ended_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const double seconds = std::chrono::duration<double>(to - began).count();
  stop = true;
  for (auto& t : clients) t.join();
  const std::string tried_from = s.value("RETURN math::min(SELECT VALUE time::nano(at) FROM bk WITH NOINDEX)");
  const double committed_try =
      tried_from.empty() || !std::isdigit(static_cast<unsigned char>(tried_from[0]))
          ? -1.0
          : static_cast<double>(ended_ns - std::stoll(tried_from)) / 1e9;
  const std::string held =
      s.value("RETURN [(SELECT count() FROM bk WITH NOINDEX WHERE n = " + std::to_string(before) +
              " AND id != bk:1 GROUP ALL)[0].count ?? 0, (SELECT count() FROM bk WITH NOINDEX WHERE n = " +
              std::to_string(before + 1) + " AND id != bk:1 GROUP ALL)[0].count ?? 0]");
  std::printf("<<<alone=%.3f indexed=%.3f seconds=%.3f try=%.3f writer=%.3f page=%.3f others=%d others_failed=%d "
              "bk1_failed=%d page_failed=%d held=%s\tanswer=%s\tfirst failure: %s %s %s>>>",
              alone, indexed, seconds, committed_try, bk1.longest(from, to), pages.longest(from, to), others.answered.load(),
              others.failed.load(), bk1.failed.load(), pages.failed.load(), held.c_str(), failure.c_str(),
              bk1.first_failure.c_str(), pages.first_failure.c_str(), others.first_failure.c_str());
}

// A whole-table UPDATE beside writers of another table's large records at
// 1 MiB buffers, whose every try would outlast RocksDB's history, and
// beside an index of its table defined and removed in turn: the writer of
// one of its records waits no longer than two of its tries, it answers
// within ten of them, and the page's commands answer within their
// deadline.
TEST(ConcurrentWrites, AWholeTableUpdateHoldsItsWritersUpForAboutOneTry) {
#if defined(__SANITIZE_ADDRESS__)
  const std::string records = "50000";
#else
  const std::string records = "250000";
#endif
  struct Case {
    const char* beside;
    const char* buffer;
  };
  for (const Case& c : {Case{"large", "1048576"}, Case{"index", "268435456"}}) {
    SCOPED_TRACE(c.beside);
    const auto got = engine::kvs::rocksdb::test::run_body(
        "ConcurrentWritesChild.DISABLED_WholeTableUpdateBesideWriters",
        {{"MARQUEE_ROCKSDB_WRITE_BUFFER_SIZE", c.buffer}, {"PINEBOX_CW_BESIDE", c.beside},
         {"PINEBOX_CW_RECORDS", records}});
    ASSERT_TRUE(got) << "the child did not end cleanly";
    std::printf("%s: %s\n", c.beside, got->c_str());
    auto f = counted_fields(*got);
    const auto real = [&](const std::string& name) {
      const std::size_t at = got->find(name + "=");
      return at == std::string::npos ? -1.0 : std::stod(got->substr(at + name.size() + 1));
    };
    // Compared with its try that committed, timed beside the same clients
    // on the same cores: a time alone, taken at another moment of a shared
    // machine, says nothing of this one.
    const double committed_try = real("try");
    const double seconds = real("seconds"), writer = real("writer"), page = real("page");
    ASSERT_GT(committed_try, 0) << "no try's start was noted";
    // Beside the index defined and removed in turn, the try that committed
    // may be one without the index, the try the writer waited behind one
    // with it: the longer kind, timed here only alone, bounds it too.
    const double longest_try = std::max(committed_try, real("indexed"));
    EXPECT_LE(writer, 2 * longest_try) << "the writer of one of its records waited past two of its tries";
    EXPECT_LE(seconds, 10 * committed_try) << "it answered past ten of its tries";
    EXPECT_LE(page, std::chrono::duration<double>(duration_of(Deadline::Growing) * test::check_limits().deadline_scale).count());
    EXPECT_EQ(f["page_failed"], 0u) << *got;
    EXPECT_EQ(f["bk1_failed"], 0u) << *got;
    // Neither the large records' writers nor the index's definitions
    // fail: a writer of bk:1 that never pauses would beat every try of a
    // definition, were its commits not held for the definition's run.
    EXPECT_GT(f["others"], 0u);
    EXPECT_EQ(f["others_failed"], 0u) << *got;
    // The UPDATE committed, whole: the writers it held up and the
    // definitions it waited for let its next try through.
    const std::string all = std::to_string(std::stoi(records) - 1);
    EXPECT_NE(got->find("\tanswer=\t"), std::string::npos) << *got;
    EXPECT_NE(got->find("held=[0, " + all + "]"), std::string::npos) << *got;
  }
}

// A page command whose commit waits for a statement that holds its
// snippet for longer than the command's deadline answers the timeout's
// error at that deadline, the page's error toast's text, and saves
// nothing; the next command answers at once.
TEST(ConcurrentWrites, APageCommandAnswersAtItsDeadlineAndSavesNothing) {
  DispatcherLimits limits;
  limits.deadline_scale = 0.05;
  const double deadline =
      std::chrono::duration<double>(duration_of(Deadline::Growing) * limits.deadline_scale).count();
  Store s(test::Bounded{}, limits);
  test::seed(s);
  auto snippet = [](const std::string& title) {
    return R"({"title":")" + title + R"(","content":"some code","language":{"name":"Go","lang_id":"go"},"tags":["t"]})";
  };
  const std::string key = snippet_key(s.call("create_snippet", "{\"snippet\":" + snippet("page") + "}"));
  ASSERT_FALSE(key.empty());
  const std::string record = "type::thing('snippets', '" + key + "')";
  // Its first try is beaten by a writer that never pauses: its second holds
  // the snippet for two deadlines.
  std::atomic<bool> done{false};
  std::thread holder([&] {
    EXPECT_EQ(statement_failure(s.call("run_query", run_query_args("FOR $x IN [1] { UPDATE " + record +
                                                                   " SET title = 'held'; sleep(" +
                                                                   std::to_string(static_cast<int>(2000 * deadline)) +
                                                                   "ms) };"))),
              "");
    done = true;
  });
  std::atomic<std::int64_t> writing_since{0};
  std::thread writer([&] {
    for (int i = 0; !done; ++i) {
      writing_since = Clock::now().time_since_epoch().count();
      s.call("run_query", run_query_args("UPDATE " + record + " SET title = 'w" + std::to_string(i) + "' RETURN NONE"));
      writing_since = 0;
    }
  });
  // Held: the writer's statement waits, for longer than a loaded machine
  // keeps a write of one record (half a second was seen there), and short
  // of the hold's two deadlines by more than one.
  const auto waiting = [&] {
    const std::int64_t since = writing_since;
    return since != 0 && Clock::now().time_since_epoch().count() - since >
                             static_cast<std::int64_t>(deadline * 0.5 * 1e9);
  };
  while (!waiting() && !done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(done) << "the statement never held its snippet";
  const std::string page_id = R"({"tb":"snippets","id":{"String":")" + key + R"("}})";
  const auto began = Clock::now();
  const std::string reply =
      s.call("update_snippet", "{\"id\":" + page_id + ",\"snippet\":" + snippet("from the page") + "}");
  const double took = std::chrono::duration<double>(Clock::now() - began).count();
  EXPECT_FALSE(done) << "the hold ended before the command's deadline";
  EXPECT_EQ(reply, R"(error: {"Db":"The query was not executed because it exceeded the timeout"})");
  EXPECT_GE(took, deadline);
  EXPECT_LT(took, deadline + 0.5);
  holder.join();
  writer.join();
  const std::string title = s.value("SELECT VALUE title FROM ONLY " + record);
  EXPECT_NE(title, "'from the page'");
  EXPECT_TRUE(s.call("get_snippet", "{\"id\":" + page_id + "}").starts_with("{"));
}

}  // namespace
}  // namespace app
