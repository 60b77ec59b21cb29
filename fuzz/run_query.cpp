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
// DUPLICATE KEY UPDATE that met a taken id or unique value) is run once
// more on the prepared store with each such record sent straight to the
// record it went on with, so that nothing is rolled back: it must leave
// the same definitions and records, whatever ids were drawn (checked where
// the text leaves the same twice over, with nothing run in parallel, and
// each record gone on with is there again under its id in the run). A
// retry goes on with a record of the record's own table: a taken id or
// value met by a statement nested in its steps is that statement's.
//
// Input: the query text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/fmt.h"
#include "engine/syn/query.h"
#include "fuzz/page_store.h"
#include "tests/answers.h"
#include "tests/retry_plan.h"
#include "tests/refusal/store_state.h"

namespace {

// Whether the text holds a word of a statement that writes or changes a
// definition, in any case: a text without one leaves the store as it was,
// and whatever holds one is checked and undone. Found inside names and
// strings as well, which only costs a needless check.
bool may_write(std::string_view text) {
  static constexpr std::string_view kWords[] = {"create", "update", "upsert", "delete", "insert", "relate", "define",
                                                "remove", "alter",  "rebuild", "live",  "kill",   "access"};
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::string_view w : kWords)
    if (lower.find(w) != std::string::npos) return true;
  return false;
}

// Records of a statement run in parallel may meet each other in any order.
bool mentions_parallel(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower.find("parallel") != std::string::npos;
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

// A reply is JSON: the response's text as a string, or the rejection.
void answered_json(const std::optional<app::Reply>& r, std::string_view command) {
  if (!r) page_store::stop("run_query: the arguments of " + std::string(command) + " do not parse");
  if (!sdk::json::parse(r->json.str())) page_store::stop("run_query: " + std::string(command) + " answered no JSON: " + r->json.str().substr(0, 300));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  page_store::Page& page = *page_store::Page::get();
  const refusal::Ask asker = [&](const std::string& q) { return ask(page, q); };
  auto ask_all = [&] { return refusal::questions(asker, true, true); };
  // The store's answers to `asked` once every index is built afresh, against
  // `kept`, what it answered before.
  auto rebuilt_as = [&](const std::vector<refusal::Question>& asked, const refusal::StoreState& kept) {
    for (const std::string& rebuild : refusal::rebuild_texts(asker)) {
      const auto got = ask(page, rebuild);
      if (got.empty() || !got.back().ok)
        page_store::stop("run_query: " + rebuild + " failed: " + (got.empty() ? "no answer" : got.back().text));
    }
    if (auto changed = refusal::StoreState::read(asker, asked).differs_from(kept))
      page_store::stop("run_query: an index answers otherwise once rebuilt: " + *changed);
  };
  // The store as prepared, its indexes checked against a rebuild once; a
  // reset puts back the same records, ids and times included.
  static std::optional<refusal::StoreState> prepared;
  if (!prepared) {
    const auto asked = ask_all();
    prepared = refusal::StoreState::read(asker, asked);
    rebuilt_as(asked, *prepared);
    page.reselect();
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string args = "{\"query\":" + page_store::json_string(text) + "}";
  retry_plan::RetryPlan& plan = page.retries();
  const auto run = [&] { return page.call("run_query", args); };
  plan.record();
  const auto reply = run();
  plan.stop();
  answered_json(reply, "run_query");
  const std::vector<retry_plan::RetryPlan::Retry> retries = plan.retries();
  for (const auto& r : retries)
    if (r.with.tb != r.own.tb)
      page_store::stop("run_query: " + answers::value_text(engine::sql::Value(r.own)) + " was tried again as " +
                       answers::value_text(engine::sql::Value(r.with)));
  if (reply->ok && !sdk::json::parse(reply->json.str())->is_string())
    page_store::stop("run_query: the answer is no text: " + reply->json.str().substr(0, 300));
  // A text that does not parse runs nothing.
  if (!may_write(text) || (!reply->ok && !engine::syn::parse(base::lossy_utf8(text)))) {
    page.reselect();
    return 0;
  }
  const auto asked = ask_all();
  const refusal::StoreState state = refusal::StoreState::read(asker, asked);
  if (auto fault = state.index_fault()) page_store::stop("run_query: after the text, " + *fault);
  // A store that answers as prepared answers as one whose indexes are built
  // afresh.
  if (!state.differs_from(*prepared)) {
    page.reselect();
    return 0;
  }
  const std::vector<std::string> kept = retries.empty() ? std::vector<std::string>() : refusal::contents(asker);
  rebuilt_as(asked, state);
  page.reselect();
  answered_json(page.call("get_all_snippets", "{}"), "get_all_snippets");
  answered_json(page.call("search", R"({"query":"json"})"), "search");
  page.reset();
  if (!retries.empty() && !mentions_parallel(text)) {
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
  return 0;
}
