#include "engine/dbs/results/external_sort.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "base/try.h"
#include "engine/dbs/results/memory_ordered.h"
#include "engine/dbs/results/order.h"
#include "engine/rev/stored.h"
#include "engine/sql/clause.h"

namespace engine::dbs::results {

namespace fs = std::filesystem;

Error io_failure(int errnum) { return err::Io(err::io_error(errnum)); }

namespace {

Error eof_failure() { return err::Io(err::component_error("failed to fill whole buffer")); }

void put_u64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 7; i >= 0; --i) {
    p[i] = static_cast<std::uint8_t>(v);
    v >>= 8;
  }
}

std::uint64_t get_u64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

// ---------------------------------------------------------------- writer

Result<std::uint64_t> append_record(std::vector<std::uint8_t>& to, const sql::Value& row) {
  const std::size_t at = to.size();
  to.resize(at + 8);
  if (auto w = rev::write_versioned(to, row); !w) {
    to.resize(at);
    return fail(err::Revision(err::component_error(w.error().message())));
  }
  const std::uint64_t len = to.size() - at - 8;
  put_u64(to.data() + at, len);
  return len;
}

Result<FileWriter> FileWriter::create(const fs::path& path, std::vector<std::uint8_t> buffer) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(io_failure(errno));
  FileWriter w(fd);
  w.buf_ = std::move(buffer);
  w.buf_.clear();
  w.buf_.reserve(kFileBuffer);
  return w;
}

FileWriter::FileWriter(FileWriter&& o) noexcept : fd_(std::exchange(o.fd_, -1)), buf_(std::move(o.buf_)) {}

FileWriter& FileWriter::operator=(FileWriter&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    buf_ = std::move(o.buf_);
  }
  return *this;
}

FileWriter::~FileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> FileWriter::flush() {
  std::size_t done = 0;
  while (done < buf_.size()) {
    const ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_failure(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  buf_.clear();
  // A big row grew the buffer; it goes back to its usual room.
  if (buf_.capacity() > 4 * kFileBuffer) {
    buf_ = {};
    buf_.reserve(kFileBuffer);
  }
  return {};
}

Result<void> FileWriter::write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return fail(io_failure(EBADF));
  if (buf_.size() + bytes.size() > kFileBuffer) TRY(flush());
  if (bytes.size() >= kFileBuffer) {
    // Too big for the buffer: straight through.
    buf_.assign(bytes.begin(), bytes.end());
    TRY(flush());
    return {};
  }
  buf_.insert(buf_.end(), bytes.begin(), bytes.end());
  return {};
}

Result<std::uint64_t> FileWriter::write_record(const sql::Value& row) {
  if (fd_ < 0) return fail(io_failure(EBADF));
  // Encoded straight into the buffer: no room of its own per row.
  const std::uint64_t len = TRY(append_record(buf_, row));
  if (buf_.size() >= kFileBuffer) TRY(flush());
  return len;
}

Result<void> FileWriter::close() {
  if (fd_ < 0) return {};
  auto flushed = flush();
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && flushed) return fail(io_failure(errno));
  return flushed;
}

// ---------------------------------------------------------------- reader

RecordReader::RecordReader(fs::path path, std::uint64_t count) : path_(std::move(path)), count_(count) {}

RecordReader::RecordReader(RecordReader&& o) noexcept
    : path_(std::move(o.path_)),
      count_(o.count_),
      read_(o.read_),
      fd_(std::exchange(o.fd_, -1)),
      size_(o.size_),
      consumed_(o.consumed_),
      buf_(std::move(o.buf_)),
      at_(o.at_),
      body_(std::move(o.body_)) {}

RecordReader& RecordReader::operator=(RecordReader&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(o.path_);
    count_ = o.count_;
    read_ = o.read_;
    fd_ = std::exchange(o.fd_, -1);
    size_ = o.size_;
    consumed_ = o.consumed_;
    buf_ = std::move(o.buf_);
    at_ = o.at_;
    body_ = std::move(o.body_);
  }
  return *this;
}

