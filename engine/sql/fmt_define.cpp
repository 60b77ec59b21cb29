// The MarqueeQL text of definitions, as INFO lists them and the DEFINE
// parsers read them back.
#include <algorithm>
#include <charconv>
#include <optional>

#include "engine/sql/escape.h"
#include "engine/sql/fmt_frame.h"
#include "engine/sql/fmt_statement.h"
#include "engine/sql/statement/statement.h"

namespace engine::sql {

using namespace fmt_detail;

// The variant index picks the text, so the cases depend on the order of the alternatives: 0 is
// NONE, 1 is FULL, and the rest must be Specific, since std::get throws on anything else. No
// keyword is written here; callers put PERMISSIONS or FOR in front.
void fmt(Out& o, const Permission& p) {
  switch (p.v.index()) {
    case 0:
      o += "NONE";
      return;
    case 1:
      o += "FULL";
      return;
    default:
      o += "WHERE ";
      fmt(o, std::get<Permission::Specific>(p.v).v);
      return;
  }
}

namespace {

// Comparing the indexes first guarantees that b also holds a Specific when a does, so the std::get
// cannot throw. Two NONE or two FULL are equal by index alone; two WHERE permissions are equal
// when their expressions are.
bool same(const Permission& a, const Permission& b) {
  if (a.v.index() != b.v.index()) return false;
  if (auto* s = std::get_if<Permission::Specific>(&a.v)) return s->v == std::get<Permission::Specific>(b.v).v;
  return true;
}

}  // namespace

// Writes one word when all four permissions are NONE or all are FULL, and otherwise gathers
// actions with equal permissions into FOR groups. With select and delete FULL, create and update
// NONE, the flat text is "PERMISSIONS FOR select, delete FULL, FOR create, update NONE".
void fmt(Out& o, const Permissions& p, bool field) {
  o += "PERMISSIONS";
  const Permission* all[] = {&p.select, &p.create, &p.update, &p.delete_};
  // Compares alternatives only, which is enough for NONE and FULL as they carry no data. Four
  // equal WHERE permissions therefore take the grouping path and end up as one group naming all
  // the actions.
  auto every = [&](std::size_t i) {
    for (auto* x : all)
      if (x->v.index() != i) return false;
    return true;
  };
  if (every(0)) {
    o += " NONE";
    return;
  }
  if (every(1)) {
    o += " FULL";
    return;
  }
  // Runs parallel to the array of pointers above; the loop uses one index for both, so their
  // orders must agree.
  static constexpr std::string_view kNames[] = {"select", "create", "update", "delete"};
  struct Group {
    const Permission* p;
    std::vector<std::string_view> actions;
  };
  std::vector<Group> groups;
  // For a field the loop stops before delete, so that action is never named. The two shortcuts
  // above still look at all four permissions.
  for (std::size_t i = 0; i < (field ? 3u : 4u); ++i) {
    // Groups keep the order in which their first action appears, which makes the text the same for
    // the same permissions. A group points into p rather than copying the permission.
    auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return same(*g.p, *all[i]); });
    if (g == groups.end()) groups.push_back({all[i], {kNames[i]}});
    else g->actions.push_back(kNames[i]);
  }
  const bool pretty = pretty_mode_on();
  // The optional lets the guard be opened conditionally yet live until the function returns, so
  // every group is written one level deeper. Entering it leaves a line break pending, which takes
  // the place of the blank in the flat form.
  std::optional<IndentGuard> outer;
  if (pretty) outer.emplace();
  else o += ' ';
  bool first = true;
  for (const auto& g : groups) {
    if (!first) {
      // In pretty mode the line break alone separates groups, with no comma. The break may already
      // be pending from the inner guard of a WHERE group; the state holds a single flag, so that
      // still gives one line feed.
      if (pretty) mark_line_break();
      else o += ", ";
    }
    first = false;
    o += "FOR ";
    joined(o, g.actions, ", ", [](Out& o, std::string_view a) { o += a; });
    // Only a WHERE expression moves to its own, deeper line; NONE and FULL stay on the line of
    // their FOR.
    if (pretty && std::holds_alternative<Permission::Specific>(g.p->v)) {
      IndentGuard inner;
      fmt(o, *g.p);
    } else {
      o += ' ';
      fmt(o, *g.p);
    }
  }
}

