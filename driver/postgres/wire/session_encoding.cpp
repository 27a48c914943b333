#include "session_encoding.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include <strings.h>

namespace {

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// PostgreSQL's names and iconv's. SJIS, GBK and UHC are the Microsoft code pages, as the
// server's tables are; SHIFT_JIS_2004 and JOHAB are listed although glibc reads the byte 0x5C
// as a currency sign in them: the ASCII test below then refuses them.
constexpr std::array<std::pair<std::string_view, const char*>, 38> iconv_names{{
    {"LATIN1", "ISO-8859-1"},     {"LATIN2", "ISO-8859-2"},     {"LATIN3", "ISO-8859-3"},
    {"LATIN4", "ISO-8859-4"},     {"LATIN5", "ISO-8859-9"},     {"LATIN6", "ISO-8859-10"},
    {"LATIN7", "ISO-8859-13"},    {"LATIN8", "ISO-8859-14"},    {"LATIN9", "ISO-8859-15"},
    {"LATIN10", "ISO-8859-16"},   {"ISO_8859_5", "ISO-8859-5"}, {"ISO_8859_6", "ISO-8859-6"},
    {"ISO_8859_7", "ISO-8859-7"}, {"ISO_8859_8", "ISO-8859-8"}, {"WIN1250", "CP1250"},
    {"WIN1251", "CP1251"},        {"WIN1252", "CP1252"},        {"WIN1253", "CP1253"},
    {"WIN1254", "CP1254"},        {"WIN1255", "CP1255"},        {"WIN1256", "CP1256"},
    {"WIN1257", "CP1257"},        {"WIN1258", "CP1258"},        {"WIN866", "CP866"},
    {"WIN874", "CP874"},          {"KOI8R", "KOI8-R"},          {"KOI8U", "KOI8-U"},
    {"EUC_JP", "EUC-JP"},         {"EUC_CN", "EUC-CN"},         {"EUC_KR", "EUC-KR"},
    {"EUC_TW", "EUC-TW"},         {"EUC_JIS_2004", "EUC-JISX0213"},
    {"SJIS", "CP932"},            {"SHIFT_JIS_2004", "SHIFT_JISX0213"},
    {"GBK", "CP936"},             {"GB18030", "GB18030"},       {"BIG5", "BIG5"},
    {"UHC", "CP949"},
}};

// Whether the converters carry every ASCII character to itself both ways. The driver's
// quoting and escaping rest on it: a converter that turns a backslash or a quote into
// something else (or takes one apart) is not used.
bool keeps_ascii(iconv_handle& to, iconv_handle& from) {
  std::string ascii;
  for (int c = 1; c < 0x80; ++c) ascii.push_back(static_cast<char>(c));
  std::string there, back;
  return append_converted(to.get(), ascii, there) && there == ascii &&
         append_converted(from.get(), ascii, back) && back == ascii;
}

// The multibyte encodings the server accepts from clients only, where the second byte of a
// character may be an ASCII byte.
bool client_only_multibyte(std::string_view name) {
  static constexpr std::string_view names[] = {"SJIS", "GBK", "UHC", "BIG5", "GB18030"};
  return std::any_of(std::begin(names), std::end(names), [&](std::string_view n) { return same_name(n, name); });
}

bool in(unsigned char b, unsigned char low, unsigned char high) { return b >= low && b <= high; }

// A second byte of a two-byte character: from 0x40 up, not DEL.
bool trail(unsigned char b) { return b >= 0x40 && b != 0x7F; }

// The length of the character at p as the server reads it, 0 when the server would refuse
// or misread it.
std::size_t server_char_length(const unsigned char* p, std::size_t left, bool sjis, bool gb18030) {
  const unsigned char b = p[0];
  if (b < 0x80) return 1;
  if (sjis && in(b, 0xA1, 0xDF)) return 1;
  const bool lead = sjis ? in(b, 0x81, 0x9F) || in(b, 0xE0, 0xFC) : in(b, 0x81, 0xFE);
  if (!lead || left < 2) return 0;
  if (gb18030 && in(p[1], 0x30, 0x39))
    return left >= 4 && in(p[2], 0x81, 0xFE) && in(p[3], 0x30, 0x39) ? 4 : 0;
  return trail(p[1]) && p[1] != 0xFF ? 2 : 0;
}

}  // namespace

