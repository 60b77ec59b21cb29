// The developer page's query text, run as the page runs it: the run_query
// command through the dispatcher, on a store prepared as the application
// prepares one, with a few snippets. No text crashes the back end or holds
// it past the query's deadline: every text is answered, with the response's
// text (a JSON string) or a rejection, as JSON. After a text that can write,
// every index is asked of what each record holds (the questions the refusal
// drivers ask of every index a table has): a plain or unique index must
// agree with a scan, and every index, full-text ones included, must answer
// after REBUILD INDEX as it did before, scores, highlights and offsets
// included: an index kept up to date answers as one built afresh (checked
// when the answers are not those of the prepared store, whose indexes are
// checked so once). When the text changed the store, the snippet list and
// a search must still be answered, and the store is then put back as it
// was prepared, so that each input meets the same store.
//
// A text whose records were tried again (an UPSERT or INSERT ... ON
// DUPLICATE KEY UPDATE that met a taken id or unique value) or skipped (an
// INSERT IGNORE row whose id is taken) is run once more on the prepared
// store with each such record sent straight to the record it went on with,
// or skipped at once, so that nothing is rolled back: it must leave the
// same definitions and records, whatever ids were drawn (checked where
// the text leaves the same twice over, with nothing run in parallel, and
// each record gone on with is there again under its id in the run). A
// retry goes on with a record of the record's own table: a taken id or
// value met by a statement nested in its steps is that statement's.
//
// Each text also runs on a twin of the store with every fast path off (the
// ranked pass, FETCH and the rows' shape on the pool, the index accesses,
// the held full-text changes), prepared with the same records: each
// statement's answer, and what the store then holds, must be the same on
// both, so that an index's answer (kNN, MATCHES, a unique or plain index)
// equals its scan's and each fast path its plain twin's. Answers are held
// to what the statements fix (tests/statement_shapes.h): rows without
// ORDER BY in any order, rows with it in its order but for ties, a LIMIT or
// START a window of the same statement's unlimited rows, a nested SELECT's
// rows a multiset where nothing reads their order (counted, the set of a
// membership, a statement's whole value). The text with every SELECT it
// holds set WITH NOINDEX is held so too, on the same store. Each SELECT
// that hands on its rows also goes through a row sink, as the snippet
// commands read rows, and must give its own answer, in its order. Not
// compared: a text that reads what only an index knows or what timing
// decides (see `compared`), one whose statements fix too little (a nested
// statement reading by a condition where its rows' order can tell), and
// one whose answers vary by themselves, which a store answers otherwise
// when the text runs there again. In a text that starts a background index
// build, what the build's timing decides is set aside (the answers and the
// holdings statement_shapes::shape_of marks timed), and the checks after
// the text wait for its builds to end.
//
// Input: the query text.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/sql/fmt.h"
#include "engine/syn/query.h"
#include "fuzz/page_store.h"
#include "engine/sql/fmt_statement.h"
#include "tests/answers.h"
#include "tests/statement_shapes.h"
#include "tests/retry_plan.h"
#include "tests/refusal/store_state.h"

