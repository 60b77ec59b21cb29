// Every command of the page's catalogue, driven as the page drives it (the
// dispatcher, the shared client, a store on disk), run with each
// allocation of its steps refused in turn, as query_refusals runs the
// query files: after each refused run the process must still be there,
// the command must answer with the ceiling's error, and the store must
// hold what it held before: the same keys and values (records,
// definitions, index nodes) and each index's answers. Then the command
// runs unrefused and the script goes on. A command that fails by itself
// (an unknown language) is held to the same: refused or not, it leaves
// nothing behind. The client's requests are carried out on the driver's
// own datastore as the engine in process carries them out, without its
// background tasks (a node's heartbeat would change the keys between two
// looks).
//
// The script holds every command of the catalogue that works on the store,
// and each unrefused run is held to the script's word for the step (it
// succeeds or fails, and its reply holds a text) and to the catalogue's for
// the command: one that reads changes nothing and sends no request that may
// write; one that writes makes at most one commit (sdk::Router::writes: its
// statements one transaction). A store that cannot be read is a fault.
//
//   command_refusals [--dense D] [--ratio R] [--budget S] [--give-up G]
//
// with the schedule of tests/refusal/trial.h.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/page_test_env.h"
#include "base/channel.h"
#include "base/memory_account.h"
#include "base/thread.h"
#include "sdk/client.h"
#include "sdk/json/parse.h"
#include "sdk/json/write.h"
#include "sdk/local_engine.h"
#include "sdk/router.h"
#include "tests/answers.h"
#include "tests/refusal/raw_keys.h"
#include "tests/refusal/store_state.h"
#include "tests/refusal/trial.h"
#include "tests/scratch_store.h"

namespace {

using refusal::Answer;

// What a step's unrefused run answers: whether it succeeds, and a text its
// reply holds.
struct Expect {
  bool ok;
  std::string holds;
};
Expect ok(std::string holds) { return {true, std::move(holds)}; }
Expect fails(std::string holds) { return {false, std::move(holds)}; }

// One command of the script. In its arguments "{A}" stands for the id of
// the snippet an earlier step kept as A, and "{A.key}" for its key as a
// JSON text.
struct Step {
  const char* command;
  std::string args;
  Expect expect;
  // The snippet id of the reply is kept under this name.
  const char* keep = nullptr;
};

// A snippet as the page sends it, with a content of a few hundred words,
// so that its analyses' lists grow as they are built.
std::string snippet(std::string_view title, std::string_view lang, std::string_view tags) {
  std::string content = "fn main() { println!(\\\"hi\\\"); } // " + std::string(title);
  for (int i = 0; i < 60; ++i) content += " let value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ");";
  return "{\"title\":\"" + std::string(title) + "\",\"content\":\"" + content +
         "\",\"language\":{\"name\":\"x\",\"lang_id\":\"" + std::string(lang) + "\"},\"tags\":" +
         std::string(tags) + "}";
}

