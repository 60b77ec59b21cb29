// Every command of the page's catalogue, driven as the page drives it (the
// dispatcher, the shared client, a store on disk), run with each
// allocation of its steps refused in turn, as query_refusals runs the
// query files: after each refused run the process must still be there,
// the command must answer with the ceiling's error, and the store must
// hold what it held before: every table's records (tags, snippets,
// languages, projects, settings) and each index's answers. Then the
// command runs unrefused and the script goes on. A command that fails by
// itself (an unknown language) is held to the same: refused or not, it
// leaves nothing behind.
//
// The script holds every command of the catalogue that works on the store,
// and each unrefused run is held to the catalogue's word: a command that
// reads changes nothing, one that writes sends at most one request that may
// write (its statements one transaction).
//
//   command_refusals [--dense D] [--ratio R] [--budget S]
//
// with the schedule of query_refusals.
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
#include "engine/kvs/rocksdb/scratch_dir.h"
#include "tests/refusal/store_state.h"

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
    const std::string tmpl = engine::kvs::rocksdb::test::make_scratch_dir();
    if (tmpl.empty()) {
      problem = "cannot make a temporary directory";
      return nullptr;
    }
    auto p = std::unique_ptr<Page>(new Page(tmpl));
    auto c = sdk::Marquee::connect(sdk::Endpoint::parse("rocksdb://" + tmpl + "/main.db"));
    if (!c) {
      problem = c.error().message();
      return nullptr;
    }
    if (auto u = c->use_ns_db("main", "main"); !u) {
      problem = u.error().message();
      return nullptr;
    }
    p->client_ = std::make_shared<app::SharedClient>(std::move(*c));
    p->dispatcher_ = std::make_unique<app::Dispatcher>(p->client_);
    return p;
  }
  ~Page() {
    dispatcher_.reset();
    client_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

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
  explicit Page(std::string dir) : dir_(std::move(dir)) {}
  std::string dir_;
  std::shared_ptr<app::SharedClient> client_;
  std::unique_ptr<app::Dispatcher> dispatcher_;
};

// run_query's reply when the statements ran and their answer's text was
// refused.
constexpr std::string_view kRanUnanswered = "The query ran, but its answer was not written";

struct Totals {
  std::uint64_t commands = 0, refused = 0, faults = 0, swallowed = 0;
};

struct Progress {
  std::size_t step;
  std::uint64_t nth;
};

class ScriptRun {
 public:
  ScriptRun(std::uint64_t dense, std::uint64_t ratio, double budget, Progress* progress)
      : dense_(dense), ratio_(ratio), budget_(budget), progress_(progress) {}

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

  refusal::StoreState state() { return refusal::StoreState::read(ask_, refusal::questions(ask_, true)); }

  void drive(const Step& s) {
    ++totals_.commands;
    const std::string args = with_ids(s.args);
    const std::string what = std::string(s.command) + " " + args.substr(0, 200);
    refusal::StoreState before = state();
    std::vector<std::pair<std::uint64_t, std::string>> succeeded;
    std::vector<std::pair<std::uint64_t, refusal::StoreState>> ran;
    std::string clean;
    const auto t0 = std::chrono::steady_clock::now();
    bool sparse = false;
    for (std::uint64_t nth = 1;; nth = sparse ? nth + std::max<std::uint64_t>(1, nth / ratio_) : nth + 1) {
      sparse = sparse || nth >= dense_ ||
               std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() > budget_;
      progress_->nth = nth;
      const std::int64_t writes_before = page_->writes();
      base::memory::start_block_trial(nth);
      std::string reply = page_->call(s.command, args);
      const base::memory::BlockTrial t = base::memory::end_block_trial();
      if (!t.refused) {
        clean = std::move(reply);
        held_to_its_effect(s, what, page_->writes() - writes_before, before);
        break;
      }
      ++totals_.refused;
      const std::string at = "block " + std::to_string(nth) + " refused: ";
      const refusal::StoreState after = state();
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
          clean = std::move(reply);
          break;
        }
        continue;
      }
      if (!refusal::is_ceiling_error(reply)) fault(what, at + "answered " + reply.substr(0, 300));
      if (reply.find(kRanUnanswered) != std::string::npos) {
        // The query ran and its answer's text was refused: what it wrote
        // stays, as an unrefused run leaves it.
        ran.emplace_back(nth, after);
        before = after;
        continue;
      }
      if (changed) {
        fault(what, at + "the store is not as before: " + *changed);
        before = state();
      }
      if (auto f = after.index_fault()) fault(what, at + *f);
    }
    for (const auto& [nth, reply] : succeeded)
      if (reply != clean)
        fault(what, "block " + std::to_string(nth) + " refused, and the command answered " + reply.substr(0, 300) +
                        "\n  where unrefused it answers " + clean.substr(0, 300));
    if (!ran.empty()) {
      const refusal::StoreState done = state();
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
  void held_to_its_effect(const Step& s, const std::string& what, std::int64_t writes,
                          const refusal::StoreState& before) {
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

  std::uint64_t dense_, ratio_;
  double budget_;
  Progress* progress_;
  std::unique_ptr<Page> page_;
  refusal::Ask ask_;
  std::map<std::string, std::pair<std::string, std::string>> ids_;
  Totals totals_;
};

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t dense = 5000, ratio = 16;
  double budget = 10;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--dense" && a + 1 < argc) dense = std::stoull(argv[++a]);
    else if (arg == "--ratio" && a + 1 < argc) ratio = std::max<std::uint64_t>(1, std::stoull(argv[++a]));
    else if (arg == "--budget" && a + 1 < argc) budget = std::stod(argv[++a]);
    else {
      std::cerr << "usage: command_refusals [--dense D] [--ratio R] [--budget S]\n";
      return 2;
    }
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
    const Totals t = ScriptRun(dense, ratio, budget, progress).run();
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
  std::printf("%llu commands, %llu allocations refused (%llu got over), %llu faults, %.1f s\n",
              static_cast<unsigned long long>(t.commands), static_cast<unsigned long long>(t.refused),
              static_cast<unsigned long long>(t.swallowed), static_cast<unsigned long long>(t.faults), secs);
  return t.faults ? 1 : 0;
}
