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
// table is known by the hash of its names, and each hash by one of kSlots
// slots: two tables sharing a slot can make a commit fail that need not
// have, never let one through that should fail.
//
// A slot's lock orders the checks with the commits: a commit that writes
// the records takes it shared, one that builds over them or changes the
// definitions takes it alone, from its check until its position is noted.
// A commit waits for it at most the time one commit of another takes; one
// taken alone goes before the shared ones that come after it. Taken inside
// the store's turn (commit_turn.h), in the order of the slots, and nothing
// else is taken while one is held but the store's own write.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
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

class TableCommits {
 public:
  TableCommits() = default;
  TableCommits(const TableCommits&) = delete;
  TableCommits& operator=(const TableCommits&) = delete;

  // Runs `commit` (a Result<void>()) unless a table it writes had its
  // definitions changed, or one it reads whole had its records written,
  // by a commit past `snapshot`, a position in the store's order of
  // commits; then fails with the conflict, the commit unmade. After a
  // commit made, `position` (a std::uint64_t()) is noted for each table it
  // wrote or defined: a position at or past its commit.
  template <class Commit, class Position>
  Result<void> through(const TablesTouched& t, std::uint64_t snapshot, Commit&& commit, Position&& position) {
    if (t.empty()) return commit();
    // Most commits write the records of one table and touch no other: the
    // same steps for one slot, without the list (the tests run both ways).
    if (t.written.size() == 1 && t.read_whole.empty() && t.defined.empty()) {
      Slot& s = slots_[slot_of(*t.written.begin())];
      s.take_shared();
      Result<void> r = s.defined.load(std::memory_order_relaxed) > snapshot ? conflict() : commit();
      if (r) raise(s.written, position());
      s.give_back_shared();
      return r;
    }
    Taken taken;
    take(t, taken);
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

 private:
  // A lock that a commit that writes records takes shared, beside others,
  // and one that builds or defines takes alone; one waiting to take it
  // alone keeps newcomers out. The state: the shared holders in the low
  // bits, kWaiting for each one waiting to take it alone, and kAlone while
  // one holds it so.
  struct Slot {
    std::atomic<std::uint64_t> state{0};
    std::mutex mu;
    std::condition_variable cv;
    // The latest positions noted, under the lock: shared holders note
    // `written` beside each other, `defined` is noted alone.
    std::atomic<std::uint64_t> written{0};
    std::atomic<std::uint64_t> defined{0};
    void take_shared();
    void give_back_shared();
    void take_alone();
    void give_back_alone();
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
  void take(const TablesTouched& t, Taken& taken);
  void give_back(const Taken& taken);
  Result<void> check(const TablesTouched& t, std::uint64_t snapshot);
  static Result<void> conflict();
  static void raise(std::atomic<std::uint64_t>& at, std::uint64_t position);
  void note(const TablesTouched& t, std::uint64_t position);

  std::array<Slot, kSlots> slots_;
};

}  // namespace engine::kvs
