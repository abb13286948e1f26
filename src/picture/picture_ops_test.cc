/*
 * Runs the picture operations against a small FLAC file in a temporary directory, calling
 * PictureOperation on a chain held in memory. The fixture makes the files, loads the chain at the
 * first Run or at an explicit LoadChain, and keeps the stderr text of the latest run in err_. Runs
 * on one chain build on each other: an imported block is there for the next run, while the file on
 * disk stays as it was. Blocks that belong in the file therefore have to be added before the chain
 * is loaded.
 */
#include "picture/picture_ops.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/flac_ptr.h"
#include "common/picture_type.h"
#include "picture/picture_spec.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace {

using namespace std::string_literals;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// The tail that ChainErrorReport adds to a message. The status is OK in the icon tests because
// CheckIcons found the fault by itself, after every libFLAC call had succeeded.
constexpr const char kStatusOk[] = ", status = \"FLAC__METADATA_CHAIN_STATUS_OK\"\n";

class PictureOpsTest : public ::testing::Test {
 protected:
  // The two images differ on purpose: the 64x48 JPEG can never pass as a type 1 icon, while the
  // default PNG can.
  void SetUp() override {
    ASSERT_TRUE(MakeFlacFile(flac_));
    WriteFile(jpg_, MakeJpeg({.width = 64, .height = 48}));
    WriteFile(icon_, MakePng());
  }

  // Reads the file's chain; call after the file has its blocks.
  void LoadChain() {
    // Replacing the chain frees the old one, along with imports made only in memory and any block
    // pointer taken from it.
    chain_.reset(FLAC__metadata_chain_new());
    ASSERT_TRUE(FLAC__metadata_chain_read(chain_.get(), flac_.c_str()));
  }

  // Runs op on the chain, keeping what it wrote to stderr in err_.
  bool Run(const Operation& op) {
    // Loading this late lets a test call AppendBlocks first. A chain once loaded is not refreshed,
    // so a later change to the file needs a LoadChain of its own.
    if (!chain_) LoadChain();
    ShorthandContext ctx;
    ctx.filename = flac_.c_str();
    ctx.chain = chain_.get();
    ctx.needs_write = &needs_write_;
    ctx.selection = &options_.selection;
    // GoogleTest allows one stderr capture at a time, so nothing may return between here and
    // GetCapturedStderr.
    CaptureStderr();
    const bool ok = PictureOperation(ctx, op);
    err_ = GetCapturedStderr();
    return ok;
  }

  static Operation Import(const std::string& spec) {
    Operation op;
    op.kind = OperationKind::kImportPictureFrom;
    op.text = spec;
    return op;
  }

  // An export, linked to a --block-number argument holding numbers when
  // they are given.
  Operation Export(const std::string& name, std::optional<BlockNumberList> numbers = {}) {
    Operation op;
    op.kind = OperationKind::kExportPictureTo;
    op.text = name;
    if (numbers) {
      MajorArgument argument;
      argument.kind = MajorArgumentKind::kBlockNumber;
      argument.block_numbers = *numbers;
      options_.selection.arguments.push_back(argument);
      // Arguments of earlier exports stay in the list, so the link is the index of the one just
      // pushed: 0 for the first export with numbers, 2 for the third. Without numbers the link
      // stays unset and the first picture is chosen.
      op.block_number_link = options_.selection.arguments.size() - 1;
    }
    return op;
  }

  // The blocks of the chain in memory, by type.
  std::vector<FLAC__MetadataType> ChainTypes() { return ChainBlockTypes(chain_.get()); }

  // The iterator stops on the last block when it cannot step further. The block belongs to the
  // chain, so the pointer outlives the iterator but not a reload.
  const FLAC__StreamMetadata* LastBlock() {
    IteratorPtr it = NewIterator(chain_.get());
    while (FLAC__metadata_iterator_next(it.get())) {
    }
    return FLAC__metadata_iterator_get_block(it.get());
  }

