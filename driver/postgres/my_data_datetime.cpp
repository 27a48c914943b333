// Date, time and timestamp targets, read from the server's ISO output:
//   date       2024-01-02            (four or more year digits)
//   time       12:34:56[.ffffff]     (seconds may be left out)
//   timestamp  date, a space or "T", time
// A time may carry a zone ("+01", "-05:30", "+05:30:15", "Z"), as timetz and timestamptz values
// do; the zone is dropped, the value is the wall-clock time the server printed. Dates before
// year 1 ("BC"), "infinity" and every other text are not valid here (22007).
//
// A date target takes a date or a timestamp (01S07 when the time of day is not midnight); a
// time target takes a time or a timestamp (01S07 when there are fractional seconds); a
// timestamp target takes a timestamp or a date (midnight).

#include <charconv>
#include <cstdint>
#include <optional>

#include "my_data_internal.h"

namespace {

struct datetime_text {
  bool has_date = false, has_time = false;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::uint32_t fraction = 0;  // nanoseconds
  bool fraction_cut = false;   // digits below a nanosecond that were not zero
};

class reader {
 public:
  explicit reader(std::string_view t) : text_(t) {}
  bool at_end() const { return pos_ == text_.size(); }
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  bool take(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  // At least `n` and at most `max_n` digits, as a number.
  std::optional<int> digits(std::size_t n, std::size_t max_n) {
    std::size_t end = pos_;
    while (end < text_.size() && end - pos_ < max_n && text_[end] >= '0' && text_[end] <= '9')
      ++end;
    if (end - pos_ < n) return std::nullopt;
    int v = 0;
    std::from_chars(text_.data() + pos_, text_.data() + end, v);
    pos_ = end;
    return v;
  }
  std::string_view rest_digits() {
    std::size_t end = pos_;
    while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9') ++end;
    std::string_view d = text_.substr(pos_, end - pos_);
    pos_ = end;
    return d;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

bool read_date(reader& r, datetime_text& v) {
  // the largest year SQL_DATE_STRUCT holds is 32767: five digits
  const auto y = r.digits(4, 5);
  if (!y || !r.take('-')) return false;
  const auto m = r.digits(2, 2);
  if (!m || !r.take('-')) return false;
  const auto d = r.digits(2, 2);
  if (!d) return false;
  if (*y < 1 || *y > 32767 || *m < 1 || *m > 12 || *d < 1 || *d > days_in_month(*y, *m))
    return false;
  v.has_date = true;
  v.year = *y;
  v.month = *m;
  v.day = *d;
  return true;
}

bool read_zone(reader& r) {
  if (r.take('Z')) return true;
  if (!r.take('+') && !r.take('-')) return false;
  const auto h = r.digits(2, 2);
  if (!h || *h > 15) return false;
  for (int part = 0; part < 2 && !r.at_end(); ++part) {
    r.take(':');
    const auto n = r.digits(2, 2);
    if (!n || *n > 59) return false;
  }
  return true;
}

bool read_time(reader& r, datetime_text& v) {
  const auto h = r.digits(2, 2);
  if (!h || !r.take(':')) return false;
  const auto m = r.digits(2, 2);
  if (!m) return false;
  int s = 0;
  if (r.take(':')) {
    const auto sec = r.digits(2, 2);
    if (!sec) return false;
    s = *sec;
    if (r.take('.')) {
      const std::string_view f = r.rest_digits();
      if (f.empty()) return false;
      std::uint32_t ns = 0;
      for (std::size_t i = 0; i < 9; ++i) ns = ns * 10 + (i < f.size() ? f[i] - '0' : 0);
      v.fraction = ns;
      v.fraction_cut = f.size() > 9 && f.find_first_not_of('0', 9) != std::string_view::npos;
    }
  }
  if (*h > 23 || *m > 59 || s > 59) return false;
  v.has_time = true;
  v.hour = *h;
  v.minute = *m;
  v.second = s;
  if (!r.at_end() && !read_zone(r)) return false;
  return true;
}

std::optional<datetime_text> parse_datetime(std::string_view text) {
  text = trim_spaces(text);
  datetime_text v;
  reader r(text);
  // A date starts with (at least) four digits and a dash; a time with two digits and a colon.
  const std::size_t first_other = text.find_first_not_of("0123456789");
  const bool looks_like_date =
      first_other != std::string_view::npos && first_other >= 4 && text[first_other] == '-';
  if (looks_like_date) {
    if (!read_date(r, v)) return std::nullopt;
    if (r.at_end()) return v;
    if (!r.take(' ') && !r.take('T')) return std::nullopt;
  }
  if (!read_time(r, v) || !r.at_end()) return std::nullopt;
  return v;
}

}  // namespace

bool is_datetime_target(SQLSMALLINT target_type) {
  switch (target_type) {
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE:
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME:
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP:
      return true;
    default:
      return false;
  }
}

SQLRETURN convert_to_datetime(const get_data_call& c, SQLSMALLINT target_type,
                              std::string_view text) {
  const auto v = parse_datetime(text);
  if (!v) return c.fail("22007");
  bool cut = false;
  switch (target_type) {
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE: {
      if (!v->has_date) return c.fail("22007");
      SQL_DATE_STRUCT d{};
      d.year = static_cast<SQLSMALLINT>(v->year);
      d.month = static_cast<SQLUSMALLINT>(v->month);
      d.day = static_cast<SQLUSMALLINT>(v->day);
      c.write_fixed(&d, sizeof d);
      cut = v->hour != 0 || v->minute != 0 || v->second != 0 || v->fraction != 0 || v->fraction_cut;
      break;
    }
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME: {
      if (!v->has_time) return c.fail("22007");
      SQL_TIME_STRUCT t{};
      t.hour = static_cast<SQLUSMALLINT>(v->hour);
      t.minute = static_cast<SQLUSMALLINT>(v->minute);
      t.second = static_cast<SQLUSMALLINT>(v->second);
      c.write_fixed(&t, sizeof t);
      cut = v->fraction != 0 || v->fraction_cut;
      break;
    }
    default: {
      if (!v->has_date) return c.fail("22007");
      SQL_TIMESTAMP_STRUCT ts{};
      ts.year = static_cast<SQLSMALLINT>(v->year);
      ts.month = static_cast<SQLUSMALLINT>(v->month);
      ts.day = static_cast<SQLUSMALLINT>(v->day);
      ts.hour = static_cast<SQLUSMALLINT>(v->hour);
      ts.minute = static_cast<SQLUSMALLINT>(v->minute);
      ts.second = static_cast<SQLUSMALLINT>(v->second);
      ts.fraction = v->fraction;
      c.write_fixed(&ts, sizeof ts);
      cut = v->fraction_cut;
      break;
    }
  }
  return cut ? c.fail("01S07") : SQL_SUCCESS;
}
