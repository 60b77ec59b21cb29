#include "shell/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "shell/assets.h"

namespace shell {

namespace {

using Clock = std::chrono::steady_clock;

// What one connection may take. A new connection's first byte must come
// within kFirstByteTime, a kept-alive one's next request within kIdleTime;
// from its first byte a request's line and headers must arrive within
// kHeaderTime and kHeaderBytes, its line within kRequestLineBytes (the
// server's own limit), and its body within kBodyTime. Each connection has a
// thread of its own, so slow ones hold up nobody but themselves; past
// kConnections open ones a new connection takes the slot of one that is
// lingering after a refusal, waiting for a request or waiting for its peer
// to read (see Slots).
constexpr auto kFirstByteTime = std::chrono::seconds(1);
// A connection this young that has sent nothing yet is taken for a client
// whose request is on its way, and is closed for a newer one only after
// those that wait on their peer. A client on a busy machine has been seen
// to take more than 100 ms from its connect to its request.
constexpr auto kFreshTime = std::chrono::milliseconds(500);
constexpr auto kIdleTime = std::chrono::seconds(5);
constexpr auto kHeaderTime = std::chrono::seconds(5);
constexpr auto kBodyTime = std::chrono::seconds(30);
constexpr auto kWriteTime = std::chrono::seconds(10);
constexpr std::size_t kRequestLineBytes = CPPHTTPLIB_REQUEST_URI_MAX_LENGTH;
constexpr std::size_t kHeaderBytes = std::size_t(64) << 10;
constexpr int kConnections = 256;
// The kernel's room for a reply not yet taken by its peer (it doubles this).
constexpr int kSendBuffer = 256 << 10;
// Threads beside the slots' own: connections on their way in or out.
constexpr int kSpareThreads = 64;
constexpr int kRequestsPerConnection = 10000;
// How often a wait looks whether the host is stopping.
constexpr auto kStopCheck = std::chrono::milliseconds(100);

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

void page_headers(httplib::Response& res) {
  res.set_header("Content-Security-Policy", std::string(kContentSecurityPolicy));
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Cache-Control", "no-store");
}

// Waits for the socket as long as `until`, or until the host stops when
// `stopping` is given.
int poll_for(int fd, short events, Clock::time_point until, const std::atomic<bool>* stopping) {
  for (;;) {
    if (stopping && stopping->load(std::memory_order_relaxed)) return 0;
    const auto now = Clock::now();
    if (now >= until) return 0;
    const auto step = std::min<Clock::duration>(until - now, kStopCheck);
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(step).count()));
    if (r > 0) return r;
    if (r < 0 && errno != EINTR) return -1;
  }
}

// Where a connection stands, for the choice of which to close when every
// slot is taken.
enum class Phase : std::uint8_t {
  waiting,    // no whole request line yet
  heading,    // its request line is here, its headers are not
  busy,       // its request is read to the end of its headers, or being refused
  lingering,  // refused, its answer out, it reads what still comes before its close
  evicted,    // closed to make room for a newer connection
};

// One accepted socket as the server's request reader sees it: reads stop
// at the deadline in force (the headers', then the body's once the request

