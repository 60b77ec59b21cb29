#pragma once
// What queries hold in memory, counted where memory is taken and given
// back. The program's operator new and delete (base/block_cache.cpp; the
// sanitizers' allocation hooks in their builds) charge the calling thread's
// account. A thread gathers its charges and tells its account once they pass
// kGrain either way, so a block costs a few instructions; an account adds
// what it is told to its parent too. Work handed to another thread (a pool,
// a thread with a larger stack, a fresh stack) charges the account of the
// thread that handed it over.
//
// An account does not stop an allocation by itself: one that ends past a
// ceiling marks the account, and the code that builds values asks at its
// checks (with its deadline) and before a large block (reserve). Inside a
// Refusing scope (one step of work whose edge catches std::bad_alloc), the
// program's operator new refuses instead the block that would take the
// account past a ceiling, whatever container or library asked for it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace base::memory {

// How far a thread's untold charges may go either way.
inline constexpr std::int64_t kGrain = std::int64_t{256} << 10;

// Which ceiling an account has passed.
enum class Over : std::uint8_t { None, Own, Parent };

// What an account's memory is, for giving freed memory back to the system
// (base/memory_give_back.h).
enum class Holds : std::uint8_t {
  Other,
  // One piece of work, such as a query: its end may give back what it
  // freed.
  Work,
  // What outlives the work (the caches' accounts and those under them):
  // what it lets go adds up until it is worth giving back.
  Kept,
};

class Account {
 public:
  // `limit` in bytes; one past what the count holds (2^63 and more) is
  // taken as the largest it holds, so that "no limit" written as 2^64-1
  // means none. `parent`, when given, is charged alike and must outlive the
  // account. The account lives while a reference is held (AccountRef): a
  // thread charging it holds one. An account under a Kept one is Kept too.
  static class AccountRef make(std::uint64_t limit, Account* parent, Holds holds = Holds::Other);
  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;

  // The bytes charged and not given back, by every thread that charged it.
  std::int64_t used() const noexcept { return used_.load(std::memory_order_relaxed); }
  // The most it held at once, as told (so to within kGrain a thread).
  std::int64_t peak() const noexcept { return peak_.load(std::memory_order_relaxed); }
  std::uint64_t limit() const noexcept { return static_cast<std::uint64_t>(limit_); }
  const Account* parent() const noexcept { return parent_; }

  // Whether the account was told of charges that took it past its own
  // ceiling, or the parent past the parent's: the account that asks for
  // more is the one refused, not the others under the same parent. The
  // verdict stays until rearm(), so that every check after a stop sees why
  // the work stopped, whatever was freed since.
  Over over() const noexcept { return static_cast<Over>(over_.load(std::memory_order_relaxed)); }
  // The verdict of what is held now: past its own ceiling, else still
  // refused for the parent's while the parent is past it, else none. For
  // the start of the next piece of work.
  void rearm() noexcept;
  // The bytes held, by this account or by the parent as the verdict names,
  // when the verdict was given; 0 without one.
  std::int64_t over_at() const noexcept { return over_at_.load(std::memory_order_relaxed); }

  // Holds `bytes` more for a block about to be built, when they fit under
  // this account's ceiling and its parent's; else holds nothing and says
  // which they would pass. Given back with release.
  Over reserve(std::uint64_t bytes) noexcept;
  // Which ceiling `bytes` more would pass, this account's first, as reserve
  // would judge them; holds nothing.
  Over would_pass(std::uint64_t bytes) const noexcept;
  // The most bytes that would pass none: what is left under the lowest of
  // this account's ceiling and its parents'.
  std::uint64_t room() const noexcept;
  void release(std::uint64_t bytes) noexcept { tell(-static_cast<std::int64_t>(bytes)); }
  // As would_pass, and when `bytes` would pass a ceiling, gives the verdict
  // (over(), over_at()) as if they had been told, without holding them.
  Over refuse(std::uint64_t bytes) noexcept;
  // Gives the verdict `o` as of what the account holds now, unless one was
  // given: what a block refused on trial (start_block_trial) leaves, as a
  // block refused at the ceiling would.
  void give_verdict(Over o) noexcept;

  // Adds `bytes` (negative: takes them off) here and in the parent.
  void tell(std::int64_t bytes) noexcept;

 private:
  friend class AccountRef;
  Account(std::uint64_t limit, Account* parent, Holds holds) noexcept
      : limit_(limit > kMostLimit ? kMostLimit : static_cast<std::int64_t>(limit)),
        parent_(parent),
        holds_(parent && parent->holds_ == Holds::Kept ? Holds::Kept : holds) {}
  static constexpr std::int64_t kMostLimit = INT64_MAX;
  ~Account();

