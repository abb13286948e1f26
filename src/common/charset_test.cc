#include "common/charset.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The test process runs in the "C" locale, whose transliteration turns a
// character without an ASCII spelling into "?".
TEST(ConvertCharsetTest, ConvertsAndMarksWhatDidNotConvert) {
  const struct {
    const char* from;
    const char* to;
    std::string input;
    std::string expected;
    int result;
  } kCases[] = {
      {"UTF-8", "UTF-8", "caf\xc3\xa9", "caf\xc3\xa9", kConvertedExactly},
      {"UTF-8", "utf-8", "caf\xc3\xa9", "caf\xc3\xa9", kConvertedExactly},
      {"UTF-8", "UTF-8",
       "a\xff"
       "b",
       "a#b", kConvertedInvalidBytes},
      // An incomplete sequence at the end: each byte of it becomes one "#".
      {"UTF-8", "UTF-8", "a\xc3", "a#", kConvertedInvalidBytes},
      {"UTF-8", "UTF-8", "a\xe2\x82", "a##", kConvertedInvalidBytes},
      {"ANSI_X3.4-1968", "UTF-8", "caf\xc3\xa9", "caf##", kConvertedInvalidBytes},
      {"ISO-8859-1", "UTF-8", "caf\xe9", "caf\xc3\xa9", kConvertedExactly},
      {"UTF-8", "ISO-8859-1", "caf\xc3\xa9", "caf\xe9", kConvertedExactly},
      {"UTF-8", "ISO-8859-1", "5\xe2\x82\xac", "5EUR", kConvertedApproximately},
      {"UTF-8", "ANSI_X3.4-1968",
       "\xe4\xb8\xad"
       "x",
       "?x", kConvertedApproximately},
      // An invalid byte outranks a later transliteration.
      {"UTF-8", "ANSI_X3.4-1968", "\xff\xe2\x82\xac", "#EUR", kConvertedInvalidBytes},
      // UTF8 without the hyphen takes the two-step path to the same text.
      {"UTF-8", "UTF8", "caf\xc3\xa9", "caf\xc3\xa9", kConvertedExactly},
      {"UTF-8", "UTF8", "a\xff", "a#", kConvertedInvalidBytes},
      {"UTF-8", "UTF-8", "", "", kConvertedExactly},
      {"UTF-8", "ISO-8859-1", "", "", kConvertedExactly},
      {"ISO-8859-1", "UTF-16LE", "a\xe9", std::string("a\0\xe9\0", 4), kConvertedExactly},
  };
  for (const auto& c : kCases) {
    std::string out = "untouched";
    EXPECT_EQ(ConvertCharset(c.from, c.to, c.input, &out), c.result)
        << c.from << " -> " << c.to << ": " << c.input;
    EXPECT_EQ(out, c.expected) << c.from << " -> " << c.to << ": " << c.input;
  }
}

TEST(ConvertCharsetTest, GrowsItsBuffersForLongTexts) {
  // Each CP1252 euro sign is three bytes of UTF-8, and four of UTF-32.
  const std::string euros(5000, '\x80');
  std::string utf8;
  ASSERT_EQ(ConvertCharset("CP1252", "UTF-8", euros, &utf8), kConvertedExactly);
  std::string expected;
  for (int i = 0; i < 5000; ++i) expected += "\xe2\x82\xac";
  EXPECT_EQ(utf8, expected);

  std::string utf32;
  ASSERT_EQ(ConvertCharset("CP1252", "UTF-32LE", euros, &utf32), kConvertedExactly);
  ASSERT_EQ(utf32.size(), 20000u);
  EXPECT_EQ(utf32.substr(0, 8), std::string("\xac\x20\0\0\xac\x20\0\0", 8));

  // Transliterations counted across a conversion that had to start over with
  // more room still give the approximate result.
  std::string fractions;
  for (int i = 0; i < 3000; ++i) fractions += "\xc2\xbd";  // one half
  std::string ascii;
  EXPECT_EQ(ConvertCharset("UTF-8", "ANSI_X3.4-1968", fractions, &ascii), kConvertedApproximately);
  std::string halves;
  for (int i = 0; i < 3000; ++i) halves += " 1/2 ";
  EXPECT_EQ(ascii.size(), halves.size());
  EXPECT_TRUE(ascii == halves);
}

TEST(ConvertCharsetTest, UnknownCharacterSetLeavesOutputAlone) {
  std::string out = "untouched";
  EXPECT_EQ(ConvertCharset("NO-SUCH-CHARSET", "UTF-8", "x", &out), kNoConversion);
  EXPECT_EQ(ConvertCharset("UTF-8", "NO-SUCH-CHARSET", "x", &out), kNoConversion);
  EXPECT_EQ(out, "untouched");
}

TEST(ConvertTextTest, CopiesWithReplacementsWhenNoConversionExists) {
  std::string out;
  EXPECT_EQ(ConvertText("UTF-8", "NO-SUCH-CHARSET", "caf\xc3\xa9.", &out, '?'), kCopiedAsAscii);
  EXPECT_EQ(out, "caf??.");
  EXPECT_EQ(ConvertText("NO-SUCH-CHARSET", "UTF-8", "caf\xc3\xa9.", &out, '#'), kCopiedAsAscii);
  EXPECT_EQ(out, "caf##.");
  EXPECT_EQ(ConvertText("ISO-8859-1", "UTF-8", "caf\xe9", &out, '#'), kConvertedExactly);
  EXPECT_EQ(out, "caf\xc3\xa9");
}

}  // namespace
