#include "conn_settings.h"

#include <odbcinst.h>

#include <algorithm>
#include <bitset>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <variant>
#include <stdexcept>

#include "charset.h"
#include "diag.h"
#include "entry.h"
#include "handles.h"
#include "log.h"
#include "trace.h"

namespace {

// --- small text helpers -----------------------------------------------------------------------

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool equals_nocase(std::u16string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] > 0x7F || ascii_lower(static_cast<char>(a[i])) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool is_blank(char32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

template <class Ch>
std::basic_string_view<Ch> trim(std::basic_string_view<Ch> v) {
  while (!v.empty() && is_blank(v.front())) v.remove_prefix(1);
  while (!v.empty() && is_blank(v.back())) v.remove_suffix(1);
  return v;
}

// Units as bytes, one byte per unit; units above 0xFF become '?' (no parser word uses them).
std::string narrow(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (char16_t u : units) out.push_back(u > 0xFF ? '?' : static_cast<char>(u));
  return out;
}

my_string_ptr text_value(std::u16string_view units) {
  my_string_ptr s = my_create_string_from_buffer(std::u16string(units));
  if (s == nullptr) throw std::bad_alloc();
  return s;
}

// A value read from odbc.ini: bytes in the narrow character set `set`.
my_string_ptr text_value(std::string_view bytes, const std::string& set) {
  my_string_ptr s = my_create_string_from_utf8(narrow_to_utf8(bytes, set));
  if (s == nullptr) throw std::bad_alloc();
  return s;
}

bool is_set(const my_string_ptr& s) { return s != nullptr && !s->units.empty(); }

// Digits in `base` from the start of v, saturating; stops at the first other character.
std::int64_t digits_value(std::string_view v, int base, bool negative) {
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (char c : v) {
    int d = -1;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    if (d < 0 || d >= base) break;
    if (value > (limit - d) / base) {
      value = limit;
      break;
    }
    value = value * base + d;
  }
  return negative ? -value : value;
}

// Blanks, then an optional sign; returns the rest and whether it was negative.
std::string_view after_sign(std::string_view v, bool* negative) {
  v = trim(v);
  *negative = false;
  if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
    *negative = v.front() == '-';
    v.remove_prefix(1);
  }
  return v;
}

std::int32_t saturate32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// --- the key table ------------------------------------------------------------------------------

using S = connection_settings;
using C = my_connection;
using text_field = setting_text S::*;
using int_field = std::int32_t S::*;
using int64_field = std::int64_t S::*;
using attribute_field = std::int32_t C::*;  // a connection attribute a key may also set
// Where a key's value goes (nothing: the log file names, kept by the log sink).
using target = std::variant<std::monostate, text_field, int_field, int64_field, attribute_field>;

enum class parser {
  text,
  number,
  number64,
  flag,
  on_off,
  encrypt,
  channel_binding,
  log_switch,  // LoggingEnabled
  logging,     // Logging: a switch for SQLConnect, the full parser for the SQLDriverConnect fill-in
  log_file,
};

// How the output connection string carries a setting: not at all, its text, its number when
// not 0, the password when the application gave it, the port when not the default, or a fixed
// item when the value is not 0, when it is 0, or when it is 1.
enum class written { none, text, number, password, port, when_on, when_off, when_one };

enum class source { dsn_connect, dsn_fill_in, connection_string };

struct setting {
  const char* key;      // odbc.ini key
  const char* keyword;  // connection-string keyword; null: odbc.ini only
  parser in_ini;
  parser in_string;
  written out;
  const char* out_item;  // name in the output string, or the whole fixed item
  target field;
};

using P = parser;
using W = written;

// In the order the output connection string writes the settings.
const setting settings_table[] = {
    {"User", "uid", P::text, P::text, W::text, "UID", {&S::user}},
    {"Password", "pwd", P::text, P::text, W::password, "PWD", {&S::password}},
    {"Server", "server", P::text, P::text, W::text, "SERVER", {&S::server}},
    {"Socket", "socket", P::text, P::text, W::text, "SOCKET", {&S::socket_path}},
    {"Database", "database", P::text, P::text, W::text, "DATABASE", {&S::database}},
    {"Port", "port", P::number, P::number, W::port, "PORT", {&S::port}},
    {"Encrypt", "encrypt", P::encrypt, P::encrypt, W::number, "Encrypt", {&S::encrypt}},
    {"ipv6", "ipv6", P::flag, P::on_off, W::when_on, "IPV6=Yes;", {&S::ipv6}},
    {"RCVBUFFER", "RCVBUFFER", P::number, P::number, W::number, "RCVBUFFER", {&S::rcv_buffer}},
    {"SOKEEPALIVE", "SOKEEPALIVE", P::flag, P::flag,
     W::when_off, "SOKEEPALIVE=0;", {&S::so_keepalive}},
    {"PacketSize", "packetsize", P::number, P::number, W::number, "PacketSize", {&C::packet_size}},
    {"CertificateRoot", "CertificateRoot", P::text, P::text,
     W::text, "CertificateRoot", {&S::certificate_root}},
    {"PrivateKeyFile", "PrivateKeyFile", P::text, P::text,
     W::text, "PrivateKeyFile", {&S::private_key_file}},
    {"CertificateFile", "CertificateFile", P::text, P::text,
     W::text, "CertificateFile", {&S::certificate_file}},
    {"RsaKeyFile", "RsaKeyFile", P::text, P::text, W::text, "RsaKeyFile", {&S::rsa_key_file}},
    {"Entropy", "Entropy", P::text, P::text, W::text, "Entropy", {&S::entropy}},
    {"TrustServerCertificate", "TrustServerCertificate", P::flag, P::on_off,
     W::when_on, "TrustServerCertificate=Yes;", {&S::trust_server_certificate}},
    {"Compress", "Compress", P::flag, P::on_off, W::when_on, "Compress=Yes;", {&S::compress}},
    {"character_set_client", "character_set_client", P::text, P::text,
     W::text, "character_set_client", {&S::character_set_client}},
    {"character_set_results", "character_set_results", P::text, P::text,
     W::text, "character_set_results", {&S::character_set_results}},
    {"ReqCharSet", "ReqCharSet", P::number, P::number, W::number, "ReqCharSet", {&S::req_char_set}},
    {"collation_connection", "collation_connection", P::text, P::text,
     W::text, "collation_connection", {&S::collation_connection}},
    {"Text_Prepare", "Text_Prepare", P::flag, P::on_off,
     W::when_on, "text_prepare=yes;", {&S::text_prepare}},
    {"NoCache", "NoCache", P::flag, P::on_off, W::when_on, "nocache=yes;", {&S::no_cache}},
    {"StatementRollback", "StatementRollback", P::flag, P::on_off,
     W::when_on, "StatementRollback=yes;", {&S::statement_rollback}},
    {"ConvToUtf", "ConvToUTF", P::flag, P::flag, W::when_on, "ConvToUtf=yes;", {&S::conv_to_utf}},
    {"ConvWToUtf", "ConvWToUTF", P::flag, P::flag,
     W::when_on, "ConvWToUtf=yes;", {&S::conv_w_to_utf}},
    {"AnsiMode", "ansimode", P::flag, P::on_off, W::when_on, "AnsiMode=yes;", {&S::ansi_mode}},
    {"SQLMode", "SQLMode", P::text, P::text, W::text, "SQLMode", {&S::sql_mode}},
    {"WindowsUser", "WindowsUser", P::text, P::text, W::text, "WindowsUser", {&S::windows_user}},
    {"NTLMv2", "NTLMv2", P::flag, P::on_off, W::when_on, "NTLMv2=yes;", {&S::ntlmv2}},
    {"Kerberos", "Kerberos", P::flag, P::on_off, W::when_on, "Kerberos=yes;", {&S::kerberos}},
    {"GSSLIB", "GSSLIB", P::text, P::text, W::text, "GSSLIB", {&S::gss_lib}},
    {"GSSFLAG", "GSSFLAG", P::number, P::number, W::number, "GSSFLAG", {&S::gss_flag}},
    {"Principle", "Principle", P::text, P::text, W::text, "Principle", {&S::kerberos_principle}},
    {"DisguiseLong", "DisguiseLong", P::flag, P::on_off,
     W::number, "DisguiseLong", {&S::disguise_long}},
    {"DisguiseWLong", "DisguiseWLong", P::flag, P::on_off,
     W::number, "DisguiseWLong", {&S::disguise_wlong}},
    {"DisguiseBytea", "DisguiseBytea", P::flag, P::on_off,
     W::number, "DisguiseBytea", {&S::disguise_bytea}},
    {"LimitLong", "limitlong", P::number, P::number, W::number, "LimitLong", {&S::limit_long}},
    {"HideRTrunc", "HideRTrunc", P::number, P::number, W::number, "HideRTrunc", {&S::hide_rtrunc}},
    {"OldBool", "OldBool", P::flag, P::flag, W::when_on, "OldBool=yes;", {&S::old_bool}},
    {"OldDate", "OldDate", P::flag, P::flag, W::when_on, "OldDate=yes;", {&S::old_date}},
    {"MoneyAsNumeric", "MoneyAsNumeric", P::flag, P::flag,
     W::when_on, "MoneyAsNumeric=yes;", {&S::money_as_numeric}},
    {"Application_Name", "Application_Name", P::text, P::text,
     W::text, "Application_Name", {&S::application_name}},
    {"channel_binding", "channel_binding", P::channel_binding, P::channel_binding,
     W::when_one, "channel_binding=disable;", {&S::channel_binding_disabled}},
    {"LogonTimeout", "LogonTimeout", P::number, P::number, W::none, nullptr, {&C::login_timeout}},
    {"ConnectionTimeout", "ConnectionTimeout", P::number64, P::number64,
     W::none, nullptr, {&S::connection_timeout}},
    {"LoggingEnabled", "LoggingEnabled", P::log_switch, P::log_switch,
     W::none, nullptr, {&C::log_flags}},
    {"Logging", nullptr, P::logging, P::logging, W::none, nullptr, {&C::log_flags}},
    {"LogFileName", "LogFileName", P::log_file, P::log_file, W::none, nullptr, {}},
    {"LogFile", nullptr, P::log_file, P::log_file, W::none, nullptr, {}},
};

constexpr std::size_t settings_count = std::size(settings_table);

std::size_t index_by_key(std::string_view key) {
  for (std::size_t i = 0; i < settings_count; ++i)
    if (equals_nocase(key, settings_table[i].key)) return i;
  throw std::logic_error("unknown settings key");
}

const setting& by_key(std::string_view key) { return settings_table[index_by_key(key)]; }

std::optional<std::size_t> index_by_keyword(std::u16string_view keyword) {
  for (std::size_t i = 0; i < settings_count; ++i)
    if (settings_table[i].keyword != nullptr && equals_nocase(keyword, settings_table[i].keyword))
      return i;
  return std::nullopt;
}

// Order in which SQLConnect reads the data source after "Server" and "Socket". The log file
// names come before the switches so that the lines the switches start go to that file.
constexpr const char* connect_order[] = {
    "LogFileName", "LogFile", "LoggingEnabled", "Logging", "Port", "ipv6", "AnsiMode", "NTLMv2",
    "Kerberos", "Database", "WindowsUser", "Application_Name", "User", "Password", "PacketSize",
    "ConvToUtf", "ConvWToUtf", "LogonTimeout", "ConnectionTimeout", "Encrypt", "Entropy",
    "SQLMode", "TrustServerCertificate", "PrivateKeyFile", "CertificateFile", "CertificateRoot",
    "RsaKeyFile", "RCVBUFFER", "ReqCharSet", "SOKEEPALIVE", "character_set_client",
    "character_set_results", "collation_connection", "Compress", "Text_Prepare", "NoCache",
    "StatementRollback", "DisguiseLong", "DisguiseWLong", "DisguiseBytea", "LimitLong", "HideRTrunc", "Principle",
    "GSSLIB", "GSSFLAG", "OldBool", "OldDate", "MoneyAsNumeric", "channel_binding"};

// Order in which SQLDriverConnect fills in from the data source what the string left out; the
// four logging keys follow under their own conditions.
constexpr const char* fill_in_order[] = {
    "User", "Password", "Database", "Server", "Port", "Socket", "WindowsUser",
    "Application_Name", "ipv6", "AnsiMode", "NTLMv2", "Kerberos", "Principle", "GSSLIB",
    "GSSFLAG", "ConvToUTF", "ConvWToUTF", "PacketSize", "LogonTimeout", "ConnectionTimeout",
    "RCVBUFFER", "ReqCharSet", "SOKEEPALIVE", "PrivateKeyFile", "CertificateFile",
    "CertificateRoot", "RsaKeyFile", "Entropy", "SQLMode", "character_set_client",
    "character_set_results", "collation_connection", "Encrypt", "TrustServerCertificate",
    "Compress", "Text_Prepare", "NoCache", "StatementRollback", "DisguiseLong", "DisguiseWLong", "DisguiseBytea",
    "LimitLong", "HideRTrunc", "OldBool", "OldDate", "MoneyAsNumeric", "channel_binding"};

std::int64_t parse_numeric(parser p, source src, std::string_view v) {
  switch (p) {
    case parser::number: return parse_number(v);
    case parser::number64: return parse_number64(v);
    case parser::flag: return parse_flag(v);
    case parser::on_off: return parse_switch(v);
    case parser::channel_binding: return parse_channel_binding(v);
    case parser::log_switch: return parse_log_switch(v);
    case parser::logging:
      return src == source::dsn_fill_in ? parse_logging(v) : parse_log_switch(v);
    case parser::encrypt:
      return parse_encrypt(v, src == source::dsn_connect     ? encrypt_source::dsn_connect
                              : src == source::dsn_fill_in ? encrypt_source::dsn_fill_in
                                                           : encrypt_source::connection_string);
    case parser::text:
    case parser::log_file: break;
  }
  return 0;
}

setting_text& text_of(my_connection* conn, const setting& s) {
  return conn->settings.*std::get<text_field>(s.field);
}

bool is_numeric(const setting& s) {
  return std::holds_alternative<int_field>(s.field) ||
         std::holds_alternative<int64_field>(s.field) ||
         std::holds_alternative<attribute_field>(s.field);
}

std::int64_t number_of(const my_connection* conn, const setting& s) {
  if (const auto* f = std::get_if<int_field>(&s.field)) return conn->settings.*(*f);
  if (const auto* f = std::get_if<int64_field>(&s.field)) return conn->settings.*(*f);
  if (const auto* f = std::get_if<attribute_field>(&s.field)) return conn->*(*f);
  return 0;
}

void store_numeric(my_connection* conn, const setting& s, std::int64_t value) {
  if (const auto* f = std::get_if<int_field>(&s.field))
    conn->settings.*(*f) = saturate32(value);
  else if (const auto* f64 = std::get_if<int64_field>(&s.field))
    conn->settings.*(*f64) = value;
  else if (const auto* a = std::get_if<attribute_field>(&s.field))
    conn->*(*a) = saturate32(value);
}

bool is_password(const setting& s) { return s.field == target(&S::password); }
bool is_port(const setting& s) { return s.field == target(&S::port); }

const char* prefix_of(source src) {
  return src == source::dsn_connect ? "SQLConnect" : "SQLDriverConnect";
}

// Stores one value read from odbc.ini (present: not empty; text in the narrow character set
// `set`) and logs it.
void apply_ini_value(my_connection* conn, const setting& s, source src, const std::string& v,
                     const std::string& set) {
  const parser p = s.in_ini;
  if (p == parser::text) {
    text_of(conn, s) = text_value(v, set);
  } else if (p == parser::log_file) {
    set_log_file_name(conn, v);
  } else {
    store_numeric(conn, s, parse_numeric(p, src, v));
  }
  if (is_password(s)) {
    trace(conn, LOG_CONTINUATION, "%s: Password found in ini file", prefix_of(src));
  } else if (is_port(s) && src == source::dsn_connect) {
    trace(conn, LOG_CONTINUATION,
          "SQLConnect: port found in ini file, setting port to %d from ini value '%s'",
          static_cast<int>(conn->settings.port), v.c_str());
  } else {
    trace(conn, LOG_CONTINUATION, "%s: %s found in ini file value '%s'", prefix_of(src), s.key,
          v.c_str());
  }
}

// The bytes that name things outside the driver (sections, files): the text in the narrow
// character set the application's arguments were read with.
std::string external_bytes(const my_string* s, const std::string& set) {
  return utf8_to_narrow(my_string_to_utf8(s), set);
}

// An explicitly given port must be a TCP port written in digits alone (blanks around them
// aside): "5432x" is refused, not read as 5432. 0 (no source gave one) means the default.
bool check_port(my_connection* conn, const std::optional<std::string>& given) {
  if (!given.has_value()) return true;
  const std::string_view digits = trim(std::string_view(*given));
  const bool all_digits = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
  if (all_digits && conn->settings.port >= 1 && conn->settings.port <= 65535) return true;
  trace(conn, LOG_ERROR, "invalid port number '%s'", given->c_str());
  post_c_error(conn, "HY000", 0, "invalid port number '%s': Port (PORT) takes a number from 1 to 65535",
               given->c_str());
  return false;
}

// Runs a reader so that nothing escapes the exported C interface.
template <class F>
int guarded_reader(my_connection* conn, F&& body) noexcept {
  if (conn == nullptr) return -1;
  return run_guarded_as(conn, -1, std::forward<F>(body));
}

// --- connection-string tokens ---------------------------------------------------------------

struct token {
  std::size_t keyword_begin, keyword_end;  // raw keyword span (blanks trimmed)
  std::size_t value_begin, value_end;      // raw value span, braces included
  std::u16string value;                    // the value with one pair of braces removed
  bool braced = false;
};

std::vector<token> tokenize(std::u16string_view text) {
  std::vector<token> out;
  const std::size_t n = text.size();
  std::size_t pos = 0;
  while (pos < n) {
    std::size_t eq = pos;
    while (eq < n && text[eq] != u'=' && text[eq] != u';') ++eq;
    if (eq >= n || text[eq] == u';') {  // no "=": not an attribute
      pos = eq + 1;
      continue;
    }
    token t;
    t.keyword_begin = pos;
    t.keyword_end = eq;
    while (t.keyword_begin < t.keyword_end && is_blank(text[t.keyword_begin])) ++t.keyword_begin;
    while (t.keyword_end > t.keyword_begin && is_blank(text[t.keyword_end - 1])) --t.keyword_end;
    t.value_begin = eq + 1;
    std::size_t i = t.value_begin;
    bool closed = false;
    if (i < n && text[i] == u'{') {
      // A braced value runs to the first "}" that is not doubled; ";" and "=" inside are data.
      std::u16string inner;
      for (++i; i < n; ++i) {
        if (text[i] != u'}') {
          inner.push_back(text[i]);
        } else if (i + 1 < n && text[i + 1] == u'}') {
          inner.push_back(u'}');
          ++i;
        } else {
          closed = true;
          ++i;
          break;
        }
      }
      if (closed) {
        t.value = std::move(inner);
        t.braced = true;
      } else {
        i = t.value_begin;  // an unterminated brace is an ordinary character
      }
    }
    std::size_t end = i;
    while (end < n && text[end] != u';') ++end;
    // Anything after a closing brace up to the ";" is kept as written.
    t.value.append(text.substr(i, end - i));
    t.value_end = end;
    if (t.keyword_end > t.keyword_begin) out.push_back(std::move(t));
    pos = end + 1;
  }
  return out;
}

std::u16string_view keyword_of(std::u16string_view text, const token& t) {
  return text.substr(t.keyword_begin, t.keyword_end - t.keyword_begin);
}

// --- output string ------------------------------------------------------------------------------

// A value that the connection-string reader would split or unwrap is written in braces.
void append_value(std::u16string& out, const std::u16string& v) {
  const bool needs_braces = v.find(u';') != std::u16string::npos || (!v.empty() && v.front() == u'{');
  if (!needs_braces) {
    out += v;
    return;
  }
  out.push_back(u'{');
  for (char16_t u : v) {
    out.push_back(u);
    if (u == u'}') out.push_back(u'}');
  }
  out.push_back(u'}');
}

void append_ascii(std::u16string& out, std::string_view a) { out.append(a.begin(), a.end()); }

void text_item(std::u16string& out, const char* name, const my_string_ptr& s) {
  if (s == nullptr) return;
  append_ascii(out, name);
  out.push_back(u'=');
  append_value(out, s->units);
  out.push_back(u';');
}

void number_item(std::u16string& out, const char* name, std::int64_t v) {
  if (v == 0) return;
  append_ascii(out, name);
  out.push_back(u'=');
  append_ascii(out, std::to_string(v));
  out.push_back(u';');
}

void fixed_item(std::u16string& out, const char* item, bool written) {
  if (written) append_ascii(out, item);
}

}  // namespace

