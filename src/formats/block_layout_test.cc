/*
 * Checks BlockContentLength against the lengths libFLAC stores. One test sends blocks through a
 * real FLAC file and compares each count with the length read back; the other alters blocks in
 * memory so that contents and length field disagree.
 */
#include "formats/block_layout.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

// One track has an index and the other none, so the layout's index loop runs both ways: 396 bytes
// of fixed fields, 36 for each track and 12 for the index make 480.
BlockPtr MakeCueSheet() {
  BlockPtr block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_CUESHEET));
  EXPECT_TRUE(FLAC__metadata_object_cuesheet_insert_blank_track(block.get(), 0));
  EXPECT_TRUE(FLAC__metadata_object_cuesheet_insert_blank_track(block.get(), 1));
  block->data.cue_sheet.tracks[1].number = 170;
  const FLAC__StreamMetadata_CueSheet_Index index{588, 1};
  EXPECT_TRUE(FLAC__metadata_object_cuesheet_track_insert_index(block.get(), 0, 0, index));
  return block;
}

// Every kind of block, as libFLAC wrote and read it back: the layout counts
// the length its header gives.
TEST(BlockLayoutTest, CountsTheLengthLibflacWrites) {
  TempDir dir;
  const std::string path = dir.File("a.flac");
  ASSERT_TRUE(MakeFlacFile(path));
  std::vector<BlockPtr> blocks;
  blocks.push_back(MakeApplicationBlock("abcd", "some data"));
  blocks.push_back(MakeVorbisCommentBlock({"TITLE=x", "ARTIST=\xc3\xa9y", "EMPTY="}, "vendor"));
  blocks.push_back(MakeSeekTableBlock({{0, 0, 1152}, {4608, 120, 1152}}));
  blocks.push_back(MakeCueSheet());
  blocks.push_back(MakePictureBlock(FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER, "image/png",
                                    "cover", 300, 200, 24, 0, std::string(100, '\x89')));
  blocks.push_back(MakePaddingBlock(37));
  ASSERT_TRUE(AppendBlocks(path, std::move(blocks)));
  // Type 9 has no case of its own in the layout and so takes the default branch.
  ASSERT_TRUE(AppendRawBlock(path, 9, "raw contents"));
  const std::vector<BlockPtr> read = ReadBlocks(path);
  std::set<unsigned> types;
  for (const BlockPtr& block : read) {
    EXPECT_EQ(BlockContentLength(*block), block->length) << block->type;
    types.insert(block->type);
  }
  // Without this, a block missing from the file would go unnoticed, as the loop checks only what
  // was read.
  EXPECT_EQ(types, (std::set<unsigned>{0, 1, 2, 3, 4, 5, 6, 9}));
}

// A block whose contents changed without its length: the count follows the
// contents, which is what the length check needs to see.
TEST(BlockLayoutTest, CountsTheContentsNotTheLengthField) {
  BlockPtr comments = MakeVorbisCommentBlock({"TITLE=x"}, "vendor");
  const unsigned length = comments->length;
  // The entry goes from 7 bytes to 3, so the count falls by 4 while block length stays as it was.
  comments->data.vorbis_comment.comments[0].length = 3;  // "TIT"
  EXPECT_EQ(BlockContentLength(*comments), length - 4);

  BlockPtr table = MakeSeekTableBlock({{0, 0, 1152}});
  // With no points to visit the count is 0, though the length field still holds one point's size.
  table->data.seek_table.num_points = 0;
  EXPECT_EQ(BlockContentLength(*table), 0u);
  EXPECT_EQ(table->length, FLAC__STREAM_METADATA_SEEKPOINT_LENGTH);
}

}  // namespace
