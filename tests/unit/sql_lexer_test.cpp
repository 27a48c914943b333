// The statement-text lexer: token kinds and boundaries for every kind of quote and comment,
// hostile texts that end inside one, and the names tokens stand for.
#include "sql_lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sql::token_kind;

// The tokens of a text in a compact form: a letter for the kind, "~" when unterminated, and
// the token's text in brackets, separated by spaces.
std::string render(std::string_view text, bool standard_strings = true) {
  // names[] is indexed by the numeric value of the token kind, so its letters must follow the
  // order of token_kind; "~" marks a token whose quote or comment never ended.
  std::string out;
  for (const sql::token& t : sql::tokenize(text, standard_strings)) {
    static constexpr const char* names[] = {"_", "C", "B", "W", "I", "S",
                                            "D", "N", "P", "?", "O", "."};
    if (!out.empty()) out += ' ';
    out += names[static_cast<int>(t.kind)];
    if (!t.terminated) out += '~';
    out += '[' + std::string(t.text) + ']';
  }
  return out;
}

struct lex_case {
  std::string text;
  std::string tokens;
};

// standard_strings, the standard_conforming_strings setting, applies to every case in the list.
void check(const std::vector<lex_case>& cases, bool standard_strings) {
  for (const lex_case& c : cases) EXPECT_EQ(render(c.text, standard_strings), c.tokens) << c.text;
}

// A number needs digits after e, so "1e" splits; "0b12" ends at the first non-binary digit and
// "1_000_" before its trailing underscore. "=-" is read as = then -, and "<-+" as three operators,
// while "@-" stays one; ? is always a token of its own, and :: is two punctuation tokens.
TEST(SqlLexer, WordsNumbersOperatorsAndPunctuation) {
  check({
            {"SELECT a, b_1 FROM s.t", "W[SELECT] _[ ] W[a] .[,] _[ ] W[b_1] _[ ] W[FROM] _[ ] "
                                       "W[s] .[.] W[t]"},
            {"\t\r\n", "_[\t\r\n]"},
            {"a$b$ x", "W[a$b$] _[ ] W[x]"},  // '$' inside a word is part of it
            {"\xc3\xa4x\xc3\xa4 1", "W[\xc3\xa4x\xc3\xa4] _[ ] N[1]"},
            {"1.5e-3 .5 7. 1e 0x1F_a 0b12 1_000_", "N[1.5e-3] _[ ] N[.5] _[ ] N[7.] _[ ] N[1] "
                                                   "W[e] _[ ] N[0x1F_a] _[ ] N[0b1] N[2] _[ ] "
                                                   "N[1_000] W[_]"},
            {"1..2", "N[1] .[.] N[.2]"},
            {"a<=b||c->>'k'", "W[a] O[<=] W[b] O[||] W[c] O[->>] S['k']"},
            {"x=-1 y@-1 z<-+2", "W[x] O[=] O[-] N[1] _[ ] W[y] O[@-] N[1] _[ ] W[z] O[<] O[-] "
                                "O[+] N[2]"},
            {"?::int[?]", "?[?] .[:] .[:] W[int] .[[] ?[?] .[]]"},
            {"j ?| k @? l", "W[j] _[ ] ?[?] O[|] _[ ] W[k] _[ ] O[@] ?[?] _[ ] W[l]"},
            {"a\\b{}", "W[a] .[\\] W[b] .[{] .[}]"},
        },
        true);
}

// Literals separated only by white space that holds a newline, with line comments allowed between
// them, join into one token, and the continuation keeps the first literal's E escapes; with no
// literal following, the newline stays a separate token.
TEST(SqlLexer, LiteralsAndQuotedIdentifiers) {
  check({
            {"'it''s' ''", "S['it''s'] _[ ] S['']"},
            {"E'\\'' e'a\\\\' x", "S[E'\\''] _[ ] S[e'a\\\\'] _[ ] W[x]"},
            {"fe'x'", "W[fe] S['x']"},  // E only at the start of a token opens E''
            {"N'a' B'01' X'1f' U&'\\'", "S[N'a'] _[ ] S[B'01'] _[ ] S[X'1f'] _[ ] S[U&'\\']"},
            {"\"a\"\"b\" U&\"c\" \"'\"", "I[\"a\"\"b\"] _[ ] I[U&\"c\"] _[ ] I[\"'\"]"},
            {"u&x", "W[u] O[&] W[x]"},
            {"[a]", ".[[] W[a] .[]]"},  // brackets are not quotes
            // A plain literal followed on a later line by another is one literal.
            {"'a'\n  'b' 'c'", "S['a'\n  'b'] _[ ] S['c']"},
            {"'a' -- note\n'b'", "S['a' -- note\n'b']"},
            {"'a'\r\n-- note\n\t'b'x", "S['a'\r\n-- note\n\t'b'] W[x]"},
            {"'a'\n-- note", "S['a'] _[\n] C[-- note]"},
            {"'a'\n", "S['a'] _[\n]"},
            {"E'a'\n'\\'';'", "S[E'a'\n'\\''] .[;] S~[']"},  // the continuation keeps escapes
        },
        true);
}