namespace {

// In lower case.
std::string lowered(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// Records of a statement run in parallel may meet each other in any order.
bool mentions_parallel(std::string_view text) { return lowered(text).find("parallel") != std::string::npos; }

// Whether the text's answers are compared with the plain store's: not
// where they tell the access path (EXPLAIN, the distance an HNSW index
// measured, a full-text index's scores, highlights and offsets, a kNN whose
// k cuts through equal distances: the graph, its levels drawn at random,
// may answer any of the tied records, where the scan answers the first) or
// the time taken (a timeout, a sleep), nor where records run in parallel
// meet each other in any order. Each HNSW index is still held to the scan
// over every record after each text.
bool compared(std::string_view text) {
  static constexpr std::string_view kWords[] = {"explain", "distance::knn", "<|", "search::", "timeout", "sleep"};
  const std::string lower = lowered(text);
  for (std::string_view w : kWords)
    if (lower.find(w) != std::string::npos) return false;
  return !mentions_parallel(text);
}

std::optional<std::string> first_difference(const std::vector<std::string>& was, const std::vector<std::string>& now) {
  for (std::size_t i = 0; i < std::max(was.size(), now.size()); ++i) {
    const std::string a = i < was.size() ? was[i] : "(nothing)";
    const std::string b = i < now.size() ? now[i] : "(nothing)";
    if (a != b) return "\n  was " + a.substr(0, 400) + "\n  now " + b.substr(0, 400);
  }
  return std::nullopt;
}

// A query as the store's owner, each statement's answer.
std::vector<refusal::Answer> ask(page_store::Page& page, const std::string& text) {
  auto held = page.client().lock();
  if (!held) return {{false, {}, held.error().message()}};
  return answers::of(held->client().query(text).await());
}

// What the store holds once prepared, as refusal::contents reads it (the
// store and its twin alike).
std::vector<std::string>& prepared_contents() {
  static std::vector<std::string> held;
  return held;
}

// The text as the checks read it: what its statements fix of its answers,
// and where it limits a SELECT, its twin without the limits.
struct Read {
  statement_shapes::Shape shape;
  std::optional<std::string> unlimited;
};

Read read_text(const std::string& text) {
  Read r;
  auto parsed = engine::syn::parse(text);
  if (!parsed) return r;
  r.shape = statement_shapes::shape_of(*parsed);
  if (r.shape.fixed && r.shape.any_limited())
    r.unlimited = engine::sql::to_string(statement_shapes::unlimited(std::move(*parsed), r.shape));
  return r;
}

// The text with every SELECT it holds set WITH NOINDEX; none where that
// changes nothing.
std::optional<std::string> noindex_text(const std::string& text) {
  auto parsed = engine::syn::parse(text);
  if (!parsed) return std::nullopt;
  const std::string as_is = engine::sql::to_string(*parsed);
  statement_shapes::without_indexes(*parsed);
  std::string twin = engine::sql::to_string(*parsed);
  if (twin == as_is) return std::nullopt;
  return twin;
}

// What one store answers to a text: each statement's answer, each of its
// unlimited twin's where it has one (run on the store as prepared again),
// and what the store holds after the text, whatever ids were drawn, read
// where the text committed anything. The store is then as prepared again.
struct Outcome {
  std::vector<refusal::Answer> answers, unlimited;
  std::vector<std::string> held;
};

Outcome outcome(page_store::Page& page, const std::string& text, const Read& read) {
  Outcome o;
  o.answers = ask(page, text);
  o.held = page.wrote() ? refusal::contents([&](const std::string& q) { return ask(page, q); }) : prepared_contents();
  page.reset();
  if (read.unlimited) {
    o.unlimited = ask(page, *read.unlimited);
    page.reset();
  }
  return o;
}

// What one answer is held to: as the statement fixes it where the answers
// can be told apart by statement, in any order otherwise.
statement_shapes::Answer held_as(const Read& read, std::size_t i, std::size_t answered) {
  const auto& all = read.shape.answers;
  if (all.size() != answered) return {};
  return all[i];
}

std::string text_of(const refusal::Answer& a) { return a.line().substr(0, 400); }

// Why two stores' outcomes of one text differ where its statements fix
// them; none when they agree.
std::optional<std::string> differ(const Read& read, const Outcome& x, const Outcome& y) {
  if (x.answers.size() != y.answers.size())
    return std::to_string(x.answers.size()) + " answers against " + std::to_string(y.answers.size());
  // Answers that cannot be told apart by statement, a limited SELECT's or
  // a build's timing's among them: it chooses its rows, or the timing
  // chose it, so none is compared.
  const bool untold = read.shape.answers.size() != x.answers.size() &&
                      (read.shape.any_limited() || read.shape.timed_answers);
  for (std::size_t i = 0; i < x.answers.size() && !untold; ++i) {
    const refusal::Answer &a = x.answers[i], &b = y.answers[i];
    const std::string at = "answer " + std::to_string(i) + ": ";
    statement_shapes::Answer as = held_as(read, i, x.answers.size());
    if (as.timed) continue;
    if (a.ok != b.ok || (!a.ok && a.text != b.text)) return at + "\n  was " + text_of(a) + "\n  now " + text_of(b);
    if (!a.ok) continue;
    if (as.limited) {
      // Each a window of its own store's unlimited rows, which are held to
      // each other as the statement without its limits.
      if (x.unlimited.size() != x.answers.size() || y.unlimited.size() != y.answers.size()) continue;
      const refusal::Answer &ua = x.unlimited[i], &ub = y.unlimited[i];
      if (!ua.ok || !ub.ok) continue;
      if (auto why = statement_shapes::outside(as, a.value, ua.value)) return at + "limited, was " + *why;
      if (auto why = statement_shapes::outside(as, b.value, ub.value)) return at + "limited, now " + *why;
      as.limited = false;
      if (auto why = statement_shapes::differs(as, ua.value, ub.value)) return at + "unlimited, " + *why;
      continue;
    }
    if (auto why = statement_shapes::differs(as, a.value, b.value)) return at + *why;
  }
  if (read.shape.timed_holds) return std::nullopt;
  return first_difference(x.held, y.held);
}

// The rows of each SELECT of the text that hands on its rows (the ordered
// ones first, two at most), through a row sink as the snippet commands take
// them: each row shaped where it is made, perhaps on a worker, and taken on
// the query's thread. They must be the statement's own answer on the same
// store, and where it has an order, come in it.
constexpr std::size_t kSinkRuns = 2;

std::optional<std::string> through_sink(page_store::Page& page, const std::string& text, const Read& read,
                                        const Outcome& own) {
  std::vector<std::size_t> picked;
  for (int ordered = 1; ordered >= 0; --ordered)
    for (std::size_t i = 0; i < read.shape.answers.size() && picked.size() < kSinkRuns; ++i) {
      const auto& a = read.shape.answers[i];
      if (a.sinkable && !a.timed && (a.rows == statement_shapes::Answer::Rows::Ordered) == (ordered == 1))
        picked.push_back(i);
    }
  for (std::size_t i : picked) {
    if (own.answers.size() != read.shape.answers.size() || !own.answers[i].ok || !own.answers[i].value.is_array()) continue;
    engine::sql::Array rows;
    engine::dbs::RowSink sink;
    sink.shape = [](engine::sql::Value row) -> engine::Result<engine::sql::Value> { return row; };
    sink.take = [&](engine::sql::Value row) -> engine::Result<void> {
      rows.push_back(std::move(row));
      return {};
    };
    std::vector<refusal::Answer> got;
    {
      auto held = page.client().lock();
      if (!held) continue;
      got = answers::of(held->client().query(text).stream(i, std::move(sink)).await());
    }
    page.reset();
    if (got.size() != own.answers.size() || !got[i].ok) continue;
    const statement_shapes::Answer& as = read.shape.answers[i];
    const engine::sql::Value taken(std::move(rows));
    if (auto why = statement_shapes::out_of_order(as, taken)) return "answer " + std::to_string(i) + " through a row sink: " + *why;
    if (auto why = statement_shapes::differs(as, own.answers[i].value, taken))
      return "answer " + std::to_string(i) + " through a row sink, against its own: " + *why;
  }
  return std::nullopt;
}

// The text on the store and on its plain twin, its noindex twin on the
// store, and the text through a row sink on the store: each statement's
// answer as far as it is fixed (rows in any order without ORDER BY, ties in
// any order with it, a LIMIT or START a window of the unlimited rows), and
// what each store then holds, must be the same. A difference stops the run
// only where each answers the text again as it did: it is the paths', not
// chance's.
void against_plain(page_store::Page& page, page_store::Page& plain, const std::string& text, const Read& read) {
  if (!compared(text) || !read.shape.fixed) return;
  const Outcome fast = outcome(page, text, read);
  const Outcome slow = outcome(plain, text, read);
  if (auto diff = differ(read, fast, slow)) {
    const Outcome fast_again = outcome(page, text, read);
    if (differ(read, fast, fast_again)) return;
    const Outcome slow_again = outcome(plain, text, read);
    if (!differ(read, slow, slow_again))
      page_store::stop("run_query: the text answers otherwise with the fast paths off: " + *diff);
    return;
  }
  if (const std::optional<std::string> twin = noindex_text(text)) {
    const Read twin_read = read_text(*twin);
    const Outcome scanned = outcome(page, *twin, twin_read);
    if (auto diff = differ(read, fast, scanned)) {
      if (differ(read, fast, outcome(page, text, read)) || differ(read, scanned, outcome(page, *twin, twin_read)))
        return;
      page_store::stop("run_query: the text answers otherwise WITH NOINDEX: " + *diff);
    }
  }
  if (auto diff = through_sink(page, text, read, fast)) {
    if (differ(read, fast, outcome(page, text, read))) return;
    page_store::stop("run_query: " + *diff);
  }
}

// The statements at which the text is paused for a reader, at most.
constexpr std::size_t kHeldPauses = 2;

// Where the questions of the session's own database begin.
constexpr std::string_view kMainUse = "USE NS main DB main; ";

// An array's elements in sorted order, as text.
std::string sorted_text(const engine::sql::Value& v) {
  if (!v.is_array()) return answers::value_text(v);
  std::vector<std::string> parts;
  for (const engine::sql::Value& e : v.as_array()) parts.push_back(answers::value_text(e));
  std::sort(parts.begin(), parts.end());
  std::string out = "[";
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
  return out + "]";
}

// What the reader writes first, so that its transaction reads each HNSW
// index through a view over the shared graph, as a transaction that changed
// the index does: the vector of one record of each indexed table taken out
// of the index and put back, which leaves the same records.
std::string touches(const std::vector<refusal::Question>& asked) {
  std::vector<std::pair<std::string, std::string>> graphs;
  for (const refusal::Question& q : asked) {
    // "<table> index <name>: <field> <|k,ef|> <vector>"
    const std::size_t index = q.what.find(" index "), colon = q.what.find(": "), knn = q.what.find(" <|");
    if (index == std::string::npos || colon == std::string::npos || knn == std::string::npos || knn < colon) continue;
    std::pair<std::string, std::string> g{q.what.substr(0, index), q.what.substr(colon + 2, knn - colon - 2)};
    if (std::find(graphs.begin(), graphs.end(), g) == graphs.end()) graphs.push_back(std::move(g));
  }
  std::string out;
  for (const auto& [table, field] : graphs) {
    const std::string t = engine::sql::escape::ident_text(table);
    out += std::string(out.empty() ? "" : ", ") + "(UPDATE (SELECT VALUE id FROM " + t + " WHERE " + field +
           " != NONE LIMIT 1) SET held_vector = " + field + ", " + field + " = NONE), (UPDATE " + t +
           " SET " + field + " = held_vector, held_vector = NONE WHERE held_vector != NONE)";
  }
  return out;
}

// The text paused at its statement `at` (as its answer comes: a SELECT's
// first row, another statement's answer once made, a block's once it
// committed) while a reader opens its snapshot and answers the
// questions of the database as it then is, a first row; the text goes on
// to its end, and the reader answers them again, a second row, in the same
// transaction. A text that never comes to `at` is not paused.
void held_reader(page_store::Page& page, const std::string& text, std::size_t at) {
  struct Hold {
    std::mutex mu;
    std::condition_variable cv;
    bool paused = false, released = false, ended = false, read = false, reader_done = false;
    std::vector<engine::sql::Value> rows;
  } h;
  const auto within = std::chrono::steady_clock::now() + page_store::kAnswerWithin;
  auto wait_for = [&](std::unique_lock<std::mutex>& lock, auto until, const char* what) {
    if (!h.cv.wait_until(lock, within, until)) page_store::stop(std::string("run_query: the held reader: ") + what);
  };
  const sdk::Marquee handle = page.client().detached_handle();
  std::thread text_run([&] {
    engine::dbs::RowSink pause;
    pause.take = [&](engine::sql::Value) -> engine::Result<void> {
      std::unique_lock lock(h.mu);
      if (h.paused) return {};
      h.paused = true;
      h.cv.notify_all();
      h.cv.wait(lock, [&] { return h.released; });
      return {};
    };
    (void)handle.query(text).detach().stream(at, std::move(pause)).await();
    std::lock_guard lock(h.mu);
    h.ended = true;
    h.cv.notify_all();
  });
  std::optional<std::thread> reader;
  std::vector<refusal::Question> asked;
  {
    std::unique_lock lock(h.mu);
    wait_for(lock, [&] { return h.paused || h.ended; }, "the text neither paused nor ended");
  }
  if (h.paused) {
    // The database as the reader's snapshot holds it: nothing commits while
    // the text is paused.
    const refusal::Ask asker = [&](const std::string& q) { return ask(page, q); };
    for (refusal::Question& q : refusal::questions(asker, false))
      if (q.text.starts_with(kMainUse)) asked.push_back(std::move(q));
    auto body = [](const std::string& q) {
      std::string_view b = std::string_view(q).substr(kMainUse.size());
      while (!b.empty() && (b.back() == ';' || b.back() == ' ')) b.remove_suffix(1);
      return "(" + std::string(b) + ")";
    };
    std::string row = "(IF $this = 1 THEN [" + touches(asked) + "] END)";
    for (const refusal::Question& q : asked)
      row += ", " + body(q.text) + ", " + (q.scan.empty() ? "NONE" : body(q.scan));
    if (!asked.empty()) {
      reader.emplace([&, reader_text = "SELECT VALUE [" + row + ", (IF $this = 3 { THROW 'held' })] FROM [1, 2, 3];"] {
        engine::dbs::RowSink keep;
        keep.take = [&](engine::sql::Value v) -> engine::Result<void> {
          std::unique_lock lock(h.mu);
          h.rows.push_back(std::move(v));
          if (h.rows.size() != 1) return {};
          h.read = true;
          h.cv.notify_all();
          h.cv.wait(lock, [&] { return h.ended; });
          return {};
        };
        // Its third row undoes what it wrote.
        (void)handle.query(reader_text).detach().stream(0, std::move(keep)).await();
        std::lock_guard lock(h.mu);
        h.reader_done = true;
        h.cv.notify_all();
      });
      std::unique_lock lock(h.mu);
      wait_for(lock, [&] { return h.read || h.reader_done; }, "the reader read nothing");
    }
    std::lock_guard lock(h.mu);
    h.released = true;
    h.cv.notify_all();
  }
  text_run.join();
  if (reader) reader->join();
  // A reader that failed before its second row (a question the snapshot
  // cannot answer, the query's deadline) shows nothing.
  if (h.rows.size() < 2) return;
  for (std::size_t r = 0; r < 2; ++r)
    if (!h.rows[r].is_array() || h.rows[r].as_array().size() != 2 * asked.size() + 2) return;
  // Past the reader's own writes.
  const std::span<const engine::sql::Value> first(h.rows[0].as_array().data() + 1, 2 * asked.size());
  const std::span<const engine::sql::Value> second(h.rows[1].as_array().data() + 1, 2 * asked.size());
  for (std::size_t i = 0; i < asked.size(); ++i) {
    const std::string& what = asked[i].what;
    if (sorted_text(first[2 * i]) != sorted_text(second[2 * i]))
      page_store::stop("run_query: a snapshot older than the text answers otherwise once the text ran, " + what +
                       ":\n  was " + sorted_text(first[2 * i]).substr(0, 400) + "\n  now " +
                       sorted_text(second[2 * i]).substr(0, 400));
    if (asked[i].scan.empty()) continue;
    for (const auto* row : {&first, &second})
      if (sorted_text((*row)[2 * i]) != sorted_text((*row)[2 * i + 1]))
        page_store::stop("run_query: in a snapshot older than the text, " + what + ": the index answers " +
                         sorted_text((*row)[2 * i]).substr(0, 400) + "\n  a scan " +
                         sorted_text((*row)[2 * i + 1]).substr(0, 400));
  }
}

// The text held against a reader at each of its first statements.
void held_readers(page_store::Page& page, const std::string& text) {
  auto parsed = engine::syn::parse(text);
  if (!parsed) return;
  const std::size_t pauses = std::min(parsed->statements.size(), kHeldPauses + 1);
  for (std::size_t at = 1; at < pauses; ++at) {
    held_reader(page, text, at);
    page.reset();
  }
}

// A reply is JSON: the response's text as a string, or the rejection.
void answered_json(const std::optional<app::Reply>& r, std::string_view command) {
  if (!r) page_store::stop("run_query: the arguments of " + std::string(command) + " do not parse");
  if (!sdk::json::parse(r->json.str())) page_store::stop("run_query: " + std::string(command) + " answered no JSON: " + r->json.str().substr(0, 300));
}

// Every question of every index of the store, each of what each record
// holds.
std::vector<refusal::Question> ask_all(const refusal::Ask& asker) { return refusal::questions(asker, true, true); }

// Once every background index build of the store has ended: what the
// checks after a text then read is where each build ended, not how far it
// had come. A build on a store this small that has not ended by the
// reply's deadline is a fault.
void builds_ended(page_store::Page& page) {
  const refusal::Ask asker = [&](const std::string& q) { return ask(page, q); };
  const auto until = std::chrono::steady_clock::now() + page_store::kAnswerWithin;
  for (;;) {
    const std::vector<std::string> running = refusal::building(asker);
    if (running.empty()) return;
    if (std::chrono::steady_clock::now() > until)
      page_store::stop("run_query: a background index build has not ended within " +
                       std::to_string(page_store::kAnswerWithin.count()) + " s: " + running.front());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The store's answers to `asked` once every index (of `tables`, where given)
// is built afresh, against `kept`, what it answered before. An index the
// text defined CONCURRENTLY is built afresh in the background: with
// `builds`, the answers are read once those builds have ended.
void rebuilt_as(page_store::Page& page, const std::vector<refusal::Question>& asked, const refusal::StoreState& kept,
                const std::set<std::string>* tables = nullptr, bool builds = false) {
  const refusal::Ask asker = [&](const std::string& q) { return ask(page, q); };
  for (const std::string& rebuild : refusal::rebuild_texts(asker, tables)) {
    const auto got = ask(page, rebuild);
    if (got.empty() || !got.back().ok)
      page_store::stop("run_query: " + rebuild + " failed: " + (got.empty() ? "no answer" : got.back().text));
  }
  if (builds) builds_ended(page);
  if (auto changed = refusal::StoreState::read(asker, asked).differs_from(kept))
    page_store::stop("run_query: an index answers otherwise once rebuilt: " + *changed);
}

// The store as prepared, its indexes checked against a rebuild once, and its
// twin prepared as it is; a reset puts back the same records, ids and times
// included.
const refusal::StoreState& prepared(page_store::Page& page) {
  static const refusal::StoreState state = [&] {
    const refusal::Ask asker = [&](const std::string& q) { return ask(page, q); };
    const auto asked = ask_all(asker);
    refusal::StoreState s = refusal::StoreState::read(asker, asked);
    rebuilt_as(page, asked, s);
    page.reset();
    page_store::Page& twin = *page_store::Page::plain();
    prepared_contents() = refusal::contents(asker);
    if (auto diff = first_difference(prepared_contents(),
                                     refusal::contents([&](const std::string& q) { return ask(twin, q); })))
      page_store::stop("run_query: the plain store is not prepared as the store is:" + *diff);
    twin.reselect();
    return s;
  }();
  return state;
}

// After a text that committed something, and once the builds it started
// have ended: every index answers as its scan and, where its table answers
// otherwise than prepared, as one built afresh; the snippet list and a
// search are answered; and a text whose records were tried again or
// skipped leaves the same when each goes on at once, unless what it leaves
// is a build's timing's.
void after_writing(page_store::Page& page, const std::string& text, const Read& read,
                   const std::function<std::optional<app::Reply>()>& run,
                   const std::vector<retry_plan::RetryPlan::Retry>& retries) {
  const refusal::Ask asker = [&](const std::string& q) { return ask(page, q); };
  if (read.shape.builds) builds_ended(page);
  const auto asked = ask_all(asker);
  const refusal::StoreState state = refusal::StoreState::read(asker, asked);
  if (auto fault = state.index_fault()) page_store::stop("run_query: after the text, " + *fault);
  // A store that answers as prepared answers as one whose indexes are built
  // afresh, and so does each table that answers as it did.
  const std::set<std::string> changed = state.changed_tables(prepared(page));
  if (changed.empty()) return;
  const std::vector<std::string> kept = retries.empty() ? std::vector<std::string>() : refusal::contents(asker);
  rebuilt_as(page, asked, state, &changed, read.shape.builds);
  page.reselect();
  answered_json(page.call("get_all_snippets", "{}"), "get_all_snippets");
  answered_json(page.call("search", R"({"query":"json"})"), "search");
  if (retries.empty() || mentions_parallel(text) || read.shape.timed_holds) return;
  retry_plan::RetryPlan& plan = page.retries();
  page.reset();
  plan.replay();
  run();
  plan.stop();
  const std::vector<std::string> replayed = refusal::contents(asker);
  page.reset();
  if (auto diff = plan.diverged() ? std::nullopt : first_difference(kept, replayed)) {
    run();
    const bool same_again = !first_difference(kept, refusal::contents(asker));
    page.reset();
    if (same_again) page_store::stop("run_query: the text leaves otherwise when nothing is tried again: " + *diff);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  page_store::Page& page = *page_store::Page::get();
  (void)prepared(page);
  const std::string text = base::lossy_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string args = "{\"query\":" + page_store::json_string(text) + "}";
  retry_plan::RetryPlan& plan = page.retries();
  const auto run = [&] { return page.call("run_query", args); };
  plan.record();
  const auto reply = run();
  plan.stop();
  answered_json(reply, "run_query");
  if (reply->ok && !sdk::json::parse(reply->json.str())->is_string())
    page_store::stop("run_query: the answer is no text: " + reply->json.str().substr(0, 300));
  // A text that does not parse runs nothing, on any store.
  if (!engine::syn::parse(text)) {
    page.reselect();
    return 0;
  }
  const Read read = read_text(text);
  const std::vector<retry_plan::RetryPlan::Retry> retries = plan.retries();
  for (const auto& r : retries)
    if (r.with && r.with->tb != r.own.tb)
      page_store::stop("run_query: " + answers::value_text(engine::sql::Value(r.own)) + " was tried again as " +
                       answers::value_text(engine::sql::Value(*r.with)));
  const bool wrote = page.wrote();
  if (wrote) after_writing(page, text, read, run, retries);
  page.reset();
  against_plain(page, *page_store::Page::plain(), text, read);
  if (wrote && lowered(text).find("sleep") == std::string::npos) held_readers(page, text);
  return 0;
}
