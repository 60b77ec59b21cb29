// Export of the session's database into a file or the caller's channel, and
// import of a file's text, for the router.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <span>
#include <system_error>

#include "base/thread.h"
#include "engine/dbs/executor.h"
#include "sdk/local_engine.h"

namespace sdk {

namespace {

namespace ds = engine::ds;
namespace err = engine::err;
namespace sql = engine::sql;

constexpr std::size_t kPipeBytes = 10'240;
constexpr std::size_t kCopyBytes = 8'192;
constexpr std::size_t kImportBytes = 4'096;

std::atomic<int> g_running_exports{0};
std::atomic<std::uint64_t> g_import_reads{0};
std::atomic<std::size_t> g_largest_import_read{0};

std::string system_text(int code) { return std::error_code(code, std::generic_category()).message(); }

// Bytes from one thread to another; the writer waits while `capacity` bytes
// are unread. Either end may go first.
class BytePipe {
 public:
  explicit BytePipe(std::size_t capacity) : capacity_(capacity) {}
  // False once the reader is gone.
  bool write(std::span<const std::uint8_t> data) {
    std::unique_lock l(m_);
    while (!data.empty()) {
      cv_.wait(l, [&] { return reader_gone_ || buf_.size() < capacity_; });
      if (reader_gone_) return false;
      const std::size_t n = std::min(data.size(), capacity_ - buf_.size());
      buf_.insert(buf_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
      data = data.subspan(n);
      cv_.notify_all();
    }
    return true;
  }
  void close_write() {
    std::lock_guard l(m_);
    writer_gone_ = true;
    cv_.notify_all();
  }
  // Zero at the end.
  std::size_t read(std::span<std::uint8_t> out) {
    std::unique_lock l(m_);
    cv_.wait(l, [&] { return writer_gone_ || !buf_.empty(); });
    const std::size_t n = std::min(out.size(), buf_.size());
    std::copy_n(buf_.begin(), n, out.begin());
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(n));
    cv_.notify_all();
    return n;
  }
  void close_read() {
    std::lock_guard l(m_);
    reader_gone_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::uint8_t> buf_;
  std::size_t capacity_;
  bool writer_gone_ = false;
  bool reader_gone_ = false;
};

// The export job of the session's database, run to its end; a receiver that
// went away ends it without an error.
engine::Result<void> export_to_channel(const ds::Datastore& store, const engine::ctx::Session& session,
                                       ds::ExportSender out, const std::optional<ds::ExportConfig>& config) {
  auto job = TRY(store.export_with_config(session, std::move(out), config.value_or(ds::ExportConfig{})));
  auto ran = job.run();
  if (!ran && ran.error().is(err::Kind::Channel)) return {};
  return ran;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // The close's own error counts: it may be the write-back's.
  int close() {
    const int r = ::close(fd_);
    fd_ = -1;
    return r == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

int write_all(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

Result<RouterReply> export_file(const request::File& r, RouterState& st) {
  auto [tx, rx] = base::channel::bounded<ds::ExportChunk>(1);
  BytePipe pipe(kPipeBytes);
  // The export holds password hashes and keys: a new file is the owner's
  // alone, an existing one keeps its mode.
  Fd file(::open(r.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (file.get() < 0) return fail(api::FileOpen(r.path, system_text(errno)));

  engine::Result<void> exported;
  std::optional<Error> copy_error;
  auto export_job = base::thread::Thread::spawn(base::thread::kQueryCallerStack, [&, sender = std::move(tx)]() mutable {
    exported = export_to_channel(*st.ds, st.session, std::move(sender), r.config);
  });
  if (!export_job) return fail(api::InternalError("no thread for the export: " + export_job.error()));
  auto forward = base::thread::Thread::spawn(std::size_t(1) << 20, [&, chunks = std::move(rx)] {
    while (auto c = chunks.recv())
      if (!pipe.write(*c)) break;
    pipe.close_write();
  });
  if (!forward) {
    pipe.close_read();
    export_job->join();
    return fail(api::InternalError("no thread for the export: " + forward.error()));
  }
  std::vector<std::uint8_t> buf(kCopyBytes);
  for (;;) {
    const std::size_t n = pipe.read(buf);
    if (n == 0) break;
    if (int e = write_all(file.get(), buf.data(), n)) {
      copy_error = api::FileRead(r.path, system_text(e));
      break;
    }
  }
  // A failed copy abandons the others: the forwarder's next write fails,
  // and the export's next chunk finds no receiver.
  pipe.close_read();
  forward->join();
  export_job->join();
  if (!copy_error)
    if (int e = file.close()) copy_error = api::FileRead(r.path, system_text(e));
  if (!exported) return fail(std::move(exported.error()));
  if (copy_error) return fail(std::move(*copy_error));
  return RouterReply{sql::Value()};
}

Result<RouterReply> import_file(const request::File& r, RouterState& st) {
  Fd file(::open(r.path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return fail(api::FileOpen(r.path, system_text(errno)));
  ds::ImportSource input = [&]() -> ds::ImportRead {
    std::string buf(kImportBytes, '\0');
    for (;;) {
      const ssize_t n = ::read(file.get(), buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(system_text(errno));
      if (n == 0) return std::optional<std::string>();
      g_import_reads.fetch_add(1);
      std::size_t largest = g_largest_import_read.load();
      while (static_cast<std::size_t>(n) > largest &&
             !g_largest_import_read.compare_exchange_weak(largest, static_cast<std::size_t>(n))) {
      }
      buf.resize(static_cast<std::size_t>(n));
      return std::optional<std::string>(std::move(buf));
    }
  };
  const engine::ctx::Variables vars = st.vars;
  auto responses = st.ds->process_import(st.session, &vars, input);
  if (!responses) return fail(std::move(responses.error()));
  for (auto& resp : *responses)
    if (!resp.result) return fail(std::move(resp.result.error()));
  return RouterReply{sql::Value()};
}

// Streams the store's export to `out`, one chunk at a time; a failure is the
// last item.
void run_export_bytes(const std::shared_ptr<ds::Datastore>& store, const engine::ctx::Session& session,
                      const request::ExportChunkSender& out, const std::optional<ds::ExportConfig>& config) {
  auto [tx, rx] = base::channel::bounded<ds::ExportChunk>(1);
  engine::Result<void> exported;
  auto export_job = base::thread::Thread::spawn(
      base::thread::kQueryCallerStack,
      [&, sender = std::move(tx)]() mutable { exported = export_to_channel(*store, session, std::move(sender), config); });
  if (!export_job) {
    (void)out.send(fail(api::InternalError("no thread for the export: " + export_job.error())));
  } else {
    while (auto c = rx.recv())
      if (!out.send(Result<std::vector<std::uint8_t>>(std::move(*c)))) break;
    // A gone client: the export's next chunk finds no receiver.
    { auto gone = std::move(rx); }
    export_job->join();
    // After every chunk, so that a failure is the stream's last item.
    if (!exported) (void)out.send(fail(Error(std::move(exported.error()))));
  }
}

}  // namespace

Result<RouterReply> run_transfer(request::File& r, RouterState& st) {
  return r.tag == RequestTag::ImportFile ? import_file(r, st) : export_file(r, st);
}

Result<RouterReply> run_transfer(request::ExportBytes& r, RouterState& st) {
  auto body = [store_ = st.ds, session_ = st.session, out_ = std::move(r.sender), config_ = std::move(r.config)]() mutable {
    // The task may hold the last reference to the store: the count goes down
    // only once the store and the sender are released, so that a caller who
    // waits for no running exports never sees the store closing behind it.
    {
      auto store = std::move(store_);
      auto session = std::move(session_);
      auto out = std::move(out_);
      auto config = std::move(config_);
      run_export_bytes(store, session, out, config);
    }
    g_running_exports.fetch_sub(1);
  };
  g_running_exports.fetch_add(1);
  auto t = base::thread::Thread::spawn(std::size_t(1) << 20, std::move(body));
  if (!t) {
    g_running_exports.fetch_sub(1);
    return fail(api::InternalError("no thread for the export: " + t.error()));
  }
  t->detach();
  return RouterReply{sql::Value()};
}

int LocalEngine::running_exports() { return g_running_exports.load(); }
std::pair<std::uint64_t, std::size_t> LocalEngine::import_reads() {
  return {g_import_reads.load(), g_largest_import_read.load()};
}

}  // namespace sdk
