// UTF-8 and UTF-16 conversions, the application's wide characters (UTF-16 or UCS-4) and the
// conversions between UTF-8 and a client character set. The input's first byte picks the
// character set and the width of the application's wide characters; the rest is text, read as
// UTF-8, as UTF-16 units and as narrow text in the set.
//
// Properties: decoding invents no zero; what the UTF-8 decoder produced round-trips; UTF-8
// the driver makes is well-formed and as long as it said; wide text written for the
// application reads back; narrow text decoded to UTF-8 is well-formed.
#include <algorithm>
#include <memory>
#include <string>

#include "charset.h"
#include "fuzz_targets.h"
#include "handles.h"
#include "my_string.h"
#include "protocol_state.h"
#include "text_encoding.h"

namespace {

constexpr const char* character_sets[] = {"UTF-8",     "ISO-8859-1", "WINDOWS-1252", "EUC-JP",
                                          "SHIFT_JIS", "GB18030",    "BIG5",         "KOI8-R"};

void check_utf8_made_from(std::u16string_view units) {
  const std::string bytes = utf16_to_utf8(units);
  require(is_valid_utf8(bytes), "UTF-8 made from UTF-16 is well-formed");
  require(utf8_length_of(units) == bytes.size(), "the UTF-8 length is told in advance");
}

void check_utf8(std::string_view text) {
  const std::u16string units = utf8_to_utf16(text);
  require(std::count(text.begin(), text.end(), '\0') == std::count(units.begin(), units.end(), u'\0'),
          "a zero unit comes from a zero byte only");
  check_utf8_made_from(units);
  require(utf8_to_utf16(utf16_to_utf8(units)) == units, "decoded UTF-8 round-trips");
}

void check_app_wide(std::u16string_view units, int width) {
  set_app_wide_size(width);
  const std::size_t length = app_wide_length(units);
  const auto buffer = std::make_unique<unsigned char[]>(length * static_cast<std::size_t>(width));
  require(utf16_to_app_wide(buffer.get(), units) == length, "the wide length is told in advance");
  const std::u16string back = app_wide_to_utf16(buffer.get(), length);
  require(back == (width == 2 ? std::u16string(units) : utf8_to_utf16(utf16_to_utf8(units))),
          "wide text written for the application reads back");
  set_app_wide_size(2);
}

void check_narrow(std::string_view text, const std::string& set) {
  const bool utf8 = is_utf8_name(set);
  const std::string decoded = narrow_to_utf8(text, set);
  if (!utf8) require(is_valid_utf8(decoded), "narrow text decodes to well-formed UTF-8");
  const std::string encoded = utf8_to_narrow(decoded, set);
  if (!utf8) require(is_valid_utf8(narrow_to_utf8(encoded, set)), "encoded narrow text decodes");
  narrow_decoder decoder(set);
  std::string strict = "x";
  if (decoder.append_utf8(text, strict))
    require(is_valid_utf8(strict), "the strict decoder yields well-formed UTF-8");
  else
    require(strict == "x", "a failed strict decoding appends nothing");
}

void check_client_conversions(std::string_view text, const char* set) {
  my_environment* env = new_environment();
  my_connection* conn = attach_protocol_state(new_connection(env, SQL_OV_ODBC3));
  conn->settings.character_set_client = my_create_string_from_cstr(set);
  setup_client_conversions(conn);
  const std::string utf8 = convert_from_client_encoding_to_utf8(conn, text);
  if (!is_utf8_name(set)) require(is_valid_utf8(utf8), "client text converts to well-formed UTF-8");
  convert_from_utf8_to_client_encoding(conn, utf8);
  close_conversions(conn);
  release_environment(env);
}

}  // namespace

int fuzz_text_encoding(const std::uint8_t* data, std::size_t size) {
  fuzz_input in(data, size);
  const std::uint8_t mode = in.byte();
  const char* set = character_sets[mode % std::size(character_sets)];
  const int width = (mode & 0x80) != 0 ? 4 : 2;
  const std::string_view text = in.rest();

  check_utf8(text);
  std::u16string units(text.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(text[2 * i]) |
                                     static_cast<unsigned char>(text[2 * i + 1]) << 8);
  check_utf8_made_from(units);
  check_app_wide(units, width);
  check_narrow(text, set);
  check_client_conversions(text, set);
  return 0;
}
