// Every statement of the query files, run with each allocation of its steps
// refused in turn: the 1st block made inside a step (a built-in's call, a
// conversion, an analysis, a document's indexing), then the 2nd, and so on
// until a run refuses none. After each refused run the process must still
// be there, the statement must answer with the ceiling's error, and the
// store must hold what it held before it: the same keys and values, and the
// same answers from each index (which must also agree with a scan where
// the engine can answer without the index). Then the statement runs
// unrefused and the file goes on.
//
// A block's statements run one by one, each as a query of its own: a LET's
// value is passed to the statements after it as a variable, USE and OPTION
// go before each statement after them, and a BEGIN ... COMMIT block runs as
// one. Each file runs in a process of its own.
//
//   query_refusals [--dense D] [--ratio R] [--budget S] [--give-up G] [--jobs J] [--here] FILE...
//
// with the schedule of tests/refusal/trial.h (defaults: D 5000, R 16,
// S 10, and no statement gives up). A statement that gave up, and a case
// passed over (a parse or JSON case, an input that does not parse), are
// counted and printed. --jobs J runs J files at once; --here runs one file
// in this process, for a debugger.

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/memory_account.h"
#include "engine/dbs/executor.h"
#include "engine/ds/datastore.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/fmt_statement.h"
#include "engine/sql/statement/statement.h"
#include "engine/syn/query.h"
#include "tests/answers.h"
#include "tests/query_file.h"
#include "tests/scratch_store.h"
#include "tests/refusal/raw_keys.h"
#include "tests/refusal/store_state.h"
#include "tests/refusal/trial.h"

namespace {

using engine::sql::Query;
using engine::sql::Statement;
using refusal::Answer;

template <class T>
bool is(const Statement& s) {
  return std::holds_alternative<T>(s.v);
}

// A query's answers on the file's store.
std::vector<Answer> answers_to(scratch_store::Store& store, Query q, const engine::ctx::Variables& vars) {
  return answers::of(store.process(std::move(q), &vars));
}

// One statement to drive, with what must run before it.
struct Unit {
  Query query;
  // The answers of what runs before the statement (USE).
  std::size_t first = 0;
  // A LET's name: its value is asked for after it, by the last statement.
  std::optional<std::string> capture;
  std::string text;
};

std::vector<Unit> units_of(const Query& q) {
  std::vector<Unit> out;
  std::vector<Statement> prefix;
  std::size_t uses = 0;
  for (std::size_t i = 0; i < q.statements.size(); ++i) {
    const Statement& s = q.statements[i];
    if (is<Statement::Use>(s) || is<Statement::Option>(s)) {
      prefix.push_back(s);
      uses += is<Statement::Use>(s);
      continue;
    }
    Unit u;
    u.query.statements = prefix;
    u.first = uses;
    std::string text;
    auto add = [&](const Statement& t) {
      u.query.statements.push_back(t);
      text += engine::sql::to_string(t) + "; ";
    };
    if (is<Statement::Begin>(s)) {
      for (; i < q.statements.size(); ++i) {
        add(q.statements[i]);
        if (i > 0 && (is<Statement::Commit>(q.statements[i]) || is<Statement::Cancel>(q.statements[i]))) break;
      }
    } else {
      add(s);
      if (const auto* set = std::get_if<Statement::Set>(&s.v)) {
        u.capture = set->v->name;
        auto ret = engine::syn::parse("RETURN $" + set->v->name + ";");
        if (ret && ret->statements.size() == 1) u.query.statements.push_back(ret->statements[0]);
        else u.capture.reset();
      }
    }
    u.text = text;
    out.push_back(std::move(u));
  }
  return out;
}

struct Totals {
  std::uint64_t units = 0, refused = 0, faults = 0, swallowed = 0, gave_up = 0, passed_over = 0;
};

// Where a file's child stands, for its parent to say should it end.
struct Progress {
  std::size_t line;
  std::uint64_t nth;
  char unit[512];
};

class FileRun {
 public:
  FileRun(std::string path, const refusal::Schedule& schedule, Progress* progress)
      : path_(std::move(path)), schedule_(schedule), progress_(progress) {}

  Totals run() {
    query_file::use_settings_of(path_);
    std::vector<query_file::Case> cases;
    std::string problem;
    if (!query_file::read_cases(path_, cases, problem)) return fault_at(0, "", problem);
    for (const auto& c : cases) {
      if (c.kind.starts_with("parse") || c.kind.starts_with("json read")) {
        ++totals_.passed_over;
        continue;
      }
      if (!store_) {
        store_ = scratch_store::Store::open(problem);
        if (!store_) return fault_at(c.line, "", "the store does not open: " + problem);
        ask_ = [this](const std::string& text) -> std::vector<Answer> {
          auto q = engine::syn::parse(text);
          if (!q) return {{false, {}, q.error().message()}};
          return answers_to(*store_, std::move(*q), {});
        };
      }
      auto q = engine::syn::parse(c.input);
      if (!q) {
        ++totals_.passed_over;
        continue;
      }
      engine::ctx::Variables vars = lives_;
      for (Unit& u : units_of(*q)) drive(c.line, u, vars);
    }
    return totals_;
  }

