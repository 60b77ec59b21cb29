/*
 * Checks the lexer by writing whole token streams out as strings and comparing them with expected
 * text, so a change in a token's kind, text or message shows up as a string difference. lex_all
 * drives the lexer and consumes the two fields it leaves beside a token, string and error,
 * clearing them as it goes. The later tests call the lexer directly, because spans, text left over
 * from a failed literal and the length of a comment cannot be seen in those strings.
 */
#include "engine/syn/lexer.h"

#include <gtest/gtest.h>

#include "base/describe_debug.h"
#include "engine/syn/render.h"

namespace engine::syn {
namespace {

// The message does not depend on the source text, so the error is rendered against an empty one.
// For an error without a message, at(0) throws instead of reading past the end.
std::string first_message(const SyntaxError& e) { return e.render("").errors.at(0); }

// The whole token stream of a text: kinds, with identifier and parameter
// texts in quotes and the message of an invalid token after a colon.
std::string lex_all(std::string_view src, bool keep_space = true) {
  Lexer lx(src);
  std::string out;
  // The bound turns a lexer that stops advancing into a failed comparison ending in `<runaway>`
  // instead of a test that hangs.
  for (int guard = 0; guard < 1000; ++guard) {
    Token t = lx.next_token();
    if (t.kind.tag == TokenTag::Eof) return out;
    // Skipped before the separator is added, so a dropped blank leaves no double space in the
    // output.
    if (!keep_space && t.kind.tag == TokenTag::WhiteSpace) continue;
    if (!out.empty()) out += ' ';
    out += base::debug_text(t.kind);
    if (t.kind.tag == TokenTag::Identifier || t.kind.tag == TokenTag::Parameter) {
      // A `?` in the output means the token came without its text. The reset keeps this text from
      // being shown again for a later token.
      out += '"' + lx.string.value_or("?") + '"';
      lx.string.reset();
    }
    if (t.kind.tag == TokenTag::Invalid) {
      // This relies on an Invalid token leaving its error in lx.error, and clears it so that the
      // next Invalid token must bring its own.
      out += ":" + first_message(*lx.error);
      // Pending marks an error that more input might have cured: a lone `\xc3` could still be
      // completed, while `\xc3` followed by `A` is already wrong and gets no mark.
      if (lx.error->data_pending()) out += "(pending)";
      lx.error.reset();
    }
  }
  return out + " <runaway>";
}

TEST(Lexer, TokenStreams) {
  struct Case {
    std::string src, tokens;
    bool keep_space = true;
  };
  // Some literals are split into adjacent pieces because a hex escape takes in all hex digits
  // after it: `\xa8` followed directly by `a` would be read as one escape. The case with a null
  // byte passes its length of 5, as the string would otherwise end at that byte. The long operator
  // row sets keep_space to false, so its blanks act as mere separators.
  const Case cases[] = {
      {"", ""},
      {"a<=b", "Identifier\"a\" Operator(LessEqual) Identifier\"b\""},
      {"a<-b", "Identifier\"a\" LeftChefron Operator(Subtract) Identifier\"b\""},
      {"a<->b", "Identifier\"a\" LeftChefron ArrowRight Identifier\"b\""},
      {"+?=", "Operator(Ext)"},
      {"+? ", "Invalid:Invalid token `+?` did you maybe mean `+?=` ? WhiteSpace"},
      {"&&&", "Operator(And) Invalid:Invalid token `&`, single `&` are not a valid token, did you mean `&&`?"},
      {"....", "DotDotDot Dot"},
      {"\xe2\x80\xa6", "DotDotDot"},
      {"-- x\ny", "WhiteSpace Identifier\"y\""},
      {"# x\r\ny", "WhiteSpace Identifier\"y\""},
      {"-1", "Operator(Subtract) Digits"},
      {"-->x", "WhiteSpace"},
      {"// c", "WhiteSpace"},
      {"/* a /* b */ c */", "WhiteSpace WhiteSpace Identifier\"c\" WhiteSpace Star ForwardSlash"},
      {"/* open", "Invalid:Unexpected end of file, expected multi-line comment to end."},
      {"\t\xc2\xa0\xe3\x80\x80x", "WhiteSpace Identifier\"x\""},
      {"\xc2\xa0", "Invalid:Invalid token `\xc2\xa0`"},
      {"12_3", "Digits"},
      {"_12", "Identifier\"_12\""},
      {"1a", "Digits Identifier\"a\""},
      {"d'", "Qoute(DateTime)"},
      {"dx", "Identifier\"dx\""},
      {"s\"", "Qoute(PlainDouble)"},
      {"r\" u' '", "Qoute(RecordIdDouble) WhiteSpace Qoute(Uuid) WhiteSpace Qoute(Plain)"},
      {"$name $_x", "Parameter\"name\" WhiteSpace Parameter\"_x\""},
      {"$`a b`", "Parameter\"a b\""},
      {"$\xe2\x9f\xa8q\xe2\x9f\xa9", "Parameter\"q\""},
      {"$1", "Dollar Digits"},
      {"$", "Dollar"},
      {"$\xc3", "Invalid:Invalid, non valid UTF-8 bytes, in source(pending)"},
      {"\xe2\x9f\xa8"
       "a\\\xe2\x9f\xa9"
       "b\xe2\x9f\xa9",
       "Identifier\"a\xe2\x9f\xa9"
       "b\""},
      {"`a\\`b`", "Identifier\"a`b\""},
      {"`a\xe2\x9f\xa8`", "Identifier\"a\xe2\x9f\xa8\""},
      {"\xe2\x9f\xa8\xe2\x9f\xa9", "Identifier\"\""},
      {"\xe2\x9f\xa8"
       "a\\qb\xe2\x9f\xa9",
       "Invalid:Invalid escape character `q` for identifier, valid characters are `\\`, `\xe2\x9f\xa9`, `/`, `b`, "
       "`f`, `n`, `r`, or `t` Identifier\"b\" Invalid:Invalid token `\xe2\x9f\xa9`"},
      {"`x\\q`",
       "Invalid:Invalid escape character `q` for identifier, valid characters are `\\`, ```, `/`, `b`, "
       "`f`, `n`, `r`, or `t` Invalid:Unexpected end of file, expected identifier to end with ``"
       "`(pending)"},
      {"`open", "Invalid:Unexpected end of file, expected identifier to end with ```(pending)"},
      {std::string("`a\0b`", 5),
       "Invalid:Invalid null byte in source, null bytes are not valid MarqueeQL characters Identifier\"b\" "
       "Invalid:Unexpected end of file, expected identifier to end with ```(pending)"},
      {"\xc3", "Invalid:Invalid, non valid UTF-8 bytes, in source(pending)"},
      {"\xc3"
       "A",
       "Invalid:Invalid, non valid UTF-8 bytes, in source"},
      {"\xe2\x88\x8a", "Invalid:Invalid token `\xe2\x88\x8a`"},
      {"\xc3\x97\xc3\xb7\xe2\x88\x88\xe2\x88\x89\xe2\x88\x8b\xe2\x88\x8c",
       "Operator(Mult) Operator(Divide) Operator(Inside) Operator(NotInside) Operator(Contains) "
       "Operator(NotContains)"},
      {"\xe2\x8a\x82\xe2\x8a\x83\xe2\x8a\x84\xe2\x8a\x85\xe2\x8a\x86\xe2\x8a\x87",
       "Operator(AnyInside) Operator(ContainsAny) Operator(NoneInside) Operator(ContainsNone) Operator(AllInside) "
       "Operator(ContainsAll)"},
      {"!~ != ! % ~ *~ *= ** * += - -= -> < <| <= = == >= > ?: ?= ?? ?~ ? |> || | :: : ; , @ ( [ { ) ] }",
       "Operator(NotLike) Operator(NotEqual) Operator(Not) Operator(Modulo) Operator(Like) Operator(AllLike) "
       "Operator(AllEqual) Operator(Power) Star Operator(Inc) Operator(Subtract) Operator(Dec) ArrowRight "
       "LeftChefron Operator(KnnOpen) Operator(LessEqual) Operator(Equal) Operator(Exact) Operator(GreaterEqual) "
       "RightChefron Operator(Tco) Operator(AnyEqual) Operator(Nco) Operator(AnyLike) Question Operator(KnnClose) "
       "Operator(Or) Vert PathSeperator Colon SemiColon Comma At OpenDelim(Paren) OpenDelim(Bracket) "
       "OpenDelim(Brace) CloseDelim(Paren) CloseDelim(Bracket) CloseDelim(Brace)",
       false},
      {"SELECT NaN nan", "Keyword(Select) WhiteSpace NaN WhiteSpace Identifier\"nan\""},
      {"\\^", "Invalid:Invalid token `\\` Invalid:Invalid token `^`"},
      {"x\x7f", "Identifier\"x\" Invalid:Invalid token `\x7f`"},
  };
  for (const auto& c : cases) {
    std::string got = lex_all(c.src, c.keep_space);
    EXPECT_EQ(got, c.tokens) << c.src;
  }
}

// Spans are a byte offset and a length. In `ab  $x` the identifier is {0, 2}, the two blanks form
// one token {2, 2}, and the parameter is {4, 2}: its span includes the `$`, though its collected
// text does not.
TEST(Lexer, SpansAndRepeatedEof) {
  Lexer lx("ab  $x");
  Token a = lx.next_token();
  EXPECT_EQ(a.span, (Span{0, 2}));
  EXPECT_EQ(lx.next_token().span, (Span{2, 2}));
  Token p = lx.next_token();
  EXPECT_EQ(p.span, (Span{4, 2}));
  // Asking again at the end must keep giving an empty Eof token at offset 6, since callers may
  // peek past the end more than once.
  for (int i = 0; i < 3; ++i) {
    Token e = lx.next_token();
    EXPECT_EQ(e.kind.tag, TokenTag::Eof);
    EXPECT_EQ(e.span, (Span{6, 0}));
  }
  // Keywords leave the pending identifier text alone.
  Lexer k("abc select");
  // The three calls read the identifier, the blank and the keyword. The identifier's text has to
  // survive them, because a parser may look at the following token before it takes the text of the
  // first.
  k.next_token();
  k.next_token();
  k.next_token();
  EXPECT_EQ(k.string, "abc");
}

// A literal that fails half-way must not leak its collected text into the
// next identifier.
TEST(Lexer, FailedLiteralLeavesNoText) {
  // Each text fails at the escape `\q` after `ab` has been collected. What follows covers three
  // ways of collecting a name: bare, in backticks and as a parameter.
  for (std::string_view src : {"'ab\\q x", "'ab\\q `x`", "'ab\\q $x"}) {
    Lexer lx(src);
    Token q = lx.next_token();
    // lex_strand continues from the opening quote, so the quote token is first handed to
    // start_compound.
    lx.start_compound(q);
    ASSERT_FALSE(lx.lex_strand(q)) << src;
    Token t = lx.next_token();
    // The failed literal may leave the lexer in front of a blank, which is not what this test is
    // about.
    if (t.kind.tag == TokenTag::WhiteSpace) t = lx.next_token();
    EXPECT_NE(t.kind.tag, TokenTag::Invalid) << src;
    EXPECT_EQ(lx.string, "x") << src;
  }
}

TEST(Lexer, LineCommentEnds) {
  struct Case {
    std::string src;
    std::uint32_t comment_len;
  };
  // The length tells whether the line ending belongs to the comment. `#a` is 2 bytes; `\r\n` is
  // taken as one ending and gives 4, a single `\r` or `\n` gives 3, the two-byte U+0085 gives 4,
  // and the three-byte U+2028 and U+2029 give 5. The broken byte `\xc3` ends the comment without
  // being counted.
  const Case cases[] = {
      {"#a\r\nx", 4},     {"#a\rx", 3},           {"#a\nx", 3},           {"#a", 2},
      {"#a\xc2\x85x", 4}, {"#a\xe2\x80\xa8x", 5}, {"#a\xe2\x80\xa9x", 5}, {"#a\xc3", 2},
  };
  for (const auto& c : cases) {
    Lexer lx(c.src);
    Token t = lx.next_token();
    EXPECT_EQ(t.kind.tag, TokenTag::WhiteSpace) << c.src;
    EXPECT_EQ(t.span.len, c.comment_len) << c.src;
  }
}

}  // namespace
}  // namespace engine::syn
