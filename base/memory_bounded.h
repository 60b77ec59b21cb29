#pragma once
// A text, list or map that one step of work builds, grown only while the
// calling thread's memory account (memory_account.h) has room for it, so
// that a step whose output its input does not bound (a split into parts, a
// replacement, a repetition) stops a small grain past the ceiling instead
// of wherever its output ends:
// - before a text or list moves to a larger block, the block must fit under
//   the account's ceilings;
// - each element added to a list or map asks the account's verdict (two
//   loads), which also sees what the elements take of their own.
// A character added to a text costs a comparison, as the text's own does.
// Once refused, the container takes nothing more; refused() says which
// ceiling, wanted() the bytes it asked for.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/memory_account.h"

namespace base::memory {

template <class C>
class Bounded {
  static constexpr bool kText = std::is_same_v<C, std::string>;
  static constexpr bool kString = requires { typename C::traits_type; };
  static constexpr bool kSequence = requires(C c) { c.capacity(); };

 public:
  Bounded() = default;
  // Starts from what `c` holds, as if it had been built here.
  explicit Bounded(C c) : c_(std::move(c)) {}

  // Room for `more` elements past those held; false once refused.
  [[nodiscard]] bool reserve(std::size_t more) requires kSequence {
    if (more <= c_.capacity() - c_.size()) [[likely]]
      return refused_ == Over::None;
    return grow(more);
  }

  template <class V>
  [[nodiscard]] bool push_back(V&& v) requires kSequence {
    if (!reserve(1)) [[unlikely]]
      return false;
    if constexpr (!kText)
      if (!verdict()) [[unlikely]]
        return false;
    c_.push_back(std::forward<V>(v));
    return true;
  }
  template <class... A>
  [[nodiscard]] bool emplace_back(A&&... a) requires(kSequence && !kText) {
    if (!reserve(1) || !verdict()) [[unlikely]]
      return false;
    c_.emplace_back(std::forward<A>(a)...);
    return true;
  }
  [[nodiscard]] bool append(std::string_view s) requires kText {
    if (!reserve(s.size())) [[unlikely]]
      return false;
    c_.append(s);
    return true;
  }
  // Sets the entry of a map.
  template <class K, class V>
  [[nodiscard]] bool insert_or_assign(K&& k, V&& v) requires(!kSequence) {
    if (refused_ != Over::None || !verdict()) [[unlikely]]
      return false;
    c_.insert_or_assign(std::forward<K>(k), std::forward<V>(v));
    return true;
  }

  // What is built so far, to read or change in place (changes that grow it
  // are not checked).
  C& get() { return c_; }
  const C& get() const { return c_; }
  C take() && { return std::move(c_); }

  Over refused() const { return refused_; }
  std::uint64_t wanted() const { return wanted_; }

 private:
  bool verdict() {
    if (const Over o = over(); o != Over::None) [[unlikely]] {
      refused_ = o;
      return false;
    }
    return true;
  }

  static std::uint64_t block_bytes(std::size_t n) {
    constexpr std::size_t each = sizeof(typename C::value_type);
    return n > std::numeric_limits<std::uint64_t>::max() / each ? std::numeric_limits<std::uint64_t>::max()
                                                                 : static_cast<std::uint64_t>(n) * each;
  }

  [[gnu::noinline]] bool grow(std::size_t more) {
    if (refused_ != Over::None) return false;
    const std::size_t held = c_.size();
    if (more > c_.max_size() - held) return refuse(Over::Own, std::numeric_limits<std::uint64_t>::max());
    const std::size_t exact = held + more;
    const std::uint64_t room = room_here();
    if (block_bytes(exact) > room) {
      const Over o = would_pass_here(block_bytes(exact));
      return refuse(o == Over::None ? Over::Own : o, block_bytes(exact));
    }
    // Twice the block, as the container itself would grow, or as much as
    // the ceilings leave room for: a step a byte at a time would copy the
    // container at every element.
    std::size_t want = c_.capacity() > c_.max_size() / 2 ? c_.max_size() : 2 * c_.capacity();
    if (block_bytes(want) > room) want = static_cast<std::size_t>(room / sizeof(typename C::value_type));
    if (want < exact) want = exact;
    try {
      if constexpr (kString) {
        // A text's reserve takes twice its block where less is asked for.
        C larger;
        larger.reserve(want);
        larger.append(c_);
        c_.swap(larger);
      } else {
        c_.reserve(want);
      }
    } catch (const std::bad_alloc&) {
      // Refused by the step's scope (Refusing) for the ceiling it names, or
      // by malloc.
      const Over o = Refusing::refused();
      return refuse(o == Over::None ? Over::Own : o, block_bytes(want));
    } catch (const std::length_error&) {
      return refuse(Over::Own, block_bytes(want));
    }
    return true;
  }

  bool refuse(Over o, std::uint64_t bytes) {
    refused_ = o;
    wanted_ = bytes;
    return false;
  }

  C c_;
  Over refused_ = Over::None;
  std::uint64_t wanted_ = 0;
};

}  // namespace base::memory
