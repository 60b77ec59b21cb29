// The engine types other than values that `json read <type>` cases name,
// read from JSON and shown as diagnostic text.
#include "tests/json_types.h"

#include <functional>
#include <map>

#include "base/describe_debug.h"
#include "engine/sql/statement/statement.h"
#include "sdk/json/parse.h"
#include "sdk/json/read_walk.h"

namespace {

namespace sql = engine::sql;
using Reader = std::function<std::string(const sdk::json::Json&)>;

// Reads the JSON as T and gives the value's debug text. A tree that does not read as T gives
// "error: " and the message as ordinary text, so a case can expect a failure just as it expects a
// value.
template <class T>
Reader as_debug() {
  return [](const sdk::json::Json& j) -> std::string {
    auto r = sdk::json::read<T>(j);
    if (!r) return "error: " + r.error().message;
    return base::debug_text(*r);
  };
}

// Each name is both the key, spelled as here, and the type under `sql::`. A type added here needs
// a JSON reader and a debug text, or `as_debug` does not compile.
#define JSON_TYPES_(X)                                                                                          \
  X(Kind) X(Operator) X(Expression) X(Graph) X(Statement) X(LiveStatement) X(SelectStatement) X(Data)             \
  X(InsertStatement) X(AlterStatement) X(DefineStatement) X(Algorithm) X(AccessType) X(HnswParams) X(Filter)    \
  X(Resource) X(Level) X(RemoveStatement) X(AccessStatement) X(InfoStatement) X(Part) X(Function) X(Model)     \
  X(SetStatement) X(ForeachStatement) X(DefineUserStatement) X(JwtAccess) X(Query)

const std::map<std::string, Reader>& readers() {
  static const std::map<std::string, Reader> m = {
#define JSON_TYPE_(T) {#T, as_debug<sql::T>()},
      JSON_TYPES_(JSON_TYPE_)
#undef JSON_TYPE_
  };
  return m;
}

}  // namespace

std::optional<std::string> json_read_typed(const std::string& type, const std::string& text) {
  auto r = readers().find(type);
  // An unknown name gives nothing, which the runner reports apart from the "error: " text of JSON
  // that does not parse.
  if (r == readers().end()) return std::nullopt;
  auto tree = sdk::json::parse(text);
  if (!tree) return "error: " + tree.error().message();
  return r->second(*tree);
}
