#pragma once
// A described type's content form, declared only. A unit that reads or
// writes through these compiles none of the walk: the bodies are in walk.h,
// and each type is instantiated once, in the units that include it (the
// engine's types in sdk/content/walk_<group>.cpp, the plain ones the sdk
// passes in convert.cpp, the application's in app/content_forms.cpp).
#include <utility>

#include "sdk/content/frame.h"

namespace sdk::content {

template <class T>
Result<Content> write(const T& v, bool human);
template <class T>
Result<T> read(Content&& c, Ctx& ctx);

// Reads T from a node with the given switches.
template <class T>
Result<T> read(Content&& c, Settings s) {
  Ctx ctx{s, 0};
  return read<T>(std::move(c), ctx);
}

}  // namespace sdk::content
