/*
 * Forms the JSON leaves for floats, UUIDs, date-times and decimals; the hooks don't recurse, so
 * they always return true, false being kept for an exhausted stack.
 */
#include "sdk/json/write.h"

#include "base/decimal/decimal.h"
#include "base/float_text.h"
#include "base/time/time.h"
#include "base/uuid/uuid.h"

namespace sdk::json::detail {

void float_text(std::string& out, double x) {
  if (std::isfinite(x)) base::float_text::append(out, x, base::float_text::kJson);
  else out.append("null", 4);
}

// Not widened to double first: 0.1f would then print as 0.10000000149011612 instead of 0.1.
void float_text(std::string& out, float x) {
  if (std::isfinite(x)) base::float_text::append(out, x, base::float_text::kJson);
  else out.append("null", 4);
}

// The text goes between the quotes unescaped, so append_to must never yield a quote or backslash.
bool hook_text(std::string& out, const base::uuid::Uuid& v) {
  out.push_back('"');
  v.append_to(out);
  out.push_back('"');
  return true;
}
bool hook_tree(Json& slot, const base::uuid::Uuid& v) {
  slot = Json(v.to_string());
  return true;
}

bool hook_text(std::string& out, const base::time::DateTime& v) {
  out.push_back('"');
  v.append_rfc3339(out);
  out.push_back('"');
  return true;
}
bool hook_tree(Json& slot, const base::time::DateTime& v) {
  slot = Json(v.to_rfc3339());
  return true;
}

// Its text at its own scale, trailing zeros kept.
bool hook_text(std::string& out, const base::decimal::Decimal& v) {
  // Quoted, since a reader that parses JSON numbers as doubles could lose digits.
  out.push_back('"');
  v.append_to(out);
  out.push_back('"');
  return true;
}
bool hook_tree(Json& slot, const base::decimal::Decimal& v) {
  slot = Json(v.to_string());
  return true;
}

}  // namespace sdk::json::detail
