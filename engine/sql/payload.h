#pragma once
// Values, record ids and paths as fields of engine errors: the message
// inserts their MarqueeQL text, the diagnostic form their structure.
#include "engine/err/error.h"
#include "engine/sql/value.h"

namespace engine::sql {

err::PayloadPtr payload(Value v);
err::PayloadPtr payload(Thing t);
err::PayloadPtr payload(Idiom i);
err::PayloadPtr payload(Distance d);

// The value held by a payload made by payload(Value); nullptr for any other.
const Value* value_of(const err::Payload& p);
// The record id held by a payload made by payload(Thing); nullptr otherwise.
const Thing* thing_of(const err::Payload& p);

}  // namespace engine::sql
