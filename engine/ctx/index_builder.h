#pragma once
// The concurrent index builder a query context may carry: what INFO FOR
// INDEX reads of it. The builder itself lives with the indexes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine::sql {
struct DefineIndexStatement;
}

namespace engine::ctx {

struct BuildStatus {
  enum class Phase : std::uint8_t { Started, Initial, Updates, Built, Error };
  Phase phase = Phase::Started;
  std::uint64_t count = 0;  // Initial and Updates
  std::string error;        // Error: the failure's message
};

struct IndexBuilder {
  virtual ~IndexBuilder() = default;
  // A copy of the build's status, taken under the build's own lock; nullopt
  // when no build of `ix` is registered.
  virtual std::optional<BuildStatus> status(std::string_view ns, std::string_view db,
                                            const sql::DefineIndexStatement& ix) const = 0;
};

}  // namespace engine::ctx