void fmt(Out& o, const View& v) {
  o += "AS SELECT ";
  fmt(o, v.expr);
  o += " FROM ";
  tables_joined(o, v.what, ", ");
  if (v.cond) {
    // Only the blank is written here, so any keyword of the condition or the grouping has to come
    // from its own renderer.
    o += ' ';
    fmt(o, *v.cond);
  }
  if (v.group) {
    o += ' ';
    fmt(o, *v.group);
  }
}

void fmt(Out& o, const Filter& f) {
  // Indexed by the enumerator's value: 3 gives ENGLISH. The order must follow the enum, and a new
  // language needs its name here, or the lookup runs past the end of the array.
  static constexpr std::string_view kLanguages[] = {
      "ARABIC",    "DANISH",     "DUTCH",    "ENGLISH", "FRENCH",  "GERMAN",  "GREEK", "HUNGARIAN", "ITALIAN",
      "NORWEGIAN", "PORTUGUESE", "ROMANIAN", "RUSSIAN", "SPANISH", "SWEDISH", "TAMIL", "TURKISH"};
  std::visit(
      [&](const auto& x) {
        using X = std::remove_cvref_t<decltype(x)>;
        if constexpr (std::is_same_v<X, Filter::Ascii>) o += "ASCII";
        else if constexpr (std::is_same_v<X, Filter::Lowercase>) o += "LOWERCASE";
        else if constexpr (std::is_same_v<X, Filter::Uppercase>) o += "UPPERCASE";
        else if constexpr (std::is_same_v<X, Filter::EdgeNgram> || std::is_same_v<X, Filter::Ngram>) {
          // Both n-gram filters share the min and max layout and differ in the word alone. A range
          // of 2 to 10 gives "NGRAM(2,10)" or "EDGENGRAM(2,10)", without a blank after the comma.
          o += std::is_same_v<X, Filter::Ngram> ? "NGRAM(" : "EDGENGRAM(";
          o += std::to_string(x.min);
          o += ',';
          o += std::to_string(x.max);
          o += ')';
        } else if constexpr (std::is_same_v<X, Filter::Snowball>) {
          o += "SNOWBALL(";
          o += kLanguages[static_cast<std::size_t>(x.v)];
          o += ')';
        } else {
          // The path is a string literal in the grammar.
          o += "MAPPER(";
          quoted_str(o, x.v);
          o += ')';
        }
      },
      f.v);
}

// Each form starts with its own blank, so it can directly follow a word. The sides are written as
// kinds, such as "record<a | b>", whereas DEFINE TABLE below writes bare table lists.
void fmt(Out& o, const TableType& t) {
  switch (t.v.index()) {
    case 0:
      o += " ANY";
      return;
    case 1:
      o += " NORMAL";
      return;
    default: {
      const auto& r = std::get<TableType::Relation>(t.v).v;
      o += " RELATION";
      if (r.from) {
        o += " IN ";
        fmt(o, *r.from);
      }
      if (r.to) {
        o += " OUT ";
        fmt(o, *r.to);
      }
      if (r.enforced) o += " ENFORCED";
      return;
    }
  }
}

namespace {

// Formats the float itself instead of widening it to double: 1.2 stays "1.2", while the widened
// value would need many more digits to read back. Even the longest fixed text of a float, just
// under 50 characters, fits the buffer. to_chars adds no terminator, hence the view that ends at
// r.ptr.
void float32_text(Out& o, float f) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
  o += std::string_view(buf, r.ptr);
}

// The label brings all its blanks, before and after the word, because the first one in a clause
// has none in front: "MTREE DIMENSION " but " CAPACITY ".
void u(Out& o, std::string_view label, std::uint64_t n) {
  o += label;
  o += std::to_string(n);
}

