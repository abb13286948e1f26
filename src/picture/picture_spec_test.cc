/*
 * Checks how a picture specification string becomes a PICTURE block, or a message when it cannot.
 * The fixture writes a small set of images and other files into a temporary directory. Each test
 * then hands specification strings naming them to two helpers: one parses a string and compares
 * the block field by field, the other requires a null block and an exact message. The later tests
 * tabulate bad specifications, files that lack the needed facts, and sizes around the largest
 * block length.
 */
#include "picture/picture_spec.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/picture_type.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace {

// The length field of a FLAC metadata block has 24 bits, so the largest length is 16777215, one
// less than this.
constexpr uint32_t kLimit = 1u << 24;  // a block's length stays below this

// The tests fill this by position, so the order of the members matters. A want of {3, "image/png",
// "x", 300, 300, 24, 0, jpg} reads as type, MIME type, description, width, height, depth, colours,
// data.
struct Expected {
  uint32_t type;
  const char* mime;
  const char* description;
  uint32_t width, height, depth, colors;
  std::string data;
};

// GoogleTest builds a new fixture for each test, so a file that one test adds or changes is not
// seen by the next.
class PictureSpecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PngSpec icon;
    WriteFile(icon_png_, MakePng(icon));
    // Only the size differs from the icon, so when this file is refused as a type 1 picture, the
    // size is the cause.
    PngSpec big = icon;
    big.width = big.height = 48;
    WriteFile(big_png_, MakePng(big));
    PngSpec palette;
    palette.width = 10;
    palette.height = 20;
    palette.bit_depth = 4;
    palette.colour = PngColour::kPalette;
    palette.palette_entries = 16;
    WriteFile(palette_png_, MakePng(palette));
    // Everything but the palette stays as it was, which ties the failed probe of this file to the
    // missing colour table.
    palette.palette_entries = 0;
    WriteFile(no_plte_png_, MakePng(palette));
    JpegSpec jpeg;
    jpeg.width = 640;
    jpeg.height = 480;
    WriteFile(cover_jpg_, MakeJpeg(jpeg));
    // A GIF colour table has 2^(bits + 1) entries, so 7 gives the 256 colours expected of this
    // file.
    WriteFile(cover_gif_, MakeGif({.width = 20, .height = 10, .table_bits = 7}));
    WriteFile(text_, "not a picture");
    WriteFile(empty_, "");
  }

  // Parses spec and checks the block against want, or the message.
  void ExpectBlock(const std::string& spec, const Expected& want) {
    SCOPED_TRACE(spec);
    // Starts as a text no parse gives, so the later comparison with "" proves that success clears
    // the message and does not just leave it alone.
    std::string message = "unset";
    BlockPtr block = ParsePictureSpec(spec, &message);
    // The assertion returns from this helper before the null block would be read. The calling test
    // still goes on to its next specification.
    ASSERT_NE(block, nullptr) << message;
    EXPECT_EQ(message, "");
    const FLAC__StreamMetadata_Picture& p = block->data.picture;
    EXPECT_EQ(PictureTypeNumber(p), want.type);
    EXPECT_STREQ(p.mime_type, want.mime);
    EXPECT_STREQ(reinterpret_cast<const char*>(p.description), want.description);
    EXPECT_EQ(p.width, want.width);
    EXPECT_EQ(p.height, want.height);
    EXPECT_EQ(p.depth, want.depth);
    EXPECT_EQ(p.colors, want.colors);
    // The length is passed explicitly because image data holds zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data), p.data_length), want.data);
    // The block's length counts its fixed 32 bytes, the texts and the data.
    EXPECT_EQ(block->length, 32 + strlen(want.mime) + strlen(want.description) + want.data.size());
  }

  static void ExpectMessage(const std::string& spec, const std::string& want) {
    std::string message;
    EXPECT_EQ(ParsePictureSpec(spec, &message), nullptr) << spec;
    EXPECT_EQ(message, want) << spec;
  }

  // Must stay ahead of the paths: members are initialised in the order of declaration, and each
  // path below calls dir_.File().
  TempDir dir_;
  std::string icon_png_ = dir_.File("icon.png");  // 32x32 RGB
  std::string big_png_ = dir_.File("big.png");    // 48x48 RGB
  std::string palette_png_ = dir_.File("palette.png");
  std::string no_plte_png_ = dir_.File("no-plte.png");
  std::string cover_jpg_ = dir_.File("cover.jpg");  // 640x480, 3 components
  std::string cover_gif_ = dir_.File("cover.gif");
  std::string text_ = dir_.File("text.txt");
  std::string empty_ = dir_.File("empty");
};

