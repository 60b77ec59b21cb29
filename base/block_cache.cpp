// The program's operator new and delete: small blocks freed by a thread are
// kept in that thread's lists, one list per size, and handed out again by
// its next requests of that size, instead of going back through malloc.
// A query makes and frees thousands of small blocks (syntax nodes, values,
// keys); a list's pop or push costs a few instructions where glibc's free
// and malloc cost a hundred or more each.
//
// Every block is one that malloc made, so it may be freed on any thread:
// it joins the lists of the thread that frees it, and the block leaves them
// for free() when that thread's lists are full (16 MiB), when all threads'
// lists together are (128 MiB), or when the thread ends. A block
// goes to the list of the size malloc gave it: a sized delete's size tells
// it, as malloc rounds each request to the sizes the lists hold; any other
// delete asks malloc (malloc_usable_size).
//
// Every block made and freed is told to the thread's memory account
// (base/memory_account.h) by its size as malloc gives it; inside a
// Refusing scope, a block that would take the account past a ceiling is
// refused with std::bad_alloc (the nothrow forms: null) before it is made.
//
// Builds with the sanitizers keep the library's own operators, whose checks
// see every block, and count through its allocation hooks; with GCC, whose
// runtime is a shared library that the program's own operator new
// precedes, a thin operator new in front of the runtime's judges each block
// inside a Refusing scope (it may refuse it) and leaves the counting to the
// hooks, so that the refusal paths run under the sanitizers too.
#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "base/block_cache.h"
#include "base/memory_account.h"

#if defined(__SANITIZE_ADDRESS__)
#define PINEBOX_BLOCK_CACHE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define PINEBOX_BLOCK_CACHE 0
#endif
#endif
#ifndef PINEBOX_BLOCK_CACHE
#define PINEBOX_BLOCK_CACHE 1
#endif

#if PINEBOX_BLOCK_CACHE