void vector_type(Out& o, VectorType t) {
  // Indexed by enumerator value, so it has to keep the order and the length of VectorType.
  static constexpr std::string_view kNames[] = {"F64", "F32", "I64", "I32", "I16"};
  o += kNames[static_cast<std::size_t>(t)];
}

}  // namespace

void fmt(Out& o, const Index& i) {
  std::visit(
      [&](const auto& x) {
        using X = std::remove_cvref_t<decltype(x)>;
        // A plain index has no clause. The caller must test for it and leave out the separating
        // blank, as DEFINE INDEX does.
        if constexpr (std::is_same_v<X, Index::Idx>) {
        } else if constexpr (std::is_same_v<X, Index::Uniq>) {
          o += "UNIQUE";
        } else if constexpr (std::is_same_v<X, Index::Search>) {
          const auto& s = x.v;
          o += "SEARCH ANALYZER ";
          fmt_ident(o, s.az);
          o += ' ';
          // Parameters of 1.2 and 0.75 give "BM25(1.2,0.75)". Any other scoring is written as VS.
          if (auto* bm = std::get_if<Scoring::Bm>(&s.sc.v)) {
            o += "BM25(";
            float32_text(o, bm->k1);
            o += ',';
            float32_text(o, bm->b);
            o += ')';
          } else {
            o += "VS";
          }
          // All orders and caches are written whatever their values, so the text does not rely on
          // a parser's defaults for them.
          u(o, " DOC_IDS_ORDER ", s.doc_ids_order);
          u(o, " DOC_LENGTHS_ORDER ", s.doc_lengths_order);
          u(o, " POSTINGS_ORDER ", s.postings_order);
          u(o, " TERMS_ORDER ", s.terms_order);
          u(o, " DOC_IDS_CACHE ", s.doc_ids_cache);
          u(o, " DOC_LENGTHS_CACHE ", s.doc_lengths_cache);
          u(o, " POSTINGS_CACHE ", s.postings_cache);
          u(o, " TERMS_CACHE ", s.terms_cache);
          if (s.hl) o += " HIGHLIGHTS";
        } else if constexpr (std::is_same_v<X, Index::MTree>) {
          const auto& m = x.v;
          u(o, "MTREE DIMENSION ", m.dimension);
          o += " DIST ";
          fmt(o, m.distance);
          o += " TYPE ";
          vector_type(o, m.vector_type);
          u(o, " CAPACITY ", m.capacity);
          u(o, " DOC_IDS_ORDER ", m.doc_ids_order);
          u(o, " DOC_IDS_CACHE ", m.doc_ids_cache);
          u(o, " MTREE_CACHE ", m.mtree_cache);
        } else {
          const auto& h = x.v;
          u(o, "HNSW DIMENSION ", h.dimension);
          o += " DIST ";
          fmt(o, h.distance);
          o += " TYPE ";
          vector_type(o, h.vector_type);
          u(o, " EFC ", h.ef_construction);
          u(o, " M ", h.m);
          u(o, " M0 ", h.m0);
          o += " LM ";
          fmt(o, h.ml);
          if (h.extend_candidates) o += " EXTEND_CANDIDATES";
          if (h.keep_pruned_connections) o += " KEEP_PRUNED_CONNECTIONS";
        }
      },
      i.v);
}

