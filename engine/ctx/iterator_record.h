#pragma once
// The origin an index iterator stamps on each record it yields; it travels
// with the record's document (see sql::path_ops::Doc).
#include "engine/sql/path_env.h"

namespace engine::idx {

using IteratorRecord = sql::path_ops::RecordOrigin;
using RecordOrigin = IteratorRecord;

}  // namespace engine::idx