// --- odbc.ini ---------------------------------------------------------------------------------

dsn_section::dsn_section(std::string dsn) : name_(std::move(dsn)) {
  std::vector<char> buffer(8192, '\0');
  const int n = SQLGetPrivateProfileString(name_.c_str(), nullptr, "", buffer.data(),
                                           static_cast<int>(buffer.size()), "odbc.ini");
  if (n < 1) return;
  valid_ = true;
  const std::size_t used = std::min<std::size_t>(static_cast<std::size_t>(n), buffer.size() - 1);
  std::size_t pos = 0;
  while (pos < used && buffer[pos] != '\0') {
    const std::size_t len = strnlen(buffer.data() + pos, used - pos);
    keys_.emplace_back(buffer.data() + pos, len);
    pos += len + 1;
  }
}

bool dsn_section::has_key(std::string_view key) const {
  return std::any_of(keys_.begin(), keys_.end(),
                     [&](const std::string& k) { return equals_nocase(trim(std::string_view(k)), key); });
}

std::string read_dsn_value(const dsn_section& section, const char* key) {
  if (section.key_list_valid() && !section.has_key(key)) return {};
  char value[512] = {0};
  SQLGetPrivateProfileString(section.name().c_str(), key, "", value, sizeof value, "odbc.ini");
  value[sizeof value - 1] = '\0';
  return value;
}