// Every accepted connection on a thread of its own; shutdown waits for all.
// Past the slots and a few spare threads the accepting waits, and new
// connections wait in the listen queue.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      std::unique_lock lock(mu_);
      changed_.wait(lock, [this] { return running_ < kConnections + kSpareThreads; });
      ++running_;
    }
    auto job = std::make_shared<std::function<void()>>(std::move(fn));
    try {
      std::thread([this, job] {
        pthread_setname_np(pthread_self(), "connection");
        (*job)();
        finished();
      }).detach();
    } catch (const std::system_error&) {
      // No thread to be had: served here, while the accepting waits.
      (*job)();
      finished();
    }
  }
  void shutdown() override {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  void finished() {
    std::lock_guard lock(mu_);
    --running_;
    changed_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable changed_;
  int running_ = 0;
};

// What a request says of its body's length. A Content-Length that is not
// one plain decimal number, or copies of it that disagree, leave no way to
// tell where the body ends.
struct DeclaredLength {
  enum { none, given, malformed } kind;
  std::uint64_t bytes;  // past what 64 bits hold: UINT64_MAX
};

// Whether a Content-Type of the request names a form, whose body the
// reader takes apart on its own (a multipart one through a reader that a
// command's single read does not give it). The page sends none.
bool names_a_form(const httplib::Request& req) {
  const std::size_t copies = req.get_header_value_count("Content-Type");
  for (std::size_t i = 0; i < copies; ++i) {
    std::string v = req.get_header_value("Content-Type", i);
    const std::size_t start = v.find_first_not_of(" \t");
    v.erase(0, start == std::string::npos ? v.size() : start);
    for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (v.starts_with("multipart/") || v.starts_with("application/x-www-form-urlencoded")) return true;
  }
  return false;
}

DeclaredLength declared_length(const httplib::Request& req, bool empty_copy) {
  if (empty_copy) return {DeclaredLength::malformed, 0};
  const std::size_t copies = req.get_header_value_count("Content-Length");
  if (copies == 0) return {DeclaredLength::none, 0};
  const std::string v = req.get_header_value("Content-Length");
  for (std::size_t i = 1; i < copies; ++i)
    if (req.get_header_value("Content-Length", i) != v) return {DeclaredLength::malformed, 0};
  if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos) return {DeclaredLength::malformed, 0};
  std::uint64_t n = 0;
  if (std::from_chars(v.data(), v.data() + v.size(), n).ec != std::errc{}) n = UINT64_MAX;
  return {DeclaredLength::given, n};
}


}  // namespace

