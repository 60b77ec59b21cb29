// Bytes from outside as the loopback host reads them off one connection:
// request lines, headers, lengths, targets and bodies one after another,
// served through a socket pair by the host's own reader and admission, with
// a page handler and a command handler of this target's own (no window, no
// store). No crash or hang, and what the host lets through holds to its
// rules: a command's handler sees only a POST to /ipc/ that names the host
// and carries its token, with one plain length within the cap and exactly
// that many bytes of body; neither sees a form; a page's handler sees no
// body; a refused request is the last the connection answers; each request a
// handler took is answered on the stream. The page's content is sent as the
// host sends its assets (its stored stream through a provider of known
// length, or its bytes decoded): each answer with it, to a Range or not,
// holds exactly the bytes of the content it says it holds, and the first
// request's answer holds the span that a model of its Range names.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/loopback_server.h"

namespace {

constexpr std::string_view kHost = "127.0.0.1:4242";
constexpr std::string_view kToken = "f00d";

// What the handlers took from one input.
int g_taken = 0;

// The stored content: letters only, so that no span of it looks like a
// status line.
const std::vector<unsigned char>& stored() {
  static const std::vector<unsigned char> bytes = [] {
    std::vector<unsigned char> b;
    for (int i = 0; i < 1000; ++i) b.push_back(static_cast<unsigned char>('a' + i * 7 % 26));
    return b;
  }();
  return bytes;
}
// A type the library compresses, as it does the page's script.
constexpr std::string_view kStoredType = "application/javascript";

// A broken rule names its line, however the calls were merged.
[[gnu::noinline]] void check(bool holds, std::source_location at = std::source_location::current()) {
  if (holds) return;
  std::fprintf(stderr, "%s:%u: a rule of the target does not hold\n", at.file_name(), static_cast<unsigned>(at.line()));
  std::abort();
}

// The one length a request declares, as the host reads it: every copy the
// same plain decimal number.
bool one_plain_length(const httplib::Request& req, std::uint64_t& bytes) {
  const std::size_t copies = req.get_header_value_count("Content-Length");
  if (copies == 0) return false;
  const std::string v = req.get_header_value("Content-Length");
  for (std::size_t i = 1; i < copies; ++i)
    if (req.get_header_value("Content-Length", i) != v) return false;
  if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos) return false;
  if (std::from_chars(v.data(), v.data() + v.size(), bytes).ec != std::errc{}) bytes = UINT64_MAX;
  return true;
}

// A Content-Type the reader would take a form by: one that begins with a
// form's type, whatever the case and the blanks before it.
bool names_a_form(const httplib::Request& req) {
  for (std::size_t i = 0; i < req.get_header_value_count("Content-Type"); ++i) {
    std::string v = req.get_header_value("Content-Type", i);
    for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string_view type = std::string_view(v).substr(std::min(v.size(), v.find_first_not_of(" \t")));
    if (type.starts_with("multipart/") || type.starts_with("application/x-www-form-urlencoded")) return true;
  }
  return false;
}

shell::LoopbackServer& server() {
  static shell::LoopbackServer* s = [] {
    auto* s = new shell::LoopbackServer;
    s->admit_as({std::string(kHost), std::string(kToken)});
    // Bound, though nothing is accepted there: the library writes no body
    // of a provider for a server without a socket, as for one stopping.
    check(s->bind_to_any_port("127.0.0.1") > 0);
    s->Get(".*", [](const httplib::Request& req, httplib::Response& res) {
      ++g_taken;
      check(req.method == "GET" || req.method == "HEAD");
      check(req.get_header_value("Host") == kHost);
      check(!req.has_header("Transfer-Encoding") && !req.has_header("Content-Encoding"));
      std::uint64_t length = 0;
      check(!req.has_header("Content-Length") || (one_plain_length(req, length) && length == 0));
      check(!names_a_form(req));
      if (req.path == "/stored" || req.path == "/copied") {
        // Which content the answer holds, and whether it is a HEAD's (with
        // no body), for the checks below.
        res.set_header("X-Content", req.path.substr(1));
        if (req.method == "HEAD") res.set_header("X-Head", "1");
        // As the host sends an asset: its stored stream as it stands, or
        // its bytes decoded into the response.
        if (req.path == "/stored") shell::LoopbackServer::send_stored(res, stored(), kStoredType, "br");
        else shell::LoopbackServer::send(res, std::string(stored().begin(), stored().end()), kStoredType);
        return;
      }
      // Fixed bodies that hold no status line, so the stream's status lines
      // can be counted.
      if (req.path == "/") {
        res.set_content("<p>page</p>", "text/html");
      } else {
        res.status = 404;
        res.set_content("Not Found", "text/plain; charset=utf-8");
      }
    });
    s->Post(R"(/ipc/(.+))", [](const httplib::Request& req, std::string body) {
      ++g_taken;
      check(req.path.starts_with("/ipc/"));
      check(req.get_header_value("Host") == kHost);
      check(req.get_header_value("X-Pinebox-Token") == kToken);
      check(!req.has_header("Origin") || req.get_header_value("Origin") == "http://" + std::string(kHost));
      check(!req.has_header("Transfer-Encoding") && !req.has_header("Content-Encoding"));
      std::uint64_t length = 0;
      check(one_plain_length(req, length) && length <= shell::kCommandBodyBytes);
      check(!names_a_form(req));
      check(body.size() == length);
      return shell::CommandReply{200, "\"done\""};
    });
    return s;
  }();
  return *s;
}

