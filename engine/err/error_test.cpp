#include "engine/err/error.h"

#include <gtest/gtest.h>

#include "base/memory_account.h"
#include "base/utf8.h"

#include <cerrno>
#include <string>
#include <type_traits>
#include <utility>

namespace engine::err {
namespace {

// Stands in for a value of a higher module: its message text and its
// diagnostic form.
class FakeValue final : public Payload {
 public:
  FakeValue(std::string text, std::string debug) : text_(std::move(text)), debug_(std::move(debug)) {}
  void fmt(std::string& out) const override { out += text_; }
  void debug(base::DebugOut& o) const override { o.write(debug_); }

 private:
  std::string text_, debug_;
};

PayloadPtr val(std::string text, std::string debug = "Strand(\"x\")") {
  return std::make_shared<FakeValue>(std::move(text), std::move(debug));
}

TEST(ErrorMessage, RendersTemplatesWithFields) {
  struct Case {
    Error e;
    std::string want;
  };
  const Case cases[] = {
      {Deprecated("exactly this"), "exactly this"},
      {Thrown("x"), "An error occurred: x"},
      {QueryNotExecuted(), "The query was not executed due to a failed transaction"},
      {QueryNotExecutedDetail("boom"), "The query was not executed due to a failed transaction. boom"},
      {OrderingError("x"), "Error while ordering a result: x."},
      {QueryStream("x"), "Received error while streaming query: x."},
      {InsufficientReserve("abc"), "Failed to allocate space for \"abc\""},
      {Channel(Error::from_closed_channel()),
       "There was an error processing a value in parallel: sending into a closed channel"},
      {Return(val("1")), "Return statement has been reached"},
      {RetryWithId(val("person:1")), "This document should be retried with a new ID"},
      {Break(), "Break statement has been reached"},
      {QueryTooLarge(), "Size of query script exceeded maximum supported size of 4,294,967,295 bytes."},
      {FeatureNotYetImplemented("vector::distance::mahalanobis() function"),
       "Feature not yet implemented: vector::distance::mahalanobis() function"},
      {TableCheck("person:1", true, "relation"),
       "Found record: `person:1` which is not a relation, but expected a relation"},
      {TableCheck("person:1", false, "normal"),
       "Found record: `person:1` which is a relation, but expected a normal"},
      {IndexExists(val("person:1"), "uniq", "['a']"),
       "Database index `uniq` already contains ['a'], with record `person:1`"},
      {FieldCheck("person:1", "'x'", val("age"), "int"),
       "Found 'x' for field `age`, with record `person:1`, but expected a int"},
      {IdInvalid("range"), "Found range for the Record ID but this is not a valid id"},
      {IdiomRecursionLimitExceeded(256u), "Exceeded the idiom recursion limit of 256."},
      {UnsupportedDestructure("Aggregate"), "Aggregate destructuring method is not supported here"},
      {InvalidExportConfig(val("1"), "a bool"),
       "Encountered an issue while processed export config: found 1, but expected a bool."},
      {UserDbNotFound("u", "n", "d"), "The user 'u' does not exist in the database 'd'"},
      {AccessGrantDbNotFound("ac", "gr", "ns", "db"),
       "The access grant 'gr' does not exist for 'ac' in the database 'db'"},
      {FcNotFound("greet"), "The function 'fn::greet' does not exist"},
      {CgNotFound("graphql"), "The config for graphql does not exist"},
      {ConvertTo(val("'a'"), "int"), "Expected a int but cannot convert 'a' into a int"},
      {CoerceTo(val("'a'"), "int"), "Expected a int but found 'a'"},
      {InvalidArguments("array::add", "Expected 2 arguments."),
       "Incorrect arguments for function array::add(). Expected 2 arguments."},
      {InvalidRegex("a\"b"), "Invalid regular expression: \"a\\\"b\""},
      {InvalidTimeout(std::uint64_t{30}), "Invalid timeout: 30 seconds"},
      {InvalidRangeValue("int", "'a'"), "Expected a range value of 'int', but found ''a''"},
      {RangeTooBig(std::uint64_t{1000}), "The range cannot exceed a size of 1000 for this operation"},
      {ArithmeticOverflow("1 + 2"),
       "Failed to compute: \"1 + 2\", as the operation results in an arithmetic overflow."},
      {InvalidVectorDimension(std::uint64_t{3}, std::uint64_t{4}),
       "Incorrect vector dimension (3). Expected a vector of 4 dimension."},
      {InvalidVectorDistance(val("", "F64([1.0])"), val("", "F64([2.0])"), 0.0 / 0.0),
       "Unable to compute distance.The calculated result is not a valid number: NaN. Vectors: " " - "},
      {DuplicatedMatchRef(std::uint8_t{7}), "Duplicated Match reference: 7"},
      {CorruptedVersionstampInKey(invalid_versionstamp()), "Versionstamp in key is corrupted: invalid versionstamp"},
      {Revision(component_error("bad revision")), "Versioned error: bad revision"},
      {NsNotAllowed("ns"), "You don't have permission to change to the ns namespace"},
      {TablePermissions("t"), "You don't have permission to run this query on the `t` table"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.e.message(), c.want) << c.e.name();
}

TEST(ErrorMessage, FloatFieldsUseShortestPlainDecimal) {
  struct Case {
    double v;
    std::string want;
  };
  for (auto [v, want] : {Case{1.0, "1"}, Case{0.1, "0.1"}, Case{1e21, "1000000000000000000000"},
                         Case{-1.0 / 0.0, "-inf"}, Case{1.0 / 0.0, "inf"}, Case{2.5e-7, "0.00000025"}}) {
    auto e = InvalidVectorDistance(val("a"), val("b"), v);
    EXPECT_EQ(e.message(),
              "Unable to compute distance.The calculated result is not a valid number: " + want + ". Vectors: a - b");
  }
}

TEST(ErrorMessage, IoWrapsTheSystemText) {
  EXPECT_EQ(Io(io_error(ENOENT)).message(), "I/O error: No such file or directory (os error 2)");
}

TEST(ErrorDebug, CompactForms) {
  EXPECT_EQ(Break().debug(), "Break");
  EXPECT_EQ(Tx("x").debug(), "Tx(\"x\")");
  EXPECT_EQ(QueryNotExecutedDetail("say \"hi\"").debug(), "QueryNotExecutedDetail { message: \"say \\\"hi\\\"\" }");
  EXPECT_EQ(QueryNotExecutedDetail("say \"hi\"").message(),
            "The query was not executed due to a failed transaction. say \"hi\"");
  EXPECT_EQ(TableCheck("a\tb", true, "t").debug(),
            "TableCheck { thing: \"a\\tb\", relation: true, target_type: \"t\" }");
  EXPECT_EQ(InvalidVectorDimension(std::uint64_t{3}, std::uint64_t{4}).debug(),
            "InvalidVectorDimension { current: 3, expected: 4 }");
  EXPECT_EQ(InvalidVectorDistance(val("", "L"), val("", "R"), 2.0).debug(),
            "InvalidVectorDistance { left: L, right: R, dist: 2.0 }");
  EXPECT_EQ(InvalidExportConfig(val("1", "Number(Int(1))"), "x").debug(), "InvalidExportConfig(Number(Int(1)), \"x\")");
  EXPECT_EQ(CorruptedVersionstampInKey(invalid_versionstamp()).debug(),
            "CorruptedVersionstampInKey(invalid versionstamp)");
  EXPECT_EQ(Thrown(std::string("nul\0\x01\x7f", 6)).debug(), "Thrown(\"nul\\0\\u{1}\\u{7f}\")");
  EXPECT_EQ(InvalidTimeout(std::uint64_t{30}).debug(), "InvalidTimeout(30)");
  EXPECT_EQ(IdiomRecursionLimitExceeded(7u).debug(), "IdiomRecursionLimitExceeded { limit: 7 }");
  EXPECT_EQ(DuplicatedMatchRef(std::uint8_t{1}).debug(), "DuplicatedMatchRef { mr: 1 }");
  EXPECT_EQ(TryAdd("1", "a").debug(), "TryAdd(\"1\", \"a\")");
  EXPECT_EQ(Bincode(component_error("unexpected end of input")).debug(), "Bincode(\"unexpected end of input\")");
}

TEST(ErrorDebug, PrettyFormIndentsNestedFields) {
  EXPECT_EQ(Tx("x").debug(true), "Tx(\n    \"x\",\n)");
  EXPECT_EQ(PatchTest("a", "b").debug(true), "PatchTest {\n    expected: \"a\",\n    got: \"b\",\n}");
  EXPECT_EQ(AccessGrantRevoked().debug(true), "AccessGrantRevoked");
  EXPECT_EQ(UserNsNotFound("u", "n").debug(true), "UserNsNotFound {\n    value: \"u\",\n    ns: \"n\",\n}");
  // A nested payload that writes several lines is indented as a whole.
  class Multi final : public Payload {
    void fmt(std::string&) const override {}
    void debug(base::DebugOut& o) const override {
      base::DebugStruct s(o, "Inner");
      s.field("a", [&] { o.u64(1); });
      s.finish();
    }
  };
  EXPECT_EQ(CoerceTo(std::make_shared<Multi>(), "int").debug(true),
            "CoerceTo {\n    from: Inner {\n        a: 1,\n    },\n    into: \"int\",\n}");
  EXPECT_EQ(CoerceTo(std::make_shared<Multi>(), "int").debug(false), "CoerceTo { from: Inner { a: 1 }, into: \"int\" }");
}

// A sample of each field type, the i-th field's: its value, and the
// diagnostic form the value takes.
template <FieldType T>
detail::param_t<T> sample_field(std::size_t i) {
  if constexpr (T == FieldType::Text || T == FieldType::Excerpt) return "f" + std::to_string(i);
  else if constexpr (T == FieldType::Bool) return true;
  else if constexpr (T == FieldType::F64) return 2.5;
  else if constexpr (std::is_integral_v<detail::param_t<T>>) return detail::param_t<T>(i + 1);
  else return val("p" + std::to_string(i), "P" + std::to_string(i));
}
std::string sample_debug(FieldType t, std::size_t i) {
  switch (t) {
    case FieldType::Text:
    case FieldType::Excerpt: return "\"f" + std::to_string(i) + "\"";
    case FieldType::Bool: return "true";
    case FieldType::F64: return "2.5";
    case FieldType::U64:
    case FieldType::U32:
    case FieldType::U8: return std::to_string(i + 1);
    default: return "P" + std::to_string(i);
  }
}

template <std::size_t K, std::size_t... I>
Error sample_error(std::index_sequence<I...> fields) {
  return detail::build<Kind(K)>(fields, sample_field<kKinds[K].fields[I].type>(I)...);
}

// Every kind, built with a sample of each declared field: its diagnostic
// text has the kind's shape (the name alone; the name and its fields in
// parentheses; the name and its named fields in braces), and its message
// leaves no reference to a field unfilled. The kinds' order is no stored or
// wire format (a client is given an error's message text), so it is not
// checked here; only what each kind renders is.
TEST(ErrorKinds, EveryKindRendersItsShape) {
  [&]<std::size_t... K>(std::index_sequence<K...>) {
    (
        [&] {
          const KindSpec& s = kKinds[K];
          const Error e = sample_error<K>(std::make_index_sequence<kKinds[K].count>{});
          std::string want(s.name);
          const bool named = s.count > 0 && !s.fields[0].name.empty();
          for (std::size_t i = 0; i < s.count; ++i) {
            want += i == 0 ? (named ? " { " : "(") : ", ";
            if (named) want += std::string(s.fields[i].name) + ": ";
            want += sample_debug(s.fields[i].type, i);
          }
          if (s.count > 0) want += named ? " }" : ")";
          EXPECT_EQ(e.debug(), want);
          EXPECT_EQ(e.name(), s.name);
          const std::string m = e.message();
          for (std::size_t i = 0; i < s.count; ++i) {
            const std::string ref = "{" + (named ? std::string(s.fields[i].name) : std::to_string(i + 1));
            for (const char end : {'}', ':', '?'}) EXPECT_EQ(m.find(ref + end), std::string::npos) << s.name << ": " << m;
          }
        }(),
        ...);
  }(std::make_index_sequence<kKindCount>{});
}

// The cut of a text: whole up to a kilobyte; past it, the first kilobyte
// less the bytes of a character the kilobyte splits, and the mark.
TEST(ErrorExcerpt, CutsPastAKilobyteAtAWholeCharacter) {
  auto repeat = [](std::string_view unit, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += unit;
    return s;
  };
  const std::string k(1024, 'a');
  const struct {
    std::string text;
    std::string want;
  } cases[] = {
      {"", ""},
      {"short", "short"},
      {k, k},
      {k + "b", k + "... (cut after 1024 bytes)"},
      // 1 + 2 * 511 bytes, then an 'é' across the kilobyte's end.
      {"a" + repeat("\u00e9", 600), "a" + repeat("\u00e9", 511) + "... (cut after 1023 bytes)"},
      // Four-byte characters that end at the kilobyte, and two bytes later.
      {repeat("\U0001F600", 300), repeat("\U0001F600", 256) + "... (cut after 1024 bytes)"},
      {"ab" + repeat("\U0001F600", 300), "ab" + repeat("\U0001F600", 255) + "... (cut after 1022 bytes)"},
      // A three-byte character split after its first byte.
      {repeat("\u20ac", 341) + "x" + "\u20ac", repeat("\u20ac", 341) + "x... (cut after 1024 bytes)"},
      {repeat("\u20ac", 342), repeat("\u20ac", 341) + "... (cut after 1023 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    EXPECT_EQ(Excerpt(c.text).text(), c.want);
    EXPECT_EQ(Excerpt(std::string_view(c.text)).text(), c.want);
    EXPECT_EQ(Excerpt(c.text.c_str()).text(), c.want);
    EXPECT_EQ(FieldCheck(c.text, "v", val("f"), "int").text(0), c.want);
  }
}

// The kind's sample with `huge` in each of its fields of the self-cutting type.
template <FieldType T>
detail::param_t<T> huge_field(std::size_t i, const std::string& huge) {
  if constexpr (T == FieldType::Excerpt) return Excerpt(huge);
  else return sample_field<T>(i);
}
template <std::size_t K, std::size_t... I>
Error huge_error(std::index_sequence<I...> fields, const std::string& huge) {
  return detail::build<Kind(K)>(fields, huge_field<kKinds[K].fields[I].type>(I, huge)...);
}

// Each field of the self-cutting type, of every kind that has one, handed a
// text of 200,000 characters (two-byte ones after one ASCII letter, so that
// the kilobyte's end splits a character): the message holds no more than
// its words and a kilobyte and the mark a field (under 2 KB for a kind of one
// such field), holds whole characters, and shows the field's first kilobyte and the mark;
// the diagnostic form holds the same cut text. Driven by the table, so that a
// kind given such a field later is covered too.
TEST(ErrorExcerpt, EveryExcerptFieldOfEveryKindIsCut) {
  std::string huge = "a";
  for (int i = 1; i < 200000; ++i) huge += "\u00e9";
  const std::string cut = Excerpt(huge).text();
  ASSERT_LT(cut.size(), 1100u);
  ASSERT_TRUE(cut.ends_with("... (cut after 1023 bytes)")) << cut.substr(1000);
  std::size_t fields = 0;
  [&]<std::size_t... K>(std::index_sequence<K...>) {
    (
        [&] {
          const KindSpec& s = kKinds[K];
          std::size_t excerpts = 0;
          for (std::size_t i = 0; i < s.count; ++i) excerpts += s.fields[i].type == FieldType::Excerpt;
          if (excerpts == 0) return;
          const Error e = huge_error<K>(std::make_index_sequence<kKinds[K].count>{}, huge);
          const std::string m = e.message();
          // The words and at most a cut text a field: under 2 KB for one.
          EXPECT_LT(m.size(), s.tmpl.size() + excerpts * cut.size()) << s.name;
          if (excerpts == 1) {
            EXPECT_LT(m.size(), 2048u) << s.name;
          }
          EXPECT_TRUE(base::is_utf8(m)) << s.name;
          EXPECT_NE(m.find(cut), std::string::npos) << s.name << ": " << m.substr(0, 200);
          for (std::size_t i = 0; i < s.count; ++i) {
            if (s.fields[i].type != FieldType::Excerpt) continue;
            ++fields;
            EXPECT_EQ(e.text(i), cut) << s.name << " field " << i;
          }
          const std::string d = e.debug();
          EXPECT_LT(d.size(), 1100 * s.count) << s.name;
          EXPECT_NE(d.find(cut.substr(0, 50)), std::string::npos) << s.name;
        }(),
        ...);
  }(std::make_index_sequence<kKindCount>{});
  EXPECT_GT(fields, 0u);
}

// Another error's excerpt field is taken as it stands, not cut a second
// time (which would keep a byte of its mark); the text of any other field is
// cut.
TEST(ErrorExcerpt, AnExcerptFieldPassesOnUncut) {
  std::string long_text = "a";
  for (int i = 0; i < 3000; ++i) long_text += "\u00e9";
  const Error target = InvalidStatementTarget(long_text);
  const std::string cut = target.text(0);
  ASSERT_TRUE(cut.ends_with("\u00e9... (cut after 1023 bytes)")) << cut;
  EXPECT_EQ(CreateStatement(target.excerpt(0)).message(), "Can not execute CREATE statement using value '" + cut + "'");
  EXPECT_EQ(IdInvalid(Thrown(long_text).excerpt(0)).text(0), cut);
  EXPECT_EQ(IdInvalid(Thrown(long_text).excerpt(3)).text(0), "");
  // A payload writes its excerpt: by default its whole text, cut.
  EXPECT_EQ(SetCheck(*val(long_text), "p", "int").text(0), cut);
}

TEST(ErrorKinds, Signals) {
  for (const Error& e : {Break(), Continue(), Return(val("1")), Ignore(), RetryWithId(val("t:1"))})
    EXPECT_TRUE(e.is_signal()) << e.name();
  EXPECT_FALSE(TxFinished().is_signal());
}

TEST(ErrorKinds, UnreachableNamesThePlace) {
  auto e = unreachable("Expected a document id to be present");
  EXPECT_TRUE(e.message().starts_with("The database encountered unreachable logic: engine/err/error_test.cpp:"));
  EXPECT_TRUE(e.message().ends_with(": Expected a document id to be present"));
}

TEST(ErrorKinds, CopiesShareFieldsAndOutliveTheRaiser) {
  Error copy = [] {
    std::string text = "temporary";
    return Thrown(text);
  }();
  Error again = copy;
  EXPECT_EQ(again.message(), "An error occurred: temporary");
  EXPECT_EQ(&copy.text(0), &again.text(0));
}

// An error built while each of its blocks is refused in turn (a step that
// fails past the ceiling builds its own error) either is built whole or
// leaves with std::bad_alloc, whichever block it was.
TEST(ErrorKinds, BuildingIsSafeForEveryRefusedBlock) {
  const std::string long_text(100, 'x');
  bool built = false;
  for (std::uint64_t nth = 1; !built; ++nth) {
    base::memory::start_block_trial(nth);
    {
      const base::memory::Refusing scope;
      try {
        const Error e = InvalidArguments(long_text, long_text + "y");
        built = e.text(1).size() == 101;
      } catch (const std::bad_alloc&) {
      }
    }
    const base::memory::BlockTrial t = base::memory::end_block_trial();
    EXPECT_EQ(t.refused, !built) << nth;
    ASSERT_LT(nth, 100u);
  }
}

// Accessors on the wrong position or type read as empty, never throw.
TEST(ErrorKinds, AccessorsForgiveWrongPositionsAndTypes) {
  const Error e = CoerceTo(val("1"), "int");
  EXPECT_EQ(e.text(1), "int");
  EXPECT_EQ(e.text(0), "");   // a payload, not text
  EXPECT_EQ(e.text(7), "");   // past the fields
  EXPECT_EQ(e.number(1), 0u);
  EXPECT_EQ(e.number(99), 0u);
  std::string out;
  e.payload(1).fmt(out);
  e.payload(5).fmt(out);
  EXPECT_EQ(out, "");
  e.payload(0).fmt(out);
  EXPECT_EQ(out, "1");
  EXPECT_TRUE(std::holds_alternative<std::string>(e.field(9)));
  const Error none = Break();
  EXPECT_EQ(none.field_count(), 0u);
  EXPECT_EQ(none.text(0), "");
  EXPECT_EQ(IdiomRecursionLimitExceeded(256u).number(0), 256u);
  // A null payload handed to a factory renders as nothing.
  EXPECT_EQ(CoerceTo(PayloadPtr(), "int").message(), "Expected a int but found ");
  EXPECT_EQ(CoerceTo(PayloadPtr(), "int").debug(), "CoerceTo { from: None, into: \"int\" }");
  static_assert(!std::is_constructible_v<Error, Kind>);
  static_assert(!std::is_constructible_v<Error, Kind, std::vector<Field>>);
}

}  // namespace
}  // namespace engine::err