RecordReader::~RecordReader() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> RecordReader::open() {
  if (fd_ >= 0) return {};
  fd_ = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) return fail(io_failure(errno));
  struct stat st{};
  if (::fstat(fd_, &st) != 0) return fail(io_failure(errno));
  size_ = static_cast<std::uint64_t>(st.st_size);
  buf_.clear();
  at_ = 0;
  return {};
}

Result<void> RecordReader::seek(std::uint64_t offset, std::uint64_t rows) {
  TRY(open());
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return fail(io_failure(errno));
  buf_.clear();
  at_ = 0;
  consumed_ = offset;
  read_ = rows;
  return {};
}

Result<void> RecordReader::read_exact(std::uint8_t* to, std::size_t n) {
  while (n > 0) {
    if (at_ == buf_.size()) {
      buf_.resize(kFileBuffer);
      at_ = 0;
      ssize_t got;
      do got = ::read(fd_, buf_.data(), kFileBuffer);
      while (got < 0 && errno == EINTR);
      if (got < 0) {
        buf_.clear();
        return fail(io_failure(errno));
      }
      buf_.resize(static_cast<std::size_t>(got));
      if (got == 0) return fail(eof_failure());
    }
    const std::size_t take = std::min(n, buf_.size() - at_);
    std::memcpy(to, buf_.data() + at_, take);
    at_ += take;
    to += take;
    n -= take;
    consumed_ += take;
  }
  return {};
}

Result<std::optional<std::size_t>> RecordReader::next_length() {
  if (read_ >= count_) return std::optional<std::size_t>();
  TRY(open());
  std::uint8_t head[8];
  TRY(read_exact(head, 8));
  const std::uint64_t len = get_u64(head);
  // A damaged length must not become a huge allocation.
  if (len > size_ - std::min(size_, consumed_)) return fail(eof_failure());
  return std::optional<std::size_t>(static_cast<std::size_t>(len));
}

Result<std::optional<sql::Value>> RecordReader::next_record() {
  const std::optional<std::size_t> len = TRY(next_length());
  if (!len) return std::optional<sql::Value>();
  std::span<const std::uint8_t> body;
  if (buf_.size() - at_ >= *len) {
    // Decoded where it lies in the buffer.
    body = std::span<const std::uint8_t>(buf_.data() + at_, *len);
    at_ += *len;
    consumed_ += *len;
  } else {
    body_.resize(*len);
    TRY(read_exact(body_.data(), body_.size()));
    body = body_;
  }
  sql::Value row = TRY(rev::from_stored_value<sql::Value>(body));
  if (body_.capacity() > 4 * kFileBuffer) body_ = {};
  ++read_;
  return std::optional<sql::Value>(std::move(row));
}

Result<bool> RecordReader::next_raw(std::vector<std::uint8_t>& to) {
  const std::optional<std::size_t> len = TRY(next_length());
  if (!len) return false;
  const std::size_t at = to.size();
  to.resize(at + 8 + *len);
  put_u64(to.data() + at, *len);
  if (auto ok = read_exact(to.data() + at + 8, *len); !ok) {
    to.resize(at);
    return fail(ok.error());
  }
  ++read_;
  return true;
}

// ----------------------------------------------------------------- sort

