#pragma once
// The store keys an equality on an index reads: the one entry of a unique
// index for a value, or the span of every entry whose first column holds it.
#include <string_view>

#include "engine/idx/planner/vocabulary.h"
#include "engine/key/writer.h"

namespace engine::sql {
struct DefineIndexStatement;
}

namespace engine::idx::planner {

struct UniqueEqualState {
  IteratorRef irf = 0;
  key::Key key;
};

struct EqualRangeState {
  key::Key beg;
  key::Key end;
  IteratorRef irf = 0;
};

// The key of the unique entry for [v]. Fails where v has no key form.
Result<UniqueEqualState> unique_equal_key(IteratorRef irf, std::string_view ns, std::string_view db,
                                          const sql::DefineIndexStatement& ix, const sql::Value& v);
// The entries of [v] for one column, of every list starting with v for
// several. Fails where v has no key form.
Result<EqualRangeState> equal_key_range(IteratorRef irf, std::string_view ns, std::string_view db,
                                        const sql::DefineIndexStatement& ix, const sql::Value& v);

}  // namespace engine::idx::planner
