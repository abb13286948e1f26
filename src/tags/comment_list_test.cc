/*
 * Checks the append, remove and length calls against libFLAC itself. Each test builds a block in
 * memory, changes it, then compares its length with the one libFLAC computes for the same
 * contents, which shows whether the running sum kept by appends and removals has drifted.
 */
#include "tags/comment_list.h"

#include <FLAC/metadata.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/flac_ptr.h"

namespace {

// Holds libFLAC's own vendor string and no entries, so its length starts out correct and above
// zero.
BlockPtr NewBlock() {
  return BlockPtr(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
}

std::vector<std::string> Entries(const FLAC__StreamMetadata* block) {
  std::vector<std::string> entries;
  const auto& vc = block->data.vorbis_comment;
  for (FLAC__uint32 i = 0; i < vc.num_comments; ++i) {
    // Goes by the length field, not by the NUL, so a wrong length shows in the result.
    entries.emplace_back(reinterpret_cast<const char*>(vc.comments[i].entry),
                         vc.comments[i].length);
  }
  return entries;
}

// The block length libFLAC computes itself for the same entries.
unsigned LibflacLength(const FLAC__StreamMetadata* block) {
  BlockPtr copy(FLAC__metadata_object_clone(block));
  const auto& vendor = copy->data.vorbis_comment.vendor_string;
  // Setting the same vendor string again makes libFLAC recompute the length over every entry;
  // working on a clone leaves the tested block's own length alone.
  EXPECT_TRUE(FLAC__metadata_object_vorbiscomment_set_vendor_string(copy.get(), vendor, true));
  return copy->length;
}

TEST(CommentListTest, AppendsAndRemovesLikeLibflac) {
  BlockPtr block = NewBlock();
  const std::vector<std::string> texts = {"TITLE=a", "ARTIST=b", "title=c", "X=", "Title=d"};
  // 40 rounds of 5 give 200 entries, which outgrow the first array of 16 several times.
  for (int round = 0; round < 40; ++round) {
    for (const std::string& text : texts) {
      ASSERT_TRUE(AppendCommentCopy(block.get(), text.data(), text.size()));
    }
  }
  ASSERT_EQ(block->data.vorbis_comment.num_comments, 200u);
  EXPECT_EQ(block->length, LibflacLength(block.get()));
  EXPECT_EQ(Entries(block.get())[7], "title=c");

  // Three of the five names are TITLE in some letter case, so 3 * 40 = 120 go and ARTIST and X
  // alternate in the 80 left.
  EXPECT_EQ(RemoveMatchingComments(block.get(), "TITLE"), 120u);
  EXPECT_EQ(RemoveMatchingComments(block.get(), "NONE"), 0u);
  const std::vector<std::string> left = Entries(block.get());
  ASSERT_EQ(left.size(), 80u);
  EXPECT_EQ(left[0], "ARTIST=b");
  EXPECT_EQ(left[1], "X=");
  EXPECT_EQ(block->length, LibflacLength(block.get()));

  // libFLAC's own calls still work on the array grown here.
  ASSERT_EQ(FLAC__metadata_object_vorbiscomment_remove_entry_matching(block.get(), "X"), 1);
  FLAC__StreamMetadata_VorbisComment_Entry entry;
  ASSERT_TRUE(FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, "N", "v"));
  // The block owns entry.entry from here on, so the test does not free it.
  ASSERT_TRUE(AppendCommentEntry(block.get(), entry));
  EXPECT_EQ(Entries(block.get()).back(), "N=v");
  EXPECT_EQ(block->length, LibflacLength(block.get()));
  EXPECT_EQ(RemoveMatchingComments(block.get(), "artist"), 40u);
  // libFLAC's call above took the first X, which leaves 40 - 1 = 39.
  EXPECT_EQ(RemoveMatchingComments(block.get(), "X"), 39u);
  EXPECT_EQ(Entries(block.get()), std::vector<std::string>{"N=v"});
  EXPECT_EQ(block->length, LibflacLength(block.get()));
}

TEST(CommentListTest, AppendsToABlockLibflacRead) {
  // An array of exactly its entries, as libFLAC allocates it.
  BlockPtr block = NewBlock();
  ASSERT_TRUE(FLAC__metadata_object_vorbiscomment_resize_comments(block.get(), 3));
  for (unsigned i = 0; i < 3; ++i) {
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    ASSERT_TRUE(FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(
        &entry, "K", std::to_string(i).c_str()));
    ASSERT_TRUE(FLAC__metadata_object_vorbiscomment_set_comment(block.get(), i, entry, false));
  }
  // A fourth entry is more than the array was allocated for, so room is judged by what the
  // allocator reports.
  ASSERT_TRUE(AppendCommentCopy(block.get(), "K=3", 3));
  EXPECT_EQ(Entries(block.get()), (std::vector<std::string>{"K=0", "K=1", "K=2", "K=3"}));
  EXPECT_EQ(block->length, LibflacLength(block.get()));
}

}  // namespace

namespace {

// As libFLAC reads a VORBIS_COMMENT block too short for its own vendor
// string: its own vendor string, and the length from the file.
TEST(CommentListTest, SettlesALengthThatDoesNotMatchTheContents) {
  BlockPtr block = NewBlock();
  const unsigned right = block->length;
  block->length = 0;
  // An append only adds to the length it finds: without this call, "A=b" would bring the 0 to 4 +
  // 3 = 7 and leave out the vendor string.
  SetCommentsLength(block.get());
  EXPECT_EQ(block->length, right);
  ASSERT_TRUE(AppendCommentCopy(block.get(), "A=b", 3));
  EXPECT_EQ(block->length, LibflacLength(block.get()));
}

}  // namespace
