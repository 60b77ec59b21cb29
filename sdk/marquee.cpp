/*
 * Implements the client handle as a few shared pointers, so copying one shares the connection, the
 * readiness state and, under OneCommit, the commit count. Connecting starts the engine, compares a
 * remote server's version with the supported range, and only then signals readiness. Requests
 * fetch the router from the shared cell and fail with ConnectionUninitialised when it is empty.
 * The version helpers read a comma-separated requirement and hold a version against each
 * comparator.
 */
#include "sdk/marquee.h"

#include <atomic>
#include <vector>

#include "sdk/local_engine.h"
#include "sdk/router.h"

namespace sdk {

namespace fs = engine::fnc::string;

// Once `owned` is filled it is not replaced, so the pointer router() hands out stays valid as long
// as the cell lives. The mutex orders writers, while readers use the atomic alone.
struct Marquee::Cell {
  std::mutex mu;
  std::unique_ptr<Router> owned;
  std::atomic<const Router*> router{nullptr};
};

struct Marquee::Watch {
  mutable std::mutex mu;
  std::optional<WaitFor> value;
  std::uint64_t version = 0;
};

Marquee::Marquee() : cell_(std::make_shared<Cell>()), watch_(std::make_shared<Watch>()) {}

// A moved-from handle is an unconnected one.
const Router* Marquee::router() const { return cell_ ? cell_->router.load(std::memory_order_acquire) : nullptr; }

// The first router wins. A later one is refused and destroyed with the parameter.
bool Marquee::set_router(std::unique_ptr<Router> r) const {
  if (!cell_) return false;
  std::lock_guard lock(cell_->mu);
  if (cell_->owned) return false;
  cell_->owned = std::move(r);
  // Stored after `owned` is set, with release order, so a thread that loads the pointer with
  // acquire sees a fully built router.
  cell_->router.store(cell_->owned.get(), std::memory_order_release);
  return true;
}

Marquee Marquee::sending(Sends s) const {
  Marquee m = *this;
  m.sends_ = s;
  // Each call starts a fresh count, so two handles made by separate calls have separate turns,
  // while copies of one share it. Other limits drop any count the source handle had.
  m.commits_ = s == Sends::OneCommit ? std::make_shared<std::atomic<std::size_t>>(0) : nullptr;
  return m;
}

Marquee Marquee::until(std::optional<std::chrono::steady_clock::time_point> at) const {
  Marquee m = *this;
  m.until_ = at;
  return m;
}

void Marquee::begin_turn() const {
  if (commits_) commits_->store(0, std::memory_order_relaxed);
}

// A request that commits nothing passes even in a spent turn. With a count of 1, one more commit
// makes 2 and is refused. Without a counter each request is judged alone.
bool Marquee::may_commit(std::size_t commits) const {
  if (commits == 0) return true;
  if (!commits_) return commits <= 1;
  return commits_->load(std::memory_order_relaxed) + commits <= 1;
}

void Marquee::committed(std::size_t commits) const {
  if (commits_ && commits != 0) commits_->fetch_add(commits, std::memory_order_relaxed);
}

void Marquee::interrupt() const {
  if (const Router* r = router()) r->interrupt();
}

void Marquee::signal(WaitFor w) const {
  if (!watch_) return;
  std::lock_guard lock(watch_->mu);
  watch_->value = w;
  // Moves even when the value stays the same, so a second Database signal can still be noticed.
  ++watch_->version;
}

std::optional<WaitFor> Marquee::readiness() const {
  if (!watch_) return std::nullopt;
  std::lock_guard lock(watch_->mu);
  return watch_->value;
}

std::uint64_t Marquee::readiness_version() const {
  if (!watch_) return 0;
  std::lock_guard lock(watch_->mu);
  return watch_->version;
}

namespace {

enum class Op : std::uint8_t { Ge, Gt, Le, Lt, Eq };

struct Comparator {
  Op op;
  fs::Semver version;
};

// A requirement of comma-separated comparators, each an operator and a
// full version; nothing when any part does not read.
std::optional<std::vector<Comparator>> parse_requirement(std::string_view text) {
  std::vector<Comparator> out;
  while (!text.empty()) {
    auto cut = text.find(',');
    std::string_view part = text.substr(0, cut);
    // Without a comma `cut` is npos, and npos + 1 wraps to 0, which would remove nothing and loop
    // forever.
    text.remove_prefix(cut == text.npos ? text.size() : cut + 1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    Op op = Op::Eq;
    // The two-character signs come first. Otherwise ">=1.2.0" would match ">" and leave "=1.2.0",
    // which is no version.
    for (auto [sign, o] : {std::pair{">=", Op::Ge}, {"<=", Op::Le}, {">", Op::Gt}, {"<", Op::Lt}, {"=", Op::Eq}}) {
      if (part.starts_with(sign)) {
        op = o;
        part.remove_prefix(std::string_view(sign).size());
        break;
      }
    }
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    auto v = fs::parse_semver(part);
    if (!v) return std::nullopt;
    out.push_back({op, std::move(*v)});
  }
  return out;
}

// Build metadata is cleared on both sides because compare_semver weighs it too, so 1.2.0 with a
// build still equals 1.2.0.
bool satisfies(const fs::Semver& v, const Comparator& c) {
  fs::Semver a = v, b = c.version;
  a.build.clear();
  b.build.clear();
  const int o = fs::compare_semver(a, b);
  switch (c.op) {
    case Op::Ge: return o >= 0;
    case Op::Gt: return o > 0;
    case Op::Le: return o <= 0;
    case Op::Lt: return o < 0;
    case Op::Eq: return o == 0;
  }
  return false;
}

}  // namespace

Result<void> check_server_version(fs::Semver version) {
  // Without this 1.2.0-beta would sort below 1.2.0 and fail the lower bound. It also means
  // 3.0.0-beta counts as 3.0.0 and is refused.
  version.pre.clear();
  static const std::vector<Comparator> kRequirement = *parse_requirement(kSupportedVersions);
  for (const Comparator& c : kRequirement) {
    if (!satisfies(version, c))
      return fail(api::VersionMismatch(version.to_string(), std::string(kSupportedVersions)));
  }
  if (version.build.empty()) return {};
  // Build metadata alone decides: the rest of both versions is the same.
  fs::Semver server, minimum;
  server.build = version.build;
  minimum.build = std::string(kMinimumBuild);
  if (fs::compare_semver(server, minimum) < 0)
    return fail(api::BuildMetadataMismatch(version.build, std::string(kMinimumBuild)));
  return {};
}

Result<Marquee> Marquee::connect(Result<Endpoint> endpoint, std::size_t capacity) {
  if (!endpoint) return fail(std::move(endpoint.error()));
  // Read now, because the endpoint is moved into the engine on the next line.
  const EndpointKind kind = endpoint->kind();
  Marquee handle = TRY(LocalEngine::connect(std::move(*endpoint), capacity));
  if (kind.is_remote()) TRY(check_server_version(TRY(handle.version())));
  handle.signal(WaitFor::Connection);
  return handle;
}

Result<void> Marquee::use_ns_db(std::string ns, std::string db) const {
  const Router* r = router();
  if (!r) return fail(api::ConnectionUninitialised());
  TRY(r->execute_unit(Request{request::Use{std::move(ns), std::move(db)}}));
  signal(WaitFor::Database);
  return {};
}

Result<fs::Semver> Marquee::version() const {
  const Router* r = router();
  if (!r) return fail(api::ConnectionUninitialised());
  const std::string raw = TRY(r->execute_value(Request{request::Version{}})).as_raw_string();
  // A view into `raw`, which stays whole so the error can quote the text as received.
  std::string_view rest = raw;
  while (rest.starts_with("zodadazor-")) rest.remove_prefix(std::string_view("zodadazor-").size());
  auto v = fs::parse_semver(rest);
  if (!v) return fail(api::InvalidSemanticVersion("\"" + raw + "\""));
  return std::move(*v);
}

}  // namespace sdk
