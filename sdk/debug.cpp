// The diagnostic text of the interface's handles, responses and errors.
#include "base/debug_text.h"
#include "base/describe_debug.h"
#include "engine/sql/value.h"
#include "sdk/error.h"
#include "sdk/marquee.h"
#include "sdk/response.h"
#include "sdk/router.h"

namespace sdk {

namespace {

// The slot's name and the marker word are fixed, so that two texts of one
// response compare equal whatever the handle's state.
constexpr std::string_view kRouterSlot = "Once";
constexpr std::string_view kEngineMarker = "Marker<zodadazor::api::engine::any::Any>";
constexpr std::string_view kValueMarker = "Marker<zodadazor::api::value::Value>";

// The declared type is looked at before the stored alternative, because the two target types print
// a fixed word in place of their stored value. For the rest the alternative held picks the format:
// a string is quoted, so a table field reads "a:b" with its quotes.
void debug_api_field(base::DebugOut& o, const ApiField& f, ApiFieldType t) {
  if (t == ApiFieldType::NetTarget) {
    o.write("ParseNetTargetError");
  } else if (t == ApiFieldType::FuncTarget) {
    // A stored true prints InvalidName; false, or a field that holds no bool, prints
    // InvalidWildcardFamily.
    const bool* name = std::get_if<bool>(&f);
    o.write(name && *name ? "InvalidName" : "InvalidWildcardFamily");
  } else if (const auto* s = std::get_if<std::string>(&f)) {
    o.quoted(*s);
  } else if (const auto* i = std::get_if<std::int64_t>(&f)) {
    o.i64(*i);
  } else if (const auto* u = std::get_if<std::uint64_t>(&f)) {
    o.u64(*u);
  } else if (const auto* b = std::get_if<bool>(&f)) {
    o.boolean(*b);
  } else if (const auto* p = std::get_if<engine::err::PayloadPtr>(&f); p && *p) {
    (*p)->debug(o);
  } else {
    // Reached also by a null payload pointer, which the test before it turns away so that it is
    // not dereferenced.
    o.write("None");
  }
}

// Wraps either side in its own tuple, giving Ok(Number(Int(1))) or Err(Db(Thrown("x"))).
template <class T>
void debug_result(base::DebugOut& o, const Result<T>& r) {
  base::DebugTuple t(o, r ? "Ok" : "Err");
  t.item([&] {
    if (r) base::debug(o, *r);
    else r.error().debug(o);
  });
  t.finish();
}

}  // namespace

void ApiError::debug(base::DebugOut& o) const {
  const ApiKindSpec& s = spec_of(kind_);
  // The index ties a stored field to its entry in the kind's spec, so both must keep the same
  // order.
  base::kinds::debug(o, s, [&](std::size_t i) { debug_api_field(o, field(i), s.fields[i].type); });
}

// Adds the outer layer that tells engine errors from interface errors, as in Db(QueryCancelled)
// and Api(InsertOnEdges).
void Error::debug(base::DebugOut& o) const {
  base::DebugTuple t(o, is_db() ? "Db" : "Api");
  t.item([&] {
    if (is_db()) db()->debug(o);
    else api()->debug(o);
  });
  t.finish();
}

void Router::debug(base::DebugOut& o) const {
  base::DebugStruct d(o, "Router");
  d.field("sender", [&] { o.write("Sender { .. }"); });
  // A relaxed load is enough: the number is only printed, and no other data is read on the
  // strength of it.
  d.field("last_id", [&] { o.i64(last_id_.load(std::memory_order_relaxed)); });
  d.field("features", [&] {
    base::DebugSeq s(o, base::DebugSeq::Set);
    // Features print in their stored order. The name is a two-way choice, so a further enumerator
    // needs a branch of its own here.
    for (RouterFeature f : features_) s.item([&] { o.write(f == RouterFeature::Backup ? "Backup" : "LiveQueries"); });
    s.finish();
  });
  d.finish();
}

void Marquee::debug(base::DebugOut& o) const {
  base::DebugStruct d(o, "Marquee");
  d.field("router", [&] {
    base::DebugTuple t(o, kRouterSlot);
    t.item([&] {
      // A handle without a router is a normal state and prints Once(<uninit>), so a
      // default-constructed handle can be printed too.
      if (const Router* r = router()) r->debug(o);
      else o.write("<uninit>");
    });
    t.finish();
  });
  d.field("engine", [&] { o.write(kEngineMarker); });
  d.finish();
}

void Stats::debug(base::DebugOut& o) const {
  base::DebugStruct d(o, "Stats");
  // The time is optional: 1,500,000 ns prints as Some(1.5ms), an unset one as None.
  d.field("execution_time", [&] { base::debug(o, execution_time); });
  d.finish();
}

void Stream::debug(base::DebugOut& o) const {
  base::DebugStruct d(o, "Stream");
  d.field("client", [&] { client_.debug(o); });
  d.field("id", [&] { base::debug(o, id_); });
  d.field("rx", [&] {
    if (!rx_) {
      o.write("None");
      return;
    }
    // Only the presence of the receiver is shown; its queue is not touched, so printing takes no
    // notification from the stream. The tuple builder, unlike one fixed string, lets the pretty
    // form break the line inside Some.
    base::DebugTuple t(o, "Some");
    t.item([&] { o.write("Receiver { .. }"); });
    t.finish();
  });
  d.field("response_type", [&] { o.write(kValueMarker); });
  d.finish();
}

void Response::debug(base::DebugOut& o) const {
  base::DebugStruct d(o, "Response");
  d.field("client", [&] { client.debug(o); });
  d.field("results", [&] {
    base::DebugSeq m(o, base::DebugSeq::Map);
    for (const auto& [i, r] : results) {
      m.entry([&] { o.u64(i); },
              [&] {
                // The empty name leaves bare parentheses, so an entry reads 0: (Stats { .. },
                // Ok(..)).
                base::DebugTuple pair(o, "");
                pair.item([&] { r.stats.debug(o); }).item([&] { debug_result(o, r.result); });
                pair.finish();
              });
    }
    m.finish();
  });
  d.field("live_queries", [&] {
    base::DebugSeq m(o, base::DebugSeq::Map);
    // These entries carry no stats, so the result stands alone as the map's value. A live one
    // prints a whole Stream, and with it the client a second time, nested deeper.
    for (const auto& [i, r] : live_queries) m.entry([&] { o.u64(i); }, [&] { debug_result(o, r); });
    m.finish();
  });
  d.finish();
}

}  // namespace sdk
