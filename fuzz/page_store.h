#pragma once
// The page's commands on a store of a fuzz target's own: the store in a
// scratch directory named by the process (cleared by the next run once the
// process is gone; a timed run's end removes it), connected and prepared as
// the application prepares one (its schema and indexes, its languages, a
// few snippets made by create_snippet), behind the dispatcher. A command's
// arguments go as the page sends them: JSON text, parsed as the front
// parses it; a text in them holds what a page can send, UTF-8 with each
// faulty byte as U+FFFD. Each query has a deadline, and each command's
// reply must come within kAnswerWithin or the run stops.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_util.h"
#include "app/commands.h"
#include "app/page_test_env.h"
#include "app/records.h"
#include "app/records_io.h"
#include "base/time/time.h"
#include "base/utf8.h"
#include "engine/ctx/options.h"
#include "engine/sql/escape.h"
#include "engine/kvs/rocksdb/scratch_dir.h"
#include "engine/kvs/tx/transaction.h"
#include "sdk/client.h"
#include "sdk/json/parse.h"
#include "sdk/json/json.h"
#include "tests/refusal/raw_keys.h"
#include "tests/retry_plan.h"

namespace page_store {

namespace fs = std::filesystem;

// A query's own deadline, and the longest a reply may take: the query's
// time, its answer's writing, and room for a loaded machine, within the
// ten seconds the fuzzer gives an input.
inline constexpr base::time::Duration kQueryTimeout = base::time::Duration::from_secs(2);
inline constexpr std::chrono::seconds kAnswerWithin{8};
// The threads of each store's worker pool.
inline constexpr std::size_t kWorkers = 4;

[[noreturn]] inline void stop(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  __builtin_trap();
}

// A JSON string of the text as a page would send it.
inline std::string json_string(std::string_view text) {
  std::string out;
  sdk::json::append_string(out, base::lossy_utf8(text));
  return out;
}

// The snippets every store starts with, as the page sends them: marks,
// quotes and ampersands in titles, words the analyzer splits and cuts,
// other scripts, tags shared and not.
inline const std::vector<std::string>& snippet_args() {
  static const std::vector<std::string> args = {
      R"({"snippet":{"title":"Parse JSON reader <b>&co</b>","content":"let cfg = load(1); // readerJson","language":{"name":"Rust","lang_id":"rust"},"tags":["json","parse"]}})",
      R"({"snippet":{"title":"Async worker","content":"spawn tasks on the pool","language":{"name":"Go","lang_id":"go"},"tags":["async"]}})",
      R"({"snippet":{"title":"Quote's \"home\" & mark","content":"<mark class='bg-orange-400'>x</mark>","language":{"name":"JavaScript","lang_id":"javascript"},"tags":[]}})",
      R"({"snippet":{"title":"Java Concurrency Example","content":"ExecutorService pool = Executors.newFixedThreadPool(4);","language":{"name":"Java","lang_id":"java"},"tags":["json","threads"]}})",
      R"({"snippet":{"title":"Grüße aus Zürich ✓ 日本語","content":"printf(\"%d\\n\", 42);","language":{"name":"C","lang_id":"c"},"tags":["ümlaut"]}})",
  };
  return args;
}

// The store keeps in its memory tables and caches what an input wrote, so
// that to libFuzzer each such input looks like a leak: it runs the input a
// second time and scans the whole heap, which takes most of the time of a
// writing input. Leaks are left to the check at the run's end, unless the
// command line asks for -detect_leaks itself.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> args;
  static char no_leaks[] = "-detect_leaks=0";
  args.assign(*argv, *argv + *argc);
  for (char* a : args)
    if (std::string_view(a).starts_with("-detect_leaks=")) return 0;
  args.insert(args.begin() + 1, no_leaks);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size() - 1);
  *argv = args.data();
  return 0;
}

class Page {
 public:
  // Made once, prepared, and ended at the process's end; null (with the
  // reason on standard error) when it cannot be.
  static Page* get() {
    static Page* page = [] {
      auto* p = new Page();
      if (!p->connect(first_fast_paths_off()) || !p->prepare()) stop("page_store: the store cannot be prepared");
      // libFuzzer ends a timed run with exit(): the engine ends, then its
      // folder goes.
      std::atexit([] {
        delete page_ptr();
      });
      page_ptr() = p;
      return p;
    }();
    return page;
  }

