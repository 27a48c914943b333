// The connection-string splitter and the settings read from a connection string, merged with
// the data source it names (a private odbc.ini with two data sources). The input is the
// connection string in UTF-8.
//
// Properties: every piece the splitter returns has a keyword and lies within the text; the
// password mask never lets the password through; the output connection string the settings
// make reads back, and without a data source it makes itself.
#include <optional>
#include <string>
#include <vector>

#include "conn_settings.h"
#include "fuzz_targets.h"
#include "handles.h"
#include "my_string.h"
#include "protocol_state.h"
#include "../private_odbc_ini.h"

namespace {

// The data sources the strings can name.
struct fuzz_odbc_ini : private_odbc_ini {
  fuzz_odbc_ini() : private_odbc_ini("corrimar-fuzz") {
    write("[fuzz]\nServer=h1\nPort=5433\nDatabase=db1\nUser=u1\nPassword=p1\nEncrypt=optional\n"
          "LimitLong=100\nConnectionTimeout=9000000000\n\n"
          "[fuzz2]\nSocket=/run/pg\nDatabase=db2\ncharacter_set_client=ISO-8859-1\n");
  }
};

// Logging keywords name files the driver appends to: strings with one are only split, never
// applied, so that the fuzzer writes no files.
bool names_logging(const std::vector<connection_attribute>& pieces) {
  for (const auto& piece : pieces) {
    std::string key;
    for (const char16_t c : piece.keyword) key.push_back(static_cast<char>(c < 0x80 ? (c | 0x20) : '?'));
    if (key.find("log") != std::string::npos) return true;
  }
  return false;
}

// The output connection string of a fresh connection that read `text`; nothing when the read
// failed.
std::optional<std::u16string> settings_round(const std::u16string& text) {
  my_environment* env = new_environment();
  my_connection* conn = attach_protocol_state(new_connection(env, SQL_OV_ODBC3));
  const my_string input(text);
  std::optional<std::u16string> out;
  if (read_driver_connect_settings(conn, &input) == 0) {
    const my_string_ptr made = my_create_output_connection_string(conn);
    if (made != nullptr) out = made->units;
  }
  release_environment(env);
  return out;
}

}  // namespace

int fuzz_conn_string(const std::uint8_t* data, std::size_t size) {
  static const fuzz_odbc_ini ini;
  const std::u16string text = utf8_to_utf16(fuzz_input(data, size).rest());

  const auto pieces = split_connection_string(text);
  for (const auto& piece : pieces) {
    require(!piece.keyword.empty(), "a piece has a keyword");
    require(piece.keyword.size() + piece.value.size() <= text.size(), "a piece lies within the text");
  }
  if (text.find(u"s3cr") == std::u16string::npos)
    require(mask_connection_string(u"PWD={s3cr;et};" + text).find(u"s3cr") == std::u16string::npos,
            "the mask hides the password");

  if (names_logging(pieces)) return 0;
  const auto output = settings_round(text);
  if (!output) return 0;
  const auto again = settings_round(*output);
  require(again.has_value(), "the output connection string reads back");
  // With a data source the output leaves out settings of 0, so the data source's own values
  // fill them in again: only a string without one holds every setting.
  if (!output->starts_with(u"DSN="))
    require(*again == *output, "the output connection string makes itself");
  return 0;
}
