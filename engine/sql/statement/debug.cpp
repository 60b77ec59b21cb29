// Diagnostic forms that depart from the described shape.
#include "base/describe_debug.h"
#include "engine/sql/statement/access.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/statement/index.h"

namespace engine::sql {

void Scoring::debug(::base::DebugOut& o) const {
  if (const auto* bm = std::get_if<Bm>(&v)) {
    ::base::DebugStruct s(o, "Bm");
    s.field("k1", [&] { o.f32(bm->k1); });
    s.field("b", [&] { o.f32(bm->b); });
    s.finish();
  } else {
    o.write("Vs");
  }
}

}  // namespace engine::sql