// One accepted socket as the server's request reader sees it; see below.
class LoopbackServer::Connection final : public httplib::Stream {
 public:
  Connection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}

  enum class Wait { line, gone, too_long };
  // Reads until a whole request line is here: `line`; `too_long` when the
  // line passes kRequestLineBytes; `gone` when the first byte does not come
  // within `first_byte`, the line not within the headers' time from it, or
  // the connection closes, is evicted or the host stops.
  Wait await_request_line(Clock::duration first_byte) {
    header_bytes_left_ = kHeaderBytes;
    in_headers_ = true;
    length_at_ = 0;
    length_value_ = false;
    empty_length_ = false;
    admitted_ = false;
    handled_ = false;
    request_ = nullptr;
    asked_.clear();
    const auto first_by = Clock::now() + first_byte;
    bool started = begin_ < end_;
    if (started) deadline_ = Clock::now() + kHeaderTime;
    for (;;) {
      const std::string_view held(buf_ + begin_, end_ - begin_);
      if (held.find('\n') != std::string_view::npos) {
        // A head that came whole, as a browser's does, is past eviction at
        // once. The reader ends a head only at an empty line ended by CR LF,
        // which may follow a line ended by a bare LF (a line it skips); one
        // it still waits to end stays as evictable as any other on its way.
        const bool whole = held.find("\n\r\n") != std::string_view::npos;
        return advance(whole ? Phase::busy : Phase::heading) ? Wait::line : Wait::gone;
      }
      if (begin_ > 0) {
        std::memmove(buf_, buf_ + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
      }
      if (end_ == sizeof buf_) return advance(Phase::busy) ? Wait::too_long : Wait::gone;
      if (poll_for(fd_, POLLIN, started ? deadline_ : first_by, &stopping_) <= 0) return Wait::gone;
      if (phase_.load() == Phase::evicted) return Wait::gone;
      ssize_t n;
      do n = ::recv(fd_, buf_ + end_, sizeof buf_ - end_, 0);
      while (n < 0 && errno == EINTR);
      if (n <= 0) return Wait::gone;
      end_ += static_cast<std::size_t>(n);
      if (!started) {
        started = true;
        deadline_ = Clock::now() + kHeaderTime;
      }
    }
  }
  // The request's headers are read: it can no longer be evicted. False when
  // it was, just before.
  bool claim() {
    admitted_ = true;
    return advance(Phase::busy);
  }
  // Whether the request came as far as its admission, its head read whole.
  bool came_to_admission() const { return admitted_; }
  // A handler of the caller's took the request: its answer is the
  // handler's, not a refusal of the reader's.
  void handled() { handled_ = true; }
  bool was_handled() const { return handled_; }
  // The request as the reader made it, before the routing. The ranges it
  // asks for are taken out of it: the library would apply them to any
  // answer, a refusal or a command's reply among them, and to a body of
  // known length without looking where that body ends. Only the page's
  // content puts back the one it answers (narrow_to).
  void took(httplib::Request& req) {
    request_ = &req;
    asked_ = std::move(req.ranges);
    req.ranges.clear();
  }
  // The range of `size` bytes the answer covers: nullopt for the whole,
  // or the span {from, to} (inclusive) it puts back into the request; an
  // empty span ({1, 0}) when the one range asked for covers none of them.
  std::optional<std::pair<std::size_t, std::size_t>> narrow_to(std::size_t size) {
    if (!request_ || asked_.size() != 1) return std::nullopt;
    const auto [first, last] = asked_.front();
    std::size_t from = 0, to = 0;
    if (first < 0) {
      if (last < 0) return std::nullopt;
      // The last `last` bytes.
      if (last == 0 || size == 0) return std::pair<std::size_t, std::size_t>{1, 0};
      from = size - std::min(size, static_cast<std::size_t>(last));
      to = size - 1;
    } else {
      if (last >= 0 && last < first) return std::nullopt;
      if (static_cast<std::size_t>(first) >= size) return std::pair<std::size_t, std::size_t>{1, 0};
      from = static_cast<std::size_t>(first);
      to = last < 0 || static_cast<std::size_t>(last) >= size ? size - 1 : static_cast<std::size_t>(last);
    }
    request_->ranges = {{static_cast<ssize_t>(from), static_cast<ssize_t>(to)}};
    return std::pair{from, to};
  }
  // The answer is whole after all (a refusal is never cut to a range).
  void whole() {
    if (request_) request_->ranges.clear();
  }
  // The request was admitted: its body gets its own time.
  void begin_body() {
    deadline_ = Clock::now() + kBodyTime;
    in_headers_ = false;
  }
  // The reply is out; the connection waits for its next request. False
  // when it was evicted while its reply waited for the peer.
  bool idle() {
    reused_.store(true, std::memory_order_relaxed);
    since_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    const std::string_view held(buf_ + begin_, end_ - begin_);
    const Phase next = held.find('\n') != held.npos ? Phase::heading : Phase::waiting;
    Phase p = phase_.load();
    while (p != Phase::evicted && !phase_.compare_exchange_weak(p, next)) {
    }
    return p != Phase::evicted;
  }

  // A refused request's body is never read, so nothing after it can be.
  void close_after() { close_after_ = true; }
  // A command's reply is on its way; taken once the response is written.
  void replying() { replying_ = true; }
  bool take_replying() { return std::exchange(replying_, false); }
  // Also after a read that failed or ran out of time: the request was
  // answered as a bad one, and what follows on the socket is no request.
  bool must_close() const { return close_after_ || broken_; }
  // A reply was cut off because its peer did not read it: what the kernel
  // still holds of it is dropped at the close, not kept for a peer that
  // will not take it.
  bool unsent() const { return unsent_; }

  // Which to close first when every slot is taken, lowest first: 0 one
  // that lingers after its refusal, 1 one that has sent no whole request
  // line for kFreshTime or more, 2 one whose headers are on their way, 3 one
  // whose reply waits for its peer to read, 4 one just opened, whose
  // request may be on its way, 5 one kept alive between requests; -1 one
  // that may not be closed.
  int eviction_rank(Clock::time_point now) const {
    switch (phase_.load()) {
      case Phase::lingering: return 0;
      case Phase::waiting:
        if (reused_.load(std::memory_order_relaxed)) return 5;
        return now - Clock::time_point(Clock::duration(since_.load(std::memory_order_relaxed))) < kFreshTime ? 4 : 1;
      case Phase::heading: return 2;
      case Phase::busy: return stalled_since_.load(std::memory_order_relaxed) != 0 ? 3 : -1;
      default: return -1;
    }
  }
  // Its answer is out, and it now only lingers before its close. False when
  // it was evicted first.
  bool lingers() {
    since_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    return advance(Phase::lingering);
  }
  // Since when it has waited: its start, the end of its last reply or its
  // refusal, or the start of the write its peer leaves unread.
  Clock::rep waiting_since() const {
    const Clock::rep stalled = stalled_since_.load(std::memory_order_relaxed);
    return stalled != 0 ? stalled : since_.load(std::memory_order_relaxed);
  }
  // Closes the connection for a newer one, unless its request got further
  // meanwhile, its next bytes are already here, or its reply moved on. The
  // socket stays open until its own thread closes it; the shutdown wakes
  // that thread.
  bool evict() {
    Phase p = phase_.load();
    if (p == Phase::lingering) {
      // What it would still read is dropped unread, and the refusal it
      // answered may be lost with it: its peer has had the time to read it.
      if (!phase_.compare_exchange_strong(p, Phase::evicted)) return false;
    } else if (p == Phase::busy) {
      if (stalled_since_.load() == 0 || !phase_.compare_exchange_strong(p, Phase::evicted)) return false;
    } else {
      if (p != Phase::waiting && p != Phase::heading) return false;
      int unread = 0;
      if (::ioctl(fd_, FIONREAD, &unread) == 0 && unread > 0) return false;
      if (!phase_.compare_exchange_strong(p, Phase::evicted)) return false;
    }
    ::shutdown(fd_, SHUT_RDWR);
    return true;
  }
  // Its place among the open connections, kept by Slots under its lock.
  std::size_t slot = SIZE_MAX;

  bool is_readable() const override {
    return begin_ < end_ || poll_for(fd_, POLLIN, deadline_, &stopping_) > 0;
  }
  // A reply still goes out while the host stops.
  bool is_writable() const override {
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, 0) > 0) return true;
    return await_writable(Clock::now(), Clock::now() + kWriteTime);
  }

  ssize_t read(char* ptr, std::size_t size) override {
    if (begin_ == end_) {
      if (!is_readable()) return broken();
      ssize_t n;
      do n = ::recv(fd_, buf_, sizeof buf_, 0);
      while (n < 0 && errno == EINTR);
      if (n < 0) return broken();
      if (n == 0) return 0;
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    std::size_t n = std::min(size, end_ - begin_);
    if (in_headers_) {
      if (header_bytes_left_ == 0) return broken();
      n = std::min(n, header_bytes_left_);
      header_bytes_left_ -= n;
    }
    std::memcpy(ptr, buf_ + begin_, n);
    if (in_headers_) scan_head(std::string_view(ptr, n));
    begin_ += n;
    return static_cast<ssize_t>(n);
  }

  // Whether the request's head held a Content-Length with an empty value,
  // which the header parser drops as if it were not there.
  bool empty_length() const { return empty_length_; }

  ssize_t write(const char* ptr, std::size_t size) override {
    std::size_t sent = 0;
    const auto start = Clock::now();
    const auto until = start + kWriteTime;
    while (sent < size) {
      const ssize_t n = ::send(fd_, ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && await_writable(start, until)) continue;
      return sent > 0 ? static_cast<ssize_t>(sent) : -1;
    }
    return static_cast<ssize_t>(sent);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  void address(bool remote, std::string& ip, int& port) const {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    const int r = remote ? ::getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &len)
                         : ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    if (r != 0 || a.ss_family != AF_INET) return;
    const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(in->sin_port);
  }

  // Moves the request forward to `to`; false when it was evicted first.
  bool advance(Phase to) {
    Phase p = phase_.load();
    while (p != Phase::evicted && p < to && !phase_.compare_exchange_weak(p, to)) {
    }
    return p != Phase::evicted;
  }

  ssize_t broken() {
    broken_ = true;
    return -1;
  }

  // Waits for room to write until `until`. Meanwhile the connection may
  // be evicted, as one whose peer has left unread what it was sent since
  // `since`: a client that asks and never reads holds no slot a request
  // needs. False when the room does not come or the connection is evicted.
  bool await_writable(Clock::time_point since, Clock::time_point until) const {
    stalled_since_.store(since.time_since_epoch().count(), std::memory_order_relaxed);
    const bool room = poll_for(fd_, POLLOUT, until, nullptr) > 0;
    stalled_since_.store(0, std::memory_order_relaxed);
    if (room && phase_.load() != Phase::evicted) return true;
    unsent_ = true;
    return false;
  }

  // Follows the head's lines as they pass to the parser, noting a
  // Content-Length line whose value is empty or blank.
  void scan_head(std::string_view bytes) {
    static constexpr std::string_view kName = "content-length:";
    constexpr int kNamed = static_cast<int>(kName.size());
    for (const char c : bytes) {
      if (c == '\n') {
        if (length_at_ == kNamed && !length_value_) empty_length_ = true;
        length_at_ = 0;
        length_value_ = false;
      } else if (length_at_ == kNamed) {
        if (c != ' ' && c != '\t' && c != '\r') length_value_ = true;
      } else if (length_at_ >= 0) {
        const bool same = std::tolower(static_cast<unsigned char>(c)) == kName[static_cast<std::size_t>(length_at_)];
        length_at_ = same ? length_at_ + 1 : -1;
      }
    }
  }

  int fd_;
  const std::atomic<bool>& stopping_;
  // Holds a whole request line, and what the reads take after it.
  char buf_[kRequestLineBytes];
  std::size_t begin_ = 0, end_ = 0;
  Clock::time_point deadline_ = Clock::now() + kHeaderTime;
  std::size_t header_bytes_left_ = kHeaderBytes;
  bool in_headers_ = true;
  bool close_after_ = false;
  bool broken_ = false;
  bool replying_ = false;
  bool admitted_ = false;
  bool handled_ = false;
  httplib::Request* request_ = nullptr;
  httplib::Ranges asked_;
  // scan_head's place: how much of the name the line has matched (-1: none
  // of it), whether a value followed, and whether a line had none.
  int length_at_ = 0;
  bool length_value_ = false;
  bool empty_length_ = false;
  std::atomic<Phase> phase_{Phase::waiting};
  std::atomic<bool> reused_{false};
  std::atomic<Clock::rep> since_{Clock::now().time_since_epoch().count()};
  // Since when a write has waited for its peer to read; 0 while none waits.
  mutable std::atomic<Clock::rep> stalled_since_{0};
  // A write gave up with bytes its peer never took.
  mutable bool unsent_ = false;
};

