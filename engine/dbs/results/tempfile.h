#pragma once
// Rows of a SELECT with TEMPFILES, kept on disk: each row is appended to the
// records file "re" and its end offset to the index file "ix", in a
// directory of the collector's own that goes with it, also after a failure
// or when the statement is abandoned. The read-out gives the rows in push
// order, as a random sample, or through an external merge sort.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "engine/ctx/options.h"
#include "engine/dbs/results/external_sort.h"
#include "engine/sql/clause.h"

namespace engine::dbs::results {

class FileCollector {
 public:
  // Makes "MARQUEE" and six random letters or digits (0700) inside `tmp`,
  // then "ix" and "re" in it. Nothing is left behind when this fails.
  static Result<std::unique_ptr<FileCollector>> create(const std::filesystem::path& tmp, ctx::FastPaths paths);
  FileCollector(const FileCollector&) = delete;
  FileCollector& operator=(const FileCollector&) = delete;
  ~FileCollector();

  Result<void> push(const sql::Value& row);
  void set_ordering(const sql::Ordering& o) { ordering_ = o; }
  void start_limit(std::optional<std::uint32_t> start, std::optional<std::uint32_t> limit) {
    start_ = start;
    limit_ = limit;
  }
  std::size_t len() const { return len_; }
  // The rows; a second read-out gives none.
  Result<std::vector<sql::Value>> take();
  // Every row in push order, the files starting afresh.
  Result<std::vector<sql::Value>> take_pushed();

  const std::filesystem::path& directory() const { return dir_; }

 private:
  struct Reader {
    std::filesystem::path ix, re;
    std::uint64_t count = 0;
  };
  FileCollector(std::filesystem::path dir, ctx::FastPaths paths) : dir_(std::move(dir)), paths_(paths) {}
  Result<void> open_writer();
  Result<void> close_writer();
  Result<std::vector<sql::Value>> read_range(const Reader& r, std::uint64_t start, std::uint64_t count);
  Result<std::vector<sql::Value>> read_random(const Reader& r, std::uint64_t count);
  Result<std::vector<sql::Value>> read_sorted(const Reader& r, const sql::OrderList& orders, std::uint64_t start,
                                              std::uint64_t count);

  std::filesystem::path dir_;
  ctx::FastPaths paths_;
  std::optional<FileWriter> ix_;
  std::optional<FileWriter> re_;
  std::uint64_t offset_ = 0;
  std::optional<Reader> reader_;
  std::optional<sql::Ordering> ordering_;
  std::optional<std::uint32_t> start_, limit_;
  std::size_t len_ = 0;
};

}  // namespace engine::dbs::results
