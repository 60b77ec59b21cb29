#pragma once
// One patch operation: the element of a value difference, of a stored
// change-feed diff and of a PATCH list. Variant order is the stored order.
#include <variant>

#include "base/outline.h"
#include "base/describe.h"
#include "engine/sql/value.h"

namespace engine::sql {

struct OpAdd {
  Idiom path;
  Value value;
  DESCRIBE(OpAdd, FIELD(path), FIELD(value))
};
struct OpRemove {
  Idiom path;
  DESCRIBE(OpRemove, FIELD(path))
};
struct OpReplace {
  Idiom path;
  Value value;
  DESCRIBE(OpReplace, FIELD(path), FIELD(value))
};
// The engine's own: `value` is a text patch of a changed string.
struct OpChange {
  Idiom path;
  Value value;
  DESCRIBE(OpChange, FIELD(path), FIELD(value))
};
struct OpCopy {
  Idiom path;  // target
  Idiom from;  // source
  DESCRIBE(OpCopy, FIELD(path), FIELD(from))
};
struct OpMove {
  Idiom path;  // target
  Idiom from;  // source
  DESCRIBE(OpMove, FIELD(path), FIELD(from))
};
struct OpTest {
  Idiom path;
  Value value;
  DESCRIBE(OpTest, FIELD(path), FIELD(value))
};

struct Operation {
  std::variant<OpAdd, OpRemove, OpReplace, OpChange, OpCopy, OpMove, OpTest> v;
  PINEBOX_OUTLINE_VARIANT(Operation, v)
  DESCRIBE_REVISION(1)
  DESCRIBE_VARIANTS(Operation, v, ALTERNATIVE_AS("Add", OpAdd, 0), ALTERNATIVE_AS("Remove", OpRemove, 1),
                    ALTERNATIVE_AS("Replace", OpReplace, 2), ALTERNATIVE_AS("Change", OpChange, 3),
                    ALTERNATIVE_AS("Copy", OpCopy, 4), ALTERNATIVE_AS("Move", OpMove, 5),
                    ALTERNATIVE_AS("Test", OpTest, 6))
};

}  // namespace engine::sql
