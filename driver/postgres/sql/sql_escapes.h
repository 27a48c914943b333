// ODBC escape clauses in statement text, rewritten into PostgreSQL's own syntax. Only braces
// that stand in code are looked at: a brace inside a literal, a quoted identifier, a dollar
// string or a comment is text, so JSON and array literals pass unchanged.
//
//   {d 'v'}  -> DATE 'v'         {t 'v'} -> TIME 'v'        {ts 'v'} -> TIMESTAMP 'v'
//   {interval 'v' unit} -> INTERVAL 'v' unit                 {guid 'v'} -> 'v'::uuid
//   {fn f(args)} -> f(args), with the ODBC names PostgreSQL spells differently renamed
//   {oj join}  -> join            {escape 'c'} -> ESCAPE 'c'
//   {call p(args)} -> CALL p(args)                           {?= call f(args)} -> SELECT f(args)
//
// Escapes nest ({fn UCASE({fn LTRIM(x)})}), up to 64 deep. A brace that opens no escape this
// code knows, that is never closed, or that is nested deeper, is left as it stands for the
// server to judge.
#pragma once

#include <string>
#include <string_view>

namespace sql {

// What kind of statement an outermost {call} or {?= call} escape made of the text.
enum class call_escape { none, call, call_with_result };

struct escape_translation {
  std::string text;
  call_escape call = call_escape::none;
};

escape_translation translate_escapes(std::string_view text, bool standard_conforming_strings = true);

}  // namespace sql
