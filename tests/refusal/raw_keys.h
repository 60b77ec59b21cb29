#pragma once
// Every key and value of a datastore (records, definitions, index nodes),
// for a comparison byte for byte.
#include <optional>
#include <string>
#include <vector>

#include "engine/ds/datastore.h"
#include "engine/kvs/kv.h"

namespace refusal {

class RawKeys {
 public:
  // Empty, with `problem` set, where the store cannot be read.
  static RawKeys read(engine::ds::Datastore& ds, std::string* problem = nullptr);

  // The first difference between the store's keys and values and these,
  // read as they are compared, without a copy.
  std::optional<std::string> differ_in(engine::ds::Datastore& ds) const;
  // The first difference between two readings.
  std::optional<std::string> differs_from(const RawKeys& other) const;

 private:
  std::vector<engine::kvs::Pair> pairs_;
};

// A key with its bytes outside printable ASCII as \xNN.
std::string printable(const engine::kvs::Key& k);

}  // namespace refusal