  // The block is made with a placeholder type and then given the number, so tests can name types
  // by plain integers. The data need not be an image, since blocks already in the chain are not
  // probed.
  static BlockPtr Picture(uint32_t type, const std::string& data) {
    BlockPtr block = MakePictureBlock(FLAC__STREAM_METADATA_PICTURE_TYPE_OTHER, "image/png", "", 32,
                                      32, 24, 0, data);
    SetPictureTypeNumber(&block->data.picture, type);
    return block;
  }

  // Built from the length, so that zero bytes inside the data are kept.
  static std::string DataOf(const FLAC__StreamMetadata* block) {
    const FLAC__StreamMetadata_Picture& p = block->data.picture;
    return std::string(reinterpret_cast<const char*>(p.data), p.data_length);
  }

  // Must stay the first field: the paths below are initialised from it, in declaration order.
  TempDir dir_;
  std::string flac_ = dir_.File("song.flac");
  std::string jpg_ = dir_.File("cover.jpg");
  std::string icon_ = dir_.File("icon.png");  // 32x32
  ChainPtr chain_;
  // Run never clears this, so one check at the end of a test covers all its runs.
  bool needs_write_ = false;
  CommandOptions options_;
  std::string err_;
};

TEST_F(PictureOpsTest, ImportAppendsBlocksInOrder) {
  LoadChain();
  std::vector<FLAC__MetadataType> types = ChainTypes();
  ASSERT_TRUE(Run(Import(jpg_))) << err_;
  EXPECT_EQ(err_, "");
  EXPECT_TRUE(needs_write_);
  const FLAC__StreamMetadata* cover = LastBlock();
  ASSERT_EQ(cover->type, FLAC__METADATA_TYPE_PICTURE);
  EXPECT_EQ(DataOf(cover), ReadFile(jpg_));
  EXPECT_STREQ(cover->data.picture.mime_type, "image/jpeg");
  EXPECT_EQ(cover->data.picture.width, 64u);

  // The empty MIME and resolution parts are filled from the PNG itself, whose 32x32 size satisfies
  // the type 1 rule.
  ASSERT_TRUE(Run(Import("1||Icon||" + icon_))) << err_;
  types.push_back(FLAC__METADATA_TYPE_PICTURE);
  types.push_back(FLAC__METADATA_TYPE_PICTURE);
  EXPECT_EQ(ChainTypes(), types);
  EXPECT_EQ(DataOf(LastBlock()), ReadFile(icon_));
  EXPECT_EQ(PictureTypeNumber(LastBlock()->data.picture), 1u);
}

// The cases follow the order of the checks: empty text, type, file, icon rule, then libFLAC's
// legality check. The bad MIME type comes with 1x1x1 because the probe knows no such type and
// would fail first.
TEST_F(PictureOpsTest, ImportRefusesBadPictures) {
  LoadChain();
  const std::vector<FLAC__MetadataType> types = ChainTypes();
  const std::string f = flac_;
  const struct {
    std::string spec;
    std::string err;
  } kCases[] = {
      {"", f + ": ERROR: empty picture specification\n"},
      {"x||||" + jpg_, f + ": ERROR: while parsing picture specification \"x||||" + jpg_ +
                           "\": invalid picture type\n"},
      {dir_.File("none.png"), f + ": ERROR: while parsing picture specification \"" +
                                  dir_.File("none.png") + "\": error opening picture file '" +
                                  dir_.File("none.png") + "': No such file or directory\n"},
      {"1||||" + jpg_, f + ": ERROR: while parsing picture specification \"1||||" + jpg_ +
                           "\": type 1 icon must be a 32x32 pixel PNG\n"},
      {"3|image/\tpng||1x1x1|" + jpg_,
       f + ": ERROR: new PICTURE block for \"3|image/\tpng||1x1x1|" + jpg_ +
           "\" is illegal: MIME type string must contain only printable ASCII characters "
           "(0x20-0x7e)\n"},
      {"3||\xFF\xFE||" + jpg_, f + ": ERROR: new PICTURE block for \"3||\xFF\xFE||" + jpg_ +
                                   "\" is illegal: description string must be valid UTF-8\n"},
  };
  for (const auto& c : kCases) {
    EXPECT_FALSE(Run(Import(c.spec))) << c.spec;
    EXPECT_EQ(err_, c.err);
  }
  // The flag is set only once NewPicture has succeeded, so a refused specification leaves both it
  // and the chain alone.
  EXPECT_FALSE(needs_write_);
  EXPECT_EQ(ChainTypes(), types);
}

