#pragma once
// Values that outlive the work that made them (a cache's entries): each is
// made under an account of its own, a child of the cache's, and given back
// under the same account by whichever holder lets go last, on any thread.
// The account's used() is then what the value holds, and the cache's what
// all of its values hold, measured where the memory is taken.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <utility>

#include "base/memory_account.h"

namespace base::memory {

// Frees a value under the account it was made under. Keeps the parent too,
// which the value's account tells at its end.
template <class T>
struct ReleaseUnder {
  AccountRef parent;
  AccountRef account;
  void operator()(const T* p) const noexcept {
    const Charging charging(account);
    delete p;
  }
};

// The value `make()` returns, moved into a block made while charging a new
// account under `parent`; make should build it inside, so that what it
// holds is counted there. An exception from make or from a refused block
// leaves nothing charged.
template <class T, class Make>
std::shared_ptr<const T> make_shared_under(const AccountRef& parent, Make&& make) {
  AccountRef account = Account::make(UINT64_MAX, parent.get());
  T* made;
  {
    const Charging charging(account);
    made = new T(std::forward<Make>(make)());
  }
  return std::shared_ptr<const T>(made, ReleaseUnder<T>{parent, std::move(account)});
}

// As make_shared_under for a make that may fail (std::expected): its error
// is handed back as a copy made under the caller's account.
template <class T, class Make>
auto try_make_shared_under(const AccountRef& parent, Make&& make)
    -> std::expected<std::shared_ptr<const T>, typename decltype(make())::error_type> {
  using E = typename decltype(make())::error_type;
  Account* const caller = current();
  AccountRef account = Account::make(UINT64_MAX, parent.get());
  T* made = nullptr;
  std::optional<E> error;
  {
    const Charging charging(account);
    auto r = std::forward<Make>(make)();
    if (r) {
      made = new T(std::move(*r));
    } else {
      const Charging back(caller);
      error.emplace(r.error());
    }
  }
  if (error) return std::unexpected(std::move(*error));
  return std::shared_ptr<const T>(made, ReleaseUnder<T>{parent, std::move(account)});
}

// What a value made by make_shared_under holds now; 0 for another.
template <class T>
std::uint64_t held_under(const std::shared_ptr<const T>& value) {
  const auto* d = std::get_deleter<ReleaseUnder<T>>(value);
  if (d == nullptr || !d->account) return 0;
  const std::int64_t used = d->account->used();
  return used > 0 ? static_cast<std::uint64_t>(used) : 0;
}

}  // namespace base::memory
