/*
 * Gives the function bodies their shared error values, a size check on output, the kind words used
 * in messages, and the way to run a closure. Failures come back as error results for the body to
 * pass on.
 */
#include "engine/fnc/builtin.h"

#include "engine/cnf/settings.h"

namespace engine::fnc {

// Forwards to the overload below, which copies the name into a string, so the error does not
// depend on the text that `c.name` views.
Error invalid_arguments(const Call& c, std::string message) { return invalid_arguments(c.name, std::move(message)); }

Error invalid_arguments(std::string_view name, std::string message) {
  return err::InvalidArguments(std::string(name), std::move(message));
}

Result<void> check_output_limit(std::string_view name, std::uint64_t bytes) {
  // A size equal to the limit passes: with a limit of 1000, 1000 bytes succeed and 1001 fail. The
  // caller's sum must not wrap, or a huge output would look small.
  const std::uint64_t limit = cnf::GENERATION_ALLOCATION_LIMIT;
  if (bytes <= limit) return {};
  return fail(invalid_arguments(name, "Output must not exceed " + std::to_string(limit) + " bytes."));
}

std::string_view kindof(const sql::Value& v) {
  using sql::ValueKind;
  switch (v.kind()) {
    case ValueKind::None: return "none";
    case ValueKind::Null: return "null";
    case ValueKind::Bool: return "bool";
    case ValueKind::Number: {
      const sql::Number& n = v.as_number();
      return n.is_int() ? "int" : n.is_float() ? "float" : "decimal";
    }
    case ValueKind::Strand: return "string";
    case ValueKind::Duration: return "duration";
    case ValueKind::Datetime: return "datetime";
    case ValueKind::Uuid: return "uuid";
    case ValueKind::Array: return "array";
    case ValueKind::Object: return "object";
    case ValueKind::Geometry: {
      // Indexed by the geometry variant's active alternative, so the order must match that
      // variant: index 1 gives "geometry<line>". A new alternative needs its word here.
      static constexpr std::string_view kShapes[] = {
          "geometry<point>",     "geometry<line>",         "geometry<polygon>",   "geometry<multipoint>",
          "geometry<multiline>", "geometry<multipolygon>", "geometry<collection>"};
      return kShapes[v.get<sql::Geometry>().v.index()];
    }
    case ValueKind::Bytes: return "bytes";
    case ValueKind::Range: return "range";
    case ValueKind::Closure: return "function";
    default: return "incorrect type";
  }
}

Result<sql::Value> call_closure(Call& c, const sql::Closure& f, std::vector<sql::Value> args) {
  if (!c.host) return fail(err::Unreachable("a closure call without an evaluator"));
  return c.host->call(f, std::move(args));
}

namespace body {

// The arguments are ignored; a call named `sleep` would report "sleep() function" as the missing
// feature.
Result<sql::Value> nyi(Call& c, Args&) { return fail(err::FeatureNotYetImplemented(std::string(c.name) + "() function")); }

}  // namespace body

}  // namespace engine::fnc