// Writes `input` into `fd` and then closes its sending side, while reading
// everything that comes back until the other end closes its own.
std::string exchange(int fd, std::string_view input) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string got;
  std::size_t sent = 0;
  bool sending = true;
  if (input.empty()) {
    ::shutdown(fd, SHUT_WR);
    sending = false;
  }
  char buf[16384];
  for (;;) {
    pollfd p{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, -1) < 0) continue;
    if (sending && (p.revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = ::send(fd, input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<std::size_t>(n);
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || sent == input.size()) {
        ::shutdown(fd, SHUT_WR);
        sending = false;
      }
    }
    if (p.revents & (POLLIN | POLLERR | POLLHUP)) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n > 0) {
        got.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        // The host has closed its side; the rest of the input is not sent,
        // and its linger ends at once.
        if (sending) ::shutdown(fd, SHUT_WR);
        break;
      }
    }
  }
  return got;
}

// The status of each response on the stream, in order.
std::vector<int> statuses(std::string_view stream) {
  std::vector<int> out;
  constexpr std::string_view kLine = "HTTP/1.1 ";
  for (std::size_t at = stream.find(kLine); at != std::string_view::npos; at = stream.find(kLine, at + 1)) {
    const std::string_view code = stream.substr(at + kLine.size(), 3);
    check(code.size() == 3 && code.find_first_not_of("0123456789") == std::string_view::npos);
    out.push_back((code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0'));
  }
  return out;
}

// The header `name` of the response whose head is `head`, or nothing.
std::optional<std::string_view> header(std::string_view head, std::string_view name) {
  for (std::size_t at = head.find("\r\n"); at != std::string_view::npos && at + 2 < head.size();) {
    const std::size_t end = head.find("\r\n", at + 2);
    const std::string_view line = head.substr(at + 2, end == std::string_view::npos ? end : end - at - 2);
    if (line.size() > name.size() && line[name.size()] == ':') {
      bool same = true;
      for (std::size_t i = 0; i < name.size(); ++i)
        same = same && std::tolower(static_cast<unsigned char>(line[i])) == std::tolower(static_cast<unsigned char>(name[i]));
      if (same) {
        std::string_view v = line.substr(name.size() + 1);
        while (v.starts_with(' ')) v.remove_prefix(1);
        return v;
      }
    }
    at = end;
  }
  return std::nullopt;
}

std::uint64_t number(std::string_view text) {
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  check(ec == std::errc{} && end == text.data() + text.size());
  return n;
}

// An answer with the content, at `at` in the stream: a whole one holds all
// of it, a 206 one span of it that its Content-Range names, a 416 one none,
// and its body is exactly those bytes. The stored stream goes out as its
// encoding; decoded bytes as they are, except that the library may compress
// a whole answer for a client that takes it so (not checked further).
void check_stored(std::string_view stream, std::size_t at, int status) {
  const std::size_t end = stream.find("\r\n\r\n", at);
  check(end != std::string_view::npos);
  const std::string_view head = stream.substr(at, end + 2 - at);
  const auto which = header(head, "X-Content");
  if (!which) return;
  const std::string_view content(reinterpret_cast<const char*>(stored().data()), stored().size());
  const std::string total = "/" + std::to_string(content.size());
  const auto range = header(head, "Content-Range");
  std::size_t from = 0, to = content.size() - 1;
  if (status == 416) {
    check(range == "bytes */" + std::to_string(content.size()));
    return;
  }
  check(status == 200 || status == 206);
  const auto encoding = header(head, "Content-Encoding");
  if (which == "stored") check(encoding == "br");
  else if (encoding) return check(status == 200);
  if (status == 206) {
    check(range && range->starts_with("bytes ") && range->ends_with(total));
    const std::string_view span = range->substr(6, range->size() - 6 - total.size());
    const std::size_t dash = span.find('-');
    check(dash != std::string_view::npos);
    from = number(span.substr(0, dash));
    to = number(span.substr(dash + 1));
    check(from <= to && to < content.size());
  } else {
    check(!range);
  }
  const auto length = header(head, "Content-Length");
  check(length && number(*length) == to - from + 1);
  if (header(head, "X-Head")) return;
  check(stream.substr(end + 4, to - from + 1) == content.substr(from, to - from + 1));
}

// What the first request of the input asks of the content, by a model of
// its own: the head up to its first empty line ended by CR LF, each header
// line ended by CR LF (one ended by a bare LF is no header), a Range line's
// value trimmed of blanks. Only a GET with one Range of the plain forms
// N-M, N- or -N (at most 18 digits each) is answered with a span; another
// GET gets the whole, unless its one Range is of another form, which the
// model leaves to the checks above; nullopt when it does not know.
struct Expected {
  int status;             // 200, 206 or 416
  std::size_t from, to;  // the span of a 206, inclusive
};
std::optional<Expected> expected_first(std::string_view input, std::size_t size) {
  const std::size_t end = input.find("\n\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view head = input.substr(0, end + 1);
  const std::string_view request_line = head.substr(0, head.find('\n') + 1);
  head.remove_prefix(request_line.size());
  const Expected whole{200, 0, size - 1};
  if (!request_line.starts_with("GET ")) return request_line.starts_with("HEAD ") ? std::optional(whole) : std::nullopt;
  int ranges = 0;
  std::string_view value;
  while (!head.empty()) {
    std::string_view line = head.substr(0, head.find('\n') + 1);
    head.remove_prefix(line.size());
    if (!line.ends_with("\r\n")) continue;
    // Past the reader's limit of a line the host reads no Range.
    if (line.size() > CPPHTTPLIB_HEADER_MAX_LENGTH - 8) return std::nullopt;
    line.remove_suffix(2);
    const std::size_t colon = line.find(':');
    if (colon != 5) continue;
    bool named = true;
    for (std::size_t i = 0; i < 5; ++i) named = named && std::tolower(static_cast<unsigned char>(line[i])) == "range"[i];
    if (!named) continue;
    std::string_view v = line.substr(6);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    if (v.empty()) continue;
    ++ranges;
    value = v;
  }
  if (ranges != 1) return whole;
  if (!value.starts_with("bytes=")) return std::nullopt;
  value.remove_prefix(6);
  const std::size_t dash = value.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view a = value.substr(0, dash), b = value.substr(dash + 1);
  auto digits = [](std::string_view d) {
    return !d.empty() && d.size() <= 18 && d.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if ((!a.empty() && !digits(a)) || (!b.empty() && !digits(b)) || (a.empty() && b.empty())) return std::nullopt;
  if (a.empty()) {
    const std::uint64_t n = number(b);
    if (n == 0) return Expected{416, 0, 0};
    return Expected{206, size - static_cast<std::size_t>(std::min<std::uint64_t>(n, size)), size - 1};
  }
  const std::uint64_t first = number(a);
  if (!b.empty() && number(b) < first) return whole;
  if (first >= size) return Expected{416, 0, 0};
  const std::uint64_t last = b.empty() ? size - 1 : std::min<std::uint64_t>(number(b), size - 1);
  return Expected{206, static_cast<std::size_t>(first), static_cast<std::size_t>(last)};
}

// The first answer's status and span as the model expects them, when it
// holds the content.
void check_first(std::string_view input, std::string_view stream) {
  std::size_t at = stream.find("HTTP/1.1 ");
  while (at != std::string_view::npos && stream.substr(at + 9, 3) == "100") at = stream.find("HTTP/1.1 ", at + 1);
  if (at == std::string_view::npos) return;
  const std::size_t end = stream.find("\r\n\r\n", at);
  const std::string_view head = stream.substr(at, end + 2 - at);
  if (!header(head, "X-Content")) return;
  const std::optional<Expected> want = expected_first(input, stored().size());
  if (!want) return;
  const int status = static_cast<int>(number(head.substr(9, 3)));
  check(status == want->status);
  if (status != 206) return check(!header(head, "Content-Range") || status == 416);
  check(header(head, "Content-Range") ==
        "bytes " + std::to_string(want->from) + "-" + std::to_string(want->to) + "/" + std::to_string(stored().size()));
}

// Answers after which the connection may go on: the request was read to
// its end and taken (or routed nowhere) as it stands.
bool goes_on_after(int status) {
  return status == 100 || status == 200 || status == 206 || status == 404 || status == 416;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  shell::LoopbackServer& host = server();
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 0;
  g_taken = 0;
  std::string stream;
  std::thread client([&] { stream = exchange(ends[1], {reinterpret_cast<const char*>(data), size}); });
  host.serve_socket(ends[0]);
  client.join();
  ::close(ends[1]);

  const std::vector<int> seen = statuses(stream);
  for (std::size_t at = stream.find("HTTP/1.1 "), i = 0; at != std::string::npos; at = stream.find("HTTP/1.1 ", at + 1), ++i)
    check_stored(stream, at, seen[i]);
  int answers = 0;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (seen[i] != 100) ++answers;
    if (!goes_on_after(seen[i])) check(i + 1 == seen.size());
  }
  check(answers >= g_taken);
  check_first({reinterpret_cast<const char*>(data), size}, stream);
  return 0;
}