bool framed_for_server(std::string_view bytes, std::string_view postgres_encoding) {
  if (!client_only_multibyte(postgres_encoding)) return true;
  const bool sjis = same_name(postgres_encoding, "SJIS");
  const bool gb18030 = same_name(postgres_encoding, "GB18030");
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t left = bytes.size(); left > 0;) {
    const std::size_t n = server_char_length(p, left, sjis, gb18030);
    if (n == 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

const char* iconv_name_of(std::string_view postgres_encoding) {
  for (const auto& [postgres, iconv] : iconv_names)
    if (same_name(postgres, postgres_encoding)) return iconv;
  return nullptr;
}

void session_encoding::follow(std::string_view client_encoding, std::string_view server_encoding) {
  name_.assign(client_encoding);
  to_session_.reset();
  from_session_.reset();
  std::string_view wire = client_encoding;
  if (same_name(wire, "SQL_ASCII") && !server_encoding.empty()) wire = server_encoding;
  if (is_utf8_name(wire) || same_name(wire, "SQL_ASCII")) {
    mode_ = mode::utf8;
    return;
  }
  mode_ = mode::refused;
  wire_.assign(wire);
  framed_ = client_only_multibyte(wire_);
  const char* iconv = iconv_name_of(wire);
  if (iconv == nullptr) return;
  to_session_ = iconv_handle(iconv_open(iconv, "UTF-8"));
  from_session_ = iconv_handle(iconv_open("UTF-8", iconv));
  if (to_session_.is_open() && from_session_.is_open() && keeps_ascii(to_session_, from_session_)) {
    mode_ = mode::converted;
    return;
  }
  to_session_.reset();
  from_session_.reset();
}

bool session_encoding::encode(std::string_view utf8, std::string& out) {
  switch (mode_) {
    case mode::utf8: out.append(utf8); return true;
    case mode::converted: {
      const std::size_t start = out.size();
      if (!append_converted(to_session_.get(), utf8, out)) return false;
      if (!framed_ || framed_for_server(std::string_view(out).substr(start), wire_)) return true;
      out.resize(start);
      return false;
    }
    case mode::refused: return false;
  }
  return false;
}

bool session_encoding::decode(std::string_view bytes, std::string& out) {
  if (mode_ != mode::converted) {
    out.append(bytes);
    return true;
  }
  return append_converted(from_session_.get(), bytes, out);
}

session_encoding::fit session_encoding::prepare(std::string_view sql, std::string& out) {
  switch (mode_) {
    case mode::utf8: return fit::as_is;
    case mode::converted: return encode(sql, out) ? fit::converted : fit::unconvertible;
    case mode::refused: return text_allowed_while_refused(sql) ? fit::as_is : fit::refused;
  }
  return fit::refused;
}

std::string session_encoding::decode_replacing(std::string_view bytes) {
  if (mode_ != mode::converted) return std::string(bytes);
  return convert_with(from_session_.get(), bytes, false, "\xEF\xBF\xBD");
}

namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether a piece of a text, between two semicolons, is empty or starts with a keyword of a
// statement that neither carries nor returns text of the session's encoding.
bool settings_or_transaction(std::string_view piece) {
  static constexpr std::string_view keywords[] = {"SET",      "RESET",     "BEGIN",   "START",
                                                  "COMMIT",   "END",       "ROLLBACK", "ABORT",
                                                  "SAVEPOINT", "RELEASE",  "DEALLOCATE", "DISCARD"};
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  const auto start = std::find_if_not(piece.begin(), piece.end(), space);
  if (start == piece.end()) return true;
  const auto word_end = std::find_if_not(start, piece.end(), [](char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
  });
  const std::string_view word(&*start, static_cast<std::size_t>(word_end - start));
  return std::any_of(std::begin(keywords), std::end(keywords),
                     [&](std::string_view k) { return same_name(k, word); });
}

}  // namespace

bool text_allowed_while_refused(std::string_view sql) {
  if (!is_ascii(sql)) return false;
  // Every statement of the text begins right after a semicolon or at its start, so testing
  // each piece between semicolons (a semicolon inside a literal only cuts more pieces) never
  // lets through a statement that does not begin with one of the keywords; a comment before a
  // keyword makes the piece fail, which only refuses more.
  for (std::size_t from = 0;;) {
    const std::size_t semicolon = sql.find(';', from);
    if (!settings_or_transaction(sql.substr(from, semicolon - from))) return false;
    if (semicolon == std::string_view::npos) return true;
    from = semicolon + 1;
  }
}
