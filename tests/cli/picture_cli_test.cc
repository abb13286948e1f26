// Picture import and export, end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/json_lines.h"
#include "support/ogg_pages.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace {

// Fixture for the runs on one native FLAC file. Each test gets its own temporary folder holding
// song.flac and four images, runs the program there through Run, then reads the result back with
// the support helpers and compares blocks, bytes or messages.
class PictureCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no test runs on a file that was not
    // made.
    ASSERT_TRUE(MakeFlacFile(flac_));
    // Taken before any run, as the baseline that shows whether an import left the audio frames
    // unchanged.
    audio_ = AudioFrames(flac_);
    WriteFile(dir_.File("cover.jpg"), MakeJpeg({.width = 500, .height = 500}));
    WriteFile(dir_.File("icon.png"), MakePng());
    // 48x48 is not the 32x32 that picture type 1 requires, so this valid PNG serves as the
    // rejected icon.
    PngSpec big;
    big.width = big.height = 48;
    WriteFile(dir_.File("big.png"), MakePng(big));
    // A GIF color table holds 2^(n+1) entries, so 7 gives the 256 colors expected of back.gif
    // below.
    WriteFile(dir_.File("back.gif"), MakeGif({.width = 300, .height = 200, .table_bits = 7}));
  }

  // Runs in the temporary folder, so names in messages stay short.
  RunResult Run(const std::vector<std::string>& args) {
    // Arguments can name files relative to the folder. The expected error texts rely on this: they
    // begin with "song.flac:" and no directory.
    RunOptions options;
    options.cwd = dir_.path();
    return RunTagsmith(args, options);
  }

  // Returns the PICTURE blocks in file order, so index 0 is the one nearest the start. The blocks
  // are moved into the result, and references taken into a block's data hold only while the
  // returned vector lives.
  std::vector<BlockPtr> Pictures() {
    std::vector<BlockPtr> pictures;
    for (BlockPtr& block : ReadBlocks(flac_)) {
      if (block->type == FLAC__METADATA_TYPE_PICTURE) pictures.push_back(std::move(block));
    }
    return pictures;
  }

  // The length is passed explicitly because image data may contain zero bytes, at which a plain C
  // string conversion would stop.
  static std::string DataOf(const BlockPtr& block) {
    const FLAC__StreamMetadata_Picture& p = block->data.picture;
    return std::string(reinterpret_cast<const char*>(p.data), p.data_length);
  }

  // Must stay ahead of flac_: members are initialized in declaration order, and flac_ calls
  // dir_.File(). The derived fixture's ogg_ needs it too, and base members are ready by then.
  TempDir dir_;
  std::string flac_ = dir_.File("song.flac");
  std::string audio_;
};

