// Quoting values and names into statement text.
#include "sql_quote.h"

#include <algorithm>
#include <cstring>

namespace sql {

namespace {

// Appends the text, every `first` and `second` byte written twice. Runs without either byte
// are copied whole; each byte's next place is searched for once (memchr), so a text with many
// of one and few of the other stays linear.
void append_doubled(std::string& out, std::string_view text, char first, char second) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const auto next = [end](const char* from, char c) {
    const void* at = std::memchr(from, c, static_cast<std::size_t>(end - from));
    return at != nullptr ? static_cast<const char*>(at) : end;
  };
  const char* next_first = next(p, first);
  const char* next_second = second == first ? end : next(p, second);
  while (p < end) {
    const char* hit = std::min(next_first, next_second);
    if (hit == end) break;
    out.append(p, hit + 1);
    out.push_back(*hit);
    p = hit + 1;
    if (hit == next_first) next_first = next(p, first);
    if (hit == next_second) next_second = next(p, second);
  }
  out.append(p, end);
}

// Appends the text between quotes, every `first` and `second` byte written twice.
void append_enclosed(std::string& out, std::string_view open, std::string_view text, char first,
                     char second, char close) {
  out.append(open);
  append_doubled(out, text, first, second);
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

bool append_literal_body(std::string& out, std::string_view text, bool escape_backslashes) {
  if (text.find('\0') != std::string_view::npos) return false;
  append_doubled(out, text, '\'', escape_backslashes ? '\\' : '\'');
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