// With standard strings on, a backslash is plain in '' literals, so 'a\\' ends at its second
// quote. With them off, it escapes the next byte in '' and N'' literals, while B'', X'' and U&''
// literals end at the quote after it.
TEST(SqlLexer, BackslashesInPlainLiteralsFollowStandardConformingStrings) {
  check({{"'a\\'z' x", "S['a\\'] W[z] S~[' x]"},
         {"'a\\'b' x", "S['a\\'] S~[b' x]"},  // b' opens a bit string
         {"N'\\'' x", "S~[N'\\'' x]"},  // the quote after the backslash is doubled
         {"'\\\\' x", "S['\\\\'] _[ ] W[x]"}},
        true);
  check({{"'a\\'z' x", "S['a\\'z'] _[ ] W[x]"},
         {"N'\\'' x", "S[N'\\''] _[ ] W[x]"},
         {"'\\\\' x", "S['\\\\'] _[ ] W[x]"},
         {"B'\\' X'\\'", "S[B'\\'] _[ ] S[X'\\']"},  // bit strings never take escapes
         {"U&'\\' x", "S[U&'\\'] _[ ] W[x]"}},
        false);
}

TEST(SqlLexer, CommentsNestAndEndOperators) {
  check({
            {"-- a 'b\nSELECT", "C[-- a 'b] _[\n] W[SELECT]"},
            {"a--b\r\nc", "W[a] C[--b] _[\r\n] W[c]"},
            {"/* a /* b */ 'c */x", "B[/* a /* b */ 'c */] W[x]"},
            {"/* a /* b */ c", "B~[/* a /* b */ c]"},
            {"/**/x/*/ */", "B[/**/] W[x] B[/*/ */]"},
            {"a+/*c*/b", "W[a] O[+] B[/*c*/] W[b]"},
            {"a<--c", "W[a] O[<] C[--c]"},
            {"*/", "O[*/]"},
        },
        true);
}

// A $ followed by a digit is a parameter made of the digits only. Otherwise a dollar quote needs a
// closing $ for its tag and ends only at the same tag, so "$t$" and "$ta$" inside "$tag$" are
// body. A lone $ is punctuation.
TEST(SqlLexer, DollarQuotesAndParameters) {
  check({
            {"$$a'b;$$x", "D[$$a'b;$$] W[x]"},
            {"$tag$x$t$y$ta$tag$z", "D[$tag$x$t$y$ta$tag$] W[z]"},
            {"$_x1$ \" $_x1$", "D[$_x1$ \" $_x1$]"},
            {"$1 $12a $1$a$", "P[$1] _[ ] P[$12] W[a] _[ ] P[$1] D~[$a$]"},
            {"$1x$ $", "P[$1] W[x$] _[ ] .[$]"},
            {"$x $ 1", ".[$] W[x] _[ ] .[$] _[ ] N[1]"},
            {"$a$b$a$", "D[$a$b$a$]"},
            {"$ab$ $b$ab$", "D[$ab$ $b$ab$]"},
        },
        true);
}

// A line comment needs no end, so "--" alone is terminated; a literal followed only by white
// space, or by a line comment after a newline, stays a terminated literal with separate tokens
// after it.
TEST(SqlLexer, TextsEndingInsideAQuoteOrCommentGiveAnUnterminatedToken) {
  check({
            {"'abc", "S~['abc]"},
            {"'", "S~[']"},
            {"E'abc\\", "S~[E'abc\\]"},
            {"E'\\", "S~[E'\\]"},
            {"E'", "S~[E']"},
            {"E", "W[E]"},
            {"U&", "W[U] O[&]"},
            {"U&'", "S~[U&']"},
            {"'a''", "S~['a'']"},
            {"\"ab", "I~[\"ab]"},
            {"\"a\"\"", "I~[\"a\"\"]"},
            {"/*", "B~[/*]"},
            {"/* /* */", "B~[/* /* */]"},
            {"$q$ ... $q", "D~[$q$ ... $q]"},
            {"$$", "D~[$$]"},
            {"--", "C[--]"},
            {"'a'\n  ", "S['a'] _[\n  ]"},
            {"'a'\n -- x", "S['a'] _[\n ] C[-- x]"},
        },
        true);
  EXPECT_EQ(render("'abc\\", false), "S~['abc\\]");
}