// The open connections. When every slot is taken, a new connection gets the
// slot of the one that has waited longest by eviction_rank: a socket that
// sends nothing, or asks and never reads, holds no slot that a request needs.
// A request read to its headers keeps its slot to the end of its reply,
// unless that reply waits on a peer that does not read it. One that lingers
// after a refusal goes first: a client that sends refused requests and holds
// its sockets open would otherwise keep every slot for the whole linger.
// Kept-alive connections go last, since a command the page sends on one just
// as it closes is lost with it. When none may be closed, the new one is
// refused.
class LoopbackServer::Slots {
 public:
  bool enter(Connection& c) {
    std::lock_guard lock(mu_);
    if (open_.size() >= kConnections) {
      order_.clear();
      const auto now = Clock::now();
      for (Connection* o : open_)
        if (const int rank = o->eviction_rank(now); rank >= 0) order_.push_back({rank, o->waiting_since(), o});
      std::sort(order_.begin(), order_.end(), [](const Candidate& a, const Candidate& b) {
        return std::tie(a.rank, a.since) < std::tie(b.rank, b.since);
      });
      Connection* freed = nullptr;
      for (const Candidate& o : order_) {
        if (o.c->evict()) {
          freed = o.c;
          break;
        }
      }
      if (!freed) return false;
      remove(*freed);
    }
    c.slot = open_.size();
    open_.push_back(&c);
    return true;
  }
  // Always called before the socket is closed: an eviction shuts the socket
  // down under the same lock, so it never reaches a closed or reused one.
  void leave(Connection& c) {
    std::lock_guard lock(mu_);
    if (c.slot != SIZE_MAX) remove(c);
  }

