#pragma once
// The statements of an import, parsed one at a time while its bytes are
// read, so that the whole text is never held at once.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/ds/datastore.h"
#include "engine/err/error.h"
#include "engine/sql/statement/statement.h"

namespace engine::ds {

class ImportStatementStream {
 public:
  // Buffered bytes at which a first parse is tried.
  static constexpr std::uint64_t kFirstThreshold = 4096;

  explicit ImportStatementStream(ImportSource source) : source_(std::move(source)) {}

  // The next statement; an error that ends the stream (InvalidQuery,
  // QueryStream, QueryTooLarge); or nullopt once the input holds no more.
  // Not to be called again after an error or the end.
  std::optional<Result<sql::Statement>> next();

  std::uint64_t threshold() const { return threshold_; }

 private:
  // Not enough buffered to take a statement: the taken bytes are dropped
  // first, and only when there are none does the threshold grow.
  void make_room();

  ImportSource source_;
  std::string buffer_;
  std::size_t consumed_ = 0;
  std::uint64_t threshold_ = kFirstThreshold;
  bool complete_ = false;
};

}  // namespace engine::ds