// A NUL outside quotes and comments is a punctuation token; inside them it is ordinary content.
TEST(SqlLexer, NulBytesAreBytesLikeAnyOther) {
  using namespace std::string_literals;
  const std::string text = "'a\0b' \"\0\" \0 --\0\n$$\0$$"s;
  const std::vector<sql::token> t = sql::tokenize(text);
  std::vector<std::pair<token_kind, std::string>> got;
  for (const sql::token& k : t) got.emplace_back(k.kind, std::string(k.text));
  const std::vector<std::pair<token_kind, std::string>> want = {
      {token_kind::string_literal, "'a\0b'"s}, {token_kind::whitespace, " "},
      {token_kind::quoted_identifier, "\"\0\""s}, {token_kind::whitespace, " "},
      {token_kind::punctuation, "\0"s},         {token_kind::whitespace, " "},
      {token_kind::line_comment, "--\0"s},       {token_kind::whitespace, "\n"},
      {token_kind::dollar_string, "$$\0$$"s}};
  EXPECT_EQ(got, want);
}

// Tokens cover the text with no gap or overlap. next_code() consumes the comment it skips, so
// next() afterwards also finds nothing.
TEST(SqlLexer, OffsetsAndCodeTokens) {
  const std::string text = "SELECT /* c */ 'x' -- d\n;";
  std::size_t at = 0;
  for (const sql::token& t : sql::tokenize(text)) {
    EXPECT_EQ(t.offset, at);
    EXPECT_EQ(t.text.data(), text.data() + at);  // a view into the text, not a copy
    at += t.text.size();
  }
  EXPECT_EQ(at, text.size());
  std::vector<std::string> code;
  for (const sql::token& t : sql::code_tokens(text)) code.emplace_back(t.text);
  EXPECT_EQ(code, (std::vector<std::string>{"SELECT", "'x'", ";"}));
  sql::lexer lex("  -- only a comment");
  EXPECT_FALSE(lex.next_code().has_value());
  EXPECT_FALSE(lex.next().has_value());
}

// Unquoted words fold ASCII letters to lower case; quoted identifiers lose their quotes and
// undouble "", U& is dropped, an unterminated one runs to the end, and a literal or number has no
// name.
TEST(SqlLexer, NamesTokensStandFor) {
  const std::pair<const char*, const char*> cases[] = {
      {"FooBar", "foobar"},
      {"\"FooBar\"", "FooBar"},
      {"\"a\"\"b\"", "a\"b"},
      {"U&\"x\"", "x"},
      {"\"ab", "ab"},  // unterminated: to the end of the text
      {"\"\"", ""},
      {"\xc3\x84Q", "\xc3\x84q"},  // only ASCII letters fold
      {"'x'", ""},
      {"42", ""},
  };
  for (auto [text, name] : cases) {
    const std::vector<sql::token> t = sql::tokenize(text);
    ASSERT_EQ(t.size(), 1u) << text;
    EXPECT_EQ(sql::identifier_value(t[0]), name) << text;
  }
}

TEST(SqlLexer, WordAndSymbolTests) {
  // Token indexes: 0 Select, 2 "select", 4 (, 6 <=, 8 ?, with white space between. is_symbol
  // matches a whole token only, white space is not code, and a quoted identifier is.
  const std::vector<sql::token> t = sql::tokenize("Select \"select\" ( <= ?");
  EXPECT_TRUE(sql::is_word(t[0], "select"));
  EXPECT_TRUE(sql::is_word(t[0], "SELECT"));
  EXPECT_FALSE(sql::is_word(t[0], "selec"));
  EXPECT_FALSE(sql::is_word(t[2], "select"));  // a quoted identifier is no keyword
  EXPECT_TRUE(sql::is_symbol(t[4], "("));
  EXPECT_TRUE(sql::is_symbol(t[6], "<="));
  EXPECT_FALSE(sql::is_symbol(t[6], "<"));
  EXPECT_TRUE(sql::is_symbol(t[8], "?"));
  EXPECT_FALSE(sql::is_symbol(t[2], "\"select\""));
  EXPECT_FALSE(sql::is_code(t[1]));
  EXPECT_TRUE(sql::is_code(t[2]));
}

}  // namespace