 private:
  struct Candidate {
    int rank;
    Clock::rep since;
    Connection* c;
  };
  void remove(Connection& c) {
    Connection* last = open_.back();
    open_[c.slot] = last;
    last->slot = c.slot;
    open_.pop_back();
    c.slot = SIZE_MAX;
  }
  std::mutex mu_;
  std::vector<Connection*> open_;
  std::vector<Candidate> order_;
};


thread_local LoopbackServer::Connection* LoopbackServer::current_ = nullptr;

LoopbackServer::LoopbackServer() : slots_(std::make_unique<Slots>()) {
  new_task_queue = [] { return new ConnectionThreads; };
  set_payload_max_length(kCommandBodyBytes);
  set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) { return admit(req, res); });
  // A client that waits to send its body until asked is asked only once
  // the request is admitted; the check runs again before the routing.
  set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
    httplib::Response probe;
    if (admit(req, probe) != HandlerResponse::Handled) return 100;
    res = std::move(probe);
    return res.status;
  });
  // A refusal the reader makes on its own, after the admission (a body it
  // will not read, a method it routes nowhere), leaves no telling where
  // the next request begins: it is the last its connection answers, like
  // every refusal. A page that is not there is no refusal.
  set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (current_ && !current_->was_handled() && res.status != 404) {
      if (!res.has_header("Connection")) res.set_header("Connection", "close");
      current_->close_after();
    }
    if (res.status == 404 && res.body.empty()) res.set_content("Not Found", "text/plain; charset=utf-8");
  });
  // What a handler left half made is dropped, and nothing of the exception
  // goes out: the library would name it in a header of its own. The body
  // may be half read, so the connection closes after it.
  set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res = httplib::Response{};
    page_headers(res);
    refuse(res, 500, "Internal Server Error");
  });
}