TEST_F(PictureSpecTest, FillsInWhatIsLeftEmpty) {
  const std::string jpg = ReadFile(cover_jpg_);
  const Expected cover = {3, "image/jpeg", "", 640, 480, 24, 0, jpg};
  ExpectBlock(cover_jpg_, cover);
  ExpectBlock("||||" + cover_jpg_, cover);
  ExpectBlock("|||xx|" + cover_jpg_, cover);  // empty numbers: probed
  ExpectBlock("3|||0x0x0|" + cover_jpg_, cover);
  // The depth is that of a palette entry, 3 x 8 = 24 bits, not the 4 bits of an index. The 16
  // colours are the palette's entries.
  ExpectBlock(palette_png_, {3, "image/png", "", 10, 20, 24, 16, ReadFile(palette_png_)});
  ExpectBlock(cover_gif_, {3, "image/gif", "", 20, 10, 24, 256, ReadFile(cover_gif_)});
  ExpectBlock("1||||" + icon_png_, {1, "image/png", "", 32, 32, 24, 0, ReadFile(icon_png_)});
  // All three numbers are given, so there is nothing to probe, yet the empty MIME type is still
  // guessed from the file.
  ExpectBlock("2||Icon|48x48x24|" + big_png_,
              {2, "image/png", "Icon", 48, 48, 24, 0, ReadFile(big_png_)});
}

TEST_F(PictureSpecTest, KeepsWhatIsGiven) {
  const std::string jpg = ReadFile(cover_jpg_);
  // Nothing is guessed or probed when the MIME type and the size are given.
  ExpectBlock("3|image/png|x|300x300x24|" + cover_jpg_,
              {3, "image/png", "x", 300, 300, 24, 0, jpg});
  ExpectBlock("0|image/jpeg|Back of the box|1x2x8/256|" + cover_jpg_,
              {0, "image/jpeg", "Back of the box", 1, 2, 8, 256, jpg});
  ExpectBlock("20|image/x-anything||7x8x40/1000000|" + text_,
              {20, "image/x-anything", "", 7, 8, 40, 1000000, "not a picture"});
  // Colours alone do not start the probe; a missing depth does, and the
  // probe's findings replace the user's numbers.
  ExpectBlock("|||640x480x0/1|" + cover_jpg_, {3, "image/jpeg", "", 640, 480, 24, 0, jpg});
  ExpectBlock("|||1x1x0|" + cover_jpg_, {3, "image/jpeg", "", 640, 480, 24, 0, jpg});
  ExpectBlock("007||||" + cover_jpg_, {7, "image/jpeg", "", 640, 480, 24, 0, jpg});
  // 4294967295 is 2^32 - 1, the most a 32-bit width holds. One more is refused as a resolution
  // that cannot be parsed.
  ExpectBlock("|||4294967295x1x1|" + cover_jpg_, {3, "image/jpeg", "", 4294967295u, 1, 1, 0, jpg});
  // An empty file is loaded as empty data when nothing must be found out.
  ExpectBlock("|image/png||1x1x1|" + empty_, {3, "image/png", "", 1, 1, 1, 0, ""});
}

