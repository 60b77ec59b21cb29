// Diagnostic forms that depart from the described shape: 32-bit floats by
// their own shortest text.
#include <charconv>
#include <cmath>

#include "base/describe_debug.h"
#include "engine/sql/statement/access.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/statement/index.h"

namespace engine::sql {

namespace {
void f32(::base::DebugOut& o, float v) {
  if (std::isnan(v)) return o.write("NaN");
  if (std::isinf(v)) return o.write(v < 0 ? "-inf" : "inf");
  char buf[128];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string_view text(buf, r.ptr - buf);
  o.write(text);
  if (text.find('.') == std::string_view::npos) o.write(".0");
}
}  // namespace

void Scoring::debug(::base::DebugOut& o) const {
  if (const auto* bm = std::get_if<Bm>(&v)) {
    ::base::DebugStruct s(o, "Bm");
    s.field("k1", [&] { f32(o, bm->k1); });
    s.field("b", [&] { f32(o, bm->b); });
    s.finish();
  } else {
    o.write("Vs");
  }
}

}  // namespace engine::sql