namespace {

// The cause's own text, without the kind's prefix where it has one.
std::string cause_text(const Error& e) {
  if (e.is(err::Kind::Io) || e.is(err::Kind::Revision)) {
    std::string s;
    e.payload(0).fmt(s);
    return s;
  }
  return e.message();
}

Error sort_failure(std::string_view what, const Error& cause) {
  return err::Internal(std::string(what) + cause_text(cause));
}

// Chunk writes and reads fail as I/O or as the value form; tell them apart.
Error chunk_failure(const Error& cause, bool writing) {
  if (cause.is(err::Kind::Revision))
    return sort_failure(writing ? "data serialization error: " : "data deserialization error: ", cause);
  return sort_failure("I/O operation failed: ", cause);
}

// Calls `each(from, to)` on slices of [0, n), spread over the blocking pool
// when there is enough to share.
template <class F>
Result<void> spread(std::size_t n, F&& each) {
  constexpr std::size_t kMinSlice = 4096;
  const std::size_t parts = std::clamp<std::size_t>(n / kMinSlice, 1, pool_workers());
  if (parts == 1) {
    each(std::size_t{0}, n);
    return {};
  }
  std::vector<std::function<void()>> jobs;
  for (std::size_t p = 0; p < parts; ++p) jobs.push_back([&, p] { each(n * p / parts, n * (p + 1) / parts); });
  if (auto fault = run_on_pool(std::move(jobs)))
    return fail(err::Internal("thread pool initialization failed: " + *fault));
  return {};
}

// Sorts the rows of one run, stably so equal rows keep their arrival
// order. Its buffers are kept from run to run: freeing them each time makes
// the allocator sweep every small block the runs freed.
class RunSorter {
 public:
  RunSorter(const sql::OrderList& orders, ctx::FastPaths paths) : keys_(orders, paths) {}
  // The rows' indices in sorted order.
  Result<const std::vector<SortKeys::Entry>*> sort(const std::vector<sql::Value>& rows) {
    keys_.clear();
    keys_.resize(rows.size());
    order_.resize(rows.size());
    TRY(spread(rows.size(), [&](std::size_t from, std::size_t to) {
      for (std::size_t i = from; i < to; ++i) keys_.put(i, rows[i]);
      for (std::size_t i = from; i < to; ++i) order_[i] = keys_.entry(static_cast<std::uint32_t>(i));
    }));
    std::stable_sort(order_.begin(), order_.end(),
                     [&](const SortKeys::Entry& a, const SortKeys::Entry& b) { return keys_.less(rows, a, b); });
    return &order_;
  }
  // The rows put in the order the last `sort` found.
  void arrange(std::vector<sql::Value>& rows) {
    sorted_.clear();
    for (const SortKeys::Entry& e : order_) sorted_.push_back(std::move(rows[e.row]));
    rows.swap(sorted_);
    sorted_.clear();
  }

 private:
  SortKeys keys_;
  std::vector<SortKeys::Entry> order_;
  std::vector<sql::Value> sorted_;
};

// The processors this thread may run on. Decoding ahead on the pool only
// pays with a few to spare beside the merge: on two it loses to the
// hand-offs.
std::size_t processors_here() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<std::size_t>(CPU_COUNT(&set));
}

// One chunk read back for the merge: while the merge takes the rows of one
// batch, the next is read and decoded on the pool.
class ChunkFeed {
 public:
  ChunkFeed(RecordReader reader, std::size_t batch) : reader_(std::move(reader)), batch_(batch) {
    current_.reserve(batch);
    next_.reserve(batch);
  }
  ChunkFeed(const ChunkFeed&) = delete;
  ChunkFeed& operator=(const ChunkFeed&) = delete;

  // Starts filling the next batch: on the pool when `ahead`, else here.
  void start(bool ahead) {
    {
      std::lock_guard<std::mutex> l(m_);
      busy_ = true;
    }
    ahead_ = ahead;
    if (!ahead || run_on_pool_later([this] { fill(); })) fill();
  }
  void wait() {
    std::unique_lock<std::mutex> l(m_);
    filled_.wait(l, [&] { return !busy_; });
  }

  Result<std::optional<sql::Value>> next() {
    if (at_ == current_.size()) {
      wait();
      if (failed_) return fail(*failed_);
      if (next_.empty()) return std::optional<sql::Value>();
      current_.swap(next_);
      at_ = 0;
      if (ended_)
        next_.clear();
      else
        start(ahead_);
    }
    return std::optional<sql::Value>(std::move(current_[at_++]));
  }

 private:
  void fill() {
    next_.clear();
    while (next_.size() < batch_) {
      auto r = reader_.next_record();
      if (!r) {
        failed_ = r.error();
        break;
      }
      if (!*r) {
        ended_ = true;
        break;
      }
      next_.push_back(std::move(**r));
    }
    // Notified under the lock: once a waiter sees the fill done, the fill
    // no longer touches the feed.
    std::lock_guard<std::mutex> l(m_);
    busy_ = false;
    filled_.notify_one();
  }