TEST_F(PictureSpecTest, StoresAUrlAsTheData) {
  // The block's length here is 32 + 3 for the MIME type + 5 for "Cover" + 32 for the URL = 72.
  ExpectBlock("3|-->|Cover|640x480x24|http://example.com/a.jpg?s=1&t=2",
              {3, "-->", "Cover", 640, 480, 24, 0, "http://example.com/a.jpg?s=1&t=2"});
  // A URL cannot hold '|': it would be a fifth separator.
  ExpectMessage("3|-->|Cover|640x480x24|http://example.com/a|b.jpg",
                "invalid picture specification");
  // The icon rule accepts a URL too, going by the stated 32x32 alone.
  ExpectBlock("1|-->||32x32x8|icon-url", {1, "-->", "", 32, 32, 8, 0, "icon-url"});
  const char* kNoResolution =
      "unable to extract resolution and color info from URL, user must set explicitly";
  // There is no image to probe behind a URL, so a zero or empty width, height or depth is an error
  // here, where a file would be probed.
  ExpectMessage("3|-->|||http://example.com/a.jpg", kNoResolution);
  ExpectMessage("3|-->||640x480x0|http://example.com/a.jpg", kNoResolution);
  ExpectMessage("3|-->||0x480x24|http://example.com/a.jpg", kNoResolution);
}

TEST_F(PictureSpecTest, RefusesBadSpecifications) {
  const char* kSpec = "invalid picture specification";
  const char* kType = "invalid picture type";
  const char* kResolution = "invalid picture specification: can't parse resolution/color part";
  // Given for any run of digits above 20, however long. 4294967296 is 2^32 and would wrap to a
  // valid type 0 if cut to 32 bits, so the overflow has to be noticed.
  const char* kRange = "invalid picture type: the types are 0 to 20";
  const struct {
    std::string spec;
    std::string message;
  } kCases[] = {
      {"3|image/png|||a|b", kSpec},
      {"||||" + cover_jpg_ + "|", kSpec},
      {"3|image/png||", kSpec},
      {"|", kSpec},
      {"x|||", kType},  // the first part fails before the count is known
      {"x|image/png||300x300x24|" + cover_jpg_, kType},
      {"-1||||" + cover_jpg_, kType},
      {"+3||||" + cover_jpg_, kType},
      {" 3||||" + cover_jpg_, kType},
      {"21||||" + cover_jpg_, kRange},
      {"4294967295||||" + cover_jpg_, kRange},
      {"4294967296||||" + cover_jpg_, kRange},
      {"99999999999999999999||||" + cover_jpg_, kRange},
      {"|||300|" + cover_jpg_, kResolution},
      {"|||300x300|" + cover_jpg_, kResolution},
      {"|||300X300X24|" + cover_jpg_, kResolution},
      {"|||300x300x24x1|" + cover_jpg_, kResolution},
      {"|||300x300/24|" + cover_jpg_, kResolution},
      {"|||300x300x24/8/1|" + cover_jpg_, kResolution},
      {"|||300x300x24/8x1|" + cover_jpg_, kResolution},
      {"|||300 x300x24|" + cover_jpg_, kResolution},
      {"|||-300x300x24|" + cover_jpg_, kResolution},
      {"|||4294967296x1x1|" + cover_jpg_, kResolution},
      {"|||1x1x1/4294967296|" + cover_jpg_, kResolution},
      {"3|image/png||300x300x8/300|f", kResolution},  // 2^8 < 300
      {"3|image/png||300x300x8/300|", kResolution},
      {"3|image/png||300x300x24/256|", "error opening picture file '': No such file or directory"},
      // The resolution fails before the fifth '|' is seen.
      {"|||bad|a|b", kResolution},
  };
  for (const auto& c : kCases) ExpectMessage(c.spec, c.message);
  // 2^depth colours are allowed, and any number from a depth of 32 on.
  ExpectBlock("3|image/png||300x300x8/256|" + text_,
              {3, "image/png", "", 300, 300, 8, 256, "not a picture"});
  // 2^32 is already above the largest 32-bit colour count, so from this depth on no count can be
  // too high.
  ExpectBlock("3|image/png||300x300x32/4294967295|" + text_,
              {3, "image/png", "", 300, 300, 32, 4294967295u, "not a picture"});
}

