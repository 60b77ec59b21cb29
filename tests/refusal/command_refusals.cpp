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
// and each unrefused run is held to the catalogue's word: a command that
// reads changes nothing, one that writes sends at most one request that may
// write (its statements one transaction).
//
//   command_refusals [--dense D] [--ratio R] [--budget S] [--give-up G]
//
// with the schedule of tests/refusal/trial.h.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/commands.h"
#include "base/memory_account.h"
#include "engine/sql/fmt.h"
#include "sdk/client.h"
#include "sdk/json/parse.h"
#include "sdk/json/write.h"
#include "base/channel.h"
#include "base/thread.h"
#include "sdk/local_engine.h"
#include "sdk/router.h"
#include "tests/refusal/raw_keys.h"
#include "tests/refusal/store_state.h"
#include "tests/refusal/trial.h"
#include "tests/scratch_store.h"

namespace {

using refusal::Answer;

// One command of the script. In its arguments "{A}" stands for the id of
// the snippet an earlier step kept as A, and "{A.key}" for its key as a
// JSON text.
struct Step {
  const char* command;
  std::string args;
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
      {"init_db", "{}"},
      {"initialize_languages", "{}"},
      {"get_settings", "{}"},
      {"update_settings", R"({"settings":{"theme":"dark","folders":[{"parent_id":"p","title":"T","id":"a"}]}})"},
      {"create_tag", R"({"tag":"kept"})"},
      {"create_snippet", "{\"snippet\":" + snippet("First", "rust", R"(["util","first tag"])") + "}", "A"},
      {"create_snippet", "{\"snippet\":" + snippet("Second", "go", R"(["util","second tag"])") + "}", "B"},
      {"create_snippet", "{\"snippet\":" + snippet("Unknown", "klingon", R"(["never"])") + "}"},
      {"get_snippet", R"({"id":{A}})"},
      {"get_all_snippets", "{}"},
      {"get_multiple_snippets", R"({"ids":[{A},{B}]})"},
      {"search", R"({"query":"main"})"},
      {"search", R"({"query":"util"})"},
      {"update_snippet", "{\"id\":{A},\"snippet\":" + snippet("First again", "go", R"(["util","changed"])") + "}"},
      {"update_snippet", "{\"id\":{B},\"snippet\":" + snippet("Second", "klingon", R"(["never again"])") + "}"},
      {"create_project",
       R"({"project":{"title":"P","content":"c","snippets":[{"id":null,"title":"s","content":"x","language":{"name":"Go","lang_id":"go"},"tags":[],"created_at":null,"updated_at":null}],"tags":["k"],"created_at":"2024-01-02T03:04:05Z"}})"},
      {"get_project", R"({"id":"P"})"},
      {"get_all_projects", "{}"},
      {"get_all_tags", "{}"},
      {"get_all_languages", "{}"},
      {"run_query", R"({"query":"SELECT count() AS n, array::sort(array::flatten(tags)) AS tags FROM snippets GROUP ALL"})"},
      // Whole again when run again, as an answer refused after the write leaves
      // it to be.
      {"run_query", R"({"query":"UPSERT note:1 SET body = string::repeat('ab ', 10) RETURN NONE"})"},
      {"delete_snippet", R"({"id":{B.key}})"},
      {"delete_all_languages", "{}"},
      {"get_all_languages", "{}"},
  };
  return steps;
}

std::string text_of(const engine::sql::Value& v) {
  std::string s;
  engine::sql::Out o(s);
  engine::sql::fmt(o, v);
  return s;
}

class Page {
 public:
  static std::unique_ptr<Page> open(std::string& problem) {
    auto store = scratch_store::Store::open(problem);
    if (!store) return nullptr;
    auto p = std::unique_ptr<Page>(new Page(std::move(store)));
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
    p->client_ = std::make_shared<app::SharedClient>(std::move(client));
    p->dispatcher_ = std::make_unique<app::Dispatcher>(p->client_);
    return p;
  }
  ~Page() {
    dispatcher_.reset();
    // The last handle closes the request channel, and the loop ends.
    client_.reset();
    if (loop_) loop_->join();
  }

  engine::ds::Datastore& ds() { return store_->ds(); }

  // The command's reply: its JSON, or "error: " and the rejection.
  std::string call(const std::string& name, const std::string& args) {
    auto payload = sdk::json::parse(args);
    if (!payload) return "error: the arguments do not parse: " + args;
    struct Slot {
      std::mutex mu;
      std::condition_variable cv;
      std::optional<app::Reply> got;
    };
    auto slot = std::make_shared<Slot>();
    dispatcher_->dispatch({name, app::Payload(std::move(*payload)), app::Responder([slot](app::Reply r) {
                             std::lock_guard l(slot->mu);
                             slot->got = std::move(r);
                             slot->cv.notify_all();
                           })});
    std::unique_lock l(slot->mu);
    slot->cv.wait(l, [&] { return slot->got.has_value(); });
    return slot->got->ok ? slot->got->json : "error: " + slot->got->json;
  }

  // The requests so far that may have written.
  std::int64_t writes() const { return client_->detached_handle().router()->writes(); }

  std::vector<Answer> ask(const std::string& text) {
    std::vector<Answer> out;
    auto held = client_->lock();
    if (!held) return {{false, {}, held.error().message()}};
    auto resp = held->client().query(text).await();
    if (!resp) return {{false, {}, resp.error().message()}};
    for (auto& [i, r] : resp->results) {
      if (r.result) {
        std::string t = text_of(*r.result);
        out.push_back({true, std::move(*r.result), std::move(t)});
      } else {
        out.push_back({false, {}, r.result.error().message()});
      }
    }
    return out;
  }

 private:
  explicit Page(std::unique_ptr<scratch_store::Store> store) : store_(std::move(store)) {}
  std::unique_ptr<scratch_store::Store> store_;
  std::optional<base::thread::Thread> loop_;
  std::shared_ptr<app::SharedClient> client_;
  std::unique_ptr<app::Dispatcher> dispatcher_;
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
      if (c.state && std::ranges::none_of(script(), [&](const Step& s) { return s.command == c.name; }))
        fault(std::string(c.name), "a command of the catalogue that the script does not run");
    std::string problem;
    page_ = Page::open(problem);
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
      // run_query answers the query's whole response, each statement's
      // error inside it.
      const bool failed = reply.starts_with("error: ") || (std::string_view(s.command) == "run_query" &&
                                                           reply.find("Err(") != std::string::npos);
      if (!failed) {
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

  // An unrefused run, against the catalogue's word for its command.
  void held_to_its_effect(const Step& s, const std::string& what, std::int64_t writes, const State& before) {
    const auto c = app::find_command(s.command);
    if (!c) {
      fault(what, "no command of the catalogue");
      return;
    }
    if (app::kCatalogue[static_cast<std::size_t>(*c)].effect == app::Effect::Reads) {
      if (writes != 0) fault(what, "it reads, and sent " + std::to_string(writes) + " requests that may have written");
      else if (auto changed = state().differs_from(before)) fault(what, "it reads, and the store changed: " + *changed);
    } else if (writes > 1) {
      fault(what, "it wrote in " + std::to_string(writes) +
                      " requests: a command writes in one (app/transaction.h for more than one statement)");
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
  std::unique_ptr<Page> page_;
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