 private:
  struct State {
    refusal::RawKeys keys;
    refusal::StoreState answers;
  };

  State read_state() {
    State s{refusal::RawKeys::read(store_->ds()), {}};
    // The questions are made again only once the store's keys changed.
    if (!asked_for_ || s.keys.differs_from(*asked_for_)) {
      questions_ = refusal::questions(ask_, false);
      asked_for_ = s.keys;
    }
    s.answers = refusal::StoreState::read(ask_, questions_);
    return s;
  }

  Totals fault_at(std::size_t line, const std::string& unit, const std::string& what) {
    ++totals_.faults;
    std::cout << "FAULT " << path_ << ":" << line << (unit.empty() ? "" : "\n  " + unit.substr(0, 400)) << "\n  "
              << what << "\n"
              << std::flush;
    return totals_;
  }

  void drive(std::size_t line, Unit& u, engine::ctx::Variables& vars) {
    ++totals_.units;
    progress_->line = line;
    std::snprintf(progress_->unit, sizeof progress_->unit, "%s", u.text.c_str());
    State before = read_state();
    if (auto f = before.answers.index_fault()) fault_at(line, u.text, "before it ran: " + *f);
    std::vector<std::pair<std::uint64_t, std::vector<std::string>>> succeeded;
    auto judge = [&](std::uint64_t nth, std::vector<Answer>& got) {
      const std::size_t end = got.size() - (u.capture && !got.empty() ? 1 : 0);
      bool ceiling = false, failed = false;
      std::string other;
      std::vector<std::string> texts;
      for (std::size_t i = std::min(u.first, end); i < end; ++i) {
        texts.push_back(got[i].line());
        if (got[i].ok) continue;
        failed = true;
        if (refusal::is_ceiling_error(got[i].text)) ceiling = true;
        else if (other.empty()) other = got[i].text;
      }
      const auto changed = before.keys.differ_in(store_->ds());
      // The questions hold while the keys do.
      const refusal::StoreState now = refusal::StoreState::read(ask_, questions_);
      const auto answers = changed ? std::nullopt : now.differs_from(before.answers);
      const std::string at = "block " + std::to_string(nth) + " refused: ";
      if (failed && !ceiling) {
        fault_at(line, u.text, at + "answered " + other.substr(0, 300));
      } else if (!failed) {
        // A refusal the statement got over: it must answer as an unrefused
        // run does and leave the store as it found it. Any change is a
        // fault, even one an unrefused run would make: what it wrote is not
        // compared with what that run writes, so only a statement that
        // changes nothing may get over a refusal.
        ++totals_.swallowed;
        succeeded.emplace_back(nth, std::move(texts));
        if (changed || answers) {
          fault_at(line, u.text, at + "the statement succeeded and changed the store");
          return refusal::Then::Done;
        }
        return refusal::Then::Next;
      }
      if (changed) fault_at(line, u.text, at + "the store is not as before: " + *changed);
      else if (answers) fault_at(line, u.text, at + "an index answers otherwise: " + *answers);
      if (auto f = now.index_fault(); f && !changed) fault_at(line, u.text, at + *f);
      if (failed && (changed || answers)) {
        // The file cannot go on from a store the statement left changed.
        before = read_state();
      }
      return refusal::Then::Next;
    };
    auto ran = refusal::trial(schedule_, &progress_->nth, [&] { return answers_to(*store_, u.query, vars); }, judge);
    totals_.refused += ran.refused;
    if (ran.gave_up) {
      ++totals_.gave_up;
      std::cout << "GAVE UP " << path_ << ":" << line << "\n  " << u.text.substr(0, 400) << "\n  after "
                << ran.refused << " refused runs\n"
                << std::flush;
    }
    std::vector<Answer>& clean = ran.clean;
    std::vector<std::string> clean_texts;
    const std::size_t end = clean.size() - (u.capture && !clean.empty() ? 1 : 0);
    for (std::size_t i = std::min(u.first, end); i < end; ++i) clean_texts.push_back(clean[i].line());
    for (const auto& [nth, texts] : succeeded)
      if (texts != clean_texts)
        fault_at(line, u.text,
                 "block " + std::to_string(nth) + " refused, and the statement answered " +
                     (texts.empty() ? "" : texts.back().substr(0, 300)) + "\n  where unrefused it answers " +
                     (clean_texts.empty() ? "" : clean_texts.back().substr(0, 300)));
    if (u.capture && !clean.empty() && clean.back().ok) vars.insert_or_assign(*u.capture, clean.back().value);
    for (const Answer& a : clean)
      if (a.ok && a.value.is(engine::sql::ValueKind::Uuid) && u.text.starts_with("LIVE ")) {
        lives_.insert_or_assign("live" + std::to_string(lives_.size() + 1), a.value);
        vars.insert_or_assign("live" + std::to_string(lives_.size()), a.value);
      }
  }