void LoopbackServer::Get(const std::string& pattern, PageHandler handler) {
  httplib::Server::Get(pattern, [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    if (current_) current_->handled();
    handler(req, res);
  });
}

void LoopbackServer::Post(const std::string& pattern, CommandHandler handler) {
  httplib::Server::Post(pattern, [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res,
                                                                const httplib::ContentReader& read) {
    if (current_) current_->handled();
    handler(req, res, read);
  });
}

int LoopbackServer::bind_to_any_port(const std::string& host) {
  const int port = httplib::Server::bind_to_any_port(host);
  // The library listens with room for five waiting connections; a page
  // load or a burst of slow sockets overflows that, and each connection
  // past it waits a second or more for the kernel to try again.
  if (port > 0) ::listen(svr_sock_, SOMAXCONN);
  return port > 0 ? port : -1;
}

bool LoopbackServer::listen_after_bind() { return httplib::Server::listen_after_bind(); }

namespace {

// The answer to a Range: false when it covers none of the content, which
// is then answered 416.
bool answer_range(httplib::Response& res, std::optional<std::pair<std::size_t, std::size_t>> span, std::size_t size) {
  if (!span || span->first <= span->second) return true;
  res.status = 416;
  res.set_header("Content-Range", "bytes */" + std::to_string(size));
  return false;
}

}  // namespace