  std::atomic<std::int64_t> used_{0};
  std::atomic<std::int64_t> peak_{0};
  std::int64_t limit_;
  Account* parent_;
  const Holds holds_;
  std::atomic<std::uint8_t> over_{0};
  std::atomic<std::int64_t> over_at_{0};
  std::atomic<std::uint32_t> refs_{0};
};

// A counted reference to an account made by Account::make; the last one
// gives back what the account still holds to its parent.
class AccountRef {
 public:
  AccountRef() = default;
  explicit AccountRef(Account* a) noexcept : a_(a) {
    if (a_) a_->refs_.fetch_add(1, std::memory_order_relaxed);
  }
  AccountRef(const AccountRef& o) noexcept : AccountRef(o.a_) {}
  AccountRef(AccountRef&& o) noexcept : a_(o.a_) { o.a_ = nullptr; }
  AccountRef& operator=(AccountRef o) noexcept {
    Account* t = a_;
    a_ = o.a_;
    o.a_ = t;
    return *this;
  }
  ~AccountRef();
  Account* get() const noexcept { return a_; }
  Account* operator->() const noexcept { return a_; }
  explicit operator bool() const noexcept { return a_ != nullptr; }

 private:
  Account* a_ = nullptr;
};


// Judges the calling thread's account by what it holds now (Account::rearm),
// with what the thread has not told it yet; for the start of a statement.
void rearm() noexcept;

// Holds `bytes` in the calling thread's account for blocks the thread is
// about to make (Account::reserve), which then take them instead of being
// charged twice; None without an account. Ends with end_reserve(bytes),
// which gives back what the blocks did not take.
Over reserve_here(std::uint64_t bytes) noexcept;
void end_reserve(std::uint64_t bytes) noexcept;
// Which ceiling `bytes` more would take the calling thread's account past
// (Account::would_pass); None without an account. Holds nothing.
Over would_pass_here(std::uint64_t bytes) noexcept;
// Account::room of the calling thread's account; the largest count without
// one.
std::uint64_t room_here() noexcept;

// While it lives, the calling thread charges `a` (null: none), and the
// account it charged before once it ends; what the thread gathered before
// goes to the account it was gathered for.
class Charging {
 public:
  explicit Charging(Account* a) noexcept;
  explicit Charging(const AccountRef& a) noexcept : Charging(a.get()) {}
  ~Charging();
  Charging(const Charging&) = delete;
  Charging& operator=(const Charging&) = delete;

 private:
  AccountRef ref_;
  Account* before_;
  std::int64_t prepaid_before_;
};

// For the tests of what a refusal leaves behind (every allocation refused
// in turn): while a trial is on, every block asked of operator new inside a
// Refusing scope is judged, not only one past the grain, and the `nth` of
// them since the trial began, on any thread, is refused as if it took the
// account past its own ceiling. A thread's blocks are all judged from the
// first Refusing scope it enters during the trial. Outside a trial the
// blocks cost what they always do.
void start_block_trial(std::uint64_t nth) noexcept;
struct BlockTrial {
  // The blocks judged since the trial began.
  std::uint64_t judged;
  // Whether the nth was refused.
  bool refused;
};
BlockTrial end_block_trial() noexcept;

