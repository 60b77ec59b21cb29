#pragma once
// Where in the store's order of commits each table's records were last
// written and its definitions last changed: the two conflicts of a commit
// that no key of its own meets.
//
// - A write of a record was made by its table's definitions as its
//   snapshot held them (the fields, indexes, events, views): a commit of
//   one whose table's definitions changed since its snapshot fails.
// - A build over a table's stored records (an index, a view) and the
//   removal of an index's entries or of the table read them at the
//   snapshot: a commit of one while a write of any of the records, a new
//   one too, committed since its snapshot fails.
//
// Both fail as another's write of a key they read would, retryable. A
// table is known by the hash of its names, and its positions are its own:
// a commit fails only for the tables it touches, as the store's turn holds
// them (commit_turn.h), so that a run's hold covers what its check
// compares. The hash also picks one of kSlots slots, whose lock orders the
// checks with the commits: a commit that writes the records takes it
// shared, one that builds over them or changes the definitions takes it
// alone, from its check until its positions are noted. Two tables sharing
// a slot only wait for each other's commit, one at a time; one taken alone
// goes before the shared ones that come after it. A commit waits for a slot
// at most until its deadline or its stop, as in the turn.
//
// A commit's way, in order (Transaction::commit_writing):
//   1. its deferred index writes are flushed, outside the turn;
//   2. the turn lets it in: it waits while a run it yields to holds one of
//      the keys it writes, or a commit without the store's check shares one;
//   3. it takes its tables' slots, in the order of the slots;
//   4. its tables' positions are checked against its snapshot;
//   5. RocksDB commits it, waiting for room in the write buffers, with the
//      store's check of its keys, or without it for a held run's try that
//      nothing beat;
//   6. its position is noted for each table it wrote or defined;
//   7. it gives back the slots and leaves the turn.
//
// Which commit fails or waits for which, the second begun (its snapshot
// taken) before the first committed, both of table T:
//
//   first \ second       | writes T's records | builds over T | defines T
//   ----------------------+--------------------+---------------+-----------
//   writes T's records    | both commit        | fails (4)     | commits
//   builds over T         | commits            | commits       | commits
//   defines T             | fails (4)          | commits       | fails (4)
//
// A commit under way between 3 and 7 makes one of another row wait at 3,
// and so does one of a table sharing its slot; two writers of records pass
// each other. Writes of one key fail at 5 (RocksDB's check), and a held
// run's try makes the writers of its keys wait at 2. A second of another
// table, in a slot of its own or not, neither fails nor waits at 4.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/err/error.h"

namespace engine::kvs {

// A table, as the hash of its names that the slots and the store's turn
// know it by. Two tables sharing one are taken for one: both then touch the
// same slot and the same keys of the turn, which can only make a commit
// wait or fail that need not have.
using TableRef = std::uint64_t;
TableRef table_ref(std::string_view ns, std::string_view db, std::string_view tb);

// Tables, each once; the first two held in place.
class TableList {
 public:
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  const TableRef* begin() const { return more_.empty() ? few_.data() : more_.data(); }
  const TableRef* end() const { return begin() + count_; }
  const TableRef& back() const { return *(end() - 1); }
  // Adds it unless it is there.
  void add(TableRef t);

 private:
  std::array<TableRef, 2> few_{};
  std::vector<TableRef> more_;
  std::size_t count_ = 0;
};

// What one transaction's commit touches, by table.
struct TablesTouched {
  // Whose records it writes (and whose definitions it was made by).
  TableList written;
  // Whose stored records it builds from or drops.
  TableList read_whole;
  // Whose definitions it writes or deletes.
  TableList defined;
  bool empty() const { return written.empty() && read_whole.empty() && defined.empty(); }
};

// For the store's turn (commit_turn.h), the tables as keys no stored key
// has: a table's records and its definitions, one hash each. A commit
// writes the records of the tables it writes, which it does not compare,
// and the definitions of those it defines (written_by_table; the former
// also as unmet_by_table); it compares the definitions of the tables it
// writes or defines and the records of those it reads whole
// (compared_by_table).
void written_by_table(const TablesTouched& t, std::vector<std::uint64_t>& out);
void unmet_by_table(const TablesTouched& t, std::vector<std::uint64_t>& out);
void compared_by_table(const TablesTouched& t, std::vector<std::uint64_t>& out);

// How long a commit waits for a slot: until `until`, failing with the
// timeout's error, or until `stop` (asked every kPoll) answers an error,
// failing with it. Neither: until the slot is free, one commit at most.
struct SlotWait {
  std::optional<std::chrono::steady_clock::time_point> until;
  const std::function<std::optional<Error>()>* stop = nullptr;
};

class TableCommits {
 public:
  TableCommits() = default;
  ~TableCommits();
  TableCommits(const TableCommits&) = delete;
  TableCommits& operator=(const TableCommits&) = delete;