// --- value parsers ------------------------------------------------------------------------------

std::int64_t parse_number64(std::string_view v) {
  bool negative = false;
  v = after_sign(v, &negative);
  return digits_value(v, 10, negative);
}

std::int32_t parse_number(std::string_view v) { return saturate32(parse_number64(v)); }

namespace {

bool is_on_word(std::string_view w) {
  return equals_nocase(w, "yes") || equals_nocase(w, "true") || equals_nocase(w, "on");
}

bool is_off_word(std::string_view w) {
  return equals_nocase(w, "no") || equals_nocase(w, "false") || equals_nocase(w, "off");
}

}  // namespace

std::int32_t parse_flag(std::string_view v) {
  const auto w = trim(v);
  if (is_on_word(w)) return 1;
  if (is_off_word(w)) return 0;
  return parse_number(w);
}

std::int32_t parse_switch(std::string_view v) {
  const auto w = trim(v);
  if (is_on_word(w)) return 1;
  return parse_number(w) != 0 ? 1 : 0;
}

std::int32_t parse_log_switch(std::string_view v) {
  return equals_nocase(trim(v), "yes") ? LOG_ALL_LEVELS : 0;
}

std::int32_t parse_logging(std::string_view v) {
  const auto w = trim(v);
  if (equals_nocase(w, "yes") || equals_nocase(w, "true") || equals_nocase(w, "on"))
    return LOG_ALL_LEVELS;
  if (equals_nocase(w, "process")) return LOG_ALL_LEVELS | LOG_MODE_PER_PROCESS;
  if (equals_nocase(w, "error")) return LOG_ALL_LEVELS | LOG_MODE_MEMORY;
  if (equals_nocase(w, "no") || equals_nocase(w, "off")) return 0;
  bool negative = false;
  auto digits = after_sign(w, &negative);
  int base = 10;
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  } else if (!digits.empty() && digits[0] == '0') {
    base = 8;
  }
  // A mask: the low 32 bits of the number.
  const auto value = digits_value(digits, base, negative);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

