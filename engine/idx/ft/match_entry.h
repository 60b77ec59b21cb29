#pragma once
// What a query keeps of one MATCHES condition served by a full-text index:
// the query's terms, their documents and the scorer. Built once per
// condition and read by every later call of the query; never changed.
#include <memory>
#include <optional>

#include "engine/idx/ft/hits.h"
#include "engine/idx/ft/query_terms.h"
#include "engine/idx/ft/scorer.h"
#include "engine/idx/ft/term_doc_sets.h"
#include "engine/kvs/tx/transaction.h"

namespace engine::idx::ft {

struct MatchEntry {
  QueryTermList terms;
  QueryTermSet term_set;
  TermDocSetsPtr term_docs;
  std::shared_ptr<const Scorer> scorer;  // none unless the index scores with BM25
  // When a read handle read term_docs: while the transaction's stamp stays
  // this, a document outside a term's set holds none of its occurrences.
  std::optional<kvs::Transaction::Stamp> docs_read_at;
};

}  // namespace engine::idx::ft
