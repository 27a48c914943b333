// The server's version text in ODBC's "##.##.####" form.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "driver_info.h"

namespace {

// Each numeric part is zero-padded to two, two and four digits, so 9.6.24 becomes 09.06.0024; text
// that is not just numbers follows the padded form after a space, and empty text stays empty.
TEST(DbmsVersion, ServerVersionsInOdbcForm) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"15.4", "15.04.0000"},
      {"9.6.24", "09.06.0024"},
      {"10.0", "10.00.0000"},
      {"15.18 (Debian 15.18-0+deb12u1)", "15.18.0000 15.18 (Debian 15.18-0+deb12u1)"},
      {"16beta1", "16.00.0000 16beta1"},
      {"17devel", "17.00.0000 17devel"},
      {"14.", "14.00.0000 14."},
      {"", ""},
  };
  for (const auto& [server, odbc] : cases) EXPECT_EQ(odbc_dbms_version(server), odbc) << server;
}

}  // namespace
