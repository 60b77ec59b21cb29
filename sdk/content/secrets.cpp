/*
 * Walks the types reachable from Query and Value and registers the names of their redacted fields;
 * the static initialiser makes the walk run on the first call alone.
 */
#include "engine/sql/statement/statement.h"
#include "sdk/content/walk.h"
#include "sdk/reach.h"

namespace sdk::content::walk {

void note_engine_secrets() {
  static const bool once = [] {
    auto mark = []<class T, bool>() {
      if constexpr (base::describe::Described<T>) {
        base::describe::for_each_field_desc<T>([](const auto& d) {
          if constexpr (std::remove_cvref_t<decltype(d)>::redacted) add_secret_name(d.name);
        });
      }
    };
    reach::walk<engine::sql::Query>(mark);
    reach::walk<engine::sql::Value>(mark);
    return true;
  }();
  (void)once;
}

}  // namespace sdk::content::walk