namespace detail {

struct ThreadCharges {
  Account* account;
  // The charges not told yet, plus `bias`.
  std::int64_t pending;
  // Held by reserve_here and not yet made: the blocks the thread makes
  // take from it before they are told.
  std::int64_t prepaid;
  // kTrialBias once the thread judges every block (a trial), else 0: every
  // block made or freed then passes the grain at once and takes the slow
  // path, while the hot path stays one comparison with a constant.
  std::int64_t bias;
  // Inside a Refusing scope and not inside an Unrefusing one.
  bool refusing;
  // The first refusal of the current Refusing scope.
  Over refused;
};
extern constinit thread_local ThreadCharges t_charges;
// Far past the grain, and past any block freed at once.
inline constexpr std::int64_t kTrialBias = std::int64_t{1} << 40;
// Whether a block trial is on.
extern constinit std::atomic<bool> g_trial;

// The thread judges every block from now on.
void judge_every_block(ThreadCharges& t) noexcept;
// Starts refusing on this thread (a Refusing scope, or work handed on
// inside one).
inline void start_refusing(ThreadCharges& t) noexcept {
  t.refusing = true;
  if (g_trial.load(std::memory_order_relaxed)) [[unlikely]]
    judge_every_block(t);
}

// Tells the thread's account what the thread gathered.
void tell_account(ThreadCharges& t) noexcept;
// As tell_account, for the gathering that a block of `bytes` about to be
// made took past kGrain: while refusing, throws std::bad_alloc (and counts
// the block as not made) when the account has no room for it, or when a
// trial refuses it.
void tell_or_refuse(ThreadCharges& t, std::int64_t bytes);
// For a block of `bytes` about to be made while refusing, where it is
// counted only once made (the sanitizers' builds count through hooks):
// throws std::bad_alloc where tell_or_refuse would.
void judge(ThreadCharges& t, std::int64_t bytes);

// Called for every block made (positive) and freed (negative).
[[gnu::always_inline]] inline void count(std::int64_t bytes) noexcept {
  ThreadCharges& t = t_charges;
  t.pending += bytes;
  // Past kGrain either way, in one comparison.
  if (static_cast<std::uint64_t>(t.pending + kGrain) > static_cast<std::uint64_t>(2 * kGrain)) [[unlikely]]
    tell_account(t);
}

// For a block about to be made by the program's operator new, which may
// refuse it (tell_or_refuse); the hot path is count's.
[[gnu::always_inline]] inline void charge(std::int64_t bytes) {
  ThreadCharges& t = t_charges;
  t.pending += bytes;
  if (static_cast<std::uint64_t>(t.pending + kGrain) > static_cast<std::uint64_t>(2 * kGrain)) [[unlikely]]
    tell_or_refuse(t, bytes);
}

}  // namespace detail

// One step of work (a built-in function's call, a value's rendering, an
// analyzer's run, a document's indexing) whose edge catches std::bad_alloc
// and answers it as its ceiling's error: while it lives, operator new
// throws std::bad_alloc for the block that would take the calling thread's
// account past a ceiling. Only code that is safe for an exception from
// every allocation may run inside: noexcept frames (destructors, teardown
// walks) and libraries that are not exception-safe (the store, the
// regular expression engine) run inside an Unrefusing scope. After the
// first refusal the scope refuses nothing more, so that the unwinding's own
// allocations do not throw again. Nests; the innermost scope decides.
// The account is asked only when the thread's untold charges pass kGrain,
// so in a normal run the block refused is the one that crosses a grain,
// most often a large one: a small block is rarely refused, and code that
// seems to survive refusals may still fail at one. A block trial
// (start_block_trial) refuses each block in turn.
class Refusing {
 public:
  Refusing() noexcept : was_(detail::t_charges.refusing), refused_was_(detail::t_charges.refused) {
    detail::start_refusing(detail::t_charges);
    detail::t_charges.refused = Over::None;
  }
  ~Refusing() {
    detail::t_charges.refusing = was_;
    detail::t_charges.refused = refused_was_;
  }
  Refusing(const Refusing&) = delete;
  Refusing& operator=(const Refusing&) = delete;
  // Which ceiling the scope's refusal was for; None when it refused none
  // (a std::bad_alloc from elsewhere, such as malloc's own).
  static Over refused() noexcept { return detail::t_charges.refused; }

 private:
  bool was_;
  Over refused_was_;
};

// While it lives, the calling thread's allocations are not refused (they
// are still counted). A moved one (held by a guard that is handed back)
// ends with the one it was moved to, on the same thread.
class Unrefusing {
 public:
  Unrefusing() noexcept : was_(detail::t_charges.refusing) { detail::t_charges.refusing = false; }
  Unrefusing(Unrefusing&& o) noexcept : was_(o.was_), held_(std::exchange(o.held_, false)) {}
  ~Unrefusing() {
    if (held_) detail::t_charges.refusing = was_;
  }
  Unrefusing(const Unrefusing&) = delete;
  Unrefusing& operator=(const Unrefusing&) = delete;
  Unrefusing& operator=(Unrefusing&&) = delete;

 private:
  bool was_;
  bool held_ = true;
};
// Whether the calling thread is inside a Refusing scope that still refuses.
inline bool refusing() noexcept { return detail::t_charges.refusing; }

// The account the calling thread charges; null when it charges none.
inline Account* current() noexcept { return detail::t_charges.account; }
// current()'s verdict as of what the thread last told it: asked at every
// check, so it costs two loads.
inline Over over() noexcept {
  const Account* a = detail::t_charges.account;
  return a ? a->over() : Over::None;
}

}  // namespace base::memory
