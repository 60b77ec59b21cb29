// DEFINE INDEX with its kinds and the parameters each fills in.
#include <cmath>

#include "engine/sql/statement/statement.h"
#include "engine/syn/define_common.h"
#include "engine/syn/grammar.h"

namespace engine::syn {

namespace {

// An unsigned number of `bits` that must not be 0: an empty vector, node,
// tree order or cache makes the index unusable.
PResult<std::uint64_t> parse_positive(Parser& p, unsigned bits, std::string_view what) {
  // A number too wide for `bits` already fails here, so the narrowing casts in the callers lose
  // nothing. last_span then points at the number just read, which is where the zero error is
  // reported.
  std::uint64_t v = TRY(p.parse_unsigned_integer(bits));
  if (v == 0) return fail(error_at(cat("Invalid ", what, ": expected at least 1"), p.last_span()));
  return v;
}

PResult<std::uint32_t> parse_order(Parser& p, std::string_view what) {
  return std::uint32_t(TRY(parse_positive(p, 32, what)));
}

PResult<std::uint16_t> parse_dimension(Parser& p) {
  TRY(expect(p, Keyword::Dimension));
  return std::uint16_t(TRY(parse_positive(p, 16, "DIMENSION")));
}

// Starts from defaults and lets each option overwrite its own field, so options may come in any
// order and the last of a repeated one counts. It looks at a token with peek and removes it only
// once it is known to be an option. A word such as UNIQUE or COMMENT therefore stays unread for
// the loop in parse_define_index.
PResult<sql::SearchParams> parse_search(Parser& p) {
  sql::SearchParams s{.az = "like", .sc = {sql::Scoring::Bm{1.2f, 0.75f}}};
  for (std::uint32_t* f : {&s.doc_ids_order, &s.doc_lengths_order, &s.postings_order, &s.terms_order,
                           &s.doc_ids_cache, &s.doc_lengths_cache, &s.postings_cache, &s.terms_cache})
    *f = 100;
  while (true) {
    Token t = p.peek();
    if (t.kind.tag != TokenTag::Keyword) return s;
    switch (Keyword(t.kind.payload)) {
      case Keyword::Analyzer:
        p.pop_peek();
        s.az = TRY(p.parse_ident());
        break;
      case Keyword::Bm25: {
        p.pop_peek();
        // Starts again from the default figures instead of from s.sc, so a bare BM25 after VS, or
        // after an earlier BM25 with figures, restores 1.2 and 0.75. With a parenthesis, both
        // numbers are required.
        sql::Scoring::Bm bm{1.2f, 0.75f};
        Token open = p.peek();
        if (open.kind == TokenKind::open(DelimKind::Paren)) {
          p.pop_peek();
          bm.k1 = TRY(p.parse_float32());
          TRY(expect(p, TokenTag::Comma));
          bm.b = TRY(p.parse_float32());
          TRY(p.expect_closing(TokenKind::close(DelimKind::Paren), open.span));
        }
        s.sc.v = bm;
        break;
      }
      case Keyword::Vs:
        p.pop_peek();
        s.sc.v = sql::Scoring::Vs{};
        break;
      case Keyword::Highlights:
        p.pop_peek();
        s.hl = true;
        break;
      case Keyword::DocIdsOrder:
        p.pop_peek();
        s.doc_ids_order = TRY(parse_order(p, "DOC_IDS_ORDER"));
        break;
      case Keyword::DocLengthsOrder:
        p.pop_peek();
        s.doc_lengths_order = TRY(parse_order(p, "DOC_LENGTHS_ORDER"));
        break;
      case Keyword::PostingsOrder:
        p.pop_peek();
        s.postings_order = TRY(parse_order(p, "POSTINGS_ORDER"));
        break;
      case Keyword::TermsOrder:
        p.pop_peek();
        s.terms_order = TRY(parse_order(p, "TERMS_ORDER"));
        break;
      case Keyword::DocIdsCache:
        p.pop_peek();
        s.doc_ids_cache = TRY(parse_order(p, "DOC_IDS_CACHE"));
        break;
      case Keyword::DocLengthsCache:
        p.pop_peek();
        s.doc_lengths_cache = TRY(parse_order(p, "DOC_LENGTHS_CACHE"));
        break;
      case Keyword::PostingsCache:
        p.pop_peek();
        s.postings_cache = TRY(parse_order(p, "POSTINGS_CACHE"));
        break;
      case Keyword::TermsCache:
        p.pop_peek();
        s.terms_cache = TRY(parse_order(p, "TERMS_CACHE"));
        break;
      default:
        return s;
    }
  }
}

// DIMENSION must come first and has no default; the other options follow in any order. The first
// token that is none of them ends the list and is left unread.
PResult<sql::MTreeParams> parse_mtree(Parser& p) {
  sql::MTreeParams m;
  m.dimension = TRY(parse_dimension(p));
  m.distance.v = sql::Distance::Euclidean{};
  m.vector_type = sql::VectorType::F64;
  m.capacity = 40;
  m.doc_ids_order = m.doc_ids_cache = m.mtree_cache = 100;
  while (true) {
    if (p.eat(Keyword::Distance)) {
      m.distance = TRY(parse_distance(p));
    } else if (p.eat(Keyword::Type)) {
      m.vector_type = TRY(parse_vector_type(p));
    } else if (p.eat(Keyword::Capacity)) {
      m.capacity = std::uint16_t(TRY(parse_positive(p, 16, "CAPACITY")));
    } else if (p.eat(Keyword::DocIdsOrder)) {
      m.doc_ids_order = TRY(parse_order(p, "DOC_IDS_ORDER"));
    } else if (p.eat(Keyword::DocIdsCache)) {
      m.doc_ids_cache = TRY(parse_order(p, "DOC_IDS_CACHE"));
    } else if (p.eat(Keyword::MTreeCache)) {
      m.mtree_cache = TRY(parse_order(p, "MTREE_CACHE"));
    } else {
      return m;
    }
  }
}

PResult<sql::HnswParams> parse_hnsw(Parser& p) {
  sql::HnswParams h;
  h.dimension = TRY(parse_dimension(p));
  h.distance.v = sql::Distance::Euclidean{};
  h.vector_type = sql::VectorType::F64;
  h.ef_construction = 150;
  // Kept optional until the loop ends, because M0 and the level factor are derived from M when
  // absent and M may come after them. `M0 255 M 128` is accepted for this reason, although M 128
  // alone is refused.
  std::optional<std::uint8_t> m, m0;
  std::optional<double> ml;
  Span m_span;
  while (true) {
    if (p.eat(Keyword::Distance)) {
      h.distance = TRY(parse_distance(p));
    } else if (p.eat(Keyword::Type)) {
      h.vector_type = TRY(parse_vector_type(p));
    } else if (p.eat(Keyword::Efc)) {
      h.ef_construction = std::uint16_t(TRY(p.parse_unsigned_integer(16)));
    } else if (p.eat(Keyword::M)) {
      m = std::uint8_t(TRY(p.parse_unsigned_integer(8)));
      m_span = p.last_span();
      // Fewer than two neighbours cannot link a layer, and 1 / ln M would
      // not be a usable level factor.
      if (*m < 2) return fail(error_at("Invalid M: expected at least 2", m_span));
    } else if (p.eat(Keyword::M0)) {
      m0 = std::uint8_t(TRY(parse_positive(p, 8, "M0")));
    } else if (p.eat(Keyword::Lm)) {
      ml = TRY(p.parse_float());
    } else if (p.eat(Keyword::ExtendCandidates)) {
      h.extend_candidates = true;
    } else if (p.eat(Keyword::KeepPrunedConnections)) {
      h.keep_pruned_connections = true;
    } else {
      break;
    }
  }
  h.m = m.value_or(12);
  if (m0) {
    h.m0 = *m0;
  } else if (h.m > 127) {
    return fail(error_at("Invalid M: twice M does not fit M0, give M0 for an M of 128 or more", m_span));
  } else {
    h.m0 = std::uint8_t(2 * h.m);
  }
  // The level factor follows M and not M0: the default M of 12 gives 1 / ln 12, about 0.402. The
  // lower bound of 2 on M keeps the logarithm above zero.
  h.ml = sql::Number(ml.value_or(1.0 / std::log(double(h.m))));
  return h;
}

}  // namespace

// Reads the head, name and table, then clauses in any order. The kind is one variant, so the last
// one written wins: `UNIQUE SEARCH` ends as a search index. With no kind named it stays Idx, and a
// statement without FIELDS is accepted with no columns.
PResult<sql::DefineIndexStatement> parse_define_index(Parser& p) {
  sql::DefineIndexStatement s;
  Head h = TRY(parse_head(p));
  s.if_not_exists = h.if_not_exists, s.overwrite = h.overwrite;
  s.name = TRY(p.parse_ident());
  TRY(expect(p, Keyword::On));
  p.eat(Keyword::Table);
  s.what = TRY(p.parse_ident());
  s.index.v = sql::Index::Idx{};
  while (true) {
    if (p.eat(Keyword::Comment)) {
      s.comment = TRY(p.parse_strand());
    } else if (p.eat(Keyword::Concurrently)) {
      s.concurrently = true;
    } else if (p.eat(Keyword::Fields)) {
      // A second FIELDS clause replaces the first list and does not add to it, so `FIELDS a FIELDS
      // b` leaves one column.
      s.cols.v.clear();
      do {
        s.cols.v.push_back(TRY(parse_local_idiom(p)));
      } while (p.eat(TokenTag::Comma));
    } else if (p.eat(Keyword::Unique)) {
      s.index.v = sql::Index::Uniq{};
    } else if (p.eat(Keyword::Search)) {
      s.index.v = sql::Index::Search{TRY(parse_search(p))};
    } else if (p.eat(Keyword::MTree)) {
      s.index.v = sql::Index::MTree{TRY(parse_mtree(p))};
    } else if (p.eat(Keyword::Hnsw)) {
      s.index.v = sql::Index::Hnsw{TRY(parse_hnsw(p))};
    } else {
      // An unknown token is not an error here. It stays unread, and the caller decides whether the
      // statement may end there.
      return s;
    }
  }
}

}  // namespace engine::syn
