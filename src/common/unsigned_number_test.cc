/*
 * Runs accepted and refused texts through the 32-bit parser, then tries the 64-bit one at its
 * upper limit.
 */
#include "common/unsigned_number.h"

#include <gtest/gtest.h>

namespace {

TEST(UnsignedNumberTest, ParseUnsignedTakesPlainDigitsThatFit) {
  const struct {
    const char* text;
    bool ok;
    uint32_t value;
  } kCases[] = {
      {"0", true, 0},
      {"0123", true, 123},
      {"4294967295", true, 4294967295u},
      {"4294967296", false, 0},
      {"", false, 0},
      {"+1", false, 0},
      {"-1", false, 0},
      {" 16", false, 0},
      {"16 ", false, 0},
      {"1x", false, 0},
      {"99999999999999999999999", false, 0},
  };
  for (const auto& c : kCases) {
    // No accepted case expects 7, so a success that stored nothing would show.
    uint32_t value = 7;
    EXPECT_EQ(ParseUnsigned(c.text, &value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  uint64_t big = 0;
  EXPECT_TRUE(ParseUnsigned64("18446744073709551615", &big));
  EXPECT_EQ(big, UINT64_MAX);
  // One past the maximum: v is 1844674407370955161 before the last digit, one above what a final 6
  // allows.
  EXPECT_FALSE(ParseUnsigned64("18446744073709551616", &big));
  EXPECT_FALSE(ParseUnsigned64("", &big));
}

}  // namespace