  RecordReader reader_;
  const std::size_t batch_;
  std::vector<sql::Value> current_;
  std::size_t at_ = 0;
  // Touched by a fill only while busy, by the merge only while not.
  std::vector<sql::Value> next_;
  std::optional<Error> failed_;
  bool ended_ = false;
  bool ahead_ = false;
  std::mutex m_;
  std::condition_variable filled_;
  bool busy_ = false;
};

// No fill outlives the feeds, whatever way the merge ends.
struct FeedGuard {
  std::vector<std::unique_ptr<ChunkFeed>>& feeds;
  ~FeedGuard() {
    for (const auto& f : feeds) f->wait();
  }
};

// Removes the sort's own directory whatever way the sort ends.
struct DirGuard {
  fs::path dir;
  ~DirGuard() {
    if (dir.empty()) return;
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

}  // namespace

Result<std::vector<sql::Value>> external_sort(const RecordSource& source, const sql::OrderList& orders,
                                              const fs::path& work, std::size_t buffer, std::uint64_t skip,
                                              std::uint64_t count, ctx::FastPaths paths) {
  if (buffer == 0) buffer = 1;
  DirGuard guard;
  RunSorter runs(orders, paths);
  std::vector<fs::path> chunks;
  std::vector<std::uint64_t> chunk_rows;
  // A run's records as read, where each starts, and each decoded for its
  // keys: a chunk is written from the bytes read, never encoded again.
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> starts;
  std::vector<sql::Value> rows;
  std::vector<std::uint8_t> write_room;
  rows.reserve(std::min<std::size_t>(buffer, 1 << 16));
  starts.reserve(std::min<std::size_t>(buffer, 1 << 16));
  std::vector<std::optional<Error>> broken;
  for (;;) {
    bool end = false;
    while (starts.size() < buffer) {
      const std::size_t at = bytes.size();
      auto more = source(bytes);
      if (!more) return fail(sort_failure("input data stream error: ", more.error()));
      if (!*more) {
        end = true;
        break;
      }
      starts.push_back(at);
    }
    // Decoding is most of a run's work: it is shared out.
    rows.resize(starts.size());
    broken.assign(std::max<std::size_t>(pool_workers(), 1), std::nullopt);
    std::atomic<std::size_t> slices{0};
    if (auto ok = spread(starts.size(), [&](std::size_t from, std::size_t to) {
          std::optional<Error>& bad = broken[slices.fetch_add(1) % broken.size()];
          for (std::size_t i = from; i < to && !bad; ++i) {
            const std::size_t end_at = i + 1 < starts.size() ? starts[i + 1] : bytes.size();
            auto row = rev::from_stored_value<sql::Value>(
                std::span<const std::uint8_t>(bytes.data() + starts[i] + 8, end_at - starts[i] - 8));
            if (!row) {
              bad = row.error();
              break;
            }
            rows[i] = std::move(*row);
          }
        });
        !ok)
      return fail(ok.error());
    for (const std::optional<Error>& bad : broken)
      if (bad) return fail(sort_failure("input data stream error: ", *bad));
    auto sorted = runs.sort(rows);
    if (!sorted) return fail(sorted.error());
    const std::vector<SortKeys::Entry>& order = **sorted;
    if (end) break;
    if (guard.dir.empty()) {
      std::string tmpl = (work / "sortXXXXXX").string();
      if (::mkdtemp(tmpl.data()) == nullptr)
        return fail(sort_failure("temporary directory or file not created: ", io_failure(errno)));
      guard.dir = tmpl;
    }
    fs::path file = guard.dir / ("chunk" + std::to_string(chunks.size()));
    auto w = FileWriter::create(file, std::move(write_room));
    if (!w) return fail(sort_failure("temporary directory or file not created: ", w.error()));
    for (const SortKeys::Entry& e : order) {
      const std::size_t from = starts[e.row];
      const std::size_t to = e.row + 1 < starts.size() ? starts[e.row + 1] : bytes.size();
      if (auto ok = w->write(std::span<const std::uint8_t>(bytes.data() + from, to - from)); !ok)
        return fail(chunk_failure(ok.error(), true));
    }
    if (auto ok = w->close(); !ok) return fail(chunk_failure(ok.error(), true));
    write_room = w->take_buffer();
    chunks.push_back(std::move(file));
    chunk_rows.push_back(rows.size());
    // Taking the rows apart is shared out as well.
    if (auto ok = spread(rows.size(),
                         [&](std::size_t from, std::size_t to) {
                           for (std::size_t i = from; i < to; ++i) rows[i] = sql::Value();
                         });
        !ok)
      return fail(ok.error());
    rows.clear();
    starts.clear();
    bytes.clear();
  }
  runs.arrange(rows);
  bytes = {};
  starts = {};

  std::vector<sql::Value> out;
  if (chunks.empty()) {
    // Everything fitted in one buffer.
    const std::size_t from = std::min<std::uint64_t>(skip, rows.size());
    const std::size_t to = from + std::min<std::uint64_t>(count, rows.size() - from);
    out.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) out.push_back(std::move(rows[i]));
    return out;
  }

