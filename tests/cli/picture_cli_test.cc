// Picture import and export, end to end.
#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace {

// Imports pictures into a FLAC file through the tagsmith program, exports them again, and compares
// the results byte for byte. The fixture writes one FLAC file and four images into a temporary
// folder and records the audio frames before any run. The tests then check two sides: what the
// program prints and returns, and what Pictures, ReadBlocks or Snapshot find in the file
// afterwards. Runs in one test build on each other, so an import made at the start is the state
// that later exports and failures rely on.
class PictureCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeFlacFile(flac_));
    // Taken before any import, so a later comparison shows whether rewriting the metadata
    // disturbed the audio.
    audio_ = AudioFrames(flac_);
    WriteFile(dir_.File("cover.jpg"), MakeJpeg({.width = 500, .height = 500}));
    WriteFile(dir_.File("icon.png"), MakePng());
    PngSpec big;
    // Larger than the 32x32 that a type 1 icon must have, which makes this the PNG that the
    // failure test expects to be refused.
    big.width = big.height = 48;
    WriteFile(dir_.File("big.png"), MakePng(big));
    WriteFile(dir_.File("back.gif"), MakeGif({.width = 300, .height = 200, .table_bits = 7}));
  }

  // Runs in the temporary folder, so names in messages stay short.
  RunResult Run(const std::vector<std::string>& args) {
    RunOptions options;
    options.cwd = dir_.path();
    return RunTagsmith(args, options);
  }

  // Reads the file afresh on each call and keeps the PICTURE blocks in file order, so index 0 is
  // the picture stored first. The blocks are moved out of the list, and the caller owns them.
  std::vector<BlockPtr> Pictures() {
    std::vector<BlockPtr> pictures;
    for (BlockPtr& block : ReadBlocks(flac_)) {
      if (block->type == FLAC__METADATA_TYPE_PICTURE) pictures.push_back(std::move(block));
    }
    return pictures;
  }

  static std::string DataOf(const BlockPtr& block) {
    const FLAC__StreamMetadata_Picture& p = block->data.picture;
    return std::string(reinterpret_cast<const char*>(p.data), p.data_length);
  }

  TempDir dir_;
  // Members are initialized in the order of their declaration, and this one calls dir_, so dir_
  // has to stay above it.
  std::string flac_ = dir_.File("song.flac");
  std::string audio_;
};

TEST_F(PictureCliTest, ImportsAndExportsTheSameBytes) {
  // Covers both forms of the option. A bare file name leaves type, MIME type and size to be worked
  // out, and the type becomes front cover. The other form has five fields split by bars: type 4,
  // MIME type, description, an empty field, and the file name.
  RunResult r = Run({"--import-picture-from=cover.jpg",
                     "--import-picture-from=4|image/gif|Back cover||back.gif", "song.flac"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  ASSERT_EQ(r.status, 0);
  const std::vector<BlockPtr> pictures = Pictures();
  ASSERT_EQ(pictures.size(), 2u);
  const FLAC__StreamMetadata_Picture& cover = pictures[0]->data.picture;
  EXPECT_EQ(cover.type, FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER);
  EXPECT_STREQ(cover.mime_type, "image/jpeg");
  EXPECT_EQ(cover.width, 500u);
  EXPECT_EQ(cover.depth, 24u);
  const FLAC__StreamMetadata_Picture& back = pictures[1]->data.picture;
  EXPECT_EQ(back.type, FLAC__STREAM_METADATA_PICTURE_TYPE_BACK_COVER);
  EXPECT_STREQ(reinterpret_cast<const char*>(back.description), "Back cover");
  // The GIF was made with table_bits 7, and a GIF color table holds 2^(7+1) = 256 entries.
  EXPECT_EQ(back.colors, 256u);
  // Imported pictures are added behind the existing blocks, so the file must now end its metadata
  // with one.
  EXPECT_EQ(ReadBlocks(flac_).back()->type, FLAC__METADATA_TYPE_PICTURE);
  EXPECT_EQ(AudioFrames(flac_), audio_);

  const FileSnapshot before = Snapshot(flac_);
  // The file holds two pictures and no block number is given, so the first one, cover.jpg, is
  // expected.
  r = Run({"--export-picture-to=out.jpg", "song.flac"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(dir_.File("out.jpg")), ReadFile(dir_.File("cover.jpg")));
  // A dash as the file name sends the picture to standard output, which must then hold the image
  // bytes and nothing else.
  r = Run({"--export-picture-to=-", "song.flac"});
  EXPECT_EQ(r.out, ReadFile(dir_.File("cover.jpg")));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Snapshot(flac_), before);  // an export never touches the file
}

TEST_F(PictureCliTest, BlockNumberBeforeTheExportChoosesTheBlock) {
  ASSERT_EQ(Run({"--import-picture-from=cover.jpg", "--import-picture-from=back.gif", "song.flac"})
                .status,
            0);
  // Blocks count from 0, so this is the number of back.gif, the picture imported last; cover.jpg
  // is the block before it.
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
  // Taken by value because the table is const and the file name still has to be appended.
  for (auto c : kCases) {
    c.args.push_back("song.flac");
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, 0);
  }
  // Block 0 is STREAMINFO. Naming a block that is not a picture has to fail rather than fall back
  // to the first picture.
  const RunResult r = Run({"--block-number=0", "--export-picture-to=-", "song.flac"});
  EXPECT_EQ(r.err, "song.flac: ERROR: FLAC file has no PICTURE block at block #0\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 1);
}

// Both operations belong to one run, so the export must find a picture that was not in the file
// when the program started. The count at the end shows that the import was saved as well.
TEST_F(PictureCliTest, AnImportSeenByALaterExport) {
  const RunResult r =
      Run({"--import-picture-from=icon.png", "--export-picture-to=copy.png", "song.flac"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(dir_.File("copy.png")), ReadFile(dir_.File("icon.png")));
  EXPECT_EQ(Pictures().size(), 1u);
}

TEST_F(PictureCliTest, FailuresLeaveTheFileAlone) {
  // Puts a type 2 icon in the file first, so the case that imports another one breaks the limit of
  // one such icon.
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
       "picture file\n"},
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
    // Compared inside the loop, so the case that changed the file is the one that fails. For the
    // cover.jpg and icon pair it shows that a good import is dropped when a later one makes the
    // file invalid.
    EXPECT_EQ(Snapshot(flac_), before);
  }
  // A 32x32 PNG is the one icon of type 1.
  EXPECT_EQ(Run({"--import-picture-from=1||||icon.png", "song.flac"}).status, 0);
}

}  // namespace