namespace base::blocks {
namespace {

// glibc's chunks hold 16k+8 usable bytes; list k keeps blocks of at least
// 16k+8, for requests of up to that.
constexpr std::size_t kLists = 64;
constexpr std::size_t kLargest = 16 * kLists + 8;
// A thread keeps blocks against a credit taken from kAllThreadsBytes a
// chunk at a time, and gives a chunk back once it keeps two less. A process
// serves its queries on dozens of threads, each of which would otherwise
// keep its kThreadBytes after its last query.
constexpr std::size_t kChunk = std::size_t{1} << 20;
constinit std::atomic<std::int64_t> g_allowance{static_cast<std::int64_t>(kAllThreadsBytes)};

struct Free {
  Free* next;
};

struct Lists {
  Free* head[kLists + 1];
  std::size_t bytes;
  // What the thread may keep, taken from g_allowance.
  std::size_t credit;
  // 0 until the thread keeps its first block; 1 while it keeps blocks; 2
  // once its lists were emptied at its end.
  unsigned char state;
};

// No constructor or destructor: the thread's lists are there before any
// code of the thread runs, and reading them needs no guard.
constinit thread_local Lists lists{};

constexpr std::size_t list_for_request(std::size_t n) { return n <= 24 ? 1 : (n - 8 + 15) / 16; }

void release_all(Lists& l) {
  for (std::size_t k = 1; k <= kLists; ++k) {
    for (Free* f = l.head[k]; f != nullptr;) {
      Free* next = f->next;
      std::free(f);
      f = next;
    }
    l.head[k] = nullptr;
  }
  l.bytes = 0;
  g_allowance.fetch_add(static_cast<std::int64_t>(l.credit), std::memory_order_relaxed);
  l.credit = 0;
}

// A chunk of credit back to the allowance, once the thread keeps two less.
[[gnu::noinline]] void give_back_credit(Lists& l) {
  l.credit -= kChunk;
  g_allowance.fetch_add(static_cast<std::int64_t>(kChunk), std::memory_order_relaxed);
}

pthread_key_t exit_key;

void at_thread_exit(void*) {
  release_all(lists);
  lists.state = 2;
}

// A thread's first kept block asks to be told of the thread's end.
bool watch_thread() {
  static const bool made = pthread_key_create(&exit_key, &at_thread_exit) == 0;
  return made && pthread_setspecific(exit_key, &lists) == 0;
}

void* fresh(std::size_t n) {
  for (;;) {
    if (void* p = std::malloc(n)) return p;
    std::new_handler h = std::get_new_handler();
    if (h == nullptr) throw std::bad_alloc();
    h();
  }
}

void* take(std::size_t n) {
  if (n <= kLargest) {
    const std::size_t k = list_for_request(n);
    memory::detail::charge(static_cast<std::int64_t>(16 * k + 8));
    Lists& l = lists;
    if (Free* f = l.head[k]) {
      Free* next = f->next;
      l.head[k] = next;
      // The list's blocks were freed long before, often out of cache: this
      // brings in the next one's line while the caller uses this one, so
      // the next pop and that block's first writes do not wait for memory.
      __builtin_prefetch(next, 1);
      l.bytes -= 16 * k + 8;
      if (l.credit - l.bytes > 2 * kChunk) [[unlikely]]
        give_back_credit(l);
      return f;
    }
    return fresh(16 * k + 8);
  }
  // Judged by what is asked before malloc makes it, then corrected to what
  // malloc gave. (Far below the count's end: no malloc makes 2^62 bytes.)
  constexpr auto kMost = std::int64_t{1} << 62;
  const auto asked = n > static_cast<std::size_t>(kMost) ? kMost : static_cast<std::int64_t>(n);
  memory::detail::charge(asked);
  void* p;
  try {
    p = fresh(n);
  } catch (...) {
    memory::detail::count(-asked);
    throw;
  }
  memory::detail::count(static_cast<std::int64_t>(malloc_usable_size(p)) - asked);
  return p;
}

void push(Lists& l, void* p, std::size_t k) {
  Free* f = static_cast<Free*>(p);
  f->next = l.head[k];
  l.head[k] = f;
  l.bytes += 16 * k + 8;
}

// A chunk more of credit, within the thread's share and what is left of the
// allowance.
[[gnu::noinline]] bool more_credit(Lists& l) {
  if (l.credit + kChunk > kThreadBytes) return false;
  if (g_allowance.fetch_sub(static_cast<std::int64_t>(kChunk), std::memory_order_relaxed) <
      static_cast<std::int64_t>(kChunk)) {
    g_allowance.fetch_add(static_cast<std::int64_t>(kChunk), std::memory_order_relaxed);
    return false;
  }
  l.credit += kChunk;
  return true;
}

// A thread's first kept block, or one freed after the thread's end.
[[gnu::noinline]] bool keep_first(void* p, std::size_t k) {
  Lists& l = lists;
  if (l.state == 2 || !watch_thread()) return false;
  l.state = 1;
  if (!more_credit(l)) return false;
  push(l, p, k);
  return true;
}

// Keeps `p` in list `k` while the thread's credit allows; false when it may
// not (its share or the allowance is spent, the thread has ended or cannot
// be watched).
[[gnu::always_inline]] inline bool keep(void* p, std::size_t k) {
  Lists& l = lists;
  if (l.state != 1) [[unlikely]]
    return keep_first(p, k);
  if (l.bytes + 16 * k + 8 > l.credit && !more_credit(l)) return false;
  push(l, p, k);
  return true;
}

// A delete that names no size asks malloc for it.
void give(void* p) {
  if (p == nullptr) return;
  const std::size_t size = malloc_usable_size(p);
  memory::detail::count(-static_cast<std::int64_t>(size));
  if (size >= 24 && size <= kLargest && keep(p, (size - 8) / 16)) return;
  std::free(p);
}

// A sized delete's `n` is what the block was asked for, and malloc gives a
// request of n at least the 16k+8 bytes of the first list that holds n,
// whichever operator new asked: so the block belongs there.
void give_sized(void* p, std::size_t n) {
  if (p == nullptr) return;
  if (n <= kLargest) {
    const std::size_t k = list_for_request(n);
    memory::detail::count(-static_cast<std::int64_t>(16 * k + 8));
    if (keep(p, k)) return;
  } else {
    memory::detail::count(-static_cast<std::int64_t>(malloc_usable_size(p)));
  }
  std::free(p);
}

}  // namespace
}  // namespace base::blocks