  // A second store with every fast path off, made once the first is there
  // and prepared with the same records, ids and times included, so that a
  // text meets the same store on both; null as get() is.
  static Page* plain() {
    static Page* twin = [] {
      Page* first = get();
      auto* p = new Page();
      if (!p->connect(engine::ctx::FastPaths::none().off)) stop("page_store: the plain store cannot be connected");
      p->snippets_ = first->snippets_;
      p->prepared_languages_ = first->prepared_languages_;
      p->prepared_tags_ = first->prepared_tags_;
      p->prepared_snippets_ = first->prepared_snippets_;
      p->reset();
      std::atexit([] { delete plain_ptr(); });
      plain_ptr() = p;
      return p;
    }();
    return twin;
  }

  // The command's reply to the arguments' JSON text, or nullopt when the
  // text does not parse (the front refuses it before any command runs).
  std::optional<app::Reply> call(std::string_view name, std::string_view args_json) {
    auto parsed = sdk::json::parse(args_json);
    if (!parsed) return std::nullopt;
    auto got = page_->call(std::string(name), app::Payload(std::move(*parsed)), kAnswerWithin);
    if (!got)
      stop("page_store: no answer to " + std::string(name) + " within " + std::to_string(kAnswerWithin.count()) + " s");
    return got;
  }

  app::SharedClient& client() { return page_->client(); }
  // What watches the store's retries, idle until a target starts it.
  retry_plan::RetryPlan& retries() { return *retries_; }
  // The snippets as create_snippet answered them.
  const std::vector<app::Snippet>& snippets() const { return snippets_; }

  // The store as it was prepared, and the session in its namespace and
  // database again: what one input wrote or selected no other sees. The
  // store's keys and values are compared with those it held once prepared:
  // where they are the same, only the session is selected again; where an
  // input only defined what was not there (a namespace, database, table,
  // parameter, function, analyzer, user or access), that goes, and the keys
  // must then be the same again. Otherwise every definition at the root goes
  // (namespaces, users, accesses) and the store is prepared anew: its schema
  // by init_db, its languages, tags and snippets stored again as they were
  // prepared, ids and times included, so that it answers every question as
  // it did.
  void reset() {
    if (!kept_ || !unchanged()) {
      if (!kept_ || !remove_additions() || !unchanged()) prepare_anew();
    }
    reselect();
  }
  // Whether anything was committed since the store was last prepared or
  // found as prepared: its last commit's position moved.
  bool wrote() { return position() != kept_at_; }
  // The records the page's commands write back as prepared, for an input
  // that wrote only through them: the snippets, tags, projects and settings
  // go, and the prepared snippets and tags are stored again as they were,
  // ids and times included; the schema and languages stay.
  void refill() { restore("DELETE snippets; DELETE tags; DELETE project; DELETE settings; "); }
  // Only the session again, for an input that wrote nothing.
  void reselect() {
    auto held = client().lock();
    if (!held || !held->client().use_ns_db("main", "main")) stop("page_store: main cannot be selected again");
  }