std::int32_t parse_encrypt(std::string_view v, encrypt_source source) {
  const auto w = trim(v);
  if (is_on_word(w)) return 1;
  if (is_off_word(w)) return 0;
  if (source == encrypt_source::dsn_connect && equals_nocase(w, "optional")) return 2;
  return parse_number(w);
}

std::int32_t parse_channel_binding(std::string_view v) {
  const auto w = trim(v);
  if (equals_nocase(w, "disable")) return 1;
  if (equals_nocase(w, "enable")) return 0;
  return parse_number(w);
}

// --- connection strings ---------------------------------------------------------------------

std::vector<connection_attribute> split_connection_string(std::u16string_view text) {
  std::vector<connection_attribute> out;
  for (auto& t : tokenize(text))
    out.push_back({std::u16string(keyword_of(text, t)), std::move(t.value), t.braced});
  return out;
}

std::u16string mask_connection_string(std::u16string_view text) {
  std::u16string out(text);
  const auto tokens = tokenize(text);
  // From the back, so that earlier spans keep their positions.
  for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
    if (!equals_nocase(keyword_of(text, *it), "pwd")) continue;
    const std::string mask = mask_password(std::string(it->value.size(), ' '));
    out.replace(it->value_begin, it->value_end - it->value_begin,
                std::u16string(mask.begin(), mask.end()));
  }
  return out;
}