TEST_F(PictureCliTest, ImportsAndExportsTheSameBytes) {
  // Covers both ways to name a picture: a bare file name, which gets the front cover type and a
  // detected MIME type, and the full form with type, MIME type, description, an empty fourth field
  // and the file.
  RunResult r = Run({"--import-picture-from=cover.jpg",
                     "--import-picture-from=4|image/gif|Back cover||back.gif", "song.flac"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  ASSERT_EQ(r.status, 0);
  const std::vector<BlockPtr> pictures = Pictures();
  // Fatal on a mismatch, since the lines below index both elements.
  ASSERT_EQ(pictures.size(), 2u);
  const FLAC__StreamMetadata_Picture& cover = pictures[0]->data.picture;
  EXPECT_EQ(cover.type, FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER);
  EXPECT_STREQ(cover.mime_type, "image/jpeg");
  EXPECT_EQ(cover.width, 500u);
  EXPECT_EQ(cover.depth, 24u);
  const FLAC__StreamMetadata_Picture& back = pictures[1]->data.picture;
  EXPECT_EQ(back.type, FLAC__STREAM_METADATA_PICTURE_TYPE_BACK_COVER);
  EXPECT_STREQ(reinterpret_cast<const char*>(back.description), "Back cover");
  EXPECT_EQ(back.colors, 256u);
  // An import appends, so the last block of the file is now a picture.
  EXPECT_EQ(ReadBlocks(flac_).back()->type, FLAC__METADATA_TYPE_PICTURE);
  EXPECT_EQ(AudioFrames(flac_), audio_);

  // Taken after the import, which does change the file, so that it covers the two exports alone.
  const FileSnapshot before = Snapshot(flac_);
  r = Run({"--export-picture-to=out.jpg", "song.flac"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(dir_.File("out.jpg")), ReadFile(dir_.File("cover.jpg")));
  // With no block number the first picture is exported, here the JPEG and not the GIF. Standard
  // output must hold the image bytes and nothing more.
  r = Run({"--export-picture-to=-", "song.flac"});
  EXPECT_EQ(r.out, ReadFile(dir_.File("cover.jpg")));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Snapshot(flac_), before);  // an export never touches the file
}

TEST_F(PictureCliTest, BlockNumberBeforeTheExportChoosesTheBlock) {
  ASSERT_EQ(Run({"--import-picture-from=cover.jpg", "--import-picture-from=back.gif", "song.flac"})
                .status,
            0);
  // Block numbers count from 0 and imports append in order, so the last number is the GIF and the
  // one before it the JPEG. With STREAMINFO, VORBIS_COMMENT and two pictures there are 4 blocks
  // and the GIF is number 3. Block 1 in the second case is no picture, so the GIF is still the one
  // found.
  const size_t last = ReadBlocks(flac_).size() - 1;
  const std::string gif = ReadFile(dir_.File("back.gif"));
  const std::string jpg = ReadFile(dir_.File("cover.jpg"));
  const struct {
    std::vector<std::string> args;
    std::string out;
  } kCases[] = {
      {{"--block-number=" + std::to_string(last), "--export-picture-to=-"}, gif},
      {{"--block-number=" + std::to_string(last) + ",1", "--export-picture-to=-"}, gif},
      // A number given after the export does not choose.
      {{"--export-picture-to=-", "--block-number=" + std::to_string(last)}, jpg},
  };
  // Each case is copied because kCases is const and the file name has to be appended.
  for (auto c : kCases) {
    c.args.push_back("song.flac");
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, 0);
  }
  // Block 0 is STREAMINFO. A chosen number without a picture is an error; the export does not fall
  // back to the first picture.
  const RunResult r = Run({"--block-number=0", "--export-picture-to=-", "song.flac"});
  EXPECT_EQ(r.err, "song.flac: ERROR: FLAC file has no PICTURE block at block #0\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 1);
}

// Operations work in command-line order on the same metadata, so the export finds a picture that
// the file did not hold when the run began.
TEST_F(PictureCliTest, AnImportSeenByALaterExport) {
  const RunResult r =
      Run({"--import-picture-from=icon.png", "--export-picture-to=copy.png", "song.flac"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(dir_.File("copy.png")), ReadFile(dir_.File("icon.png")));
  EXPECT_EQ(Pictures().size(), 1u);
}

TEST_F(PictureCliTest, FailuresLeaveTheFileAlone) {
  // Puts a type 2 icon in the file first, so that the case importing a second one has something to
  // collide with.
  ASSERT_EQ(Run({"--import-picture-from=2||||icon.png", "song.flac"}).status, 0);
  const FileSnapshot before = Snapshot(flac_);
  const struct {
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      {{"--import-picture-from=1||||big.png"},
       "song.flac: ERROR: while parsing picture specification \"1||||big.png\": type 1 icon "
       "must be a 32x32 pixel PNG\n"},
      {{"--import-picture-from=x||||cover.jpg"},
       "song.flac: ERROR: while parsing picture specification \"x||||cover.jpg\": invalid "
       "picture type\n"},
      {{"--import-picture-from=missing.png"},
       "song.flac: ERROR: while parsing picture specification \"missing.png\": error opening "
       "picture file 'missing.png': No such file or directory\n"},
      {{"--import-picture-from=21||||cover.jpg"},
       "song.flac: ERROR: while parsing picture specification \"21||||cover.jpg\": invalid "
       "picture type: the types are 0 to 20\n"},
      // The earlier import succeeds in memory, the second icon fails the file.
      {{"--import-picture-from=cover.jpg", "--import-picture-from=2||||icon.png"},
       "song.flac: ERROR: FLAC stream can only have one icon (type=2) PICTURE block, status = "
       "\"FLAC__METADATA_CHAIN_STATUS_OK\"\n"},
      {{"--export-picture-to=no/such/dir.png"},
       "song.flac: ERROR: can't open export file no/such/dir.png: No such file or directory\n"},
      {{"--export-picture-to=song.flac"},
       "song.flac: ERROR: can't open export file song.flac: it is the FLAC file itself\n"},
  };
  for (auto c : kCases) {
    c.args.push_back("song.flac");
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    // Checked after every case, because they share one file. In the case with two imports, a
    // partial save would leave cover.jpg behind and show up here.
    EXPECT_EQ(Snapshot(flac_), before);
  }
  // A 32x32 PNG is the one icon of type 1.
  EXPECT_EQ(Run({"--import-picture-from=1||||icon.png", "song.flac"}).status, 0);
}

TEST_F(PictureCliTest, SummarizedDataIsForTheListingAlone) {
  ASSERT_EQ(Run({"--import-picture-from=cover.jpg", "song.flac"}).status, 0);
  // Computed from the image on disk, so the expected summary follows whatever size MakeJpeg
  // produces.
  const std::string size = std::to_string(ReadFile(dir_.File("cover.jpg")).size());
  RunResult r = Run({"--list", "--block-type=PICTURE", "--summarize-data", "--json", "song.flac"});
  EXPECT_EQ(r.err, "");
  const std::vector<nlohmann::json> lines = ParseJsonLines(r.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(SchemaErrors(lines[0]), "");
  const nlohmann::json& picture = lines[0]["blocks"][0];
  EXPECT_FALSE(picture.contains("data")) << picture;
  EXPECT_EQ(picture["data_summary"],
            (nlohmann::json{{"bytes", std::stoul(size)}, {"kind", "image/jpeg"}}));

  r = Run({"--summarize-data", "--export-picture-to=-", "song.flac"});
  EXPECT_EQ(r.out, "");
  // The message has no file name in front because the options themselves are rejected, before any
  // export. Only its start is compared, so more text may follow.
  EXPECT_TRUE(r.err.starts_with("ERROR: --summarize-data may only be used with --list\n")) << r.err;
  EXPECT_EQ(r.status, 1);
}

// Ogg files keep their pictures as taggers write them: a comment
// METADATA_BLOCK_PICTURE=<base64 of a PICTURE block's contents>. The test
// builds and reads that form itself, by the convention, with no code of the
// program's.

std::string BigEndian32(uint32_t value) {
  // Each cast keeps the low 8 bits of the shifted value: 500 becomes the bytes 00 00 01 F4. The
  // braces build a string of exactly four characters, zero bytes included.
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// The tests fill this by position, so the order of the fields matters: type, MIME type,
// description, width, height, depth, colors, data.
struct Picture {
  uint32_t type = 3;
  std::string mime, description;
  uint32_t width = 0, height = 0, depth = 0, colors = 0;
  std::string data;
  bool operator==(const Picture&) const = default;
};

// Serializes the fields with each string preceded by its length, and without the block header. The
// eight 32-bit numbers take 32 bytes, so "image/jpeg" and "Front" with n bytes of data give 32 +
// 10 + 5 + n = 47 + n.
std::string Contents(const Picture& p) {
  return BigEndian32(p.type) + BigEndian32(static_cast<uint32_t>(p.mime.size())) + p.mime +
         BigEndian32(static_cast<uint32_t>(p.description.size())) + p.description +
         BigEndian32(p.width) + BigEndian32(p.height) + BigEndian32(p.depth) +
         BigEndian32(p.colors) + BigEndian32(static_cast<uint32_t>(p.data.size())) + p.data;
}

const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Turns each group of three bytes into four digits. A short last group of n bytes is filled with
// zero bits and yields n + 1 digits, then '=' signs: the single byte "M" (0x4D) gives indexes 19
// and 16, so "TQ==". Empty input gives an empty string.
std::string Base64Encode(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = 0;
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    for (size_t j = 0; j < 3; ++j) {
      // The cast to uint8_t matters where char is signed: a byte of 0x80 or more would otherwise
      // be sign-extended and overwrite the bytes already in the group.
      group = group << 8 | (j < n ? static_cast<uint8_t>(bytes[i + j]) : 0);
    }
    for (size_t j = 0; j < 4; ++j) {
      out += j <= n ? kDigits[(group >> (18 - 6 * j)) & 63] : '=';
    }
  }
  return out;
}

std::string PictureEntry(const Picture& p) {
  return "METADATA_BLOCK_PICTURE=" + Base64Encode(Contents(p));
}

// The pictures the comments of the Ogg FLAC file hold, decoded.
std::vector<std::string> CommentPictures(const std::string& path) {
  std::vector<std::string> pictures;
  const std::string name = "METADATA_BLOCK_PICTURE=";
  for (const std::string& entry : FirstCommentEntries(path, true)) {
    // Matches the name in this exact case. An entry shorter than the name simply compares unequal,
    // so it needs no length check.
    if (entry.compare(0, name.size(), name) == 0) {
      pictures.push_back(DecodeBase64(entry.substr(name.size())));
    }
  }
  return pictures;
}

// Serializes a parsed block with the same Contents the expectations use, so a block and a decoded
// comment can be compared byte for byte.
std::string BlockContents(const FLAC__StreamMetadata& block) {
  const FLAC__StreamMetadata_Picture& p = block.data.picture;
  return Contents({static_cast<uint32_t>(p.type), p.mime_type,
                   reinterpret_cast<const char*>(p.description), p.width, p.height, p.depth,
                   p.colors, std::string(reinterpret_cast<const char*>(p.data), p.data_length)});
}

// The contents of the Ogg FLAC file's PICTURE blocks.
std::vector<std::string> BlockPictures(const std::string& path) {
  std::vector<std::string> pictures;
  for (const BlockPtr& block : ReadBlocks(path, true)) {
    if (block->type == FLAC__METADATA_TYPE_PICTURE) pictures.push_back(BlockContents(*block));
  }
  return pictures;
}

// Adds an Ogg FLAC file to the base fixture. A test calls MakeOgg first, which creates a.oga and
// records its audio pages, and then RunOk, which compares against them after each run.
class OggCoverCliTest : public PictureCliTest {
 protected:
  void SetUp() override {
    // Has to come first: it writes the cover.jpg that front_ is filled from.
    PictureCliTest::SetUp();
    spec_.ogg = true;
    front_ = {3, "image/jpeg", "Front", 500, 500, 24, 0, ReadFile(dir_.File("cover.jpg"))};
  }

  // An Ogg FLAC file with these comments, as a tagger leaves it.
  void MakeOgg(const std::vector<std::string>& entries) {
    std::vector<BlockPtr> blocks;
    blocks.push_back(MakeVorbisCommentBlock(entries));
    ASSERT_TRUE(MakeFlacFile(ogg_, spec_, blocks));
    audio_pages_ = OggAudioPages(ogg_);
  }

  // Runs on a.oga and expects success, no error output and unchanged audio pages. The first
  // argument labels failures, so args must not be empty.
  RunResult RunOk(std::vector<std::string> args) {
    args.push_back("a.oga");
    RunResult r = Run(args);
    EXPECT_EQ(r.err, "") << args[0];
    EXPECT_EQ(r.status, 0) << args[0];
    // Comparing inside EXPECT_TRUE keeps a failure from printing the pages' binary content.
    EXPECT_TRUE(OggAudioPages(ogg_) == audio_pages_) << args[0];
    return r;
  }

  AudioSpec spec_;
  std::string ogg_ = dir_.File("a.oga");
  std::vector<std::string> audio_pages_;
  Picture front_;
};

TEST_F(OggCoverCliTest, ATaggersCoverIsAPictureToThePictureOperations) {
  const std::string cover = PictureEntry(front_);
  MakeOgg({"TITLE=t", cover, "ARTIST=a"});
  EXPECT_EQ(RunOk({"--export-picture-to=-"}).out, front_.data);
  // A picture held in a comment is addressed by the number of the block that contains the comment,
  // here 1.
  EXPECT_EQ(RunOk({"--block-number=1", "--export-picture-to=-"}).out, front_.data);
  // comment[1] is the entry's index from 0: TITLE is 0, the cover 1, ARTIST 2. The length is that
  // of the decoded contents, not of the base64 text.
  EXPECT_EQ(RunOk({"--list", "--block-type=PICTURE", "--summarize-data"}).out,
            "METADATA block #1 comment[1]: picture\n"
            "  length: " +
                std::to_string(Contents(front_).size()) +
                "\n"
                "  type: 3 (Cover (front))\n  MIME type: image/jpeg\n  description: Front\n"
                "  width: 500\n  height: 500\n  depth: 24\n  colors: 0 (unindexed)\n"
                "  data length: " +
                std::to_string(front_.data.size()) +
                "\n  data: " + std::to_string(front_.data.size()) + " bytes (image/jpeg)\n");
  const std::vector<nlohmann::json> json =
      ParseJsonLines(RunOk({"--list", "--block-type=PICTURE", "--json"}).out);
  ASSERT_EQ(json.size(), 1u);
  EXPECT_EQ(SchemaErrors(json[0]), "");
  ASSERT_EQ(json[0]["blocks"].size(), 1u);
  const nlohmann::json& listed = json[0]["blocks"][0];
  EXPECT_EQ(listed["number"], 1);
  EXPECT_EQ(listed["comment"], 1);
  EXPECT_EQ(listed["type_name"], "PICTURE");
  EXPECT_EQ(DecodeBase64(listed["data"].get<std::string>()), front_.data);
  // Pictures are not tags: what removes or exports every tag leaves them.
  EXPECT_EQ(RunOk({"--export-tags-to=-"}).out, "TITLE=t\nARTIST=a\n");
  RunOk({"--keep-only-tags=TITLE"});
  EXPECT_EQ(FirstCommentEntries(ogg_, true), (std::vector<std::string>{"TITLE=t", cover}));
  RunOk({"--remove-all-tags", "--set-tag=TITLE=u"});
  // The cover survives the removal and the new tag is added after it, which is why it now comes
  // first.
  EXPECT_EQ(FirstCommentEntries(ogg_, true), (std::vector<std::string>{cover, "TITLE=u"}));

  // Removed as a picture by block type; the tags stay.
  RunOk({"--remove", "--block-type=PICTURE"});
  EXPECT_EQ(FirstCommentEntries(ogg_, true), std::vector<std::string>{"TITLE=u"});
  EXPECT_EQ(RunOk({"--list", "--block-type=PICTURE"}).out, "");
}

TEST_F(OggCoverCliTest, AReplacedCoverTakesTheOldOnesPlaceInBothForms) {
  const Picture back = {4, "image/gif", "", 300, 200, 24, 256, ReadFile(dir_.File("back.gif"))};
  // Two front covers surround a back cover, to show what a replacement does with several pictures
  // of its type.
  MakeOgg({"TITLE=t", PictureEntry(front_), PictureEntry(back), PictureEntry(front_)});
  RunOk({"--replace-picture-from=3||New||icon.png"});
  const Picture icon = {3, "image/png", "New", 32, 32, 24, 0, ReadFile(dir_.File("icon.png"))};
  // Both type 3 pictures are gone and the new one stands where the first was, ahead of the back
  // cover. Only the new picture gets a PICTURE block; the back cover stays a comment alone.
  EXPECT_EQ(CommentPictures(ogg_), (std::vector<std::string>{Contents(icon), Contents(back)}));
  EXPECT_EQ(FirstCommentEntries(ogg_, true)[1], PictureEntry(icon));
  EXPECT_EQ(BlockPictures(ogg_), std::vector<std::string>{Contents(icon)});
  EXPECT_EQ(RunOk({"--export-picture-to=-"}).out, icon.data);
}

// tagsmith writes a picture into an Ogg FLAC file both ways: the comment
// taggers read, and the PICTURE block, holding the same bytes; to tagsmith
// the two are one picture.
TEST_F(OggCoverCliTest, AnImportedCoverIsWrittenAsTheCommentAndAsABlock) {
  MakeOgg({"TITLE=t"});
  RunOk({"--import-picture-from=3||Front||cover.jpg", "--import-picture-from=2||||icon.png"});
  const Picture icon = {2, "image/png", "", 32, 32, 24, 0, ReadFile(dir_.File("icon.png"))};
  const std::vector<std::string> both = {Contents(front_), Contents(icon)};
  EXPECT_EQ(CommentPictures(ogg_), both);
  EXPECT_EQ(BlockPictures(ogg_), both);
  const std::string listed = RunOk({"--list", "--block-type=PICTURE"}).out;
  // Were the two forms listed separately, the comment copies would appear with a "comment[" label.
  EXPECT_EQ(listed.find("comment["), std::string::npos) << listed;
  EXPECT_EQ(RunOk({"--export-picture-to=-"}).out, front_.data);
  // One icon of type 2 is there, once, though written twice.
  const RunResult r = Run({"--import-picture-from=2||||icon.png", "a.oga"});
  EXPECT_NE(r.err.find("can only have one icon (type=2)"), std::string::npos) << r.err;
  EXPECT_EQ(r.status, 1);
  // Replaced in both forms.
  const Picture back = {3, "image/gif", "", 300, 200, 24, 256, ReadFile(dir_.File("back.gif"))};
  // A bare file name means type 3, so this replaces the front cover and leaves the type 2 icon.
  RunOk({"--replace-picture-from=back.gif"});
  EXPECT_EQ(CommentPictures(ogg_), (std::vector<std::string>{Contents(back), Contents(icon)}));
  EXPECT_EQ(BlockPictures(ogg_), (std::vector<std::string>{Contents(back), Contents(icon)}));
  // Removing the block by its number takes its comment along.
  const size_t last = ReadBlocks(ogg_, true).size() - 1;
  RunOk({"--remove", "--block-number=" + std::to_string(last)});
  EXPECT_EQ(CommentPictures(ogg_), std::vector<std::string>{Contents(back)});
  EXPECT_EQ(BlockPictures(ogg_), std::vector<std::string>{Contents(back)});

  // Native FLAC keeps its pictures in PICTURE blocks alone.
  ASSERT_EQ(Run({"--import-picture-from=cover.jpg", "song.flac"}).status, 0);
  // The import must not have added a METADATA_BLOCK_PICTURE entry here, as it does for Ogg.
  EXPECT_EQ(FirstCommentEntries(flac_).size(), 0u);
}

}  // namespace
