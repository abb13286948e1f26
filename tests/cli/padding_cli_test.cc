// Padding added through the command line.
#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"

namespace {

struct BlockShape {
  FLAC__MetadataType type;
  unsigned length;
  bool operator==(const BlockShape&) const = default;
};

std::vector<BlockShape> Shapes(const std::string& path) {
  std::vector<BlockShape> shapes;
  for (const BlockPtr& block : ReadBlocks(path)) shapes.push_back({block->type, block->length});
  return shapes;
}

TEST(PaddingCliTest, AppendsBlocksInOrderWithoutUsingPadding) {
  TempDir dir;
  const std::string path = dir.File("a.flac");
  ASSERT_TRUE(MakeFlacFile(path));
  std::vector<BlockPtr> blocks;
  blocks.push_back(MakePaddingBlock(1000));
  ASSERT_TRUE(AppendBlocks(path, std::move(blocks)));
  const std::vector<BlockShape> shapes = Shapes(path);
  ASSERT_EQ(shapes.size(), 3u);  // STREAMINFO, VORBIS_COMMENT, PADDING
  const std::string frames = AudioFrames(path);
  const size_t size = ReadFile(path).size();

  // Were padding used, the new blocks would be merged into the old one and
  // the file written in place; instead every block is kept and the file grows.
  const RunResult r = RunTagsmith({"--add-padding=16777215", "--add-padding=0", path});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  std::vector<BlockShape> expected = shapes;
  expected.push_back({FLAC__METADATA_TYPE_PADDING, 16777215});
  expected.push_back({FLAC__METADATA_TYPE_PADDING, 0});
  EXPECT_EQ(Shapes(path), expected);
  EXPECT_EQ(ReadFile(path).size(), size + 4 + 16777215 + 4);
  EXPECT_EQ(AudioFrames(path), frames);
}

TEST(PaddingCliTest, KeepsPaddingInPlaceAmongOtherOperations) {
  TempDir dir;
  const std::string path = dir.File("a.flac");
  ASSERT_TRUE(MakeFlacFile(path));
  std::vector<BlockPtr> blocks;
  blocks.push_back(MakePaddingBlock(50));
  blocks.push_back(MakeApplicationBlock("test", "data"));
  ASSERT_TRUE(AppendBlocks(path, std::move(blocks)));
  std::vector<BlockShape> expected = Shapes(path);
  ASSERT_EQ(expected.size(), 4u);

  // No padding sort: the old padding stays between the blocks, the new ones
  // come last in command-line order, and the seek table goes to block 1.
  const RunResult r =
      RunTagsmith({"--add-padding=1", "--add-seekpoint=0", "--add-padding=2", path});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  expected.insert(expected.begin() + 1, {FLAC__METADATA_TYPE_SEEKTABLE, 18});
  expected.push_back({FLAC__METADATA_TYPE_PADDING, 1});
  expected.push_back({FLAC__METADATA_TYPE_PADDING, 2});
  EXPECT_EQ(Shapes(path), expected);
}

}  // namespace
