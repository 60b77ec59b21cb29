#pragma once
// Helpers shared by the renderers' source files; not for other callers.
#include <string>
#include <string_view>

#include "engine/sql/fmt.h"
#include "engine/sql/stack.h"

namespace engine::sql {
struct Base;
}

namespace engine::sql::fmt_detail {

// ROOT, NAMESPACE, DATABASE or SCOPE and its name.
void base_text(Out& o, const Base& b);

// A nested step of a deep walk. When the walk moves to a fresh stack (on
// another thread) the pretty state goes with it and comes back after.
template <class F>
void deep_text(F&& f) {
  PrettyState* outer = &pretty_state();
  deep_or_stop([&] {
    PrettyState& inner = pretty_state();
    if (&inner == outer) {
      f();
      return;
    }
    const PrettyState saved = inner;
    inner = *outer;
    f();
    *outer = inner;
    inner = saved;
  });
}

// A text built on its own, whatever the thread's pretty mode: the state is
// put aside for the scope and restored after.
class PlainScope {
 public:
  PlainScope() : saved_(pretty_state()) {
    pretty_state().enabled = false;
  }
  ~PlainScope() { pretty_state() = saved_; }
  PlainScope(const PlainScope&) = delete;
  PlainScope& operator=(const PlainScope&) = delete;

 private:
  PrettyState saved_;
};

// items joined by `sep`, each written by item(o, x).
template <class C, class F>
void joined(Out& o, const C& items, std::string_view sep, F&& item) {
  bool first = true;
  for (const auto& x : items) {
    if (!first) o += sep;
    first = false;
    item(o, x);
  }
}

// items as a comma list (", ", or "," and a line break in pretty mode).
template <class C, class F>
void comma_list(Out& o, const C& items, F&& item) {
  bool first = true;
  for (const auto& x : items) {
    if (!first) comma_sep(o);
    first = false;
    item(o, x);
  }
}

void values_joined(Out& o, const std::vector<Value>& vs, std::string_view sep);
void idioms_joined(Out& o, const std::vector<Idiom>& vs, std::string_view sep);
void tables_joined(Out& o, const Tables& ts, std::string_view sep);
void quoted_str(Out& o, std::string_view s);

}  // namespace engine::sql::fmt_detail