TEST_F(PictureOpsTest, AllowsOneIconOfEachKind) {
  std::vector<BlockPtr> blocks;
  blocks.push_back(Picture(1, "a"));
  blocks.push_back(Picture(2, "b"));
  blocks.push_back(Picture(3, "c"));
  ASSERT_TRUE(AppendBlocks(flac_, std::move(blocks)));
  // Only types 1 and 2 are limited: a second front cover is fine.
  EXPECT_TRUE(Run(Import("3||||" + icon_))) << err_;
  EXPECT_TRUE(Run(Import("4||||" + icon_))) << err_;

  // A second type 2 icon stays in the chain, for the driver not to write.
  const size_t before = ChainTypes().size();
  EXPECT_FALSE(Run(Import("2||||" + icon_)));
  EXPECT_EQ(err_, flac_ + ": ERROR: FLAC stream can only have one icon (type=2) PICTURE block" +
                      kStatusOk);
  EXPECT_EQ(ChainTypes().size(), before + 1);
  EXPECT_EQ(PictureTypeNumber(LastBlock()->data.picture), 2u);
  // The flag is set before the append and the icon check, so it is true although the import
  // failed.
  EXPECT_TRUE(needs_write_);
}

TEST_F(PictureOpsTest, ReportsEveryExtraIconOfTheChain) {
  const std::string type1 =
      flac_ + ": ERROR: FLAC stream can only have one 32x32 standard icon (type=1) PICTURE block" +
      kStatusOk;
  std::vector<BlockPtr> blocks;
  blocks.push_back(Picture(1, "a"));
  blocks.push_back(Picture(1, "b"));
  ASSERT_TRUE(AppendBlocks(flac_, std::move(blocks)));
  // The file broke the rule already: a picture that is no icon fails too.
  EXPECT_FALSE(Run(Import(jpg_)));
  EXPECT_EQ(err_, type1);
  // The chain now holds three type 1 icons, and each one after the first gets its own report.
  EXPECT_FALSE(Run(Import("1||||" + icon_)));
  EXPECT_EQ(err_, type1 + type1);
}

TEST_F(PictureOpsTest, ExportsTheChosenPicture) {
  // With the encoder's two blocks in front, the pictures end up at block numbers 3 and 5, with
  // padding at 2 and 4.
  std::vector<BlockPtr> blocks;
  blocks.push_back(MakePaddingBlock(10));
  blocks.push_back(Picture(3, "first picture"));
  blocks.push_back(MakePaddingBlock(10));
  blocks.push_back(Picture(4, "second\0picture"s));
  ASSERT_TRUE(AppendBlocks(flac_, std::move(blocks)));
  LoadChain();
  const std::vector<FLAC__MetadataType> types = ChainTypes();
  // The encoder's own blocks come first: STREAMINFO and VORBIS_COMMENT.
  ASSERT_EQ(types.size(), 6u);
  ASSERT_EQ(types[3], FLAC__METADATA_TYPE_PICTURE);
  ASSERT_EQ(types[5], FLAC__METADATA_TYPE_PICTURE);

  const std::string out = dir_.File("out.bin");
  const struct {
    std::optional<BlockNumberList> numbers;
    std::string data;
  } kCases[] = {
      {std::nullopt, "first picture"},
      {BlockNumberList{}, "first picture"},  // an empty list is no number
      {BlockNumberList{3}, "first picture"},
      {BlockNumberList{5, 3}, "second\0picture"s},  // the first number counts
  };
  for (const auto& c : kCases) {
    // Old contents longer than the picture would leave a tail behind if the export did not
    // truncate the file.
    WriteFile(out, "old contents, longer than the picture");
    ASSERT_TRUE(Run(Export(out, c.numbers))) << err_;
    EXPECT_EQ(err_, "");
    EXPECT_EQ(ReadFile(out), c.data);
  }
  // Run captures only stderr, so stdout is captured around it, and the capture is ended before the
  // result is checked.
  CaptureStdout();
  const bool ok = Run(Export("-", BlockNumberList{5}));
  EXPECT_EQ(GetCapturedStdout(), "second\0picture"s);
  EXPECT_TRUE(ok);
  EXPECT_FALSE(needs_write_);
  EXPECT_EQ(ChainTypes(), types);
}

