#pragma once
// Values, record ids and paths as fields of engine errors: the message
// inserts their MarqueeQL text, the diagnostic form their structure. An
// error shows a value or a record id by its excerpt, in every form: a value
// it could not convert may be gigabytes long.
#include "engine/err/error.h"
#include "engine/sql/value.h"

namespace engine::sql {

err::PayloadPtr payload(Value v);
err::PayloadPtr payload(Thing t);
err::PayloadPtr payload(Idiom i);
err::PayloadPtr payload(Distance d);

// The text an error shows of a value or record id (err::Excerpt), for a
// message that words it inside a text of its own; a field of that text
// takes the value itself. Built within that size.
std::string excerpt(const Value& v);
std::string excerpt(const Thing& t);

// A value's plain text (Value::as_raw_string) as an error field shows it:
// err::Excerpt(RawText{v}) cuts it as it is written.
struct RawText {
  const Value& v;
  void fmt_excerpt(std::string& out) const;
};

// The value held by a payload made by payload(Value); nullptr for any other.
const Value* value_of(const err::Payload& p);
// The record id held by a payload made by payload(Thing); nullptr otherwise.
const Thing* thing_of(const err::Payload& p);

}  // namespace engine::sql