  ~Page() {
    close();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

 private:
  // The first store's fast paths are all on, but for the HNSW indexes'
  // shared parts where PINEBOX_FUZZ_HNSW_FROM_STORE is set: a replay that
  // holds the graphs read from the store to the store's own checks as well.
  static decltype(engine::ctx::FastPaths::off) first_fast_paths_off() {
    if (std::getenv("PINEBOX_FUZZ_HNSW_FROM_STORE") == nullptr) return 0;
    return static_cast<decltype(engine::ctx::FastPaths::off)>(engine::ctx::FastPath::HnswShared);
  }
  static Page*& page_ptr() {
    static Page* p = nullptr;
    return p;
  }
  static Page*& plain_ptr() {
    static Page* p = nullptr;
    return p;
  }

  Page() {
    dir_ = engine::kvs::rocksdb::test::make_scratch_dir();
    if (dir_.empty()) stop("page_store: no scratch directory");
    db_ = dir_ + "/db";
    fs::create_directory(dir_ + "/tmp");
  }

  bool connect(decltype(engine::ctx::FastPaths::off) fast_paths_off = 0) {
    auto endpoint = sdk::Endpoint::parse("rocksdb://" + db_);
    if (!endpoint) return false;
    endpoint->config.fast_paths_off = fast_paths_off;
    endpoint->config.query_timeout = kQueryTimeout;
    // Statements run and rank on the pool, as on the desktop, on the one
    // processor a fuzzer is given.
    endpoint->config.worker_threads = kWorkers;
    // No heartbeat or clean-up rewrites the store's own keys between two
    // inputs: their comparison tells what an input wrote.
    for (auto* interval : {&endpoint->config.heartbeat_interval, &endpoint->config.node_expiry_interval,
                           &endpoint->config.node_cleanup_interval, &endpoint->config.changefeed_gc_interval})
      *interval = base::time::Duration::from_secs(86400);
    endpoint->config.temporary_directory = dir_ + "/tmp";
    endpoint->config.retry_observer = retries_;
    endpoint->config.opened = [this](const std::shared_ptr<engine::ds::Datastore>& ds) { ds_ = ds; };
    auto c = sdk::Marquee::connect(std::move(endpoint));
    if (!c || !c->use_ns_db("main", "main")) return false;
    page_ = std::make_unique<app::test::Page>(std::move(*c));
    return page_->dispatcher().ready();
  }

  void close() { page_.reset(); }

  // As the page starts: the schema, the languages, then the snippets.
  bool prepare() {
    for (const char* c : {"init_db", "initialize_languages"})
      if (auto r = call(c, "{}"); !r || !r->ok) return false;
    return make_snippets();
  }

  std::shared_ptr<engine::ds::Datastore> datastore() {
    auto ds = ds_.lock();
    if (!ds) stop("page_store: the datastore is gone");
    return ds;
  }

  // The store's last commit's position, as a new transaction's snapshot
  // holds it.
  std::uint64_t position() {
    auto tx = datastore()->transaction(engine::kvs::TransactionType::Read, engine::kvs::LockType::Optimistic);
    if (!tx) stop("page_store: no transaction to read the store's position: " + tx.error().message());
    const std::optional<std::uint64_t> at = (*tx)->snapshot_position();
    (void)(*tx)->cancel();
    if (!at) stop("page_store: the store tells no position");
    return *at;
  }

  // Whether the store's keys and values are those it held once prepared:
  // at once where nothing was committed since, else compared.
  bool unchanged() {
    const std::uint64_t at = position();
    if (at == kept_at_) return true;
    if (kept_->differ_in(*datastore())) return false;
    kept_at_ = at;
    return true;
  }

  // What each level held once prepared, as INFO names it: a field's names.
  using Names = std::map<std::string, std::set<std::string>>;
  struct Levels {
    Names root, ns, db;
  };
  static constexpr std::string_view kLevels = "INFO FOR ROOT; USE NS main; INFO FOR NS; USE NS main DB main; INFO FOR DB;";

  std::optional<Levels> levels() {
    auto held = client().lock();
    if (!held) return std::nullopt;
    auto info = held->client().query(std::string(kLevels)).await();
    if (!info || info->results.size() != 5) return std::nullopt;
    Levels out;
    Names* into[] = {&out.root, nullptr, &out.ns, nullptr, &out.db};
    for (auto& [i, r] : info->results) {
      if (!r.result) return std::nullopt;
      if (!into[i]) continue;
      if (!r.result->is_object()) return std::nullopt;
      for (const auto& [field, defs] : r.result->as_object()) {
        if (!defs.is_object()) continue;
        auto& names = (*into[i])[field];
        for (const auto& [name, def] : defs.as_object()) names.insert(name);
      }
    }
    return out;
  }

  // Removes what is defined now and was not once prepared, where that is a
  // kind it knows how to remove; false where it is not, or a removal failed.
  bool remove_additions() {
    const std::optional<Levels> now = levels();
    if (!now) return false;
    using engine::sql::escape::ident_text;
    struct Level {
      Names Levels::*names;
      std::string_view use, on;
    };
    static constexpr Level kLevels[] = {
        {&Levels::root, "", " ON ROOT"}, {&Levels::ns, "USE NS main; ", " ON NAMESPACE"},
        {&Levels::db, "USE NS main DB main; ", " ON DATABASE"}};
    // What removes a definition that INFO lists under each field; a user
    // or an access is named with its level.
    static constexpr std::pair<std::string_view, std::string_view> kRemoves[] = {
        {"namespaces", "NAMESPACE "}, {"databases", "DATABASE "}, {"tables", "TABLE "}, {"params", "PARAM $"},
        {"functions", "FUNCTION fn::"}, {"analyzers", "ANALYZER "}, {"users", "USER "}, {"accesses", "ACCESS "}};
    std::string text;
    for (const Level& level : kLevels) {
      for (const auto& [field, names] : (*now).*level.names) {
        // A node is the store's own, no input's.
        if (field == "nodes") continue;
        const Names& was = prepared_levels_.*level.names;
        const auto before = was.find(field);
        const auto remove = std::ranges::find(kRemoves, field, &std::pair<std::string_view, std::string_view>::first);
        const bool on_level = field == "users" || field == "accesses";
        for (const std::string& name : names) {
          if (before != was.end() && before->second.contains(name)) continue;
          if (remove == std::end(kRemoves)) return false;
          // A function's or parameter's name follows its sigil as it is.
          const bool sigil = remove->second.ends_with("::") || remove->second.ends_with("$");
          text += std::string(level.use) + "REMOVE " + std::string(remove->second) + (sigil ? name : ident_text(name)) +
                  std::string(on_level ? level.on : "") + "; ";
        }
      }
    }
    if (text.empty()) return false;
    auto held = client().lock();
    if (!held) return false;
    auto done = held->client().query(text).await();
    if (!done) return false;
    for (auto& [i, r] : done->results)
      if (!r.result) return false;
    return true;
  }

  // Every definition at the root gone and the store prepared again, as the
  // keys then hold it.
  void prepare_anew() {
    {
      auto held = client().lock();
      if (!held) stop("page_store: the client is not there to reset the store");
      auto info = held->client().query("INFO FOR ROOT").await();
      std::string removals;
      if (info && !info->results.empty() && info->results.begin()->second.result &&
          info->results.begin()->second.result->is_object()) {
        const auto& root = info->results.begin()->second.result->as_object();
        static constexpr std::pair<const char*, const char*> kKinds[] = {
            {"namespaces", "REMOVE NAMESPACE "}, {"users", "REMOVE USER "}, {"accesses", "REMOVE ACCESS "}};
        for (const auto& [field, remove] : kKinds) {
          auto it = root.find(field);
          if (it == root.end() || !it->second.is_object()) continue;
          const bool at_root = std::string_view(field) != "namespaces";
          for (const auto& [name, def] : it->second.as_object())
            removals += remove + engine::sql::escape::ident_text(name) + (at_root ? " ON ROOT;" : ";");
        }
      }
      if (!info || (!removals.empty() && !held->client().query(removals).await()))
        stop("page_store: the store cannot be cleared");
    }
    reselect();
    if (auto r = call("init_db", "{}"); !r || !r->ok) stop("page_store: the store cannot be prepared again");
    restore("INSERT INTO languages $languages; ");
    kept_at_ = position();
    kept_ = refusal::RawKeys::read(*datastore());
    if (kept_->problem()) stop("page_store: the store's keys cannot be read: " + *kept_->problem());
    auto was = levels();
    if (!was) stop("page_store: the store's definitions cannot be read");
    prepared_levels_ = std::move(*was);
  }

  // `first`, then the prepared tags and snippets stored again.
  void restore(std::string_view first) {
    auto held = client().lock();
    if (!held) stop("page_store: the client is not there to restore the store");
    auto done = held->client()
                    .query(std::string(first) + "INSERT INTO tags $tags; INSERT INTO snippets $snippets;")
                    .bind(app::Binding{"languages", prepared_languages_})
                    .bind(app::Binding{"tags", prepared_tags_})
                    .bind(app::Binding{"snippets", prepared_snippets_})
                    .await();
    if (!done) stop("page_store: the store cannot be restored: " + done.error().message());
    for (auto& [i, r] : done->results)
      if (!r.result) stop("page_store: the store cannot be restored: " + r.result.error().message());
  }

  bool make_snippets() {
    for (const std::string& args : snippet_args()) {
      auto r = call("create_snippet", args);
      if (!r || !r->ok) return false;
      auto tree = sdk::json::parse(r->json.str());
      if (!tree) return false;
      auto s = app::read_snippet_json(*tree);
      if (!s || !s->id) return false;
      snippets_.push_back(std::move(*s));
    }
    auto held = client().lock();
    if (!held) return false;
    auto records = held->client().query("SELECT * FROM languages; SELECT * FROM tags; SELECT * FROM snippets;").await();
    if (!records || records->results.size() != 3) return false;
    engine::sql::Value* into[] = {&prepared_languages_, &prepared_tags_, &prepared_snippets_};
    for (auto& [i, r] : records->results) {
      if (!r.result) return false;
      *into[i] = std::move(*r.result);
    }
    return true;
  }

  std::string dir_, db_;
  std::weak_ptr<engine::ds::Datastore> ds_;
  // The keys and values, and what each level defines, once last prepared.
  std::optional<refusal::RawKeys> kept_;
  std::uint64_t kept_at_ = 0;
  Levels prepared_levels_;
  std::shared_ptr<retry_plan::RetryPlan> retries_ = std::make_shared<retry_plan::RetryPlan>();
  std::unique_ptr<app::test::Page> page_;
  std::vector<app::Snippet> snippets_;
  // The language, tag and snippet records as prepared.
  engine::sql::Value prepared_languages_, prepared_tags_, prepared_snippets_;
};

}  // namespace page_store
