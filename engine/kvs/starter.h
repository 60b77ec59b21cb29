#pragma once
// What begins the engine's transactions. The datastore implements it; the
// executor and the maintenance tasks hold it without linking the datastore.
#include <cstdint>
#include <memory>

#include "engine/err/error.h"

namespace engine::kvs {

class Transaction;

enum class TransactionType : std::uint8_t { Read, Write };
enum class LockType : std::uint8_t { Optimistic, Pessimistic };

class TransactionStarter {
 public:
  virtual ~TransactionStarter() = default;
  virtual Result<std::shared_ptr<Transaction>> transaction(TransactionType write, LockType lock) const = 0;
};

}  // namespace engine::kvs