const std::vector<Step>& script() {
  static const std::vector<Step> steps = {
      {"init_db", "{}", ok("null")},
      {"initialize_languages", "{}", ok("null")},
      {"get_settings", "{}", fails("Failed to get settings")},
      {"update_settings", R"({"settings":{"theme":"dark","folders":[{"parent_id":"p","title":"T","id":"a"}]}})",
       ok(R"("theme":"dark")")},
      {"create_tag", R"({"tag":"kept"})", ok("null")},
      {"create_snippet", "{\"snippet\":" + snippet("First", "rust", R"(["util","first tag"])") + "}",
       ok(R"("title":"First")"), "A"},
      {"create_snippet", "{\"snippet\":" + snippet("Second", "go", R"(["util","second tag"])") + "}",
       ok(R"("title":"Second")"), "B"},
      {"create_snippet", "{\"snippet\":" + snippet("Unknown", "klingon", R"(["never"])") + "}",
       fails("Found NONE for field `language`")},
      {"get_snippet", R"({"id":{A}})", ok(R"("title":"First")")},
      {"get_all_snippets", "{}", ok(R"("title":"Second")")},
      {"get_multiple_snippets", R"({"ids":[{A},{B}]})", ok(R"("title":"Second")")},
      {"search", R"({"query":"main"})", ok(R"("title":"First")")},
      {"search", R"({"query":"util"})", ok(R"("tags":["util","second tag"])")},
      {"update_snippet", "{\"id\":{A},\"snippet\":" + snippet("First again", "go", R"(["util","changed"])") + "}",
       ok(R"("title":"First again")")},
      {"update_snippet", "{\"id\":{B},\"snippet\":" + snippet("Second", "klingon", R"(["never again"])") + "}",
       fails("Found NONE for field `language`")},
      {"create_project",
       R"({"project":{"title":"P","content":"c","snippets":[{"id":null,"title":"s","content":"x","language":{"name":"Go","lang_id":"go"},"tags":[],"created_at":null,"updated_at":null}],"tags":["k"],"created_at":"2024-01-02T03:04:05Z"}})",
       ok(R"("title":"P")")},
      {"get_project", R"({"id":"P"})", ok(R"(\"content\": Strand(Strand(\"c\")))")},
      {"get_all_projects", "{}", ok(R"("title":"P")")},
      {"get_all_tags", "{}", ok(R"({"name":"kept"})")},
      {"get_all_languages", "{}", ok(R"({"name":"C++","lang_id":"cpp"})")},
      {"run_query", R"({"query":"SELECT count() AS n, array::sort(array::flatten(tags)) AS tags FROM snippets GROUP ALL"})",
       ok(R"(\"n\": Number(Int(2)))")},
      // Whole again when run again, as an answer refused after the write leaves
      // it to be.
      {"run_query", R"({"query":"UPSERT note:1 SET body = string::repeat('ab ', 10) RETURN NONE"})",
       ok("Ok(Array(Array([])))")},
      {"delete_snippet", R"({"id":{B.key}})", ok(R"("title":"Second")")},
      {"delete_all_languages", "{}", fails("Languages are in use by snippets")},
      {"get_all_languages", "{}", ok(R"({"name":"C++","lang_id":"cpp"})")},
  };
  return steps;
}

// The driver's store, the loop that carries out the client's requests on
// it, and the page's client and dispatcher over them.
class PageStore {
 public:
  static std::unique_ptr<PageStore> open(std::string& problem) {
    auto store = scratch_store::Store::open(problem);
    if (!store) return nullptr;
    auto p = std::unique_ptr<PageStore>(new PageStore(std::move(store)));
    auto [requests, served] = base::channel::bounded<sdk::Route>(16);
    auto loop = base::thread::Thread::spawn(base::thread::kQueryCallerStack, [p = p.get(), served] {
      sdk::RouterState state;
      state.ds = std::shared_ptr<engine::ds::Datastore>(&p->store_->ds(), [](engine::ds::Datastore*) {});
      state.session.realtime = true;
      while (auto route = served.recv())
        (void)route->reply.send(sdk::LocalEngine::router(std::move(route->command), state));
    });
    if (!loop) {
      problem = "no thread for the engine: " + loop.error();
      return nullptr;
    }
    p->loop_.emplace(std::move(*loop));
    sdk::Marquee client;
    client.set_router(std::make_unique<sdk::Router>(std::move(requests), std::vector<sdk::RouterFeature>{}));
    if (auto u = client.use_ns_db("main", "main"); !u) {
      problem = u.error().message();
      return nullptr;
    }
    p->page_.emplace(std::move(client));
    return p;
  }
  ~PageStore() {
    // The last handle closes the request channel, and the loop ends.
    page_.reset();
    if (loop_) loop_->join();
  }

  engine::ds::Datastore& ds() { return store_->ds(); }

  // The command's reply: its JSON, or "error: " and the rejection.
  std::string call(const std::string& name, const std::string& args) {
    auto r = page_->call_json(name, args, app::test::kUntilAnswered);
    if (!r) return "error: the arguments do not parse: " + args;
    return r->ok ? r->json.str() : "error: " + r->json.str();
  }

  // The commits the requests so far may have made.
  std::int64_t writes() { return page_->client().detached_handle().router()->writes(); }

  std::vector<Answer> ask(const std::string& text) { return answers::of(page_->query(text)); }

 private:
  explicit PageStore(std::unique_ptr<scratch_store::Store> store) : store_(std::move(store)) {}
  std::unique_ptr<scratch_store::Store> store_;
  std::optional<base::thread::Thread> loop_;
  std::optional<app::test::Page> page_;
};

// run_query's reply when the statements ran and their answer's text was
// refused.
constexpr std::string_view kRanUnanswered = "The query ran, but its answer was not written";

struct Totals {
  std::uint64_t commands = 0, refused = 0, faults = 0, swallowed = 0, gave_up = 0;
};

struct Progress {
  std::size_t step;
  std::uint64_t nth;
};

class ScriptRun {
 public:
  ScriptRun(const refusal::Schedule& schedule, Progress* progress) : schedule_(schedule), progress_(progress) {}

