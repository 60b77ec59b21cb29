#pragma once
// What a store holds, as far as a refused statement or command may change
// it: every namespace's and database's tables and their indexes' answers.
// Each index is asked a few questions built from its table's records (the
// values it holds, through the planner) and, where the engine can answer
// the same without the index, the same question by a scan; both answers
// are kept, so that a change of either shows, and an index that disagrees
// with its scan is a fault of its own.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/sql/value.h"
#include "tests/answers.h"

namespace refusal {

// One statement's answer (tests/answers.h).
using Answer = answers::Answer;

// Runs a query's text as the store's owner, with no trial on.
using Ask = std::function<std::vector<Answer>(const std::string& text)>;

// The ceiling's error, whichever ceiling, as a message or inside the JSON
// or the diagnostic text of an answer.
bool is_ceiling_error(const std::string& message);

// The questions that show a store's tables and indexes, made from what it
// holds now: they stay good while its definitions and records stay.
struct Question {
  // The table's namespace, database and name: "ns/db/table".
  std::string table;
  std::string what;
  std::string text;
  // The same question answered without the index, or empty.
  std::string scan;
};
// How far the questions reach: with `every_record`, an index is asked of
// what each of its table's records holds (each distinct value of a plain or
// unique index, words of each record of a full-text one), where a few
// questions of each suffice to show that a refused write changed nothing.
std::vector<Question> questions(const Ask& ask, bool records, bool every_record = false);

// What a store holds, whatever ids were drawn for its records: each
// database's definitions (INFO FOR DB) and each table's records without
// their ids, in sorted order, a line each. Two runs of one text that store
// the same records under other generated ids hold the same.
std::vector<std::string> contents(const Ask& ask);

// One REBUILD INDEX text for each index of every table, or of the tables
// named ("ns/db/table") where a set is given, each beginning with the USE of
// its namespace and database.
std::vector<std::string> rebuild_texts(const Ask& ask, const std::set<std::string>* tables = nullptr);

// Each index of every table whose background build has not ended yet
// (INFO FOR INDEX tells of one neither built nor in error), with its
// status word; empty when none runs.
std::vector<std::string> building(const Ask& ask);

class StoreState {
 public:
  static StoreState read(const Ask& ask, const std::vector<Question>& questions);

  // Empty when both hold the same; else the first difference.
  std::optional<std::string> differs_from(const StoreState& before) const;
  // The tables ("ns/db/table") whose answers differ from those `before`
  // held, or that only one of the two holds.
  std::set<std::string> changed_tables(const StoreState& before) const;
  // An index whose answer disagrees with its scan's.
  std::optional<std::string> index_fault() const;

 private:
  struct Line {
    std::string table;
    std::string what;
    std::string answer;
    std::optional<std::string> scan;
  };
  std::vector<Line> lines_;
};

}  // namespace refusal
