#pragma once
// The requests the client sends the engine's router, one kind per tag, and
// the envelope that carries one with its reply slot.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "base/memory_account.h"
#include "base/uuid/uuid.h"
#include "engine/ctx/notification.h"
#include "engine/ctx/options.h"
#include "engine/dbs/rows.h"
#include "engine/ds/export.h"
#include "engine/sql/boxed.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/value.h"
#include "sdk/error.h"
#include "sdk/response.h"

namespace sdk {

// The target of a record operation.
struct RequestResource {
  struct Table {
    std::string name;
  };
  struct RecordId {
    engine::sql::Thing thing;
  };
  struct Object {
    engine::sql::Object object;
  };
  struct Array {
    std::vector<engine::sql::Value> values;
  };
  struct Edge {
    engine::sql::Edges edges;
  };
  struct Range {
    engine::sql::Thing thing;  // its id is a range
  };
  struct Unspecified {};
  std::variant<Table, RecordId, Object, Array, Edge, Range, Unspecified> v;
};

// The tags of the request kinds, in their fixed order.
enum class RequestTag : std::uint8_t {
  Use, Signup, Signin, Authenticate, Invalidate, Create, Upsert, Update, Insert, InsertRelation, Patch, Merge,
  Select, Delete, Query, ExportFile, ExportModel, ExportBytes, ExportModelBytes, ImportFile, ImportModel, Health,
  Version, Set, Unset, SubscribeLive, Kill, Run,
};

using NotificationSender = base::channel::Sender<engine::ctx::Notification>;

namespace request {
struct Use {
  std::optional<std::string> ns, db;
};
// Signup and Signin.
struct Credentials {
  RequestTag tag;
  engine::sql::Object credentials;
};
struct Authenticate {
  std::string token;
};
struct Invalidate {};
// ExportFile and ImportFile; an import takes no configuration.
struct File {
  RequestTag tag;
  std::string path;
  std::optional<engine::ds::ExportConfig> config;
};
// The export's text, chunk by chunk; a failure is the last item.
using ExportChunkSender = base::channel::Sender<Result<std::vector<std::uint8_t>>>;
struct ExportBytes {
  ExportChunkSender sender;
  std::optional<engine::ds::ExportConfig> config;
};
// Create, Upsert, Update, Patch and Merge.
struct Write {
  RequestTag tag;
  RequestResource what;
  std::optional<engine::sql::Value> data;
};
// Insert and InsertRelation.
struct Insert {
  bool relation = false;
  std::optional<std::string> into;
  engine::sql::Value data;
};
// Select and Delete.
struct Read {
  RequestTag tag;
  RequestResource what;
};
struct Query {
  engine::ctx::Variables vars;
  engine::sql::Query query;
  // Runs beside the connection's other requests instead of in its turn.
  bool detached = false;
  // Its blocks run again when their commit meets another's write
  // (QueryRequest::run_blocks_again).
  bool blocks_run_again = false;
  // The answer whose rows go to a sink as they are made.
  std::optional<engine::dbs::StreamedStatement> streamed;
};
// ExportModel, ExportModelBytes and ImportModel: refused unread.
struct Model {
  RequestTag tag;
};
struct Health {};
struct Version {};
struct Set {
  std::string key;
  engine::sql::Value value;
};
struct Unset {
  std::string key;
};
struct SubscribeLive {
  base::uuid::Uuid id;
  NotificationSender sender;
};
struct Kill {
  base::uuid::Uuid id;
};
struct Run {
  std::string name;
  std::optional<std::string> version;
  std::vector<engine::sql::Value> args;
};
}  // namespace request

struct Request {
  std::variant<request::Use, request::Credentials, request::Authenticate, request::Invalidate, request::File,
               request::ExportBytes, request::Write, request::Insert, request::Read, request::Query, request::Model,
               request::Health, request::Version, request::Set, request::Unset, request::SubscribeLive,
               request::Kill, request::Run>
      v;
  // The caller's deadline: the engine ends the request's statements there,
  // as at a query's timeout, leaving nothing of them. Set by the handle
  // that sends it (Marquee::until).
  std::optional<std::chrono::steady_clock::time_point> until;
  RequestTag tag() const;
};

// What a request is answered with: a query's response, or one value.
struct RouterReply {
  std::variant<Response, engine::sql::Value> v;
};

using Reply = Result<RouterReply>;
using ReplySender = base::channel::Sender<Reply>;
using ReplyReceiver = base::channel::Receiver<Reply>;

struct Route {
  std::int64_t id = 0;
  Request command;
  ReplySender reply;
  // The account of the thread that sent it, which the request charges
  // wherever it is served, and its answer with it (base/memory_hand_over.h).
  base::memory::AccountRef account;
};

}  // namespace sdk