namespace {

// Leaves no trailing blank, so the caller writes the one before the name, along with any prefix
// such as "fn::" or "$".
void head(Out& o, std::string_view words, bool if_not_exists, bool overwrite) {
  o += words;
  if (if_not_exists) o += " IF NOT EXISTS";
  if (overwrite) o += " OVERWRITE";
}

// Brings its own leading blank and writes nothing when unset, so callers can call it
// unconditionally. A comment that is set but empty still gets its clause.
void comment(Out& o, const std::optional<Strand>& c) {
  if (c) {
    o += " COMMENT ";
    quoted_str(o, *c);
  }
}

// Unlike comment(), this writes no leading blank; callers add it once they know that a change feed
// is set.
void changefeed(Out& o, const ChangeFeed& c) {
  o += "CHANGEFEED ";
  fmt(o, c.expiry);
  if (c.store_diff) o += " INCLUDE ORIGINAL";
}

// The permissions end a definition: after a blank, or one level deeper on a
// line of their own in pretty mode.
template <class F>
void permission_lead(Out& o, F&& rest) {
  // The callback must not start with a blank, since the separator is written here. In pretty mode
  // the guard's entry queues the line break before the permissions, and its exit queues another
  // for whatever text comes next.
  if (pretty_mode_on()) {
    IndentGuard g;
    rest();
  } else {
    o += ' ';
    rest();
  }
}

// The placeholder goes through the same quoting as the real secret, so a redacted definition still
// has a string where the grammar wants one.
void secret(Out& o, std::string_view s) {
  if (secrets_redacted()) quoted_str(o, kRedacted);
  else quoted_str(o, s);
}

// Decides whether the verification key in jwt_text goes through secret(). A new shared-key
// algorithm has to be added here, or its key would be printed even while redaction is on.
bool symmetric(Algorithm a) { return a == Algorithm::Hs256 || a == Algorithm::Hs384 || a == Algorithm::Hs512; }

void algorithm(Out& o, Algorithm a) {
  // Indexed by enumerator value, so the names must stay in the order of Algorithm.
  static constexpr std::string_view kNames[] = {"EDDSA", "ES256", "ES384", "ES512", "HS256", "HS384", "HS512",
                                                "PS256", "PS384", "PS512", "RS256", "RS384", "RS512"};
  o += kNames[static_cast<std::size_t>(a)];
}

// Writes the verification part first, either ALGORITHM with KEY or a URL, then the issuer if there
// is one. There is no leading blank; callers end their own text with one.
void jwt_text(Out& o, const JwtAccess& j) {
  if (auto* k = std::get_if<JwtAccessVerify::Key>(&j.verify.v)) {
    o += "ALGORITHM ";
    algorithm(o, k->v.alg);
    o += " KEY ";
    // A symmetric key signs as well as verifies; a public key is no secret.
    if (symmetric(k->v.alg)) secret(o, k->v.key);
    else quoted_str(o, k->v.key);
  } else {
    o += "URL ";
    quoted_str(o, std::get<JwtAccessVerify::Jwks>(j.verify.v).v.url);
  }
  if (j.issue) {
    // The algorithm too: without it a private key would read back as an
    // HS512 secret.
    o += " WITH ISSUER ALGORITHM ";
    algorithm(o, j.issue->alg);
    o += " KEY ";
    // An issuer key signs tokens, so it is treated as secret for every algorithm, without the
    // symmetric() test used for the verification key.
    secret(o, j.issue->key);
  }
}

// NONE stands for an unset duration and differs from a zero one, which is written "0ns".
void duration_item(Out& o, const std::optional<Duration>& d) {
  if (d) fmt(o, *d);
  else o += "NONE";
}

void fmt(Out& o, const DefineNamespaceStatement& d) {
  head(o, "DEFINE NAMESPACE", d.if_not_exists, d.overwrite);
  o += ' ';
  fmt_ident(o, d.name);
  comment(o, d.comment);
}

void fmt(Out& o, const DefineDatabaseStatement& d) {
  head(o, "DEFINE DATABASE", d.if_not_exists, d.overwrite);
  o += ' ';
  fmt_ident(o, d.name);
  comment(o, d.comment);
  if (d.changefeed) {
    o += ' ';
    changefeed(o, *d.changefeed);
  }
}

void fmt(Out& o, const DefineFunctionStatement& d) {
  head(o, "DEFINE FUNCTION", d.if_not_exists, d.overwrite);
  o += " fn::";
  o += d.name;
  o += '(';
  joined(o, d.args, ", ", [](Out& o, const std::pair<Ident, Kind>& a) {
    o += '$';
    fmt_ident(o, a.first);
    o += ": ";
    fmt(o, a.second);
  });
  // The blank after the parenthesis and the one after the return kind leave exactly one blank
  // before the block, with or without a return kind.
  o += ") ";
  if (d.returns) {
    o += "-> ";
    fmt(o, *d.returns);
    o += ' ';
  }
  fmt(o, d.block);
  comment(o, d.comment);
  permission_lead(o, [&] {
    // The keyword is written here because the renderer of a single Permission leaves it out. The
    // one for Permissions, used by tables and fields, writes it itself.
    o += "PERMISSIONS ";
    fmt(o, d.permissions);
  });
}

void fmt(Out& o, const DefineParamStatement& d) {
  head(o, "DEFINE PARAM", d.if_not_exists, d.overwrite);
  o += " $";
  fmt_ident(o, d.name);
  o += " VALUE ";
  fmt(o, d.value);
  comment(o, d.comment);
  permission_lead(o, [&] {
    o += "PERMISSIONS ";
    fmt(o, d.permissions);
  });
}

void fmt(Out& o, const DefineModelStatement& d) {
  head(o, "DEFINE MODEL", d.if_not_exists, d.overwrite);
  o += " ml::";
  fmt_ident(o, d.name);
  o += '<';
  o += d.version;
  o += '>';
  comment(o, d.comment);
  permission_lead(o, [&] {
    o += "PERMISSIONS ";
    fmt(o, d.permissions);
  });
}

void fmt(Out& o, const DefineAnalyzerStatement& d) {
  // Indexed by enumerator value, in the order of Tokenizer. Tokenizers and filters are both joined
  // by a bare comma.
  static constexpr std::string_view kTokenizers[] = {"BLANK", "CAMEL", "CLASS", "PUNCT"};
  head(o, "DEFINE ANALYZER", d.if_not_exists, d.overwrite);
  o += ' ';
  fmt_ident(o, d.name);
  if (d.function) {
    o += " FUNCTION fn::";
    fmt_ident(o, *d.function);
  }
  if (d.tokenizers) {
    o += " TOKENIZERS ";
    joined(o, *d.tokenizers, ",", [](Out& o, Tokenizer t) { o += kTokenizers[static_cast<std::size_t>(t)]; });
  }
  if (d.filters) {
    o += " FILTERS ";
    joined(o, *d.filters, ",", [](Out& o, const Filter& f) { sql::fmt(o, f); });
  }
  comment(o, d.comment);
}

void fmt(Out& o, const DefineEventStatement& d) {
  head(o, "DEFINE EVENT", d.if_not_exists, d.overwrite);
  o += ' ';
  fmt_ident(o, d.name);
  o += " ON ";
  fmt_ident(o, d.what);
  o += " WHEN ";
  fmt(o, d.when);
  // No THEN reads back as no actions.
  if (!d.then.v.empty()) {
    o += " THEN ";
    values_joined(o, d.then.v, ", ");
  }
  comment(o, d.comment);
}

void fmt(Out& o, const DefineTableStatement& d) {
  head(o, "DEFINE TABLE", d.if_not_exists, d.overwrite);
  o += ' ';
  fmt_ident(o, d.name);
  o += " TYPE";
  switch (d.kind.v.index()) {
    case 0:
      o += " ANY";
      break;
    case 1:
      o += " NORMAL";
      break;
    default: {
      o += " RELATION";
      // The sides as table lists, escaped so that any name reads back.
      const auto& r = std::get<TableType::Relation>(d.kind.v).v;
      // A side is written only when it is set and is a record kind; other kinds are skipped. For
      // record<a | b> as the source the text is " IN a | b".
      auto side = [&](std::string_view word, const std::optional<Kind>& k) {
        if (!k) return;
        if (auto* rec = std::get_if<Kind::Record>(&k->v)) {
          o += word;
          tables_joined(o, rec->tables, " | ");
        }
      };
      side(" IN ", r.from);
      side(" OUT ", r.to);
      if (r.enforced) o += " ENFORCED";
      break;
    }
  }
  if (d.drop) o += " DROP";
  // Written in both cases, so the schema mode never depends on a default when the text is read
  // back.
  o += d.full ? " SCHEMAFULL" : " SCHEMALESS";
  comment(o, d.comment);
  if (d.view) {
    o += ' ';
    sql::fmt(o, *d.view);
  }
  if (d.changefeed) {
    o += ' ';
    changefeed(o, *d.changefeed);
  }
  // Permissions come last because in pretty mode they leave a line break pending, which would
  // split any clause written after them.
  permission_lead(o, [&] { sql::fmt(o, d.permissions); });
}

void fmt(Out& o, const DefineFieldStatement& d) {
  head(o, "DEFINE FIELD", d.if_not_exists, d.overwrite);
  o += ' ';
  fmt(o, d.name);
  o += " ON ";
  fmt_ident(o, d.what);
  if (d.flex) o += " FLEXIBLE";
  if (d.kind) {
    o += " TYPE ";
    fmt(o, *d.kind);
  }
  if (d.default_) {
    o += " DEFAULT ";
    fmt(o, *d.default_);
  }
  if (d.readonly) o += " READONLY";
  if (d.value) {
    o += " VALUE ";
    fmt(o, *d.value);
  }
  if (d.assert_) {
    o += " ASSERT ";
    fmt(o, *d.assert_);
  }
  comment(o, d.comment);
  // The true marks field permissions, which leaves delete out of the FOR groups.
  permission_lead(o, [&] { sql::fmt(o, d.permissions, true); });
}

void fmt(Out& o, const DefineIndexStatement& d) {
  head(o, "DEFINE INDEX", d.if_not_exists, d.overwrite);
  o += ' ';
  fmt_ident(o, d.name);
  o += " ON ";
  fmt_ident(o, d.what);
  // No FIELDS reads back as no columns.
  if (!d.cols.v.empty()) {
    o += " FIELDS ";
    idioms_joined(o, d.cols.v, ", ");
  }
  // Skipping the plain index here avoids two blanks in a row before COMMENT or CONCURRENTLY.
  if (!std::holds_alternative<Index::Idx>(d.index.v)) {
    o += ' ';
    sql::fmt(o, d.index);
  }
  comment(o, d.comment);
  if (d.concurrently) o += " CONCURRENTLY";
}

void fmt(Out& o, const DefineUserStatement& d) {
  head(o, "DEFINE USER", d.if_not_exists, d.overwrite);
  o += ' ';
  fmt_ident(o, d.name);
  o += " ON ";
  base_text(o, d.base);
  // A user defined without a password has no hash, and no clause reads back
  // as one.
  if (!d.hash.empty()) {
    o += " PASSHASH ";
    secret(o, d.hash);
  }
  o += " ROLES ";
  // Roles as stored: upper-casing them would read back as other names.
  joined(o, d.roles, ", ", [](Out& o, const Ident& r) { fmt_ident(o, r); });
  // Both durations are always written, an unset one as NONE: "DURATION FOR TOKEN 1h, FOR SESSION
  // NONE".
  o += " DURATION FOR TOKEN ";
  duration_item(o, d.duration.token);
  o += ", FOR SESSION ";
  duration_item(o, d.duration.session);
  comment(o, d.comment);
}

void fmt(Out& o, const DefineAccessStatement& d) {
  head(o, "DEFINE ACCESS", d.if_not_exists, d.overwrite);
  o += ' ';
  fmt_ident(o, d.name);
  o += " ON ";
  base_text(o, d.base);
  o += " TYPE ";
  // These flags choose the DURATION clauses below. Record and bearer access keep the token clause;
  // JWT access keeps it only if it has an issuer, as set in the visitor.
  bool token = true;
  bool bearer = false;
  std::visit(
      [&](const auto& k) {
        using K = std::remove_cvref_t<decltype(k)>;
        if constexpr (std::is_same_v<K, AccessType::Record>) {
          o += "RECORD";
          if (k.v.signup) {
            o += " SIGNUP ";
            fmt(o, *k.v.signup);
          }
          if (k.v.signin) {
            o += " SIGNIN ";
            fmt(o, *k.v.signin);
          }
          o += " WITH JWT ";
          jwt_text(o, k.v.jwt);
        } else if constexpr (std::is_same_v<K, AccessType::Jwt>) {
          o += "JWT ";
          jwt_text(o, k.v);
          token = k.v.issue.has_value();
        } else {
          bearer = true;
          o += k.v.subject == BearerAccessSubject::User ? "BEARER FOR USER" : "BEARER FOR RECORD";
        }
      },
      d.kind.v);
  if (d.authenticate) {
    o += " AUTHENTICATE ";
    fmt(o, *d.authenticate);
  }
  // The grant and token clauses each end in a comma, which works because FOR SESSION always
  // follows. Bearer access may give "DURATION FOR GRANT 1d, FOR TOKEN 1h, FOR SESSION NONE", while
  // JWT access with no issuer and no grant gives just "DURATION FOR SESSION NONE".
  o += " DURATION";
  // Any method may carry a grant duration; the text keeps it.
  if (bearer || d.duration.grant) {
    o += " FOR GRANT ";
    duration_item(o, d.duration.grant);
    o += ',';
  }
  if (token) {
    o += " FOR TOKEN ";
    duration_item(o, d.duration.token);
    o += ',';
  }
  o += " FOR SESSION ";
  duration_item(o, d.duration.session);
  comment(o, d.comment);
}

void fmt(Out& o, const TablesConfig& t, bool alternate = false) {
  // DEFINE CONFIG calls this without the alternate flag, so the scope changes nothing there and
  // the layout follows the mode already active on the thread.
  PrettyScope pw(alternate);
  std::visit(
      [&](const auto& x) {
        using X = std::remove_cvref_t<decltype(x)>;
        if constexpr (std::is_same_v<X, TablesConfig::None>) {
          o += "NONE";
        } else if constexpr (std::is_same_v<X, TablesConfig::Auto>) {
          o += "AUTO";
        } else {
          o += std::is_same_v<X, TablesConfig::Include> ? "INCLUDE " : "EXCLUDE ";
          if (!x.v.empty()) {
            // The guard sits inside the test for an empty list, so an empty one queues no line
            // break.
            IndentGuard g;
            comma_list(o, x.v, [](Out& o, const TableConfig& c) { o += c.name; });
          }
        }
      },
      t.v);
}

void fmt(Out& o, const FunctionsConfig& f, bool alternate = false) {
  PrettyScope pw(alternate);
  std::visit(
      [&](const auto& x) {
        using X = std::remove_cvref_t<decltype(x)>;
        if constexpr (std::is_same_v<X, FunctionsConfig::None>) {
          o += "NONE";
        } else if constexpr (std::is_same_v<X, FunctionsConfig::Auto>) {
          o += "AUTO";
        } else {
          o += std::is_same_v<X, FunctionsConfig::Include> ? "INCLUDE [" : "EXCLUDE [";
          if (!x.v.empty()) {
            IndentGuard g;
            comma_list(o, x.v, [](Out& o, const Ident& n) { fmt_ident(o, n); });
          }
          // The guard has closed by now, so in pretty mode the bracket lands on a line of its own
          // at the outer level. An empty list gives "INCLUDE []" on one line.
          o += ']';
        }
      },
      f.v);
}

void fmt(Out& o, const DefineConfigStatement& d) {
  head(o, "DEFINE CONFIG", d.if_not_exists, d.overwrite);
  // GraphQL is the one configuration handled; std::get throws if the variant holds another.
  const auto& g = std::get<ConfigInner::GraphQL>(d.inner.v).v;
  o += " GRAPHQL TABLES ";
  fmt(o, g.tables);
  o += " FUNCTIONS ";
  fmt(o, g.functions);
}

}  // namespace

void fmt(Out& o, const DefineStatement& d) {
  // Each alternative wraps its statement in v, and the statement's type selects the overload.
  // Those overloads live in the unnamed namespace, so a new one must be declared above this
  // function to be found.
  std::visit([&](const auto& w) { fmt(o, w.v); }, d.v);
}

std::string to_string(const DefineStatement& d) {
  // Declared before the first write and destroyed after the last, so it covers the whole
  // rendering; every write consults the pretty state of the thread.
  PlainScope plain;
  std::string t;
  Out o(t);
  fmt(o, d);
  return t;
}

}  // namespace engine::sql
