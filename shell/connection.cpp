#include "shell/connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace shell {

namespace {

// How often a wait looks whether the host is stopping.
constexpr auto kStopCheck = std::chrono::milliseconds(100);
// The most of a Range line kept, the reader's own limit of a header line:
// a longer one is no range this host reads.
constexpr std::size_t kRangeValueBytes = CPPHTTPLIB_HEADER_MAX_LENGTH;

}  // namespace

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

Connection::Wait Connection::await_request_line(Clock::duration first_byte) {
  header_bytes_left_ = kHeaderBytes;
  in_headers_ = true;
  line_ = 0;
  length_name_.at = range_name_.at = 0;
  length_value_ = empty_length_ = after_cr_ = false;
  ranges_ = 0;
  range_line_.clear();
  range_value_.clear();
  range_line_long_ = range_too_long_ = false;
  asked_.reset();
  admitted_ = false;
  handled_ = false;
  request_ = nullptr;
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

bool Connection::claim() {
  admitted_ = true;
  return advance(Phase::busy);
}

void Connection::took(httplib::Request& req) {
  request_ = &req;
  if (req.method == "GET" && ranges_ == 1 && !range_too_long_) asked_ = parse_byte_range(range_value_);
}

std::optional<std::pair<std::size_t, std::size_t>> Connection::narrow_to(std::size_t size) {
  if (!request_ || !asked_) return std::nullopt;
  const std::optional<ByteSpan> span = span_of(*asked_, size);
  if (!span) return std::pair<std::size_t, std::size_t>{1, 0};
  request_->ranges = {{static_cast<ssize_t>(span->from), static_cast<ssize_t>(span->to)}};
  return std::pair<std::size_t, std::size_t>{span->from, span->to};
}

void Connection::whole() {
  if (request_) request_->ranges.clear();
}

bool Connection::idle() {
  reused_.store(true, std::memory_order_relaxed);
  since_.store(last_write_ != 0 ? last_write_ : Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  const std::string_view held(buf_ + begin_, end_ - begin_);
  const Phase next = held.find('\n') != held.npos ? Phase::heading : Phase::waiting;
  Phase p = phase_.load();
  while (p != Phase::evicted && !phase_.compare_exchange_weak(p, next)) {
  }
  return p != Phase::evicted;
}

int Connection::eviction_rank(Clock::time_point now) const {
  switch (phase_.load()) {
    case Phase::lingering: return 0;
    case Phase::waiting:
      if (reused_.load(std::memory_order_relaxed)) return 4;
      return now - Clock::time_point(Clock::duration(since_.load(std::memory_order_relaxed))) < kFreshTime ? 4 : 1;
    case Phase::heading: return 2;
    case Phase::busy: return stalled_since_.load(std::memory_order_relaxed) != 0 ? 3 : -1;
    default: return -1;
  }
}

bool Connection::lingers() {
  since_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  return advance(Phase::lingering);
}

Clock::rep Connection::waiting_since() const {
  const Clock::rep stalled = stalled_since_.load(std::memory_order_relaxed);
  return stalled != 0 ? stalled : since_.load(std::memory_order_relaxed);
}

bool Connection::evict() {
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

bool Connection::is_readable() const { return begin_ < end_ || poll_for(fd_, POLLIN, deadline_, &stopping_) > 0; }

bool Connection::is_writable() const {
  pollfd p{fd_, POLLOUT, 0};
  if (::poll(&p, 1, 0) > 0) return true;
  return await_writable(Clock::now(), Clock::now() + kWriteTime);
}

ssize_t Connection::read(char* ptr, std::size_t size) {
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
  if (in_headers_) scan_head(ptr, n);
  begin_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t Connection::write(const char* ptr, std::size_t size) {
  std::size_t sent = 0;
  const auto start = Clock::now();
  last_write_ = start.time_since_epoch().count();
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

void Connection::address(bool remote, std::string& ip, int& port) const {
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

bool Connection::advance(Phase to) {
  Phase p = phase_.load();
  while (p != Phase::evicted && p < to && !phase_.compare_exchange_weak(p, to)) {
  }
  return p != Phase::evicted;
}

bool Connection::await_writable(Clock::time_point since, Clock::time_point until) const {
  stalled_since_.store(since.time_since_epoch().count(), std::memory_order_relaxed);
  const bool room = poll_for(fd_, POLLOUT, until, nullptr) > 0;
  stalled_since_.store(0, std::memory_order_relaxed);
  if (room && phase_.load() != Phase::evicted) return true;
  unsent_ = true;
  return false;
}

void Connection::Name::next(char c) {
  if (at < 0 || matched()) return;
  at = std::tolower(static_cast<unsigned char>(c)) == name[static_cast<std::size_t>(at)] ? at + 1 : -1;
}

// The reader takes a header line only when CR LF ends it, as the part
// before its first colon and a value after the blanks that follow; it skips
// a line that a bare line feed ends. A Range line passes to it with its
// carriage returns made blanks: it skips that line, and the connection
// reads the value on its own.
void Connection::scan_head(char* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const char c = bytes[i];
    if (c == '\n') {
      if (line_ > 0 && length_name_.matched() && !length_value_) empty_length_ = true;
      if (line_ > 0 && range_name_.matched() && after_cr_) {
        std::string_view v = range_line_;
        if (!range_line_long_) v.remove_suffix(1);  // its carriage return
        while (!v.empty() && blank(v.front())) v.remove_prefix(1);
        while (!v.empty() && blank(v.back())) v.remove_suffix(1);
        if (!v.empty() && ++ranges_ == 1) {
          range_value_ = v;
          range_too_long_ = range_line_long_;
        }
      }
      length_name_.at = range_name_.at = 0;
      length_value_ = after_cr_ = range_line_long_ = false;
      range_line_.clear();
      ++line_;
      continue;
    }
    if (line_ > 0) {
      if (range_name_.matched()) {
        if (range_line_.size() < kRangeValueBytes) range_line_.push_back(c);
        else range_line_long_ = true;
        if (c == '\r') bytes[i] = ' ';
      } else {
        range_name_.next(c);
      }
      if (length_name_.matched()) {
        if (!blank(c) && c != '\r') length_value_ = true;
      } else {
        length_name_.next(c);
      }
    }
    after_cr_ = c == '\r';
  }
}

}  // namespace shell