  // Runs `commit` (a Result<void>()) unless a table it writes had its
  // definitions changed, or one it reads whole had its records written,
  // by a commit past `snapshot`, a position in the store's order of
  // commits; then fails with the conflict, the commit unmade. After a
  // commit made, `position` (a std::uint64_t()) is noted for each table it
  // wrote or defined: a position at or past its commit. Fails with what
  // ended its wait for a slot (`wait`), the commit unmade.
  template <class Commit, class Position>
  Result<void> through(const TablesTouched& t, std::uint64_t snapshot, const SlotWait& wait, Commit&& commit,
                       Position&& position) {
    if (t.empty()) return commit();
    // Most commits write the records of one table and touch no other: the
    // same steps for one slot, without the list (the tests run both ways).
    if (t.written.size() == 1 && t.read_whole.empty() && t.defined.empty()) {
      const TableRef table = *t.written.begin();
      Slot& s = slots_[slot_of(table)];
      if (auto w = s.take_shared(wait); !w) return w;
      const Positions* p = s.find(table);
      Result<void> r = p != nullptr && p->defined.load(std::memory_order_relaxed) > snapshot ? conflict() : commit();
      if (r) raise(s.at(table).written, position());
      s.give_back_shared();
      return r;
    }
    Taken taken;
    if (auto w = take(t, taken, wait); !w) return w;
    if (auto c = check(t, snapshot); !c) {
      give_back(taken);
      return c;
    }
    Result<void> r = commit();
    if (r) note(t, position());
    give_back(taken);
    return r;
  }

  static constexpr std::size_t kSlots = 1024;
  static constexpr std::chrono::milliseconds kPoll{10};

 private:
  // One table's latest positions. Kept for the life of the store, in its
  // slot's list, which only grows: a commit finds its table without a lock.
  struct Positions {
    explicit Positions(TableRef t) noexcept : table(t) {}
    const TableRef table;
    // Raised under the slot's lock: shared holders raise `written` beside
    // each other, `defined` is raised alone.
    std::atomic<std::uint64_t> written{0};
    std::atomic<std::uint64_t> defined{0};
    Positions* next = nullptr;
  };

  // A lock that a commit that writes records takes shared, beside others,
  // and one that builds or defines takes alone; one waiting to take it
  // alone keeps newcomers out. The state: the shared holders in the low
  // bits, kWaiting for each one waiting to take it alone, and kAlone while
  // one holds it so.
  struct Slot {
    std::atomic<std::uint64_t> state{0};
    std::mutex mu;
    std::condition_variable cv;
    std::atomic<Positions*> tables{nullptr};
    Result<void> take_shared(const SlotWait& wait);
    void give_back_shared();
    Result<void> take_alone(const SlotWait& wait);
    void give_back_alone();
    // Null: no commit noted the table since the store opened.
    const Positions* find(TableRef t) const noexcept;
    Positions& at(TableRef t);
    // Waits on cv until `ready` (which takes the lock when it answers
    // true), the deadline or the stop.
    template <class Ready>
    Result<void> wait_until_ready(const SlotWait& wait, Ready&& ready);
  };
  static constexpr std::uint64_t kWaiting = std::uint64_t{1} << 32;
  static constexpr std::uint64_t kAlone = std::uint64_t{1} << 62;
  static constexpr std::uint64_t kShared = kWaiting - 1;

  // The slots taken, ascending, each with whether alone; most commits take
  // one or two.
  struct Taken {
    std::array<std::pair<std::uint32_t, bool>, 4> few{};
    std::size_t count = 0;
    std::vector<std::pair<std::uint32_t, bool>> more;
    void add(std::uint32_t slot, bool alone);
    std::span<const std::pair<std::uint32_t, bool>> slots() const {
      return more.empty() ? std::span<const std::pair<std::uint32_t, bool>>(few.data(), count)
                          : std::span<const std::pair<std::uint32_t, bool>>(more);
    }
  };
  static std::uint32_t slot_of(TableRef t) { return static_cast<std::uint32_t>(t % kSlots); }
  // Takes every slot of `t`; on a wait that ended, none, failing with it.
  Result<void> take(const TablesTouched& t, Taken& taken, const SlotWait& wait);
  void give_back(const Taken& taken);
  void give_back(std::span<const std::pair<std::uint32_t, bool>> slots);
  Result<void> check(const TablesTouched& t, std::uint64_t snapshot) const;
  static Result<void> conflict();
  static void raise(std::atomic<std::uint64_t>& at, std::uint64_t position);
  void note(const TablesTouched& t, std::uint64_t position);

  std::array<Slot, kSlots> slots_;
};

}  // namespace engine::kvs
