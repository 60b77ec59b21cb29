#pragma once
// One accepted socket as the loopback server's request reader sees it:
// reads stop at the deadline in force (the headers', then the body's once
// the request is admitted), a head may take no more than its room, and where
// the connection stands (waiting, reading a head, answering, lingering after
// a refusal) decides whether it may be closed for a newer one (see Slots).
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/byte_range.h"

namespace shell {

using Clock = std::chrono::steady_clock;

// What one connection may take. A new connection's first byte must come
// within kFirstByteTime, a kept-alive one's next request within kIdleTime;
// from its first byte a request's line and headers must arrive within
// kHeaderTime and kHeaderBytes, its line within kRequestLineBytes (the
// reader's own limit), and its body within kBodyTime. A write waits for its
// peer to read for kWriteTime at most.
inline constexpr auto kFirstByteTime = std::chrono::seconds(1);
inline constexpr auto kIdleTime = std::chrono::seconds(5);
inline constexpr auto kHeaderTime = std::chrono::seconds(5);
inline constexpr auto kBodyTime = std::chrono::seconds(30);
inline constexpr auto kWriteTime = std::chrono::seconds(10);
inline constexpr std::size_t kRequestLineBytes = CPPHTTPLIB_REQUEST_URI_MAX_LENGTH;
inline constexpr std::size_t kHeaderBytes = std::size_t(64) << 10;
// A connection this young that has sent nothing yet is taken for a client
// whose request is on its way, and is closed for a newer one only after
// those that wait on their peer. A client on a busy machine has been seen
// to take more than 100 ms from its connect to its request.
inline constexpr auto kFreshTime = std::chrono::milliseconds(500);

// Waits for the socket as long as `until`, or until the host stops when
// `stopping` is given: poll's answer, 0 when the time ran out.
int poll_for(int fd, short events, Clock::time_point until, const std::atomic<bool>* stopping);

class Connection final : public httplib::Stream {
 public:
  Connection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}

  enum class Wait { line, gone, too_long };
  // Reads until a whole request line is here: `line`; `too_long` when the
  // line passes kRequestLineBytes; `gone` when the first byte does not come
  // within `first_byte`, the line not within the headers' time from it, or
  // the connection closes, is evicted or the host stops.
  Wait await_request_line(Clock::duration first_byte);
  // The request's headers are read: it can no longer be evicted. False when
  // it was, just before.
  bool claim();
  // Whether the request came as far as its admission, its head read whole.
  bool came_to_admission() const { return admitted_; }
  // A handler of the caller's took the request: its answer is the
  // handler's, not a refusal of the reader's.
  void handled() { handled_ = true; }
  bool was_handled() const { return handled_; }
  // The request carried a command with the page's token: from now on the
  // connection is the page's, and is closed for a newer one only when no
  // other may be.
  void carried_token() { page_.store(true, std::memory_order_relaxed); }
  bool is_the_pages() const { return page_.load(std::memory_order_relaxed); }
  // The host is stopping.
  bool stopping() const { return stopping_.load(std::memory_order_relaxed); }

  // The request as the reader made it, before the routing. Its Range never
  // reaches the reader, which would refuse one it cannot read and apply one
  // it can to any answer, a refusal or a command's reply among them: the
  // connection keeps it, and only the page's content puts back the span it
  // answers (narrow_to). Range is defined for GET alone.
  void took(httplib::Request& req);
  // The span of `size` bytes the answer covers: nullopt for the whole, or
  // the span {from, to} (inclusive) it puts back into the request; an empty
  // span ({1, 0}) when the one range asked for covers none of them.
  std::optional<std::pair<std::size_t, std::size_t>> narrow_to(std::size_t size);
  // The answer is whole after all (a refusal is never cut to a range).
  void whole();
  // The request was admitted: its body gets its own time.
  void begin_body() {
    deadline_ = Clock::now() + kBodyTime;
    in_headers_ = false;
  }
  // The reply is out; the connection waits for its next request. False
  // when it was evicted while its reply waited for the peer.
  bool idle();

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
  // Whether the request's head held a Content-Length with an empty value,
  // which the header parser drops as if it were not there.
  bool empty_length() const { return empty_length_; }