void set_log_file_name(my_connection* conn, std::string_view name) {
  conn->log.file_name.assign(name.substr(0, std::min(name.size(), log_file_name_limit)));
}

// --- readers ----------------------------------------------------------------------------------

int read_connect_settings(my_connection* conn, const my_string* dsn, const my_string* user,
                          const my_string* password) {
  return guarded_reader(conn, [&] {
    const std::string set = narrow_character_set(conn);  // as the arguments were read
    // Earlier settings go, the TLS file names included. Kept until the data source gives new
    // values: the packet size and login timeout (also attributes) and logging.
    conn->settings = connection_settings{};

    if (dsn != nullptr) conn->settings.dsn = text_value(std::u16string_view(dsn->units));
    const dsn_section section(external_bytes(dsn, set));

    const std::string server = read_dsn_value(section, "Server");
    trace(conn, LOG_DETAIL, "SQLConnect: looking for 'Server' in ini file, found '%s'",
          server.c_str());
    const std::string socket = read_dsn_value(section, "Socket");
    trace(conn, LOG_DETAIL, "SQLConnect: looking for 'Socket' in ini file, found '%s'",
          socket.c_str());
    if (server.empty() && socket.empty()) {
      trace(conn, LOG_ERROR, "SQLConnect: Neither Socket or Server specified");
      return 0;
    }
    if (!server.empty()) conn->settings.server = text_value(server, set);
    if (!socket.empty()) conn->settings.socket_path = text_value(socket, set);

    // An empty user or password argument counts as not given, as an empty PWD= does.
    if (user != nullptr && !user->units.empty())
      conn->settings.user = text_value(std::u16string_view(user->units));
    if (password != nullptr && !password->units.empty()) {
      conn->settings.password = text_value(std::u16string_view(password->units));
      conn->settings.password_from_application = true;
    }

    std::optional<std::string> port_text;
    for (const char* key : connect_order) {
      const setting& s = by_key(key);
      if ((s.field == target(&S::user) && conn->settings.user != nullptr) ||
          (is_password(s) && conn->settings.password != nullptr))
        continue;
      const std::string v = read_dsn_value(section, key);
      if (v.empty()) {
        if (is_port(s)) trace(conn, LOG_CONTINUATION, "SQLConnect: using default port setting");
        continue;
      }
      if (is_port(s)) port_text = v;
      apply_ini_value(conn, s, source::dsn_connect, v, set);
    }
    return check_port(conn, port_text) ? 0 : -1;
  });
}

