// The small bodies that run inside the synchronous dispatcher.
#include "engine/fnc/builtin.h"
#include "engine/fnc/string/distance.h"
#include "engine/fnc/string/is.h"

namespace engine::fnc::body {

Result<sql::Value> array_append(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> array_at(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> array_combine(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> array_complement(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> array_concat(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> array_difference(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> array_distinct(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> array_flatten(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> array_intersect(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> array_is_empty(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> array_len(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> array_pop(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> array_slice(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> array_transpose(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> bytes_len(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> duration_days(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> duration_from_days(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> duration_from_hours(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> duration_from_micros(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> duration_from_millis(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> duration_from_mins(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> duration_from_nanos(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> duration_from_secs(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> duration_from_weeks(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> duration_hours(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> duration_micros(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> duration_millis(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> duration_mins(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> duration_nanos(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> duration_secs(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> duration_weeks(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> duration_years(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> geo_hash_decode(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> math_abs(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> math_fixed(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> not_(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> object_len(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> rand_enum(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> rand_uuid_v4(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> record_id(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> record_table(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> string_is_ascii(Call&, Args& a) { return sql::Value(string::is_ascii(a.get<std::string>(0))); }
Result<sql::Value> string_similarity_fuzzy(Call&, Args& a) {
  return string::similarity_fuzzy(a.get<std::string>(0), a.get<std::string>(1));
}
Result<sql::Value> time_max(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> time_min(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> time_now(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> type_is_array(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> type_is_bool(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> type_is_bytes(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> type_is_collection(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> type_is_datetime(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> type_is_decimal(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> type_is_duration(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> type_is_float(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> type_is_geometry(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> type_is_int(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> type_is_line(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> type_is_multiline(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> type_is_multipoint(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> type_is_multipolygon(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> type_is_none(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> type_is_null(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> type_is_number(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> type_is_object(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> type_is_point(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> type_is_polygon(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> type_is_string(Call& c, Args& a) { return nyi(c, a); }
Result<sql::Value> type_is_uuid(Call& c, Args& a) { return nyi(c, a); }

}  // namespace engine::fnc::body