  Totals run() {
    for (const app::CommandDesc& c : app::kCatalogue)
      if (c.state() && std::ranges::none_of(script(), [&](const Step& s) { return s.command == c.name; }))
        fault(std::string(c.name), "a command of the catalogue that the script does not run");
    std::string problem;
    page_ = PageStore::open(problem);
    if (!page_) return fault("", "the store does not open: " + problem);
    ask_ = [this](const std::string& text) { return page_->ask(text); };
    for (std::size_t i = 0; i < script().size(); ++i) {
      progress_->step = i;
      drive(script()[i]);
    }
    return totals_;
  }

 private:
  Totals fault(const std::string& command, const std::string& what) {
    ++totals_.faults;
    std::cout << "FAULT " << command << "\n  " << what << "\n" << std::flush;
    return totals_;
  }

  std::string with_ids(std::string args) const {
    for (const auto& [name, id] : ids_) {
      for (std::size_t at; (at = args.find("{" + name + "}")) != std::string::npos;)
        args.replace(at, name.size() + 2, id.first);
      for (std::size_t at; (at = args.find("{" + name + ".key}")) != std::string::npos;)
        args.replace(at, name.size() + 6, id.second);
    }
    return args;
  }

  struct State {
    refusal::RawKeys keys;
    refusal::StoreState answers;
    std::optional<std::string> differs_from(const State& before) const {
      if (auto k = keys.differs_from(before.keys)) return k;
      return answers.differs_from(before.answers);
    }
  };
  State state() {
    return {refusal::RawKeys::read(page_->ds()), refusal::StoreState::read(ask_, refusal::questions(ask_, true))};
  }

  void drive(const Step& s) {
    ++totals_.commands;
    const std::string args = with_ids(s.args);
    const std::string what = std::string(s.command) + " " + args.substr(0, 200);
    State before = state();
    std::vector<std::pair<std::uint64_t, std::string>> succeeded;
    std::vector<std::pair<std::uint64_t, State>> ran;
    std::int64_t writes = 0;
    auto run = [&] {
      const std::int64_t at_start = page_->writes();
      std::string reply = page_->call(s.command, args);
      writes = page_->writes() - at_start;
      return reply;
    };
    auto judge = [&](std::uint64_t nth, const std::string& reply) {
      const std::string at = "block " + std::to_string(nth) + " refused: ";
      const State after = state();
      const auto changed = after.differs_from(before);
      if (!failed(s, reply)) {
        ++totals_.swallowed;
        succeeded.emplace_back(nth, reply);
        if (changed) {
          fault(what, at + "the command succeeded and changed the store");
          return refusal::Then::Done;
        }
        return refusal::Then::Next;
      }
      if (!refusal::is_ceiling_error(reply)) fault(what, at + "answered " + reply.substr(0, 300));
      if (reply.find(kRanUnanswered) != std::string::npos) {
        // The query ran and its answer's text was refused: what it wrote
        // stays, as an unrefused run leaves it.
        ran.emplace_back(nth, after);
        before = after;
        return refusal::Then::Next;
      }
      if (changed) {
        fault(what, at + "the store is not as before: " + *changed);
        before = state();
      }
      if (auto f = after.answers.index_fault()) fault(what, at + *f);
      return refusal::Then::Next;
    };
    auto tried = refusal::trial(schedule_, &progress_->nth, run, judge);
    totals_.refused += tried.refused;
    if (tried.gave_up) {
      ++totals_.gave_up;
      std::cout << "GAVE UP " << what << "\n  after " << tried.refused << " refused runs\n" << std::flush;
    }
    const std::string& clean = tried.clean;
    // Held to the script's word, so that a command that starts failing (or
    // stops) is a fault, not a shorter trial.
    if (failed(s, clean) == s.expect.ok || clean.find(s.expect.holds) == std::string::npos)
      fault(what, "unrefused it answers " + clean.substr(0, 300) + "\n  where the script expects it to " +
                      (s.expect.ok ? "succeed" : "fail") + " with " + s.expect.holds);
    held_to_its_effect(s, what, writes, before);
    for (const auto& [nth, reply] : succeeded)
      if (reply != clean)
        fault(what, "block " + std::to_string(nth) + " refused, and the command answered " + reply.substr(0, 300) +
                        "\n  where unrefused it answers " + clean.substr(0, 300));
    if (!ran.empty()) {
      const State done = state();
      for (const auto& [nth, left] : ran)
        if (auto changed = left.differs_from(done))
          fault(what, "block " + std::to_string(nth) + " refused in the answer, and the store is not as a whole run leaves it: " + *changed);
    }
    if (clean.starts_with("error: ")) {
      // A command that fails by itself leaves nothing behind either.
      if (auto changed = state().differs_from(before)) fault(what, "it failed and the store is not as before: " + *changed);
    }
    if (s.keep) keep_id(s.keep, clean);
  }

