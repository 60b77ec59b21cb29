/*
 * Gives RocksDB a logger that appends timestamped lines to one LOG file and shrugs off failures.
 * Opening first rotates the directory, then opens LOG and hands the descriptor, even a failed one,
 * to the logger, which owns it until destruction. Lines that pass the level check are built in a
 * stack buffer and written without a lock, as the threads share only the descriptor.
 */
#include "engine/kvs/rocksdb/info_log.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <vector>

namespace engine::kvs::rocksdb {

namespace {

namespace fs = std::filesystem;

class StoreLog final : public ::rocksdb::Logger {
 public:
  StoreLog(int fd, ::rocksdb::InfoLogLevel level) : Logger(level), fd_(fd) {}
  ~StoreLog() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // Headers, like lines that come without a level, skip the level check.
  void LogHeader(const char* format, va_list ap) override { write_line(format, ap); }
  void Logv(const char* format, va_list ap) override { write_line(format, ap); }
  void Logv(const ::rocksdb::InfoLogLevel level, const char* format, va_list ap) override {
    if (level < GetInfoLogLevel()) return;
    write_line(format, ap);
  }

 private:
  // One write(2) per line, so lines of threads logging at once stay whole;
  // a failed or short write loses the line and nothing else.
  void write_line(const char* format, va_list ap) {
    if (fd_ < 0) return;
    char buf[4096];
    timeval now{};
    ::gettimeofday(&now, nullptr);
    std::tm t{};
    ::localtime_r(&now.tv_sec, &t);
    int n = std::snprintf(buf, sizeof buf, "%04d/%02d/%02d-%02d:%02d:%02d.%06ld ", t.tm_year + 1900, t.tm_mon + 1,
                          t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, static_cast<long>(now.tv_usec));
    if (n < 0) return;
    va_list copy;
    va_copy(copy, ap);
    const int m = std::vsnprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), format, copy);
    va_end(copy);
    if (m < 0) return;
    // vsnprintf returns the untruncated length, so the sum is capped. With a 27-byte prefix and a
    // 5000-byte message, len becomes 4095, and the newline takes the last byte, over the
    // terminating null.
    std::size_t len = std::min(sizeof buf - 1, static_cast<std::size_t>(n) + static_cast<std::size_t>(m));
    if (len == 0 || buf[len - 1] != '\n') buf[len++] = '\n';
    (void)!::write(fd_, buf, len);
  }

  int fd_;
};

// Moves the earlier log aside and removes the oldest ones beyond `keep`.
void rotate(const fs::path& dir, std::size_t keep) {
  std::error_code ec;
  const fs::path log = dir / "LOG";
  if (fs::exists(log, ec)) {
    timeval now{};
    ::gettimeofday(&now, nullptr);
    const long long micros = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_usec;
    // If the rename fails, the earlier LOG stays and the new lines are appended to it.
    fs::rename(log, dir / ("LOG.old." + std::to_string(micros)), ec);
  }
  std::vector<fs::path> old;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename().string().starts_with("LOG.old.")) old.push_back(e.path());
  // The new LOG is one of the files kept.
  const std::size_t room = keep > 0 ? keep - 1 : 0;
  if (old.size() <= room) return;
  // The microsecond counts have equally many digits, so name order is age order, oldest first.
  std::sort(old.begin(), old.end());
  // With `keep` 3 and four old logs, room is 2 and the two oldest go.
  for (std::size_t i = 0; i + room < old.size(); ++i) fs::remove(old[i], ec);
}

}  // namespace

std::shared_ptr<::rocksdb::Logger> open_info_log(const std::string& dir, ::rocksdb::InfoLogLevel level,
                                                 std::size_t keep) {
  // Must come before the open, or the LOG just opened would itself be moved aside.
  rotate(dir, keep);
  const int fd = ::open((fs::path(dir) / "LOG").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  return std::make_shared<StoreLog>(fd, level);
}

}  // namespace engine::kvs::rocksdb