using base::blocks::give;
using base::blocks::give_sized;
using base::blocks::take;

// Weak, so that a program defining its own (a test that counts what it
// allocates) keeps those; any mix of the two is sound, as every block here
// is malloc's.
[[gnu::weak]] void* operator new(std::size_t n) { return take(n); }
[[gnu::weak]] void* operator new[](std::size_t n) { return take(n); }
[[gnu::weak]] void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return take(n);
  } catch (...) {
    return nullptr;
  }
}
[[gnu::weak]] void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return take(n);
  } catch (...) {
    return nullptr;
  }
}
[[gnu::weak]] void operator delete(void* p) noexcept { give(p); }
[[gnu::weak]] void operator delete[](void* p) noexcept { give(p); }
[[gnu::weak]] void operator delete(void* p, std::size_t n) noexcept { give_sized(p, n); }
[[gnu::weak]] void operator delete[](void* p, std::size_t n) noexcept { give_sized(p, n); }
[[gnu::weak]] void operator delete(void* p, const std::nothrow_t&) noexcept { give(p); }
[[gnu::weak]] void operator delete[](void* p, const std::nothrow_t&) noexcept { give(p); }

#elif defined(__SANITIZE_ADDRESS__) && !defined(__clang__)

#include <dlfcn.h>
#include <unistd.h>

namespace base::blocks {
namespace {

// The runtime's own operator, found once, at the first block asked for.
template <class F>
F runtime_new(const char* name) {
  void* f = ::dlsym(RTLD_NEXT, name);
  if (f == nullptr) {
    static constexpr char kSaid[] = "operator new: the sanitizer runtime's own is not found\n";
    (void)!::write(2, kSaid, sizeof kSaid - 1);
    std::abort();
  }
  return reinterpret_cast<F>(f);
}

using New = void* (*)(std::size_t);
using NewNothrow = void* (*)(std::size_t, const std::nothrow_t&) noexcept;

[[gnu::always_inline]] inline void judge(std::size_t n) {
  memory::detail::ThreadCharges& t = memory::detail::t_charges;
  if (t.refusing) [[unlikely]]
    memory::detail::judge(t, n > std::size_t{1} << 62 ? std::int64_t{1} << 62 : static_cast<std::int64_t>(n));
}

}  // namespace
}  // namespace base::blocks

[[gnu::weak]] void* operator new(std::size_t n) {
  base::blocks::judge(n);
  static const auto f = base::blocks::runtime_new<base::blocks::New>("_Znwm");
  return f(n);
}
[[gnu::weak]] void* operator new[](std::size_t n) {
  base::blocks::judge(n);
  static const auto f = base::blocks::runtime_new<base::blocks::New>("_Znam");
  return f(n);
}
[[gnu::weak]] void* operator new(std::size_t n, const std::nothrow_t& tag) noexcept {
  try {
    base::blocks::judge(n);
  } catch (...) {
    return nullptr;
  }
  static const auto f = base::blocks::runtime_new<base::blocks::NewNothrow>("_ZnwmRKSt9nothrow_t");
  return f(n, tag);
}
[[gnu::weak]] void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept {
  try {
    base::blocks::judge(n);
  } catch (...) {
    return nullptr;
  }
  static const auto f = base::blocks::runtime_new<base::blocks::NewNothrow>("_ZnamRKSt9nothrow_t");
  return f(n, tag);
}

#endif
