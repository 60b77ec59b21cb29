#pragma once
// Row files and the external merge sort of the file-backed collector. A
// record is the body's length (8 bytes, big-endian) and the row in the
// versioned value form. Files are plain descriptors behind buffers of 8192
// bytes; each is created new (O_EXCL) and never through a symbolic link.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "engine/ctx/options.h"
#include "engine/err/error.h"
#include "engine/sql/value.h"

namespace engine::sql {
struct OrderList;
}

namespace engine::dbs::results {

inline constexpr std::size_t kFileBuffer = 8192;

// "I/O error: " with the system's text for `errnum`.
Error io_failure(int errnum);

// Appends `row` as one record to `to`; gives the body's length. On failure
// `to` is as it was.
Result<std::uint64_t> append_record(std::vector<std::uint8_t>& to, const sql::Value& row);

class FileWriter {
 public:
  // Creates `path` new, 0600, for appending; `buffer` lends its room.
  static Result<FileWriter> create(const std::filesystem::path& path, std::vector<std::uint8_t> buffer = {});
  FileWriter(FileWriter&& o) noexcept;
  FileWriter& operator=(FileWriter&& o) noexcept;
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  ~FileWriter();

  Result<void> write(std::span<const std::uint8_t> bytes);
  // Writes the row as one record; gives the body's length.
  Result<std::uint64_t> write_record(const sql::Value& row);
  Result<void> flush();
  // Flushes and closes.
  Result<void> close();
  // The buffer's room, for the next writer.
  std::vector<std::uint8_t> take_buffer() { return std::move(buf_); }

 private:
  explicit FileWriter(int fd) : fd_(fd) {}
  int fd_ = -1;
  std::vector<std::uint8_t> buf_;
};

// Records of one file in order, at most `count` of them.
class RecordReader {
 public:
  // Nothing is opened until the first read.
  RecordReader(std::filesystem::path path, std::uint64_t count);
  RecordReader(RecordReader&& o) noexcept;
  RecordReader& operator=(RecordReader&& o) noexcept;
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;
  ~RecordReader();

  // Moves to byte `offset`, counting `rows` records as read.
  Result<void> seek(std::uint64_t offset, std::uint64_t rows);
  // The next row, or nullopt at the end. A file that ends inside a record,
  // also one whose length field promises more than is left, is an I/O error.
  Result<std::optional<sql::Value>> next_record();
  // The next record as it is stored (length and body), appended to `to`;
  // false at the end. Fails as `next_record` does, short of decoding.
  Result<bool> next_raw(std::vector<std::uint8_t>& to);

 private:
  // The next body's length, checked against what is left; nullopt at the end.
  Result<std::optional<std::size_t>> next_length();
  Result<void> open();
  Result<void> read_exact(std::uint8_t* to, std::size_t n);

  std::filesystem::path path_;
  std::uint64_t count_ = 0;
  std::uint64_t read_ = 0;
  int fd_ = -1;
  std::uint64_t size_ = 0;      // of the file, when opened
  std::uint64_t consumed_ = 0;  // bytes of the file handed out
  std::vector<std::uint8_t> buf_;
  std::size_t at_ = 0;
  std::vector<std::uint8_t> body_;  // a body that straddles two buffer fills
};

// Appends the next input record, length and body, to `to`; false at the end.
using RecordSource = std::function<Result<bool>(std::vector<std::uint8_t>& to)>;

// Sorts the rows of `source` ascending by `orders`, holding at most `buffer`
// rows in memory: each full buffer is sorted and written as a chunk inside
// a directory of its own made in `work`, and the chunks are merged through a
// heap. The rows at sorted positions `skip` to `skip + count - 1` are the
// result. Failures are Internal with the external sort's own texts.
// `paths` says whether the rows' order operands are kept (SortKeys).
Result<std::vector<sql::Value>> external_sort(const RecordSource& source, const sql::OrderList& orders,
                                              const std::filesystem::path& work, std::size_t buffer,
                                              std::uint64_t skip, std::uint64_t count, ctx::FastPaths paths);

}  // namespace engine::dbs::results
