#pragma once
// A change-feed entry: the changes one transaction made to one table, in the
// order they were made, stored under the commit's versionstamp.
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/describe.h"
#include "engine/err/error.h"
#include "engine/sql/operation.h"
#include "engine/sql/statement/define.h"

namespace engine::rev {

struct TableMutation {
  struct Updated {
    sql::Thing id;
    sql::Value value;
    DESCRIBE_TUPLE(Updated, FIELD(id), FIELD(value))
  };
  struct Deleted {
    sql::Thing id;
    DESCRIBE_TUPLE(Deleted, FIELD(id))
  };
  struct TableDefined {
    sql::DefineTableStatement table;
    DESCRIBE_TUPLE(TableDefined, FIELD(table))
  };
  // The new value with the patch from the previous one.
  struct UpdatedWithDiff {
    sql::Thing id;
    sql::Value value;
    std::vector<sql::Operation> diff;
    DESCRIBE_TUPLE(UpdatedWithDiff, FIELD(id), FIELD(value), FIELD(diff))
  };
  // The deleted record's last value.
  struct DeletedWithOriginal {
    sql::Thing id;
    sql::Value original;
    DESCRIBE_TUPLE(DeletedWithOriginal, FIELD(id), FIELD(original))
  };
  std::variant<Updated, Deleted, TableDefined, UpdatedWithDiff, DeletedWithOriginal> v;
  DESCRIBE_REVISION(2)
  DESCRIBE_VARIANTS(TableMutation, v, ALTERNATIVE(Updated, 0), ALTERNATIVE(Deleted, 1), ALTERNATIVE(TableDefined, 2),
                    ALTERNATIVE(UpdatedWithDiff, 3).since(2), ALTERNATIVE(DeletedWithOriginal, 4).since(2))
};

struct TableMutations {
  std::string table;
  std::vector<TableMutation> mutations;
  DESCRIBE(TableMutations, FIELD(table), FIELD(mutations))

  // Appends the stored form to out; ComputationDepthExceeded for a value
  // nested too deeply to write.
  Result<void> write_versioned(std::vector<std::uint8_t>& out) const;
  // Reads one entry from the front of bytes; bytes after it are ignored. A
  // failure is `Revision` carrying the reader's error.
  static Result<TableMutations> from_bytes(std::span<const std::uint8_t> bytes);
};

}  // namespace engine::rev
