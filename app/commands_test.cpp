/*
 * Sends commands by name and payload to a Dispatcher and compares the replies with exact JSON
 * text. Replies come back through a Responder on whatever thread answers, so they are collected
 * under a mutex and waited for; call() wraps that round trip for a single command. Where timing or
 * locking matters, a test puts its own body in place with replace_body before dispatching, and may
 * hold that body on a mutex it locked beforehand. The last test is separate and checks how the
 * data folder's path is joined.
 */
#include "app/commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/home.h"
#include "app/store_test_env.h"
#include "sdk/json/parse.h"

namespace app {
namespace {

// Collects the replies of a dispatcher's commands.
struct Replies {
  // Guards got while replies may still arrive. The tests read got without it once wait_for has
  // seen the number of replies they expect.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Reply> got;
  int extra_sends = 0;

  // The callback keeps a pointer to this object, which must therefore outlive any responder that
  // can still send.
  Responder responder() {
    return Responder([this](Reply r) {
      std::lock_guard l(mu);
      got.push_back(std::move(r));
      // Notified with mu still held: call() destroys its Replies as soon as the wait ends, and
      // after an unlock cv could be gone before this call reached it.
      cv.notify_all();
    });
  }
  // True once n or more replies are in, including those that came before the call; false after 30
  // seconds. A test that needs exactly n must compare the size itself.
  bool wait_for(std::size_t n) {
    std::unique_lock l(mu);
    return cv.wait_for(l, std::chrono::seconds(30), [&] { return got.size() >= n; });
  }
};

// The parse result is dereferenced unchecked, so the text must be valid JSON.
Payload json(std::string_view text) { return *sdk::json::parse(text); }

// The one reply of a command.
Reply call(Dispatcher& d, std::string name, Payload payload) {
  Replies r;
  d.dispatch({std::move(name), std::move(payload), r.responder()});
  EXPECT_TRUE(r.wait_for(1));
  // A timeout has already failed the test above; the default Reply lets the caller's comparisons
  // go on without indexing an empty vector.
  return r.got.empty() ? Reply{} : r.got[0];
}

// Plain errors are sent as JSON strings, so the expected text needs the same quoting: q becomes
// "q" with its quotes.
std::string text(std::string_view s) { return string_json(s); }

TEST(Commands, NamesMatchExactly) {
  Dispatcher d(nullptr);
  // One name differs in case, one is a letter short and one a letter long, so a lookup by prefix
  // or without regard to case would fail here. The client is null, yet the reply is about the
  // name: names are looked up first.
  EXPECT_EQ(call(d, "Search", json("{}")).json, text("Command Search not found"));
  EXPECT_EQ(call(d, "searc", json("{}")).json, text("Command searc not found"));
  EXPECT_EQ(call(d, "get_multiple_snippetss", json("{}")).json, text("Command get_multiple_snippetss not found"));
  // Two raw bytes are no JSON object; get_os must answer without reading them.
  const Reply os = call(d, "get_os", Payload(std::string("\x01\x02")));
  EXPECT_TRUE(os.ok);
  EXPECT_EQ(os.json, "\"linux\"");
  for (const auto& c : kCatalogue) EXPECT_TRUE(find_command(c.name)) << c.name;
}

TEST(Commands, ArgumentsAreReadInCatalogueOrder) {
  Dispatcher d(std::make_shared<SharedClient>(sdk::Marquee{}));
  struct Case {
    const char* command;
    Payload payload;
    std::string reply;
  };
  // An array has no keys, so it gets the same answer as an empty object, while a bytes payload
  // gets a message of its own. In the last case id is missing beside an empty snippet, and the
  // reply must name id.
  const Case cases[] = {
      {"search", json("{}"), "invalid args `query` for command `search`: command search missing required key query"},
      {"search", json("[1]"), "invalid args `query` for command `search`: command search missing required key query"},
      {"search", Payload(std::string("x")),
       "invalid args `query` for command `search`: command search expected a value for key query but the IPC call "
       "used a bytes payload"},
      {"get_snippet", json(R"({"id":{"tb":"settings","id":{"String":"global"}}})"),
       "invalid args `id` for command `get_snippet`: expected a single record id of table `snippets`"},
      {"update_snippet", json(R"({"snippet":{}})"),
       "invalid args `id` for command `update_snippet`: command update_snippet missing required key id"},
  };
  for (const auto& c : cases) {
    const Reply r = call(d, c.command, c.payload);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.json, text(c.reply)) << c.command;
  }
  // The reader's own text after the same prefix.
  const Reply wrong = call(d, "search", json(R"({"query":5})"));
  EXPECT_TRUE(wrong.json.str().starts_with("\"invalid args `query` for command `search`: invalid type: integer `5`"))
      << wrong.json;
  // A record id is read only as an object with tb and id, not in its table:key spelling.
  const Reply as_text = call(d, "get_snippet", json(R"({"id":"snippets:abc"})"));
  EXPECT_TRUE(as_text.json.str().starts_with("\"invalid args `id` for command `get_snippet`: invalid type: string"))
      << as_text.json;
  // Extra keys are ignored; a command taking only the client reads no payload.
  EXPECT_FALSE(call(d, "search", json(R"({"query":"x","other":1})")).json.str().starts_with("\"invalid args"));
  // The client is default-constructed, so the command may still fail for another reason; only an
  // argument error is ruled out.
  EXPECT_FALSE(call(d, "get_all_snippets", Payload(std::string("bytes"))).json.str().starts_with("\"invalid args"));
}

TEST(Commands, WithoutAClientOnlyGetOsAnswers) {
  Dispatcher d(nullptr);
  for (const auto& c : kCatalogue) {
    // This payload lacks the keys some commands need, such as id for get_snippet, so the reply
    // below also shows that the missing client is reported before any missing argument.
    const Reply r = call(d, std::string(c.name), json(R"({"query":"x"})"));
    if (c.name == "get_os") {
      EXPECT_TRUE(r.ok);
      continue;
    }
    EXPECT_EQ(r.json, text("invalid args `state` for command `" + std::string(c.name) + "`: the database is not available"));
  }
}

TEST(Commands, GetOsAnswersWhileTheClientIsHeldAndRelockFails) {
  auto client = std::make_shared<SharedClient>(sdk::Marquee{});
  Dispatcher d(client);
  std::mutex gate;
  gate.lock();
  d.replace_body(Command::init_db, [&](SharedClient& c, Args&) -> std::expected<std::string, sdk::Error> {
    auto held = c.lock();
    if (!held) return std::unexpected(held.error());
    auto again = c.lock();  // the holder asking again must not hang
    // Waits with held still in scope, so the client stays locked until the test opens the gate,
    // after get_os has answered.
    std::lock_guard wait(gate);
    if (again) return "\"relocked\"";
    return std::unexpected(again.error());
  });
  Replies r;
  d.dispatch({"init_db", json("{}"), r.responder()});
  EXPECT_EQ(call(d, "get_os", json("{}")).json, "\"linux\"");
  gate.unlock();
  ASSERT_TRUE(r.wait_for(1));
  EXPECT_FALSE(r.got[0].ok);
  EXPECT_TRUE(r.got[0].json.str().starts_with("{\"Api\":")) << r.got[0].json;
}

TEST(Commands, ManyCommandsInFlightEachReplyOnce) {
  auto client = std::make_shared<SharedClient>(sdk::Marquee{});
  Dispatcher d(client);
  std::atomic<int> ran{0};
  d.replace_body(Command::get_all_tags, [&](SharedClient& c, Args&) -> std::expected<std::string, sdk::Error> {
    auto held = c.lock();
    if (!held) return std::unexpected(held.error());
    return std::to_string(++ran);
  });
  Replies r;
  std::vector<Responder> responders;
  for (int i = 0; i < 50; ++i) {
    // The list keeps a copy of each responder that is dispatched. Copies share the used-once
    // state, which is why sending on the kept ones must return false at the end.
    responders.push_back(r.responder());
    d.dispatch({"get_all_tags", json("{}"), responders.back()});
  }
  ASSERT_TRUE(r.wait_for(50));
  EXPECT_EQ(r.got.size(), 50u);
  for (auto& resp : responders) EXPECT_FALSE(resp.send({true, "1"}));  // each was used once
  // A command refused for a full queue would reply too, but without raising ran, so this also
  // shows that the default limits let all 50 through.
  EXPECT_EQ(ran.load(), 50);
}

// A command that waits past its limit behind a long one is answered with
// the busy error at its deadline and never runs afterwards; a full lane
// refuses at once; run_query runs in a lane of its own beside them.
TEST(Commands, AWaitingCommandGivesUpAtItsDeadlineAndNeverRuns) {
  using namespace std::chrono_literals;
  auto client = std::make_shared<SharedClient>(sdk::Marquee{});
  DispatcherLimits limits;
  limits.wait = 300ms;
  limits.queue = 2;
  Dispatcher d(client, limits);
  std::mutex gate;
  gate.lock();
  d.replace_body(Command::init_db, [&](SharedClient&, Args&) -> std::expected<std::string, sdk::Error> {
    std::lock_guard wait(gate);
    return "null";
  });
  std::atomic<int> tags_ran{0};
  d.replace_body(Command::get_all_tags, [&](SharedClient&, Args&) -> std::expected<std::string, sdk::Error> {
    ++tags_ran;
    return "[]";
  });
  d.replace_body(Command::run_query, [&](SharedClient&, Args& a) -> std::expected<std::string, sdk::Error> {
    return string_json(a.text);
  });
  Replies held, waited;
  d.dispatch({"init_db", json("{}"), held.responder()});
  // Were init_db still queued, it would take one of the two places and the second get_all_tags
  // would be refused instead of waiting.
  std::this_thread::sleep_for(50ms);  // the worker has taken it
  // Taken before the commands are sent, so the measured time cannot come out shorter than their
  // wait.
  const auto t0 = std::chrono::steady_clock::now();
  d.dispatch({"get_all_tags", json("{}"), waited.responder()});
  d.dispatch({"get_all_tags", json("{}"), waited.responder()});
  EXPECT_EQ(call(d, "get_all_tags", json("{}")).json,
            R"({"Api":"Command get_all_tags was not run: the back end is stopping or too many commands wait"})");
  // The gate is still locked here, so an answer shows that run_query does not queue behind
  // init_db.
  EXPECT_EQ(call(d, "run_query", json(R"({"query":"q"})")).json, "\"q\"");
  ASSERT_TRUE(waited.wait_for(2));
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 5s);
  for (const Reply& r : waited.got) {
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.json, R"({"Api":"Command get_all_tags was not run: it waited 300 ms behind commands still running; try again"})");
  }
  gate.unlock();
  ASSERT_TRUE(held.wait_for(1));
  EXPECT_EQ(held.got[0].json, "null");
  EXPECT_EQ(call(d, "get_all_tags", json("{}")).json, "[]");
  // Four get_all_tags were sent: two expired, one was refused, and only the last, sent after the
  // gate opened, may count.
  EXPECT_EQ(tags_ran.load(), 1) << "a command answered as not run ran after all";
}