  // Which to close first when every slot is taken, lowest first: 0 one
  // that lingers after its refusal, 1 one that has sent no whole request
  // line for kFreshTime or more, 2 one whose headers are on their way, 3 one
  // whose reply waits for its peer to read, 4 one just opened, whose
  // request may be on its way, or one kept alive between requests; -1 one
  // that may not be closed. The last two share their rank: of a page's
  // connection just opened and another kept alive for a while, the one that
  // has waited longer goes first, whichever kind it is.
  int eviction_rank(Clock::time_point now) const;
  // Its answer is out, and it now only lingers before its close. False when
  // it was evicted first.
  bool lingers();
  // Since when it has waited: its start, the end of its last reply or its
  // refusal, or the start of the write its peer leaves unread.
  Clock::rep waiting_since() const;
  // Closes the connection for a newer one, unless its request got further
  // meanwhile, its next bytes are already here, or its reply moved on. The
  // socket stays open until its own thread closes it; the shutdown wakes
  // that thread.
  bool evict();
  // Its place among the open connections, kept by Slots under its lock.
  std::size_t slot = SIZE_MAX;

  bool is_readable() const override;
  // A reply still goes out while the host stops.
  bool is_writable() const override;
  ssize_t read(char* ptr, std::size_t size) override;
  ssize_t write(const char* ptr, std::size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  // Where a connection stands, for the choice of which to close when every
  // slot is taken.
  enum class Phase : std::uint8_t {
    waiting,    // no whole request line yet
    heading,    // its request line is here, its headers are not
    busy,       // its request is read to the end of its headers, or being refused
    lingering,  // refused, its answer out, it reads what still comes before its close
    evicted,    // closed to make room for a newer connection
  };

  void address(bool remote, std::string& ip, int& port) const;
  // Moves the request forward to `to`; false when it was evicted first.
  bool advance(Phase to);
  ssize_t broken() {
    broken_ = true;
    return -1;
  }
  // Waits for room to write until `until`. Meanwhile the connection may
  // be evicted, as one whose peer has left unread what it was sent since
  // `since`: a client that asks and never reads holds no slot a request
  // needs. False when the room does not come or the connection is evicted.
  bool await_writable(Clock::time_point since, Clock::time_point until) const;
  // Follows the head's lines as they pass to the reader: notes a
  // Content-Length line whose value is empty or blank, and takes each Range
  // line out of what the reader sees (see took).
  void scan_head(char* bytes, std::size_t n);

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

  // The head's lines as scan_head follows them: the line's number (0: the
  // request line), how much of each name it has matched (-1: not that
  // name), whether a Content-Length value began, and whether the byte
  // before was a carriage return.
  struct Name {
    std::string_view name;
    int at = 0;
    bool matched() const { return at == static_cast<int>(name.size()); }
    void next(char c);
  };
  std::size_t line_ = 0;
  Name length_name_{"content-length:"};
  Name range_name_{"range:"};
  bool length_value_ = false;
  bool empty_length_ = false;
  bool after_cr_ = false;
  // The Range lines the reader would have taken (ended by CR LF, a value
  // after their blanks), the first one's value, and the value of the line
  // being read; one past the reader's own limit of a line is no range this
  // host reads.
  int ranges_ = 0;
  std::string range_value_, range_line_;
  bool range_too_long_ = false, range_line_long_ = false;
  std::optional<ByteRange> asked_;

  std::atomic<Phase> phase_{Phase::waiting};
  std::atomic<bool> reused_{false};
  std::atomic<bool> page_{false};
  std::atomic<Clock::rep> since_{Clock::now().time_since_epoch().count()};
  // When the last write began, on the connection's own thread: the end of
  // a reply is the moment its last bytes were handed over, which comes
  // before its peer can have read them, however late this thread runs on.
  Clock::rep last_write_ = 0;
  // Since when a write has waited for its peer to read; 0 while none waits.
  mutable std::atomic<Clock::rep> stalled_since_{0};
  // A write gave up with bytes its peer never took.
  mutable bool unsent_ = false;
};

}  // namespace shell
