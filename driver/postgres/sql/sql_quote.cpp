// Quoting values and names into statement text.
#include "sql_quote.h"

namespace sql {

namespace {

// The text between quotes, every byte in `doubled` written twice.
std::string enclosed(std::string_view open, std::string_view text, std::string_view doubled,
                     char close) {
  std::string out;
  out.reserve(text.size() + open.size() + 1 + text.size() / 8);
  out.append(open);
  for (const char c : text) {
    out.push_back(c);
    if (doubled.find(c) != std::string_view::npos) out.push_back(c);
  }
  out.push_back(close);
  return out;
}

}  // namespace

std::optional<std::string> quote_literal(std::string_view text, bool standard_conforming_strings) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  if (standard_conforming_strings || text.find('\\') == std::string_view::npos)
    return enclosed("'", text, "'", '\'');
  return enclosed("E'", text, "'\\", '\'');
}

std::optional<std::string> quote_identifier(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  return enclosed("\"", name, "\"", '"');
}

}  // namespace sql
