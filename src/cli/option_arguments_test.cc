/*
 * Pins down what each argument parser accepts, refuses and stores, mostly through tables of short
 * texts. The refused texts sit close to valid ones, one character too many or too few, so that a
 * loosened check shows up. Where a case fails, the text itself is printed with it.
 */
#include "cli/option_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(OptionArgumentsTest, ParseMd5sumTakesExactly32HexDigits) {
  uint8_t md5[16] = {};
  ASSERT_TRUE(ParseMd5sum("00112233445566778899aabbccddEEFF", md5));
  const uint8_t expected[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  EXPECT_EQ(std::vector<uint8_t>(md5, md5 + 16), std::vector<uint8_t>(expected, expected + 16));
  // In order: 31 digits, 33 digits, a "g" among 32 characters, nothing, then a "0x" prefix and a
  // leading blank. The last two are also 32 characters long, so the length test alone would let
  // them through.
  for (const char* bad : {"0011223344556677889aabbccddeeff", "00112233445566778899aabbccddeeff0",
                          "0011223344556677g899aabbccddeeff", "",
                          "0x112233445566778899aabbccddeeff", " 0112233445566778899aabbccddeeff"}) {
    EXPECT_FALSE(ParseMd5sum(bad, md5)) << bad;
  }
}

TEST(OptionArgumentsTest, ParseStrtoulLengthReadsLikeA32BitStrtoul) {
  const struct {
    const char* text;
    bool ok;
    uint32_t value;
  } kCases[] = {
      {"16777215", true, 16777215},
      {"abc", true, 0},
      {"", true, 0},
      {"  12abc", true, 12},
      {"+12", true, 12},
      {"-0", true, 0},
      {"-1", true, 4294967295u},
      {"-4294967295", true, 1},
      {"4294967295", true, 4294967295u},
      {"4294967296", false, 0},
      {"-4294967296", false, 0},
      {"000000000000000000000001", true, 1},
  };
  for (const auto& c : kCases) {
    // No case expects 7, so a parser that reports success without storing a value is caught.
    uint32_t value = 7;
    EXPECT_EQ(ParseStrtoulLength(c.text, &value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(OptionArgumentsTest, CheckSeekpointItem) {
  // The lone "x", "s" and ".s" are valid because the digits before the suffix may be missing. "1X
  // " fails on its blank before its shape is looked at.
  const struct {
    const char* text;
    const char* violation;  // nullptr: valid
  } kCases[] = {
      {"X", nullptr},
      {"10x", nullptr},
      {"3.5s", nullptr},
      {"4410", nullptr},
      {"x", nullptr},
      {"s", nullptr},
      {".s", nullptr},
      {"", "specification is empty"},
      {"10;20", "specification contains invalid character"},
      {"-1", "specification contains invalid character"},
      {"1X ", "specification contains invalid character"},
      {"2X", "garbled specification"},
      {"XX", "garbled specification"},
      {"1.5", "garbled specification"},
      {"1.5x", "garbled specification"},
      {"s1", "garbled specification"},
      {"x10x", "garbled specification"},
  };
  for (const auto& c : kCases) {
    const char* violation = nullptr;
    EXPECT_EQ(CheckSeekpointItem(c.text, &violation), c.violation == nullptr) << c.text;
    if (c.violation != nullptr) {
      EXPECT_STREQ(violation, c.violation) << c.text;
    }
  }
}

TEST(OptionArgumentsTest, ParseBlockNumberList) {
  BlockNumberList list;
  ASSERT_TRUE(ParseBlockNumberList("3,1,3", &list));
  EXPECT_EQ(list, (BlockNumberList{3, 1, 3}));
  // The list still holds 3, 1, 3 from the call before, so this also shows that old entries are
  // dropped.
  ASSERT_TRUE(ParseBlockNumberList("0", &list));
  EXPECT_EQ(list, BlockNumberList{0});
  // One above the limit, then a number too large even for 64 bits: the clamp has to act while the
  // digits are read, not after.
  ASSERT_TRUE(ParseBlockNumberList("2147483647,2147483648,99999999999999999999", &list));
  EXPECT_EQ(list, (BlockNumberList{2147483647, 2147483647, 2147483647}));
  // Signs and blanks are refused here, though ParseStrtoulLength takes them.
  for (const char* bad : {"", "1,,2", "1,", ",1", "-1", "+1", " 1", "1 ", "1a", "0x1"}) {
    EXPECT_FALSE(ParseBlockNumberList(bad, &list)) << bad;
  }
}

TEST(OptionArgumentsTest, ParseBlockTypeList) {
  BlockTypeList list;
  // The names are in the order of libFLAC's type numbers, 0 to 6, which lets the loop below use
  // the index as the expected type.
  ASSERT_TRUE(ParseBlockTypeList(
      "STREAMINFO,PADDING,APPLICATION,SEEKTABLE,VORBIS_COMMENT,CUESHEET,PICTURE", &list));
  ASSERT_EQ(list.size(), 7u);
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].type, static_cast<FLAC__MetadataType>(i));
    EXPECT_FALSE(list[i].has_id);
  }

  // Three spellings of one ID: "a" is 0x61, and the "x" of the prefix may be in either case.
  for (const char* id : {"APPLICATION:abcd", "APPLICATION:0x61626364", "APPLICATION:0X61626364"}) {
    ASSERT_TRUE(ParseBlockTypeList(id, &list)) << id;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].type, FLAC__METADATA_TYPE_APPLICATION);
    EXPECT_TRUE(list[0].has_id);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(list[0].application_id), 4), "abcd") << id;
  }
  // Only the first colon separates the name from the ID, so "a:b:" is a valid ID of four
  // characters.
  ASSERT_TRUE(ParseBlockTypeList("APPLICATION:0xfFfF0001,APPLICATION:a:b:", &list));
  EXPECT_EQ(std::vector<uint8_t>(list[0].application_id, list[0].application_id + 4),
            (std::vector<uint8_t>{0xff, 0xff, 0x00, 0x01}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(list[1].application_id), 4), "a:b:");

  // Among these are a name in lower case, IDs of three and five characters, an ID on a type that
  // takes none, and hexadecimal forms with seven digits, nine digits, a "g" and a wrong prefix.
  for (const char* bad :
       {"", "padding", "PADDING,", ",PADDING", "PADDING,,SEEKTABLE", "APPLICATION:abc",
        "APPLICATION:abcde", "APPLICATION:", "PADDING:abcd", "APPLICATION:0x6162636",
        "APPLICATION:0x616263641", "APPLICATION:0x6162636g", "APPLICATION:1x61626364", "UNKNOWN"}) {
    EXPECT_FALSE(ParseBlockTypeList(bad, &list)) << bad;
  }
}

}  // namespace