  std::string path_;
  refusal::Schedule schedule_;
  Progress* progress_;
  std::unique_ptr<scratch_store::Store> store_;
  refusal::Ask ask_;
  std::vector<refusal::Question> questions_;
  std::optional<refusal::RawKeys> asked_for_;
  engine::ctx::Variables lives_;
  Totals totals_;
};

struct Child {
  pid_t pid;
  std::string path;
  int out;
  Progress* progress;
  std::chrono::steady_clock::time_point start;
};

}  // namespace

int main(int argc, char** argv) {
  refusal::Schedule schedule;
  std::size_t jobs = 1;
  // One file in this process (for a debugger).
  bool here = false;
  std::vector<std::string> files;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (schedule.read(a, argc, argv)) continue;
    if (arg == "--jobs" && a + 1 < argc) jobs = std::max<std::size_t>(1, std::stoull(argv[++a]));
    else if (arg == "--here") here = true;
    else files.push_back(arg);
  }
  if (files.empty()) {
    std::cerr << "usage: query_refusals " << refusal::Schedule::kUsage << " [--jobs J] [--here] FILE...\n";
    return 2;
  }
  if (here && files.size() == 1) {
    Progress p{};
    const Totals t = FileRun(files[0], schedule, &p).run();
    std::printf("%llu statements, %llu refused runs, %llu gave up, %llu cases passed over, %llu faults\n",
                static_cast<unsigned long long>(t.units), static_cast<unsigned long long>(t.refused),
                static_cast<unsigned long long>(t.gave_up), static_cast<unsigned long long>(t.passed_over),
                static_cast<unsigned long long>(t.faults));
    return t.faults ? 1 : 0;
  }
  const auto t0 = std::chrono::steady_clock::now();
  Totals all;
  std::size_t failed_files = 0, next = 0;
  std::vector<Child> running;
  auto start = [&](const std::string& path) {
    std::cout.flush();
    int fds[2];
    if (::pipe(fds) != 0) return false;
    auto* progress = static_cast<Progress*>(
        ::mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (progress == MAP_FAILED) return false;
    std::memset(progress, 0, sizeof *progress);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      const Totals t = FileRun(path, schedule, progress).run();
      std::cout.flush();
      const bool told = ::write(fds[1], &t, sizeof t) == static_cast<ssize_t>(sizeof t);
      ::_exit(told ? 0 : 1);
    }
    ::close(fds[1]);
    running.push_back({pid, path, fds[0], progress, std::chrono::steady_clock::now()});
    return pid > 0;
  };
  while (next < files.size() || !running.empty()) {
    while (next < files.size() && running.size() < jobs)
      if (!start(files[next++])) {
        std::cout << "FAULT " << files[next - 1] << ": cannot start a process\n";
        ++failed_files;
      }
    int status = 0;
    const pid_t done = ::wait(&status);
    auto it = std::ranges::find(running, done, &Child::pid);
    if (it == running.end()) continue;
    Totals t{};
    const bool told = ::read(it->out, &t, sizeof t) == static_cast<ssize_t>(sizeof t) && WIFEXITED(status) &&
                      WEXITSTATUS(status) == 0;
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - it->start).count();
    if (!told) {
      ++failed_files;
      std::cout << "FAULT " << it->path << ":" << it->progress->line << "\n  " << it->progress->unit
                << "\n  the process ended "
                << (WIFSIGNALED(status) ? "by signal " + std::to_string(WTERMSIG(status))
                                        : "with status " + std::to_string(WEXITSTATUS(status)))
                << " with block " << it->progress->nth << " refused\n";
    } else {
      std::printf("%s: %llu statements, %llu refused runs (%llu got over), %llu gave up, %llu cases passed over, "
                  "%llu faults, %.1f s\n",
                  it->path.c_str(), static_cast<unsigned long long>(t.units),
                  static_cast<unsigned long long>(t.refused), static_cast<unsigned long long>(t.swallowed),
                  static_cast<unsigned long long>(t.gave_up), static_cast<unsigned long long>(t.passed_over),
                  static_cast<unsigned long long>(t.faults), secs);
      std::fflush(stdout);
      if (t.faults) ++failed_files;
      all.units += t.units;
      all.refused += t.refused;
      all.swallowed += t.swallowed;
      all.faults += t.faults;
      all.gave_up += t.gave_up;
      all.passed_over += t.passed_over;
    }
    ::close(it->out);
    ::munmap(it->progress, sizeof(Progress));
    running.erase(it);
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%zu files: %llu statements, %llu allocations refused (%llu got over), %llu gave up, %llu cases "
              "passed over, %llu faults, %zu files failed, %.1f s\n",
              files.size(), static_cast<unsigned long long>(all.units), static_cast<unsigned long long>(all.refused),
              static_cast<unsigned long long>(all.swallowed), static_cast<unsigned long long>(all.gave_up),
              static_cast<unsigned long long>(all.passed_over), static_cast<unsigned long long>(all.faults),
              failed_files, secs);
  return failed_files ? 1 : 0;
}
