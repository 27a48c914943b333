// Date, time and timestamp targets, read from the server's ISO output (or any text of that
// form in a character column):
//   date       2024-01-02            (four or more year digits)
//   time       12:34:56[.fffffffff]  (seconds may be left out; up to nine fraction digits are
//                                      nanoseconds, ".5" is 500000000, digits below a
//                                      nanosecond are cut with 01S07)
//   timestamp  date, a space or "T", time
// A time may carry a zone ("+01", "-05:30", "+05:30:15", "Z"), as timetz and timestamptz values
// do; the fraction stops at the zone's sign, the zone is dropped, and the value is the
// wall-clock time the server printed.
//
// A date target takes a date or a timestamp (01S07 when the time of day is not midnight); a
// time target takes a time or a timestamp (01S07 when there are fractional seconds); a
// timestamp target takes a timestamp, a date (midnight) or a time (today's date, as ODBC has
// it).
//
// Failures, never a zeroed structure with success:
//   22018  the text is not a date, time or timestamp literal the target takes (ODBC: "not a
//          valid literal of the C type", for character data read as a datetime structure)
//   22007  the text has the form of one but a field is out of its range (month 13, 30
//          February, hour 24, minute 60), or it is a value the server has but the structure
//          cannot hold ("infinity", "-infinity", dates before year 1, "BC", and years above
//          32767): ODBC's "invalid date, time or timestamp" for SQLGetData and SQLFetch, the
//          only datetime SQLSTATE those functions define (22008 belongs to parameters)

#include <charconv>
#include <cstdint>
#include <ctime>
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

// Why a text is no value of a target: the SQLSTATE that reports it.
enum class datetime_error { form, field, overflow };

SQLRETURN fail_with(const get_data_call& c, datetime_error e) {
  switch (e) {
    case datetime_error::field:
    case datetime_error::overflow: return c.fail("22007");
    default: return c.fail("22018");
  }
}

// A date; the fields are checked after the whole text has been read.
bool read_date(reader& r, datetime_text& v) {
  const auto y = r.digits(4, 9);
  if (!y || !r.take('-')) return false;
  const auto m = r.digits(2, 2);
  if (!m || !r.take('-')) return false;
  const auto d = r.digits(2, 2);
  if (!d) return false;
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
      // the digits end where a zone's sign (or anything else) begins
      const std::string_view f = r.rest_digits();
      if (f.empty()) return false;
      std::uint32_t ns = 0;
      for (std::size_t i = 0; i < 9; ++i)
        ns = ns * 10 + static_cast<std::uint32_t>(i < f.size() ? f[i] - '0' : 0);
      v.fraction = ns;
      v.fraction_cut = f.size() > 9 && f.find_first_not_of('0', 9) != std::string_view::npos;
    }
  }
  v.has_time = true;
  v.hour = *h;
  v.minute = *m;
  v.second = s;
  if (!r.at_end() && !read_zone(r)) return false;
  return true;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  return true;
}

struct parsed {
  std::optional<datetime_text> value;
  datetime_error error = datetime_error::form;
};

// The forms the server prints for date, time and timestamp columns, "YYYY-MM-DD",
// "HH:MM:SS[.f]" and "YYYY-MM-DD HH:MM:SS[.f]" with one to nine fraction digits, read at fixed
// positions. False for any other text, and for a field out of its range: the general reader
// below then says why.
bool read_fixed_datetime(std::string_view text, datetime_text& v) {
  const std::size_t n = text.size();
  const char* p = text.data();
  auto digit = [p](std::size_t i) { return static_cast<unsigned>(p[i] - '0'); };
  auto is_digits = [&](std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i)
      if (digit(i) > 9) return false;
    return true;
  };
  auto two = [&](std::size_t i) { return static_cast<int>(digit(i) * 10 + digit(i + 1)); };
  // The time of day, at `at`, running to the end of the text.
  auto time_at = [&](std::size_t at) {
    if (!is_digits(at, 2) || p[at + 2] != ':' || !is_digits(at + 3, 2) || p[at + 5] != ':' ||
        !is_digits(at + 6, 2))
      return false;
    const int hour = two(at), minute = two(at + 3), second = two(at + 6);
    if (hour > 23 || minute > 59 || second > 59) return false;
    const std::size_t fraction = at + 9;  // the first fraction digit
    std::uint32_t ns = 0;
    if (n > at + 8) {
      if (p[at + 8] != '.' || n == fraction || n > fraction + 9 || !is_digits(fraction, n - fraction))
        return false;
      for (std::size_t i = fraction; i < fraction + 9; ++i) ns = ns * 10 + (i < n ? digit(i) : 0);
    }
    v.has_time = true;
    v.hour = hour;
    v.minute = minute;
    v.second = second;
    v.fraction = ns;
    return true;
  };
  if (n >= 8 && p[2] == ':') return time_at(0);
  if (n != 10 && (n < 19 || n == 20 || n > 29)) return false;
  if (!is_digits(0, 4) || p[4] != '-' || !is_digits(5, 2) || p[7] != '-' || !is_digits(8, 2))
    return false;
  const int year = static_cast<int>(digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3));
  const int month = two(5), day = two(8);
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month))
    return false;
  if (n > 10 && (p[10] != ' ' || !time_at(11))) return false;
  v.has_date = true;
  v.year = year;
  v.month = month;
  v.day = day;
  return true;
}