void LoopbackServer::send_stored(httplib::Response& res, std::span<const unsigned char> bytes, std::string_view type,
                                 std::string_view encoding) {
  if (!answer_range(res, current_ ? current_->narrow_to(bytes.size()) : std::nullopt, bytes.size())) return;
  if (!encoding.empty()) res.set_header("Content-Encoding", std::string(encoding));
  // A provider of known length is the one body the server never
  // compresses on its own.
  res.set_content_provider(bytes.size(), std::string(type),
                           [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             if (offset > bytes.size() || length > bytes.size() - offset) return false;
                             return sink.write(reinterpret_cast<const char*>(bytes.data()) + offset, length);
                           });
}

void LoopbackServer::send(httplib::Response& res, std::string bytes, std::string_view type) {
  const auto span = current_ ? current_->narrow_to(bytes.size()) : std::nullopt;
  if (!answer_range(res, span, bytes.size())) return;
  if (!span) {
    res.set_content(std::move(bytes), std::string(type));
    return;
  }
  // A span goes out as it stands: the library would compress the span
  // alone, which is then not the bytes its Content-Range names.
  auto held = std::make_shared<const std::string>(std::move(bytes));
  res.set_content_provider(held->size(), std::string(type),
                           [held](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             if (offset > held->size() || length > held->size() - offset) return false;
                             return sink.write(held->data() + offset, length);
                           });
}

LoopbackServer::~LoopbackServer() = default;

void LoopbackServer::admit_as(HostIdentity who) {
  who_ = std::move(who);
  origin_ = "http://" + who_.host;
}

void LoopbackServer::stop_serving() {
  stopping_.store(true);
  {
    std::unique_lock lock(mu_);
    replied_.wait_for(lock, std::chrono::seconds(3), [this] { return replying_ == 0; });
  }
  stop();
}

void LoopbackServer::replying() {
  if (!current_) return;
  current_->replying();
  std::lock_guard lock(mu_);
  ++replying_;
}

void LoopbackServer::refuse(httplib::Response& res, int status, std::string_view text) {
  res.status = status;
  res.set_content("\"" + std::string(text) + "\"", "application/json");
  res.set_header("Connection", "close");
  if (current_) {
    current_->whole();
    current_->close_after();
  }
}