int read_driver_connect_settings(my_connection* conn, const my_string* connection_string) {
  return guarded_reader(conn, [&] {
    const std::string set = narrow_character_set(conn);  // as the string was read
    conn->settings = connection_settings{};  // the attributes a key may set are kept

    // Which settings the connection string gave: a text's first occurrence wins, a number's
    // last; an empty value counts as not given.
    std::bitset<settings_count> given;
    std::optional<std::string> port_text;

    const std::u16string_view text =
        connection_string != nullptr ? std::u16string_view(connection_string->units)
                                     : std::u16string_view();
    const auto attributes = split_connection_string(text);
    // Phases: 0 the log file, 1 the logging switch, 2 everything else.
    const auto apply = [&](const connection_attribute& a, int phase) {
      if (a.value.empty()) return;
      const bool is_dsn = equals_nocase(a.keyword, "dsn");
      const auto index = is_dsn ? std::nullopt : index_by_keyword(a.keyword);
      if (!is_dsn && !index.has_value()) return;  // DRIVER and unknown keywords
      const setting* s = index.has_value() ? &settings_table[*index] : nullptr;
      const int own_phase = s == nullptr                             ? 2
                            : s->in_string == parser::log_file         ? 0
                            : s->field == target(&C::log_flags)       ? 1
                                                                       : 2;
      if (own_phase != phase) return;
      if (is_dsn) {
        if (conn->settings.dsn != nullptr) return;
        conn->settings.dsn = text_value(std::u16string_view(a.value));
        trace(conn, LOG_CONTINUATION, "SQLDriverConnect: DSN found in connect string '%S'",
              conn->settings.dsn.get());
        return;
      }
      if (s->in_string == parser::text) {
        if (given[*index]) return;
        text_of(conn, *s) = text_value(std::u16string_view(a.value));
        if (is_password(*s))
          trace(conn, LOG_CONTINUATION, "SQLDriverConnect: Password found in connect string");
        else
          trace(conn, LOG_CONTINUATION, "SQLDriverConnect: %s found in connect string '%S'",
                s->key, text_of(conn, *s).get());
      } else if (s->in_string == parser::log_file) {
        if (given[*index]) return;
        my_string value(a.value);
        set_log_file_name(conn, external_bytes(&value, set));
        trace(conn, LOG_CONTINUATION, "SQLDriverConnect: %s found in connect string '%s'",
              s->key, conn->log.file_name.c_str());
      } else {
        const std::string v = narrow(a.value);
        store_numeric(conn, *s, parse_numeric(s->in_string, source::connection_string, v));
        if (is_port(*s)) port_text = v;
        trace(conn, LOG_CONTINUATION, "SQLDriverConnect: %s found in connect string %d", s->key,
              static_cast<int>(saturate32(number_of(conn, *s))));
      }
      given[*index] = true;
    };
    // The logging keywords first, so that the rest of the read is logged where they say.
    for (int phase = 0; phase < 3; ++phase)
      for (const auto& a : attributes) apply(a, phase);
    const bool log_file_given = given[index_by_key("LogFileName")];
    conn->settings.password_from_application = given[index_by_key("Password")];

    if (is_set(conn->settings.dsn)) {
      const dsn_section section(external_bytes(conn->settings.dsn.get(), set));
      for (const char* key : fill_in_order) {
        const std::size_t index = index_by_key(key);
        const setting& s = settings_table[index];
        if (given[index]) continue;
        if (s.field == target(&C::packet_size) && conn->packet_size != 0) continue;
        const std::string v = read_dsn_value(section, key);
        if (v.empty()) continue;
        if (is_port(s)) port_text = v;
        apply_ini_value(conn, s, source::dsn_fill_in, v, set);
      }
      const auto fill_log = [&](const char* key) {
        const std::string v = read_dsn_value(section, key);
        if (!v.empty()) apply_ini_value(conn, by_key(key), source::dsn_fill_in, v, set);
      };
      // Logging: the string's own choice stands; otherwise the data source's, when nothing
      // (an earlier connection, the environment) has set it already. The file comes first so
      // that the lines the switch starts go to it.
      const bool switch_given = given[index_by_key("LoggingEnabled")];
      if (!log_file_given && conn->log.file_name.empty()) fill_log("LogFileName");
      if (!log_file_given && conn->log.file_name.empty()) fill_log("LogFile");
      if (!switch_given && conn->log_flags == 0) fill_log("LoggingEnabled");
      if (!switch_given && conn->log_flags == 0) fill_log("Logging");
    }

    if (!check_port(conn, port_text)) return -1;
    // A negative number is no setting.
    for (const setting& s : settings_table) {
      if (is_numeric(s) && number_of(conn, s) < 0) store_numeric(conn, s, 0);
    }
    return 0;
  });
}

