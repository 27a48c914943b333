// The character encoding of the text the session exchanges with the server: its
// client_encoding, which the server reports in ParameterStatus messages whenever it changes.
// The driver works in UTF-8 throughout. While the session is in UTF-8 text passes as it is;
// in another encoding that iconv converts exactly, every text sent is converted from UTF-8
// and every text received is converted to UTF-8; in an encoding the driver does not convert,
// only statements that cannot carry or return text in it are sent, so that the application
// can set client_encoding back.
#pragma once

#include <string>
#include <string_view>

#include "text_encoding.h"

class session_encoding {
 public:
  enum class mode { utf8, converted, refused };

  // Follows a new client_encoding, given as the server names it. SQL_ASCII means the server
  // converts nothing, so text then travels in the server's own encoding (server_encoding).
  void follow(std::string_view client_encoding, std::string_view server_encoding);

  // The common case, one test on every path a text takes: nothing to convert.
  bool is_utf8() const { return mode_ == mode::utf8; }
  mode state() const { return mode_; }
  // The client_encoding as the server reported it.
  const std::string& name() const { return name_; }

  // Appends the session form of UTF-8 text to `out`; false (out unchanged) when a character
  // has no equivalent in the session's encoding, or in the refused mode. Used under the
  // connection's write lock.
  bool encode(std::string_view utf8, std::string& out);
  // How a UTF-8 statement text goes out in the session: as it is (utf8 mode, or a text allowed
  // while refused), converted into `out`, or not at all.
  enum class fit { as_is, converted, unconvertible, refused };
  fit prepare(std::string_view sql, std::string& out);

  // Appends the UTF-8 form of text the server sent; false (out unchanged) when the bytes are
  // not valid in the session's encoding. Used by the message loop. Refused mode: unchanged.
  bool decode(std::string_view bytes, std::string& out);
  // The UTF-8 form of text the server sent, what is not valid in the encoding replaced by
  // U+FFFD (for text that decode refused).
  std::string decode_replacing(std::string_view bytes);

 private:
  mode mode_ = mode::utf8;
  std::string name_ = "UTF8";
  std::string wire_;  // the encoding text travels in (the server's, under SQL_ASCII)
  // In the encodings only clients use, where the second byte of a character may be an ASCII
  // byte, converted text is checked against the way the server divides it into characters.
  bool framed_ = false;
  iconv_handle to_session_;    // UTF-8 to the session's encoding
  iconv_handle from_session_;  // the session's encoding to UTF-8
};

// Whether the server divides `bytes` into characters as iconv made them: every byte from 0x80
// up begins a character of the length the server gives it (two bytes in GBK, UHC and BIG5;
// one or two in SJIS; two or four in GB18030), with second bytes the server accepts. iconv's
// code pages have single bytes the server would read as the first of two (0x80, € in
// Microsoft's GBK), which would take the byte after them.
bool framed_for_server(std::string_view bytes, std::string_view postgres_encoding);

// The iconv name of a PostgreSQL encoding the driver converts ("SJIS" is "CP932"); null for
// UTF8, SQL_ASCII and the encodings without a converter.
const char* iconv_name_of(std::string_view postgres_encoding);

// Whether a statement text may be sent while the session is in an encoding the driver does
// not convert: pure ASCII (read the same in every encoding the server accepts), made only of
// statements that change or show settings or end transactions, so that nothing it returns
// holds text in that encoding.
bool text_allowed_while_refused(std::string_view sql);