bool LoopbackServer::process_and_close_socket(socket_t sock) {
  const int one = 1;
  // Small replies go out at once rather than waiting for the peer's
  // delayed acknowledgement of the one before.
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // What the kernel holds for one peer is bounded: sockets that ask and
  // never read would otherwise hold megabytes each, and the kernel's TCP
  // memory under pressure slows every connection's replies.
  ::setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
  bool unsent = false;
  {
    Connection conn(sock, stopping_);
    if (slots_->enter(conn)) {
      struct Leave {
        Slots& slots;
        Connection& conn;
        ~Leave() { slots.leave(conn); }
      } leave{*slots_, conn};
      serve(conn, sock);
    } else {
      static constexpr std::string_view kBusy =
          "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)conn.write(kBusy.data(), kBusy.size());
    }
    unsent = conn.unsent();
  }
  if (unsent) {
    const ::linger reset{1, 0};
    ::setsockopt(sock, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return true;
}

void LoopbackServer::serve(Connection& conn, int sock) {
  current_ = &conn;
  for (int n = 0; n < kRequestsPerConnection && !stopping_.load(); ++n) {
    const auto wait = conn.await_request_line(n == 0 ? kFirstByteTime : kIdleTime);
    if (wait == Connection::Wait::gone) break;
    if (wait == Connection::Wait::too_long) {
      // Answered here: the server's reader would take the whole line
      // before its own check, and past the headers' room it gives up
      // without a word.
      static constexpr std::string_view kTooLong =
          "HTTP/1.1 414 URI Too Long\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)conn.write(kTooLong.data(), kTooLong.size());
      conn.close_after();
      break;
    }
    bool closed = false;
    const bool ok = process_request(conn, n + 1 == kRequestsPerConnection, closed,
                                    [&conn](httplib::Request& req) { conn.took(req); });
    // A head the server's reader refused on its own (a request line it
    // cannot read, a header line past its room) leaves no telling where
    // that request ends: what follows would be read as requests of its own.
    if (!conn.came_to_admission()) conn.close_after();
    if (conn.take_replying()) {
      std::lock_guard lock(mu_);
      --replying_;
      replied_.notify_all();
    }
    if (!ok || closed || conn.must_close() || !conn.idle()) break;
  }
  current_ = nullptr;
  if (conn.must_close() && conn.lingers()) linger(sock);
}

// A refused request's body is left unread, and closing on unread bytes
// resets the connection, which may throw away the refusal before the
// client reads it. A short while of reading and dropping lets a client
// that sends its whole body first see why. An eviction ends it early.
void LoopbackServer::linger(int sock) {
  ::shutdown(sock, SHUT_WR);
  const auto until = Clock::now() + std::chrono::milliseconds(500);
  char sink[16384];
  std::size_t left = std::size_t(1) << 20;
  while (left > 0 && poll_for(sock, POLLIN, until, &stopping_) > 0) {
    const ssize_t n = ::recv(sock, sink, sizeof sink, 0);
    if (n <= 0) break;
    left -= std::min(left, static_cast<std::size_t>(n));
  }
}

// Who may send what, decided from the headers alone, before a byte of a
// body is read. A foreign Host is a page reaching the port under another
// name (DNS rebinding); a foreign Origin is another site's page posting
// here; without the token nobody's body is read. A command's body comes
// with its length and as it is: a chunked or compressed one would make
// the server grow it without bound before any check. A length that cannot
// be read leaves no telling where the request ends, whoever sends it.
httplib::Server::HandlerResponse LoopbackServer::admit(const httplib::Request& req, httplib::Response& res) {
  auto refused = [&res](int status, std::string_view text) {
    refuse(res, status, text);
    return HandlerResponse::Handled;
  };
  page_headers(res);
  if (current_ && !current_->claim()) return refused(503, "Service Unavailable");
  const DeclaredLength length = declared_length(req, current_ && current_->empty_length());
  if (length.kind == DeclaredLength::malformed) return refused(400, "A request's Content-Length is one decimal number");
  if (who_.host.empty() || req.get_header_value("Host") != who_.host) return refused(403, "Forbidden");
  if (names_a_form(req)) return refused(415, "A request's body is not a form");
  const bool body = req.has_header("Transfer-Encoding") || req.has_header("Content-Encoding") || length.bytes > 0;
  if (req.method != "POST" || !req.path.starts_with("/ipc/")) {
    if (body) return refused(400, "Only commands take a body");
    // Any other method would have the reader look for a body, to the
    // end of the connection when no length is given.
    if (req.method != "GET" && req.method != "HEAD") return refused(405, "Method Not Allowed");
    return HandlerResponse::Unhandled;
  }
  if (req.has_header("Origin") && req.get_header_value("Origin") != origin_) return refused(403, "Forbidden");
  if (who_.token.empty() || !same_secret(req.get_header_value("X-Pinebox-Token"), who_.token))
    return refused(403, "Forbidden");
  if (req.has_header("Transfer-Encoding")) return refused(411, "A command's body needs a Content-Length");
  if (req.has_header("Content-Encoding")) return refused(415, "A command's body is sent uncompressed");
  if (length.kind == DeclaredLength::none) return refused(411, "A command's body needs a Content-Length");
  if (length.bytes > kCommandBodyBytes) return refused(413, "A command's body is too large");
  if (current_) current_->begin_body();
  return HandlerResponse::Unhandled;
}

}  // namespace shell