// Arguments that read for the command: its body is what a test looks at.
std::string args_for(const CommandDesc& d) {
  std::string out = "{";
  for (const ArgDesc& a : d.args) {
    // None marks the end of a command's arguments. A single Text argument with key query gives
    // {"query":"x"}.
    if (a.kind == ArgKind::None) break;
    if (out.size() > 1) out += ",";
    out += string_json(a.key) + ":";
    switch (a.kind) {
      case ArgKind::Text: out += "\"x\""; break;
      case ArgKind::RecordId: out += R"({"tb":"snippets","id":{"String":"a"}})"; break;
      case ArgKind::RecordIds: out += "[]"; break;
      case ArgKind::Snippet:
        out += R"({"title":"t","content":"c","language":{"name":"Go","lang_id":"go"},"tags":[]})";
        break;
      case ArgKind::Project:
        out += R"({"title":"P","content":"c","snippets":[],"tags":[],"created_at":"2024-01-02T03:04:05Z"})";
        break;
      case ArgKind::Settings: out += R"({"theme":"dark","folders":[]})"; break;
      case ArgKind::None: break;
    }
  }
  return out + "}";
}

// Every body gets the client's handle of its command's effect: one that
// reads may send no request that may write; one that writes, no request
// whose writes commit apart, nor a second request that commits under one
// hold of the lock; the page's text goes as it is. A handle asked for
// another view hands out itself.
TEST(Commands, EachBodyGetsTheHandleOfItsEffect) {
  test::CommandStore s;
  const std::string reads_only =
      R"(error: {"Api":"Internal error: a request that may write, on a handle that only reads"})";
  const std::string apart =
      R"(error: {"Api":"Internal error: a request whose writes commit apart, on a handle that writes in one commit"})";
  struct Sent {
    // Sent one after another under one hold of the lock.
    std::vector<const char*> queries;
    // The last refused to a command that writes.
    bool refused_for_writes;
  };
  // Two bare statements in one request commit apart, so a writing handle refuses them; BEGIN and
  // COMMIT make them one commit. Across requests a read before or after a write is fine, but a
  // second write is refused, even with a read in between.
  const Sent sent[] = {
      {{"SELECT * FROM probe"}, false},
      {{"CREATE probe:1 RETURN NONE"}, false},
      {{"BEGIN; CREATE probe:2; UPDATE probe SET n = 1; COMMIT"}, false},
      {{"CREATE probe:3; UPDATE probe SET n = 1"}, true},
      {{"SELECT * FROM probe", "UPDATE probe SET n = 2"}, false},
      {{"UPDATE probe SET n = 3", "SELECT * FROM probe"}, false},
      {{"UPDATE probe SET n = 4", "UPDATE probe SET n = 5"}, true},
      {{"BEGIN; UPDATE probe SET n = 6; COMMIT", "SELECT * FROM probe", "CREATE probe:4"}, true},
  };
  using View = SharedClient& (*)(SharedClient&);
  const std::pair<const char*, View> views[] = {
      {"its own", [](SharedClient& c) -> SharedClient& { return c; }},
      {"its reading", [](SharedClient& c) -> SharedClient& { return c.reading(); }},
      {"its writing", [](SharedClient& c) -> SharedClient& { return c.writing(); }},
  };
  for (const CommandDesc& d : kCatalogue) {
    if (!d.state()) continue;
    const auto c = *find_command(d.name);
    for (const Sent& q : sent) {
      for (const auto& [view_name, view] : views) {
        // The whole client, which the page's own text goes through, hands
        // out both views: only what the views hand out is checked here.
        if (d.effect != Effect::Reads && d.effect != Effect::Writes && view_name != views[0].first) continue;
        s.page.dispatcher().replace_body(c, [&q, view](SharedClient& client, Args&) -> BodyReply {
          // One hold spans all the queries; locking anew for each would not exercise the rule
          // against a second commit under one hold.
          auto held = view(client).lock();
          if (!held) return std::unexpected(held.error());
          for (const char* text : q.queries) {
            auto r = held->client().query(text).await();
            if (!r) return std::unexpected(r.error());
          }
          return "\"sent\"";
        });
        // Relies on the table: the first entry is the only one that just reads, and each list of
        // several queries contains a write. A new entry with two reads would be expected wrongly.
        const bool writes = q.queries.size() > 1 || q.queries[0] != std::string_view(sent[0].queries[0]);
        const bool refused = d.effect == Effect::Reads    ? writes
                             : d.effect == Effect::Writes ? q.refused_for_writes
                                                          : false;
        // The arguments must read correctly, or the reply would be an argument error and the body
        // would not run. The expected text depends on the command's effect, not on the view asked
        // for.
        EXPECT_EQ(s.text(std::string(d.name), args_for(d)),
                  !refused ? "\"sent\"" : d.effect == Effect::Reads ? reads_only : apart)
            << d.name << " through " << view_name << " view: " << q.queries.back();
      }
    }
  }
}

TEST(Home, JoinAddsOneSeparator) {
  EXPECT_EQ(data_folder("/h/"), "/h/.pinebox/super");
  EXPECT_EQ(data_folder("/h"), "/h/.pinebox/super");
  // An empty home adds no separator, which leaves a relative path instead of one at the root.
  EXPECT_EQ(data_folder(""), ".pinebox/super");
  EXPECT_EQ(join("", "x"), "x");
}

}  // namespace
}  // namespace app