TEST_F(PictureOpsTest, ExportFailures) {
  const std::string f = flac_;
  const std::string out = dir_.File("out.bin");
  EXPECT_FALSE(Run(Export(out)));
  EXPECT_EQ(err_, f + ": ERROR: FLAC file has no PICTURE block\n");

  std::vector<BlockPtr> blocks;
  blocks.push_back(Picture(3, "data"));
  ASSERT_TRUE(AppendBlocks(flac_, std::move(blocks)));
  // The run above loaded the chain while the file had no picture. Without this reload every case
  // would still find none.
  LoadChain();
  const FileSnapshot before = Snapshot(flac_);
  // The picture is block 2. Numbers 0 and 1 name blocks of other types, and 3 is just past the
  // end: none of them falls back to the first picture.
  const struct {
    std::string name;
    std::optional<BlockNumberList> numbers;
    std::string err;
  } kCases[] = {
      {out, BlockNumberList{0}, f + ": ERROR: FLAC file has no PICTURE block at block #0\n"},
      {out, BlockNumberList{1}, f + ": ERROR: FLAC file has no PICTURE block at block #1\n"},
      {out, BlockNumberList{3}, f + ": ERROR: FLAC file has no PICTURE block at block #3\n"},
      {out, BlockNumberList{2147483647},
       f + ": ERROR: FLAC file has no PICTURE block at block #2147483647\n"},
      {"", std::nullopt, f + ": ERROR: empty export file name\n"},
      {dir_.File("no/such/dir"), std::nullopt,
       f + ": ERROR: can't open export file " + dir_.File("no/such/dir") +
           ": No such file or directory\n"},
      {dir_.path(), std::nullopt,
       f + ": ERROR: can't open export file " + dir_.path() + ": Is a directory\n"},
      // Never over the FLAC file itself: that would destroy the audio.
      {flac_, std::nullopt,
       f + ": ERROR: can't open export file " + flac_ + ": it is the FLAC file itself\n"},
      // The bytes fit the stream's buffer; the close finds the disk full.
      {"/dev/full", std::nullopt, f + ": ERROR: writing PICTURE data to file\n"},
  };
  for (const auto& c : kCases) {
    EXPECT_FALSE(Run(Export(c.name, c.numbers))) << c.name;
    EXPECT_EQ(err_, c.err);
  }
  // The picture is looked up before the output is opened, so a failed lookup creates no file.
  EXPECT_FALSE(FileExists(out));
  EXPECT_FALSE(needs_write_);
  EXPECT_EQ(Snapshot(flac_), before);
}

TEST_F(PictureOpsTest, ExportsAUrlAndAnEmptyPicture) {
  WriteFile(dir_.File("empty"), "");
  ASSERT_TRUE(Run(Import("3|-->||640x480x24|http://example.com/cover.jpg"))) << err_;
  // An empty file gives nothing to guess or probe, so the MIME type and the resolution are both
  // spelled out.
  ASSERT_TRUE(Run(Import("5|image/png||1x1x1|" + dir_.File("empty")))) << err_;
  const uint32_t last = static_cast<uint32_t>(ChainTypes().size() - 1);

  const std::string out = dir_.File("out.txt");
  ASSERT_TRUE(Run(Export(out))) << err_;
  EXPECT_EQ(ReadFile(out), "http://example.com/cover.jpg");  // no line end
  // Exporting over the URL text shows that a picture without data still empties the file and
  // counts as success.
  ASSERT_TRUE(Run(Export(out, BlockNumberList{last}))) << err_;
  EXPECT_TRUE(FileExists(out));
  EXPECT_EQ(ReadFile(out), "");
}

}  // namespace