// --- output string ------------------------------------------------------------------------------

namespace {

// With a data source named, the settings the output string leaves out when they are off or at
// their default would come back from the data source when the string is read again. Those the
// data source holds a value for are written out explicitly, so that a connection made again
// from the output string keeps the application's choice (a server certificate left
// unverified again, for one, or another port).
void data_source_overrides(std::u16string& out, const my_connection* conn) {
  const dsn_section section(external_bytes(conn->settings.dsn.get(), narrow_character_set(conn)));
  const auto held = [&](const char* key) { return !read_dsn_value(section, key).empty(); };
  const std::int32_t port = conn->settings.port;
  if ((port <= 0 || port == 5432) && held("Port")) append_ascii(out, "PORT=5432;");
  if (conn->settings.so_keepalive != 0 && held("SOKEEPALIVE")) append_ascii(out, "SOKEEPALIVE=1;");
  for (const setting& s : settings_table) {
    // Numbers and switches written only when not 0; the port, the connection timeout and the
    // keys that set connection attributes (packet size, login timeout, logging) stay out of
    // the output string, Encrypt is written whatever it is, and keepalive (on unless 0) is
    // written above and in the string itself.
    const auto* field = std::get_if<int_field>(&s.field);
    if (s.keyword == nullptr || field == nullptr || *field == &S::port || *field == &S::encrypt ||
        *field == &S::so_keepalive || conn->settings.*(*field) != 0 || !held(s.key))
      continue;
    append_ascii(out, s.key);
    append_ascii(out, "=0;");
  }
}

// Writes one setting as the output connection string carries it.
void write_setting(std::u16string& out, const my_connection* conn, const setting& s) {
  const auto* text = std::get_if<text_field>(&s.field);
  const std::int64_t number = number_of(conn, s);
  switch (s.out) {
    case written::none: break;
    case written::text: text_item(out, s.out_item, conn->settings.*(*text)); break;
    case written::password:
      // A password the data source holds stays there.
      if (conn->settings.password_from_application)
        text_item(out, s.out_item, conn->settings.*(*text));
      break;
    case written::number: number_item(out, s.out_item, number); break;
    case written::port:
      if (number > 0 && number != 5432) number_item(out, s.out_item, number);
      break;
    case written::when_on: fixed_item(out, s.out_item, number != 0); break;
    case written::when_off: fixed_item(out, s.out_item, number == 0); break;
    case written::when_one: fixed_item(out, s.out_item, number == 1); break;
  }
}

}  // namespace

my_string_ptr my_create_output_connection_string(const my_connection* conn) {
  try {
    std::u16string out;
    if (conn->settings.dsn != nullptr)
      text_item(out, "DSN", conn->settings.dsn);
    else
      append_ascii(out, "DRIVER={Tarnwell Corrimar};");
    for (const setting& s : settings_table) write_setting(out, conn, s);
    if (is_set(conn->settings.dsn)) data_source_overrides(out, conn);
    return my_create_string_from_buffer(std::move(out));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::vector<connection_keyword> connection_keywords() {
  std::vector<connection_keyword> out;
  for (const setting& s : settings_table)
    if (s.keyword != nullptr)
      out.push_back(
          {s.keyword, std::holds_alternative<text_field>(s.field), s.out != written::none});
  return out;
}
