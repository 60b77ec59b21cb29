#pragma once
// A SELECT's WHERE tried on the few top-level fields it reads, straight from
// a record's stored bytes, before the record is read whole: a record it
// surely drops goes no further. Only a condition whose value depends on
// those fields alone, and that gives the same value every time it is
// evaluated (no parameter, subquery, custom or impure function, index
// operator or document reference), is tried, and only where nothing runs
// before the WHERE that could drop or fail the record another way.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/eval/prepared.h"
#include "engine/sql/path_env.h"

namespace engine::doc {
class StatementRef;
}

namespace engine::dbs::iter {

// Whether `v` evaluates alike on every record whose top-level fields in
// `names` are alike, and alike every time: the rule a prefilter's condition
// meets. Adds the fields it reads.
bool reads_only_fields(const sql::Value& v, std::vector<std::string>& names);
// Whether a whole read reads the record key; `head` keeps the table's key
// bytes of the last key that read, from call to call.
bool key_reads(std::span<const std::uint8_t> key, std::vector<std::uint8_t>& head);

class Prefilter {
 public:
  // The fields read and the condition's values, kept by one thread from
  // record to record.
  class Scratch {
   public:
    explicit Scratch(const Prefilter& p);

   private:
    friend class Prefilter;
    sql::path_ops::Doc doc_;
    std::vector<sql::Value*> slots_;
    // The bytes before the number id of the last key found to read whole:
    // a key of the same table read alike.
    std::vector<std::uint8_t> key_head_;
  };

  // The statement's prefilter; none where its condition does not qualify,
  // a permission applies, `custom_flow` runs the records or the fast path
  // StoredGlance is off.
  static std::shared_ptr<const Prefilter> make(const doc::StatementRef& stm, const ctx::Options& opt,
                                                       bool custom_flow);

  // What the condition gives for the record with this stored key and
  // value. Unknown when the bytes or the evaluation fail, or the key would
  // not read: the record's own read and flow then tell. A record that
  // holds still goes through its flow, which need not evaluate the
  // condition again.
  enum class Verdict : std::uint8_t { Unknown, Fails, Holds };
  Verdict judge(const ctx::ContextPtr& ctx, const ctx::Options& opt, std::span<const std::uint8_t> key,
                std::span<const std::uint8_t> value, Scratch& s) const;

  const std::vector<std::string>& fields() const { return names_; }

 private:
  std::optional<eval::PreparedCondition> cond_;
  std::vector<std::string> names_;
  std::vector<std::string_view> views_;
};

}  // namespace engine::dbs::iter
