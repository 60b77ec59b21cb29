// Diagnostic forms that depart from the described shape: secrets are written
// as one fixed placeholder whatever their content, and 32-bit floats by their
// own shortest text.
#include <charconv>
#include <cmath>

#include "base/describe_debug.h"
#include "engine/sql/statement/access.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/statement/index.h"

namespace engine::sql {

namespace {
template <class T>
void field(::base::DebugStruct& s, ::base::DebugOut& o, std::string_view name, const T& v) {
  s.field(name, [&] { ::base::debug(o, v); });
}
void redacted(::base::DebugStruct& s, ::base::DebugOut& o, std::string_view name) {
  s.field(name, [&] { o.write(kRedacted); });
}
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

void JwtAccessVerifyKey::debug(::base::DebugOut& o) const {
  ::base::DebugStruct s(o, "JwtAccessVerifyKey");
  field(s, o, "alg", alg);
  redacted(s, o, "key");
  s.finish();
}

void JwtAccessIssue::debug(::base::DebugOut& o) const {
  ::base::DebugStruct s(o, "JwtAccessIssue");
  field(s, o, "alg", alg);
  redacted(s, o, "key");
  s.finish();
}

void DefineUserStatement::debug(::base::DebugOut& o) const {
  ::base::DebugStruct s(o, "DefineUserStatement");
  field(s, o, "name", name);
  field(s, o, "base", base);
  redacted(s, o, "hash");
  redacted(s, o, "code");
  field(s, o, "roles", roles);
  field(s, o, "duration", duration);
  field(s, o, "comment", comment);
  field(s, o, "if_not_exists", if_not_exists);
  field(s, o, "overwrite", overwrite);
  s.finish();
}

}  // namespace engine::sql
