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
  // Where the store cannot be read, a reading that holds why (and equals
  // no other reading).
  static RawKeys read(engine::ds::Datastore& ds);

  // Why the store could not be read; none for a whole reading.
  const std::optional<std::string>& problem() const { return problem_; }

  // The first difference between the store's keys and values and these,
  // read as they are compared, without a copy.
  std::optional<std::string> differ_in(engine::ds::Datastore& ds) const;
  // The first difference between two readings. A reading that failed
  // differs from every other, itself included: two failed readings say
  // nothing of the store.
  std::optional<std::string> differs_from(const RawKeys& other) const;

 private:
  std::vector<engine::kvs::Pair> pairs_;
  std::optional<std::string> problem_;
};

// A key with its bytes outside printable ASCII as \xNN.
std::string printable(const engine::kvs::Key& k);

}  // namespace refusal
