/*
 * Runs a table of address strings through openable_address_scheme and is_openable_address, holding
 * the reported scheme and the yes-or-no answer to the same expectation in each row.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/platform.hpp"

namespace quorvix {
namespace {

TEST(OpenableAddress, WebAndRegisteredSchemesPassScriptsFilesAndLocalPathsNever) {
  using namespace std::string_literals;
  struct Case {
    // A std::string rather than a char pointer because the last row holds a zero byte: its s
    // suffix keeps the length, so the x after the zero is still part of the address.
    std::string url;
    std::optional<std::string> scheme;
  };
  const Case cases[] = {
      {"http://example.test/", "http"},
      {"HTTPS://example.test/", "https"},
      {"tencent://message/?uin=123", "tencent"},
      {"mailto:kf@example.test", "mailto"},
      {"web+app.x-1:go", "web+app.x-1"},
      {"FILE:///etc/passwd", std::nullopt},
      {"file:///C:/Windows/notepad.exe", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"JavaScript:alert(1)", std::nullopt},
      {"vbscript:msgbox(1)", std::nullopt},
      {"data:text/html,<script>x()</script>", std::nullopt},
      {"about:blank", std::nullopt},
      {"C:\\Windows\\notepad.exe", std::nullopt},  // a drive, not a scheme
      {"\\\\host\\share\\run.exe", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"notepad.exe", std::nullopt},
      {"", std::nullopt},
      {"mailto:", std::nullopt},  // nothing after the scheme
      {"ht tp://example.test/", std::nullopt},
      {"1http://example.test/", std::nullopt},
      {" http://example.test/", std::nullopt},
      {"http://example.test/\r\nx", std::nullopt},
      {"http://exa\tmple.test/", std::nullopt},
      {"http://example.test/\x7F", std::nullopt},
      {"http://example.test/\0x"s, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(openable_address_scheme(c.url), c.scheme) << c.url;
    EXPECT_EQ(is_openable_address(c.url), c.scheme.has_value()) << c.url;
  }
}

}  // namespace
}  // namespace quorvix
