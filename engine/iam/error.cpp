/*
 * Wraps an iam Error as the payload of an engine error and finds it again there.
 */
#include "engine/iam/error.h"

#include "base/describe_debug.h"

namespace engine::iam {

namespace {

// Local to this file, so the cast in iam_error_of matches only payloads made by into_error.
class IamPayload final : public err::Payload {
 public:
  explicit IamPayload(Error e) : e_(std::move(e)) {}
  void fmt(std::string& out) const override { out += e_.message(); }
  void debug(base::DebugOut& out) const override { base::debug(out, e_); }
  const Error& held() const { return e_; }

 private:
  Error e_;
};

}  // namespace

std::string Error::message() const {
  if (const auto* r = std::get_if<InvalidRole>(&v)) return "Invalid role '" + r->name + "'";
  return "Not enough permissions to perform this action";
}

err::Error into_error(Error e) { return err::IamError(err::PayloadPtr(std::make_shared<IamPayload>(std::move(e)))); }

// The pointer leads into the error's payload and must not outlive it.
const Error* iam_error_of(const err::Error& e) {
  if (!e.is(err::Kind::IamError)) return nullptr;
  const auto* p = dynamic_cast<const IamPayload*>(&e.payload(0));
  return p ? &p->held() : nullptr;
}

}  // namespace engine::iam
