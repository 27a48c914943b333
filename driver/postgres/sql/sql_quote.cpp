// Quoting values and names into statement text.
#include "sql_quote.h"

namespace sql {

namespace {

// Appends the text between quotes, every `first` and `second` byte written twice. Runs without
// either byte are copied whole.
void append_enclosed(std::string& out, std::string_view open, std::string_view text, char first,
                     char second, char close) {
  out.reserve(out.size() + text.size() + open.size() + 2);
  out.append(open);
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != first && c != second) continue;
    out.append(text.substr(from, i + 1 - from));
    out.push_back(c);
    from = i + 1;
  }
  out.append(text.substr(from));
  out.push_back(close);
}

std::string enclosed(std::string_view open, std::string_view text, char first, char second, char close) {
  std::string out;
  append_enclosed(out, open, text, first, second, close);
  return out;
}

}  // namespace

bool append_literal(std::string& out, std::string_view text, bool standard_conforming_strings) {
  if (text.find('\0') != std::string_view::npos) return false;
  if (standard_conforming_strings || text.find('\\') == std::string_view::npos)
    append_enclosed(out, "'", text, '\'', '\'', '\'');
  else
    append_enclosed(out, "E'", text, '\'', '\\', '\'');
  return true;
}

std::optional<std::string> quote_literal(std::string_view text, bool standard_conforming_strings) {
  std::string out;
  if (!append_literal(out, text, standard_conforming_strings)) return std::nullopt;
  return out;
}

std::optional<std::string> quote_identifier(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  return enclosed("\"", name, '"', '"', '"');
}

}  // namespace sql
