/*
 * Checks the conversion between METADATA_BLOCK_PICTURE entries and PICTURE blocks in both
 * directions, and the values that must be refused. The expected bytes are put together here by
 * Contents and BigEndian32, apart from the code under test, so a mistake in its layout cannot
 * cancel itself out. Only Base64 is shared with it.
 */
#include "chain/comment_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/json_report.h"
#include "common/picture_type.h"

namespace {

std::string BigEndian32(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// A PICTURE block's contents, laid out field by field.
std::string Contents(uint32_t type, const std::string& mime, const std::string& description,
                     const std::string& data) {
  // Width, height, depth and colours are fixed at 7, 8, 24 and 0; width and height differ so that
  // swapping them would show.
  return BigEndian32(type) + BigEndian32(static_cast<uint32_t>(mime.size())) + mime +
         BigEndian32(static_cast<uint32_t>(description.size())) + description + BigEndian32(7) +
         BigEndian32(8) + BigEndian32(24) + BigEndian32(0) +
         BigEndian32(static_cast<uint32_t>(data.size())) + data;
}

// The entry borrows the string's buffer; the non-const reference keeps temporaries out, and text
// must outlive the entry.
FLAC__StreamMetadata_VorbisComment_Entry Entry(std::string& text) {
  return {static_cast<FLAC__uint32>(text.size()), reinterpret_cast<FLAC__byte*>(text.data())};
}

std::string Encoded(const std::string& bytes) {
  return Base64(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(PictureCommentTest, DecodesWhatTaggersWriteAndEncodesItBack) {
  // The data has a NUL inside, so its length of 7 is given; without it the string would end after
  // "PNG".
  const std::string contents = Contents(4, "image/png", "Back", std::string("\x89PNG\0\1\2", 7));
  // The name is in lower case to show that case is ignored; PictureComment below still writes it
  // in capitals.
  std::string entry = "metadata_block_picture=" + Encoded(contents);
  const BlockPtr block = DecodePictureComment(Entry(entry));
  ASSERT_NE(block, nullptr);
  const FLAC__StreamMetadata_Picture& p = block->data.picture;
  EXPECT_EQ(PictureTypeNumber(p), 4u);
  EXPECT_STREQ(p.mime_type, "image/png");
  EXPECT_STREQ(reinterpret_cast<const char*>(p.description), "Back");
  EXPECT_EQ(p.width, 7u);
  EXPECT_EQ(p.height, 8u);
  EXPECT_EQ(p.depth, 24u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data), p.data_length),
            std::string("\x89PNG\0\1\2", 7));
  EXPECT_EQ(PictureContents(p), contents);
  EXPECT_EQ(PictureComment(p), "METADATA_BLOCK_PICTURE=" + Encoded(contents));
  EXPECT_TRUE(CommentHoldsPicture(Entry(entry), p));
  // Without its padding the value is the same picture.
  std::string unpadded = entry.substr(0, entry.find_last_not_of('=') + 1);
  // The 52 bytes of contents encode with "==" at the end; were there no padding to strip, the
  // checks below would repeat the earlier ones.
  ASSERT_NE(unpadded, entry);
  EXPECT_NE(DecodePictureComment(Entry(unpadded)), nullptr);
  EXPECT_TRUE(CommentHoldsPicture(Entry(unpadded), p));
}

// A value that is not exactly a PICTURE block's contents is no picture; the
// entry stays a comment like any other.
TEST(PictureCommentTest, RefusesWhatIsNoPicture) {
  const std::string good = Contents(3, "image/jpeg", "", "data");
  // The cases stop at different stages. "no value" lacks the "=" and fails on the name, while
  // "empty" passes it and fails on the first number. "cut short" announces 4 bytes of data and has
  // 3.
  const struct {
    const char* what;
    std::string entry;
  } kCases[] = {
      {"another name", "METADATA_BLOCK_PICTUR=" + Encoded(good)},
      {"no value", "METADATA_BLOCK_PICTURE"},
      {"not base64", "METADATA_BLOCK_PICTURE=" + Encoded(good) + "!"},
      {"a line break inside", "METADATA_BLOCK_PICTURE=" + Encoded(good).insert(8, "\n")},
      {"padding inside", "METADATA_BLOCK_PICTURE=AA==" + Encoded(good)},
      {"cut short", "METADATA_BLOCK_PICTURE=" + Encoded(good.substr(0, good.size() - 1))},
      {"bytes after the data", "METADATA_BLOCK_PICTURE=" + Encoded(good + "x")},
      {"a MIME type past the end",
       "METADATA_BLOCK_PICTURE=" + Encoded(BigEndian32(3) + BigEndian32(1000) + "image/png")},
      {"a NUL in the MIME type",
       "METADATA_BLOCK_PICTURE=" + Encoded(Contents(3, std::string("a\0b", 3), "", "d"))},
      {"empty", "METADATA_BLOCK_PICTURE="},
  };
  // A copy, since Entry needs a string it may point into as non-const.
  for (auto c : kCases) {
    EXPECT_EQ(DecodePictureComment(Entry(c.entry)), nullptr) << c.what;
  }
}

}  // namespace