TEST_F(PictureSpecTest, ReportsWhatTheFileLacks) {
  const char* kNoMime = "unable to guess MIME type from file, user must set explicitly";
  const char* kNoFacts =
      "unable to extract resolution and color info from file, user must set explicitly";
  // The rule is applied to the block's final values: a real 32x32 PNG declared as image/jpeg is
  // refused as well.
  const char* kIcon = "type 1 icon must be a 32x32 pixel PNG";
  const struct {
    std::string spec;
    std::string message;
  } kCases[] = {
      {text_, kNoMime},
      {empty_, kNoMime},
      {"|||1x1x1|" + text_, kNoMime},
      {"|image/png|||" + text_, kNoFacts},
      {no_plte_png_, kNoFacts},
      // The MIME type chooses the probe by its exact text.
      {"|image/JPEG|||" + cover_jpg_, kNoFacts},
      {"|image/gif|||" + cover_jpg_, kNoFacts},
      {dir_.File("missing.png"),
       "error opening picture file '" + dir_.File("missing.png") + "': No such file or directory"},
      {"||||", "error opening picture file '': No such file or directory"},
      {"1||||" + big_png_, kIcon},
      {"1||||" + cover_jpg_, kIcon},
      {"1|image/jpeg||32x32x24|" + icon_png_, kIcon},
      {"1|-->||32x33x24|url", kIcon},
  };
  for (const auto& c : kCases) ExpectMessage(c.spec, c.message);
}

TEST_F(PictureSpecTest, RefusesFilesTooLargeForABlock) {
  const char* kTooLarge = "file is too large";
  // Refused on its size alone: the file is never read.
  const std::string huge = dir_.File("huge.png");
  WriteFile(huge, "");
  // Extends the empty file to 16777216 bytes that read as zeros, without writing them. They carry
  // no image signature, so reading them would end in the MIME type message instead.
  ASSERT_EQ(truncate(huge.c_str(), kLimit), 0);
  ExpectMessage(huge, kTooLarge);
  ExpectMessage("3|image/png||1x1x1|" + huge, kTooLarge);
  if (geteuid() != 0) {  // root could open it anyway
    // Without permissions an open would fail with its own message, so the size message shows that
    // the size is checked before the file is opened.
    chmod(huge.c_str(), 0);
    ExpectMessage(huge, kTooLarge);
  }

  // The block adds 32 bytes of fixed fields and the texts to the data.
  const std::string png = MakePng();
  const std::string large = dir_.File("large.png");
  const struct {
    // The first case has 16777216 - 1 - 32 - 9 = 16777174 bytes of data. Adding 32 and 9 gives
    // 16777215, the largest length; one byte more does not fit. A four-letter description takes
    // four bytes from the data, and a fifth letter is one too many.
    size_t size;
    std::string spec_prefix;
    bool fits;
  } kCases[] = {
      {kLimit - 1 - 32 - 9, "", true},  // 9: "image/png"
      {kLimit - 1 - 32 - 9 + 1, "", false},
      {kLimit - 1 - 32 - 9 - 4, "||abcd||", true},  // the description counts too
      {kLimit - 1 - 32 - 9 - 4, "||abcde||", false},
      {kLimit - 16, "", false},
  };
  for (const auto& c : kCases) {
    std::string data = png;
    // The padding follows a whole PNG, so the signature and header at the front still give the
    // MIME type and the size.
    data.resize(c.size, '\0');
    WriteFile(large, data);
    const std::string spec = c.spec_prefix + large;
    std::string message;
    BlockPtr block = ParsePictureSpec(spec, &message);
    EXPECT_EQ(block != nullptr, c.fits) << spec << " " << c.size;
    if (c.fits) {
      // Both fitting cases fill the block to its last byte, so a part left out of the sum would
      // show here.
      EXPECT_EQ(block->length, kLimit - 1) << c.size;
    } else {
      EXPECT_EQ(message, kTooLarge) << c.size;
    }
  }
}

}  // namespace
