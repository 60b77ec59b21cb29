#pragma once
// What begins the engine's transactions. The datastore implements it; the
// executor and the maintenance tasks hold it without linking the datastore.
#include <chrono>
#include <cstdint>
#include <memory>

#include "engine/err/error.h"

namespace engine::kvs {

class CommitTurn;
class Transaction;

enum class TransactionType : std::uint8_t { Read, Write };
enum class LockType : std::uint8_t { Optimistic, Pessimistic };

class TransactionStarter {
 public:
  virtual ~TransactionStarter() = default;
  virtual Result<std::shared_ptr<Transaction>> transaction(TransactionType write, LockType lock) const = 0;
  // A mark of the write transactions begun so far, and whether every one
  // begun before a mark has ended, waiting at most `wait` for it. A starter
  // that does not count its writers has none to wait for.
  virtual std::uint64_t writers_mark() const { return 0; }
  virtual bool writers_ended(std::uint64_t /*mark*/, std::chrono::milliseconds /*wait*/) const { return true; }
  // The turn the executor's commits pass (commit_turn.h);
  // null where the starter has none.
  virtual CommitTurn* commit_turn() const { return nullptr; }
};

}  // namespace engine::kvs
