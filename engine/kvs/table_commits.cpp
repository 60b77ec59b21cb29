/*
 * Orders commits that touch the same tables, each slot being a lock kept in one atomic word. On
 * the way through the list of slots, take locks them, check compares positions with the snapshot,
 * and after the commit note raises the positions before give_back unlocks. The state word alone
 * decides who holds a slot; mu and cv serve only those that have to wait. Positions are found
 * without a lock, in lists that grow at the head and are freed by the destructor.
 */
#include "engine/kvs/table_commits.h"

#include <algorithm>
#include <functional>

#include "base/memory_account.h"
#include "engine/err/kinds.h"

namespace engine::kvs {

namespace {

// A table's records and its definitions as the turn's keys.
std::uint64_t records_of(TableRef t) { return t ^ 0x9e3779b97f4a7c15ULL; }
std::uint64_t definitions_of(TableRef t) { return t; }

}  // namespace

TableRef table_ref(std::string_view ns, std::string_view db, std::string_view tb) {
  // FNV-1a over NS 0 DB 0 TB: told for every record written, mostly of a
  // few bytes.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  const auto mix = [&](std::string_view s) {
    for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  };
  mix(ns);
  // The same step for a zero byte, as h ^ 0 is h. It parts the names, so that "a", "bc" and "ab",
  // "c" are not hashed as one run of letters.
  h = h * 0x100000001b3ULL;
  mix(db);
  h = h * 0x100000001b3ULL;
  mix(tb);
  return h;
}

void TableList::add(TableRef t) {
  for (const TableRef r : *this)
    if (r == t) return;
  if (more_.empty() && count_ < few_.size()) {
    few_[count_++] = t;
    return;
  }
  // The third table moves the list: with few_ at {a, b}, adding c makes more_ {a, b, c} and count_
  // 3, and begin() reads more_ from then on.
  if (more_.empty()) more_.assign(few_.begin(), few_.end());
  more_.push_back(t);
  count_ = more_.size();
}

void written_by_table(const TablesTouched& t, std::vector<std::uint64_t>& out) {
  for (const TableRef r : t.written) out.push_back(records_of(r));
  for (const TableRef r : t.defined) out.push_back(definitions_of(r));
}

void unmet_by_table(const TablesTouched& t, std::vector<std::uint64_t>& out) {
  for (const TableRef r : t.written) out.push_back(records_of(r));
}

void compared_by_table(const TablesTouched& t, std::vector<std::uint64_t>& out) {
  for (const TableRef r : t.written) out.push_back(definitions_of(r));
  for (const TableRef r : t.defined) out.push_back(definitions_of(r));
  for (const TableRef r : t.read_whole) out.push_back(records_of(r));
}

TableCommits::~TableCommits() {
  const base::memory::Charging none(nullptr);
  for (Slot& s : slots_)
    for (Positions* p = s.tables.load(std::memory_order_acquire); p != nullptr;) {
      Positions* next = p->next;
      delete p;
      p = next;
    }
}

const TableCommits::Positions* TableCommits::Slot::find(TableRef t) const noexcept {
  for (const Positions* p = tables.load(std::memory_order_acquire); p != nullptr; p = p->next)
    if (p->table == t) return p;
  return nullptr;
}

TableCommits::Positions& TableCommits::Slot::at(TableRef t) {
  Positions* head = tables.load(std::memory_order_acquire);
  for (Positions* p = head; p != nullptr; p = p->next)
    if (p->table == t) return *p;
  // The store's bookkeeping, not the query's, and kept as long as it.
  const base::memory::Charging none(nullptr);
  auto* made = new Positions(t);
  for (;;) {
    // A failed exchange puts the new head in `head` while made->next keeps the old one, so only
    // the entries between them are searched. If C was put before B and A, that is C alone; after a
    // spurious failure it is none.
    made->next = head;
    if (tables.compare_exchange_weak(head, made, std::memory_order_acq_rel, std::memory_order_acquire)) return *made;
    // Another commit added a table meanwhile: it may be this one.
    for (Positions* p = head; p != made->next; p = p->next)
      if (p->table == t) {
        delete made;
        return *p;
      }
  }
}

// Tests `ready` before the deadline, so a slot that is free is taken even past it. `ready` is
// called with mu held.
template <class Ready>
Result<void> TableCommits::Slot::wait_until_ready(const SlotWait& wait, Ready&& ready) {
  std::unique_lock lock(mu);
  while (!ready()) {
    const auto now = std::chrono::steady_clock::now();
    if (wait.until && now >= *wait.until) return fail(err::QueryTimedout());
    if (wait.stop != nullptr && *wait.stop) {
      // The stop runs without mu, so it holds up nobody giving the slot back. A wake-up may be
      // missed meanwhile, hence the second test of `ready` before sleeping.
      lock.unlock();
      auto e = (*wait.stop)();
      lock.lock();
      if (e) return fail(std::move(*e));
      if (ready()) return {};
    }
    auto wake = now + kPoll;
    if (wait.until && *wait.until < wake) wake = *wait.until;
    cv.wait_until(lock, wake);
  }
  return {};
}

Result<void> TableCommits::Slot::take_shared(const SlotWait& wait) {
  const auto taken = [&] {
    std::uint64_t v = state.load(std::memory_order_acquire);
    // Below kWaiting the state is just the count of shared holders, so 2 becomes 3. One waiting or
    // holding alone puts it at 2^32 or more, and the newcomer is refused.
    while (v < kWaiting)
      if (state.compare_exchange_weak(v, v + 1, std::memory_order_acquire)) return true;
    return false;
  };
  if (taken()) return {};
  return wait_until_ready(wait, taken);
}