  // The rows still in memory form the last run; the others are read back,
  // decoded on the pool a batch ahead of the merge. The batches of all
  // chunks, two each, share what the in-memory run leaves of the buffer.
  const std::size_t batch =
      std::clamp<std::size_t>((buffer - std::min(buffer, rows.size())) / (2 * chunks.size()), 1, 1024);
  const bool ahead = processors_here() >= 4;
  std::vector<std::unique_ptr<ChunkFeed>> feeds;
  FeedGuard feeds_guard{feeds};
  feeds.reserve(chunks.size());
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    feeds.push_back(std::make_unique<ChunkFeed>(RecordReader(chunks[i], chunk_rows[i]), batch));
    feeds.back()->start(ahead);
  }
  struct Head {
    sql::Value row;
    std::size_t run;
  };
  // A run index of feeds.size() is the in-memory run.
  const std::size_t memory_run = feeds.size();
  std::size_t memory_at = 0;
  auto pull = [&](std::size_t run) -> Result<std::optional<sql::Value>> {
    if (run == memory_run) {
      if (memory_at == rows.size()) return std::optional<sql::Value>();
      return std::optional<sql::Value>(std::move(rows[memory_at++]));
    }
    auto r = feeds[run]->next();
    if (!r) return fail(chunk_failure(r.error(), false));
    return r;
  };
  // A head's keys sit under its run's index: a run has one head at a time.
  SortKeys keys(orders, paths);
  auto later = [&](const Head& a, const Head& b) {
    const auto c = keys.compare(a.row, a.run, b.row, b.run);
    if (c != 0) return c > 0;
    return a.run > b.run;
  };
  // A heap whose top is replaced in place: one sift per row, not two.
  std::vector<Head> heap;
  auto sift_down = [&](std::size_t i) {
    const std::size_t n = heap.size();
    Head h = std::move(heap[i]);
    for (;;) {
      std::size_t c = 2 * i + 1;
      if (c >= n) break;
      if (c + 1 < n && later(heap[c], heap[c + 1])) ++c;
      if (!later(h, heap[c])) break;
      heap[i] = std::move(heap[c]);
      i = c;
    }
    heap[i] = std::move(h);
  };
  heap.reserve(memory_run + 1);
  for (std::size_t run = 0; run <= memory_run; ++run) {
    auto first = TRY(pull(run));
    if (first) {
      keys.add(*first);
      heap.push_back(Head{std::move(*first), run});
    } else {
      keys.add(sql::Value());
    }
  }
  for (std::size_t i = heap.size() / 2; i-- > 0;) sift_down(i);
  std::uint64_t seen = 0;
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, 1 << 20)));
  while (!heap.empty() && out.size() < count) {
    Head& top = heap.front();
    sql::Value row = std::move(top.row);
    auto next = TRY(pull(top.run));
    if (next) {
      keys.put(top.run, *next);
      top.row = std::move(*next);
    } else if (heap.size() > 1) {
      top = std::move(heap.back());
      heap.pop_back();
    } else {
      heap.pop_back();
    }
    if (!heap.empty()) sift_down(0);
    if (seen++ >= skip) out.push_back(std::move(row));
  }
  return out;
}

}  // namespace engine::dbs::results
