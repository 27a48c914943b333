// The fuzz targets: one function per parser of the driver, fed arbitrary bytes. Each returns 0
// and aborts when the code under test breaks one of the properties the target checks. libFuzzer
// calls them through LLVMFuzzerTestOneInput (libfuzzer_entry.cpp.in); corrimar_fuzz_replay runs
// them over saved inputs in the ordinary builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

int fuzz_message_loop(const std::uint8_t* data, std::size_t size);
int fuzz_conn_string(const std::uint8_t* data, std::size_t size);
int fuzz_scram(const std::uint8_t* data, std::size_t size);
int fuzz_sql_lexer(const std::uint8_t* data, std::size_t size);
int fuzz_sql_quote(const std::uint8_t* data, std::size_t size);
int fuzz_text_encoding(const std::uint8_t* data, std::size_t size);
int fuzz_conversions(const std::uint8_t* data, std::size_t size);

struct fuzz_target {
  std::string_view name;
  int (*run)(const std::uint8_t*, std::size_t);
};

inline constexpr fuzz_target fuzz_targets[] = {
    {"message_loop", fuzz_message_loop}, {"conn_string", fuzz_conn_string},
    {"scram", fuzz_scram},               {"sql_lexer", fuzz_sql_lexer},
    {"sql_quote", fuzz_sql_quote},       {"text_encoding", fuzz_text_encoding},
    {"conversions", fuzz_conversions},
};

// A property of the code under test does not hold: the input is a finding.
inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "fuzz property broken: %s\n", property);
  std::abort();
}

// The input taken apart front to back: leading bytes choose the case, the rest is the text.
class fuzz_input {
 public:
  fuzz_input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // The next byte, or 0 once the input is used up.
  std::uint8_t byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  // The bytes up to the next zero byte (which is consumed), or all that is left.
  std::string_view until_zero() {
    std::size_t n = 0;
    while (n < size_ && data_[n] != 0) ++n;
    const std::string_view piece(reinterpret_cast<const char*>(data_), n);
    const std::size_t used = n < size_ ? n + 1 : n;
    data_ += used;
    size_ -= used;
    return piece;
  }
  std::string_view rest() {
    const std::string_view all(reinterpret_cast<const char*>(data_), size_);
    data_ += size_;
    size_ = 0;
    return all;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};