parsed parse_datetime(std::string_view text) {
  {
    datetime_text v;
    if (read_fixed_datetime(text, v)) return {v};
  }
  text = trim_spaces(text);
  if (equals_ignoring_case(text, "infinity") || equals_ignoring_case(text, "-infinity") ||
      equals_ignoring_case(text, "+infinity"))
    return {std::nullopt, datetime_error::overflow};
  constexpr std::string_view bc = " BC";
  const bool before_christ = text.size() > bc.size() && text.substr(text.size() - bc.size()) == bc;
  if (before_christ) text.remove_suffix(bc.size());
  datetime_text v;
  reader r(text);
  // A date starts with (at least) four digits and a dash; a time with two digits and a colon.
  const std::size_t first_other = text.find_first_not_of("0123456789");
  const bool looks_like_date =
      first_other != std::string_view::npos && first_other >= 4 && text[first_other] == '-';
  if (looks_like_date) {
    if (!read_date(r, v)) return {};
    if (!r.at_end() && ((!r.take(' ') && !r.take('T')) || !read_time(r, v))) return {};
  } else if (!read_time(r, v)) {
    return {};
  }
  if (!r.at_end() || (before_christ && !v.has_date)) return {};
  if (before_christ || (v.has_date && (v.year < 1 || v.year > 32767)))
    return {std::nullopt, datetime_error::overflow};
  if (v.has_date && (v.month < 1 || v.month > 12 || v.day < 1 ||
                     v.day > days_in_month(v.year, v.month)))
    return {std::nullopt, datetime_error::field};
  if (v.has_time && (v.hour > 23 || v.minute > 59 || v.second > 59))
    return {std::nullopt, datetime_error::field};
  return {v};
}

// Today's date in the local time zone, for a time read into a timestamp.
void fill_today(datetime_text& v) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  v.year = local.tm_year + 1900;
  v.month = local.tm_mon + 1;
  v.day = local.tm_mday;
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
  const parsed p = parse_datetime(text);
  if (!p.value) return fail_with(c, p.error);
  datetime_text v = *p.value;
  bool cut = false;
  switch (target_type) {
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE: {
      if (!v.has_date) return c.fail("22018");
      SQL_DATE_STRUCT d{};
      d.year = static_cast<SQLSMALLINT>(v.year);
      d.month = static_cast<SQLUSMALLINT>(v.month);
      d.day = static_cast<SQLUSMALLINT>(v.day);
      c.write_fixed(&d, sizeof d);
      cut = v.hour != 0 || v.minute != 0 || v.second != 0 || v.fraction != 0 || v.fraction_cut;
      break;
    }
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME: {
      if (!v.has_time) return c.fail("22018");
      SQL_TIME_STRUCT t{};
      t.hour = static_cast<SQLUSMALLINT>(v.hour);
      t.minute = static_cast<SQLUSMALLINT>(v.minute);
      t.second = static_cast<SQLUSMALLINT>(v.second);
      c.write_fixed(&t, sizeof t);
      cut = v.fraction != 0 || v.fraction_cut;
      break;
    }
    default: {
      if (!v.has_date) fill_today(v);
      SQL_TIMESTAMP_STRUCT ts{};
      ts.year = static_cast<SQLSMALLINT>(v.year);
      ts.month = static_cast<SQLUSMALLINT>(v.month);
      ts.day = static_cast<SQLUSMALLINT>(v.day);
      ts.hour = static_cast<SQLUSMALLINT>(v.hour);
      ts.minute = static_cast<SQLUSMALLINT>(v.minute);
      ts.second = static_cast<SQLUSMALLINT>(v.second);
      ts.fraction = v.fraction;
      c.write_fixed(&ts, sizeof ts);
      cut = v.fraction_cut;
      break;
    }
  }
  return cut ? c.fail("01S07") : SQL_SUCCESS;
}