  // Whether the command failed: run_query answers the query's whole
  // response, each statement's error inside it.
  static bool failed(const Step& s, const std::string& reply) {
    return reply.starts_with("error: ") ||
           (std::string_view(s.command) == "run_query" && reply.find("Err(") != std::string::npos);
  }

  // An unrefused run, against the catalogue's word for its command.
  void held_to_its_effect(const Step& s, const std::string& what, std::int64_t writes, const State& before) {
    const auto c = app::find_command(s.command);
    if (!c) {
      fault(what, "no command of the catalogue");
      return;
    }
    switch (app::kCatalogue[static_cast<std::size_t>(*c)].effect) {
      case app::Effect::Reads:
        if (writes != 0) fault(what, "it reads, and sent requests that may have made " + std::to_string(writes) + " commits");
        else if (auto changed = state().differs_from(before)) fault(what, "it reads, and the store changed: " + *changed);
        break;
      case app::Effect::Writes:
        if (writes > 1)
          fault(what, "it wrote in " + std::to_string(writes) +
                          " commits: a command writes in one (app/transaction.h for more than one statement)");
        break;
      // The page's text writes as it says.
      case app::Effect::RunsPageText: break;
    }
  }

  void keep_id(const std::string& name, const std::string& reply) {
    auto j = sdk::json::parse(reply);
    const auto* id = j && j->is_object() ? j->as_object().find("id") : nullptr;
    const auto* inner = id && id->is_object() ? id->as_object().find("id") : nullptr;
    const auto* key = inner && inner->is_object() ? inner->as_object().find("String") : nullptr;
    if (!key || !key->is_string()) {
      fault(name, "no snippet id in the reply " + reply.substr(0, 300));
      return;
    }
    std::string quoted;
    sdk::json::append_string(quoted, key->as_string());
    ids_[name] = {sdk::json::to_text(*id), quoted};
  }

  refusal::Schedule schedule_;
  Progress* progress_;
  std::unique_ptr<PageStore> page_;
  refusal::Ask ask_;
  std::map<std::string, std::pair<std::string, std::string>> ids_;
  Totals totals_;
};

}  // namespace

int main(int argc, char** argv) {
  refusal::Schedule schedule;
  for (int a = 1; a < argc; ++a) {
    if (schedule.read(a, argc, argv)) continue;
    std::cerr << "usage: command_refusals " << refusal::Schedule::kUsage << "\n";
    return 2;
  }
  const auto t0 = std::chrono::steady_clock::now();
  auto* progress = static_cast<Progress*>(
      ::mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (progress == MAP_FAILED) return 2;
  std::memset(progress, 0, sizeof *progress);
  int fds[2];
  if (::pipe(fds) != 0) return 2;
  std::cout.flush();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const Totals t = ScriptRun(schedule, progress).run();
    std::cout.flush();
    const bool told = ::write(fds[1], &t, sizeof t) == static_cast<ssize_t>(sizeof t);
    ::_exit(told ? 0 : 1);
  }
  ::close(fds[1]);
  Totals t{};
  int status = 0;
  const bool told = pid > 0 && ::read(fds[0], &t, sizeof t) == static_cast<ssize_t>(sizeof t) &&
                    ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!told) {
    const Step& s = script()[std::min(progress->step, script().size() - 1)];
    std::cout << "FAULT " << s.command << " " << s.args.substr(0, 200) << "\n  the process ended "
              << (WIFSIGNALED(status) ? "by signal " + std::to_string(WTERMSIG(status))
                                      : "with status " + std::to_string(WEXITSTATUS(status)))
              << " with block " << progress->nth << " refused\n";
    return 1;
  }
  std::printf("%llu commands, %llu allocations refused (%llu got over), %llu gave up, %llu faults, %.1f s\n",
              static_cast<unsigned long long>(t.commands), static_cast<unsigned long long>(t.refused),
              static_cast<unsigned long long>(t.swallowed), static_cast<unsigned long long>(t.gave_up),
              static_cast<unsigned long long>(t.faults), secs);
  return t.faults ? 1 : 0;
}