void TableCommits::Slot::give_back_shared() {
  const std::uint64_t was = state.fetch_sub(1, std::memory_order_acq_rel);
  // The last shared holder lets the one waiting to hold it alone in.
  if ((was & kShared) == 1 && was >= kWaiting) {
    { const std::lock_guard lock(mu); }
    // The empty hold of mu above waits out one that has tested the state but is not yet asleep.
    // Without it this call could come too early, and the waiter would sleep on until its next
    // poll.
    cv.notify_all();
  }
}

Result<void> TableCommits::Slot::take_alone(const SlotWait& wait) {
  // Counted before the first test, so that newcomers are refused while the present holders leave.
  state.fetch_add(kWaiting, std::memory_order_acq_rel);
  auto r = wait_until_ready(wait, [&] {
    std::uint64_t v = state.load(std::memory_order_acquire);
    // Turns one wait into the hold in a single step: two waiting, 2 * 2^32, become 2^32 + 2^62,
    // and the one left still keeps shared ones out.
    while ((v & kShared) == 0 && (v & kAlone) == 0)
      if (state.compare_exchange_weak(v, v - kWaiting + kAlone, std::memory_order_acquire)) return true;
    return false;
  });
  if (!r) {
    // No longer waiting: the shared ones it kept out may come in.
    state.fetch_sub(kWaiting, std::memory_order_acq_rel);
    { const std::lock_guard lock(mu); }
    cv.notify_all();
  }
  return r;
}

void TableCommits::Slot::give_back_alone() {
  state.fetch_sub(kAlone, std::memory_order_acq_rel);
  { const std::lock_guard lock(mu); }
  // Done whatever the state says, as it counts those waiting alone but not the shared ones asleep.
  cv.notify_all();
}

void TableCommits::Taken::add(std::uint32_t slot, bool alone) {
  if (more.empty() && count < few.size()) {
    few[count++] = {slot, alone};
    return;
  }
  if (more.empty()) more.assign(few.begin(), few.begin() + static_cast<std::ptrdiff_t>(count));
  more.emplace_back(slot, alone);
}

Result<void> TableCommits::take(const TablesTouched& t, Taken& taken, const SlotWait& wait) {
  for (const TableRef r : t.written) taken.add(slot_of(r), false);
  for (const auto* alone : {&t.read_whole, &t.defined})
    for (const TableRef r : *alone) taken.add(slot_of(r), true);
  // Each slot once, alone where any table of it asks so, in their order,
  // so that no two commits wait for each other.
  auto sort = [](auto first, auto last) {
    std::sort(first, last, [](const auto& a, const auto& b) {
      // For one slot the alone entry sorts first and is the one unique keeps: {7, shared}, {3,
      // alone}, {7, alone} become {3, alone}, {7, alone}. Taking 7 shared and then alone would
      // wait for itself.
      return a.first != b.first ? a.first < b.first : a.second > b.second;
    });
    return std::unique(first, last, [](const auto& a, const auto& b) { return a.first == b.first; });
  };
  if (taken.more.empty()) {
    const auto first = taken.few.begin();
    if (taken.count > 1)
      taken.count = static_cast<std::size_t>(sort(first, first + static_cast<std::ptrdiff_t>(taken.count)) - first);
  } else {
    taken.more.erase(sort(taken.more.begin(), taken.more.end()), taken.more.end());
  }
  const auto slots = taken.slots();
  for (std::size_t n = 0; n < slots.size(); ++n) {
    const auto& [i, alone] = slots[n];
    auto w = alone ? slots_[i].take_alone(wait) : slots_[i].take_shared(wait);
    if (!w) {
      // Just the slots before n are held, the failed one having undone its own wait. `taken` still
      // lists them all, so the caller must not give it back.
      give_back(slots.first(n));
      return w;
    }
  }
  return {};
}

void TableCommits::give_back(const Taken& taken) { give_back(taken.slots()); }

void TableCommits::give_back(std::span<const std::pair<std::uint32_t, bool>> slots) {
  for (const auto& [i, alone] : slots) {
    if (alone)
      slots_[i].give_back_alone();
    else
      slots_[i].give_back_shared();
  }
}

Result<void> TableCommits::check(const TablesTouched& t, std::uint64_t snapshot) const {
  const auto past = [&](const TableList& tables, auto field) {
    return std::any_of(tables.begin(), tables.end(), [&](const TableRef r) {
      const Positions* p = slots_[slot_of(r)].find(r);
      // Relaxed is enough, as holding the slot orders this load after the earlier holders' notes.
      // With snapshot 15, position 20 conflicts and 15 does not.
      return p != nullptr && (p->*field).load(std::memory_order_relaxed) > snapshot;
    });
  };
  if (!past(t.written, &Positions::defined) && !past(t.defined, &Positions::defined) &&
      !past(t.read_whole, &Positions::written))
    return {};
  return conflict();
}

Result<void> TableCommits::conflict() {
  // As the store answers a commit that meets another's write of its keys.
  Error e = err::Tx("Resource busy: ");
  e.set_retryable();
  return fail(std::move(e));
}

void TableCommits::raise(std::atomic<std::uint64_t>& at, std::uint64_t position) {
  // Shared holders may note out of order: 30 and then 20 leaves 30.
  std::uint64_t was = at.load(std::memory_order_relaxed);
  while (was < position && !at.compare_exchange_weak(was, position, std::memory_order_relaxed)) {
  }
}

void TableCommits::note(const TablesTouched& t, std::uint64_t position) {
  // Needs the slots still held. Tables read whole are not noted, so a build by itself makes no
  // later commit fail.
  for (const TableRef r : t.written) raise(slots_[slot_of(r)].at(r).written, position);
  for (const TableRef r : t.defined) raise(slots_[slot_of(r)].at(r).defined, position);
}

}  // namespace engine::kvs
