/*
 * Hands out one client to one holder at a time and keeps the deadline of the command running on
 * each thread. The full client and its reading and writing views share one Turn, so holding any of
 * them keeps the others waiting.
 */
#include "app/client.h"

namespace app {

namespace {
constinit thread_local std::optional<CommandDeadline::Clock::time_point> running_until;
}  // namespace

// Keeps the value it replaces, so a nested deadline gives the outer one back when it ends.
CommandDeadline::CommandDeadline(Clock::time_point at) noexcept : before_(running_until) { running_until = at; }
CommandDeadline::~CommandDeadline() { running_until = before_; }
std::optional<CommandDeadline::Clock::time_point> CommandDeadline::current() noexcept { return running_until; }

// What the views of one client share: the lock and its holder.
struct SharedClient::Turn {
  std::mutex mu;
  std::atomic<std::thread::id> holder{};
};

SharedClient::SharedClient(sdk::Marquee client) : client_(std::move(client)), turn_(std::make_shared<Turn>()) {
  owned_reading_.reset(new SharedClient(turn_, client_.sending(sdk::Sends::ReadsOnly)));
  owned_writing_.reset(new SharedClient(turn_, client_.sending(sdk::Sends::OneCommit)));
  reading_ = owned_reading_.get();
  writing_ = owned_writing_.get();
  // A view is no way round itself.
  for (SharedClient* view : {owned_reading_.get(), owned_writing_.get()}) view->reading_ = view->writing_ = view;
}

SharedClient::SharedClient(std::shared_ptr<Turn> turn, sdk::Marquee client)
    : client_(std::move(client)), turn_(std::move(turn)) {}

SharedClient::~SharedClient() = default;

std::expected<SharedClient::Guard, sdk::Error> SharedClient::lock() {
  // Read without the mutex: only this thread stores its own id, so a match means it already holds
  // the lock.
  if (turn_->holder.load() == std::this_thread::get_id())
    return std::unexpected(sdk::api::InternalError("the client lock is already held by this command"));
  turn_->mu.lock();
  turn_->holder.store(std::this_thread::get_id());
  // The writing view's one commit is the holder's.
  client_.begin_turn();
  return Guard(this);
}

void SharedClient::release() {
  // Cleared before the unlock; afterwards it could wipe out the next holder's id.
  turn_->holder.store(std::thread::id{});
  turn_->mu.unlock();
}

}  // namespace app
