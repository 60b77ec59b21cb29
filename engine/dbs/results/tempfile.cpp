/*
 * Keeps rows on disk in a private directory instead of in memory. push appends each row to the
 * file `re` and the offset where it ends to the index `ix`; close_writer ends that phase and
 * leaves a reader over the two files. take then reads a range, draws a random sample or runs an
 * external sort, depending on the ordering that was set. The directory lives exactly as long as
 * the collector.
 */
#include "engine/dbs/results/tempfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <utility>

#include "base/try.h"
#include "engine/cnf/settings.h"

namespace engine::dbs::results {

namespace fs = std::filesystem;

namespace {

void remove_tree(const fs::path& dir) {
  std::error_code ec;
  // The error_code form does not throw on a file system error, which matters because the
  // destructor calls this.
  fs::remove_all(dir, ec);
}

}  // namespace

Result<std::unique_ptr<FileCollector>> FileCollector::create(const fs::path& tmp, ctx::FastPaths paths) {
  // mkdtemp draws the six characters from letters and digits and makes the
  // directory 0700, failing rather than reusing an existing one.
  std::string tmpl = (tmp / "MARQUEEXXXXXX").string();
  // mkdtemp writes the chosen name back into `tmpl`, which is why the collector is built from that
  // string afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) return fail(io_failure(errno));
  std::unique_ptr<FileCollector> c(new FileCollector(fs::path(tmpl), paths));
  // From here the collector's destructor removes the directory.
  TRY(c->open_writer());
  return c;
}

Result<void> FileCollector::open_writer() {
  // Both files are opened before either member changes, so a failure on the second does not leave
  // one writer without the other.
  FileWriter ix = TRY(FileWriter::create(dir_ / "ix"));
  FileWriter re = TRY(FileWriter::create(dir_ / "re"));
  ix_ = std::move(ix);
  re_ = std::move(re);
  offset_ = 0;
  len_ = 0;
  return {};
}

Result<std::vector<sql::Value>> FileCollector::take_pushed() {
  TRY(close_writer());
  if (!reader_) return std::vector<sql::Value>{};
  const Reader r = std::move(*reader_);
  reader_.reset();
  // Reads from the first record to the last, ignoring start and limit, which belong to the final
  // take.
  std::vector<sql::Value> rows = TRY(read_range(r, 0, r.count));
  std::error_code ec;
  // The old pair is removed before open_writer creates files under the same names, with offset and
  // count back at zero.
  fs::remove(r.ix, ec);
  fs::remove(r.re, ec);
  TRY(open_writer());
  return rows;
}

FileCollector::~FileCollector() {
  // The writers go first, so the files are closed before their directory is removed.
  ix_.reset();
  re_.reset();
  remove_tree(dir_);
}

Result<void> FileCollector::push(const sql::Value& row) {
  if (!ix_ || !re_) return fail(err::Internal("No FileWriter available."));
  auto written = [&]() -> Result<void> {
    const std::uint64_t len = TRY(re_->write_record(row));
    // A record takes 8 bytes more than its length, and the entry is where it ends, which is also
    // where the next begins. Records of 10 and 20 bytes give the entries 18 and 46.
    offset_ += 8 + len;
    std::uint8_t entry[8];
    std::uint64_t v = offset_;
    // Most significant byte first: 258 is stored as six zero bytes, then 1 and 2. read_range
    // decodes it the same way.
    for (int i = 7; i >= 0; --i, v >>= 8) entry[i] = static_cast<std::uint8_t>(v);
    return ix_->write(entry);
  }();
  if (!written) {
    // The files no longer line up; every later push fails.
    ix_.reset();
    re_.reset();
    return written;
  }
  ++len_;
  return {};
}

Result<void> FileCollector::close_writer() {
  // Calling this again is harmless: with a reader in place, or no writers left, there is nothing
  // to close.
  if (reader_ || !ix_ || !re_) return {};
  FileWriter re = std::move(*re_);
  FileWriter ix = std::move(*ix_);
  re_.reset();
  ix_.reset();
  TRY(re.close());
  TRY(ix.close());
  reader_ = Reader{dir_ / "ix", dir_ / "re", len_};
  return {};
}

Result<std::vector<sql::Value>> FileCollector::take() {
  TRY(close_writer());
  if (!reader_) return std::vector<sql::Value>{};
  const Reader r = std::move(*reader_);
  reader_.reset();
  const std::uint64_t n = r.count;
  const std::uint64_t s = start_.value_or(0);
  // Also guarantees read_range a start below the record count, so the index entry it looks up
  // exists.
  if (n <= s) return std::vector<sql::Value>{};
  // With 10 rows and start 3 there are 7 left; limit 5 cuts that to 5, and limit 20 leaves it at
  // 7.
  std::uint64_t count = n - s;
  if (limit_) count = std::min<std::uint64_t>(count, *limit_);
  std::optional<sql::Ordering> ordering = std::exchange(ordering_, std::nullopt);
  if (!ordering) return read_range(r, s, count);
  // The start is not passed on because it is already taken off `count`: skipping 3 rows of a
  // random order is the same as drawing 3 fewer.
  if (std::holds_alternative<sql::Ordering::Random>(ordering->v)) return read_random(r, count);
  return read_sorted(r, std::get<sql::OrderList>(ordering->v), s, count);
}

Result<std::vector<sql::Value>> FileCollector::read_range(const Reader& r, std::uint64_t start,
                                                          std::uint64_t count) {
  RecordReader records(r.re, r.count);
  if (start > 0) {
    // The index gives where record `start` begins: one read, no scan.
    const int fd = ::open(r.ix.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(io_failure(errno));
    std::uint8_t entry[8];
    // Record `start` begins where the one before it ends, so entry start - 1 is read. For start 2
    // that is the entry at byte 8.
    const ssize_t got = ::pread(fd, entry, 8, static_cast<off_t>(8 * (start - 1)));
    // Saved because close may overwrite errno before it is looked at.
    const int saved = errno;
    ::close(fd);
    if (got < 0) return fail(io_failure(saved));
    if (got != 8) return fail(err::Io(err::component_error("failed to fill whole buffer")));
    std::uint64_t offset = 0;
    for (std::uint8_t b : entry) offset = (offset << 8) | b;
    TRY(records.seek(offset, start));
  }
  std::vector<sql::Value> out;
  // Capped at 1048576 rows, so a huge count does not claim its whole room up front; the vector
  // grows past that if needed.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, 1 << 20)));
  while (out.size() < count) {
    std::optional<sql::Value> row = TRY(records.next_record());
    if (!row) break;
    out.push_back(std::move(*row));
  }
  return out;
}

Result<std::vector<sql::Value>> FileCollector::read_random(const Reader& r, std::uint64_t count) {
  std::random_device dev;
  std::seed_seq seq{dev(), dev(), dev(), dev(), dev(), dev(), dev(), dev()};
  std::mt19937_64 rng(seq);
  RecordReader records(r.re, r.count);
  std::vector<sql::Value> sample;
  sample.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, 1 << 20)));
  std::uint64_t m = 0;
  for (;;) {
    std::optional<sql::Value> row = TRY(records.next_record());
    if (!row) break;
    ++m;
    if (sample.size() < count) {
      sample.push_back(std::move(*row));
      continue;
    }
    // Reservoir sampling: the m-th row enters with probability count / m, replacing a random
    // earlier pick, so all rows are equally likely to remain while at most `count` are held.
    std::uniform_int_distribution<std::uint64_t> pick(0, m - 1);
    const std::uint64_t j = pick(rng);
    if (j < count) sample[j] = std::move(*row);
  }
  // The sample is random in its members but not in its order, since the first rows fill the slots
  // in file order. When every row fits, this shuffle is the sole source of randomness.
  for (std::size_t i = sample.size(); i >= 2; --i) {
    std::uniform_int_distribution<std::size_t> pick(0, i - 1);
    std::swap(sample[i - 1], sample[pick(rng)]);
  }
  return sample;
}

Result<std::vector<sql::Value>> FileCollector::read_sorted(const Reader& r, const sql::OrderList& orders,
                                                           std::uint64_t start, std::uint64_t count) {
  const fs::path so = dir_ / "so";
  // The sort's working directory sits inside the collector's own, so it is removed with it.
  if (::mkdir(so.c_str(), 0700) != 0) return fail(io_failure(errno));
  RecordReader records(r.re, r.count);
  // Hands records over as bytes, without building a value for each one here.
  RecordSource source = [&](std::vector<std::uint8_t>& to) { return records.next_raw(to); };
  return external_sort(source, orders, so, static_cast<std::size_t>(cnf::EXTERNAL_SORTING_BUFFER_LIMIT.get()),
                       start, count, paths_);
}

}  // namespace engine::dbs::results
