/*
 * Checks PassesSelection against a table of selections, each run over the same eight sample
 * blocks. Small builders turn literals into arguments, and Selection wraps these with the flags
 * that PassesSelection reads. The test then offers each block with its index as the block number
 * and compares the numbers that pass with the expected list. Expected numbers are therefore tied
 * to the order in which SampleBlocks adds its blocks.
 */
#include "listing/block_selection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/flac_ptr.h"

namespace {

// Pass an ID only with the APPLICATION type, since the copy writes into that member of the block's
// data union. The ID needs at least four characters; its terminator is not copied. The returned
// pointer owns the block.
BlockPtr MakeBlock(FLAC__MetadataType type, const char* application_id = nullptr) {
  BlockPtr block(FLAC__metadata_object_new(type));
  if (application_id != nullptr) memcpy(block->data.application.id, application_id, 4);
  return block;
}

// A chain as read from a file: numbers are positions.
std::vector<BlockPtr> SampleBlocks() {
  std::vector<BlockPtr> blocks;
  blocks.push_back(MakeBlock(FLAC__METADATA_TYPE_STREAMINFO));           // 0
  blocks.push_back(MakeBlock(FLAC__METADATA_TYPE_PADDING));              // 1
  blocks.push_back(MakeBlock(FLAC__METADATA_TYPE_APPLICATION, "abcd"));  // 2
  blocks.push_back(MakeBlock(FLAC__METADATA_TYPE_SEEKTABLE));            // 3
  blocks.push_back(MakeBlock(FLAC__METADATA_TYPE_VORBIS_COMMENT));       // 4
  blocks.push_back(MakeBlock(FLAC__METADATA_TYPE_APPLICATION, "ABCD"));  // 5
  blocks.push_back(MakeBlock(FLAC__METADATA_TYPE_PADDING));              // 6
  // A type libFLAC does not know, as a chain read gives it.
  blocks.push_back(MakeBlock(FLAC__METADATA_TYPE_PADDING));  // 7
  // Only the type is overwritten, after creation as PADDING. The value 9 lies above PICTURE, so no
  // type entry matches: the block drops out of every type list but stays in under an exception
  // list, which is why the "except" case still selects 7.
  blocks.back()->type = static_cast<FLAC__MetadataType>(9);
  return blocks;
}

// An empty list still yields a number argument, which is not the same as giving no argument at
// all.
MajorArgument Numbers(BlockNumberList numbers) {
  MajorArgument argument;
  argument.kind = MajorArgumentKind::kBlockNumber;
  argument.block_numbers = std::move(numbers);
  return argument;
}

// Leaves has_id at its default, which must be false for an APPLICATION entry to match blocks 2 and
// 5 alike.
BlockTypeEntry Type(FLAC__MetadataType type) {
  BlockTypeEntry entry;
  entry.type = type;
  return entry;
}

// Setting has_id makes the four bytes count in the match; without it "abcd" would select block 5
// too.
BlockTypeEntry Application(const char* id) {
  BlockTypeEntry entry = Type(FLAC__METADATA_TYPE_APPLICATION);
  memcpy(entry.application_id, id, 4);
  entry.has_id = true;
  return entry;
}

MajorArgument Types(BlockTypeList types, MajorArgumentKind kind = MajorArgumentKind::kBlockType) {
  MajorArgument argument;
  argument.kind = kind;
  argument.block_types = std::move(types);
  return argument;
}

MajorArgument Except(BlockTypeList types) {
  return Types(std::move(types), MajorArgumentKind::kExceptBlockType);
}

// Derives the two flags from the argument kinds, because PassesSelection applies the type result
// only when one of them is set.
BlockSelection Selection(std::vector<MajorArgument> arguments) {
  BlockSelection selection;
  for (const MajorArgument& argument : arguments) {
    if (argument.kind == MajorArgumentKind::kBlockType) selection.has_block_type = true;
    if (argument.kind == MajorArgumentKind::kExceptBlockType) {
      selection.has_except_block_type = true;
    }
  }
  // The move comes after the loop, which still has to read the arguments.
  selection.arguments = std::move(arguments);
  return selection;
}

TEST(BlockSelectionTest, SelectsTheBlocksEachSelectionNames) {
  // PassesSelection skips this kind, so the case using it expects the same eight blocks as an
  // empty selection.
  MajorArgument data_format;
  data_format.kind = MajorArgumentKind::kDataFormat;
  data_format.is_binary = true;
  // In "number and matching type", block 1 passes both tests, block 2 only the number test and
  // block 6 only the type test, which leaves {1}.
  const struct {
    const char* name;
    BlockSelection selection;
    std::vector<uint32_t> selected;
  } kCases[] = {
      {"nothing given", Selection({}), {0, 1, 2, 3, 4, 5, 6, 7}},
      {"other arguments ignored", Selection({data_format}), {0, 1, 2, 3, 4, 5, 6, 7}},
      {"block 0", Selection({Numbers({0})}), {0}},
      {"number lists widen", Selection({Numbers({1, 3}), Numbers({5})}), {1, 3, 5}},
      {"empty number list selects nothing", Selection({Numbers({})}), {}},
      {"beyond the last block", Selection({Numbers({8, 100})}), {}},
      {"number and type",
       Selection({Numbers({2}), Types({Type(FLAC__METADATA_TYPE_PADDING)})}),
       {}},
      {"number and matching type",
       Selection({Numbers({1, 2}), Types({Type(FLAC__METADATA_TYPE_PADDING)})}),
       {1}},
      {"type lists widen",
       Selection({Types({Type(FLAC__METADATA_TYPE_PADDING)}),
                  Types({Type(FLAC__METADATA_TYPE_SEEKTABLE)})}),
       {1, 3, 6}},
      {"every APPLICATION", Selection({Types({Type(FLAC__METADATA_TYPE_APPLICATION)})}), {2, 5}},
      {"APPLICATION by ID", Selection({Types({Application("abcd")})}), {2}},
      {"ID case matters", Selection({Types({Application("ABCD")})}), {5}},
      {"unknown ID", Selection({Types({Application("abce")})}), {}},
      {"except",
       Selection(
           {Except({Type(FLAC__METADATA_TYPE_PADDING), Type(FLAC__METADATA_TYPE_SEEKTABLE)})}),
       {0, 2, 4, 5, 7}},
      {"except APPLICATION by ID",
       Selection({Except({Application("abcd")})}),
       {0, 1, 3, 4, 5, 6, 7}},
      {"except with numbers",
       Selection({Numbers({0, 1, 7}), Except({Type(FLAC__METADATA_TYPE_PADDING)})}),
       {0, 7}},
      {"unknown type never matches a type",
       Selection({Types({Type(FLAC__METADATA_TYPE_STREAMINFO), Type(FLAC__METADATA_TYPE_PADDING),
                         Type(FLAC__METADATA_TYPE_APPLICATION), Type(FLAC__METADATA_TYPE_SEEKTABLE),
                         Type(FLAC__METADATA_TYPE_VORBIS_COMMENT),
                         Type(FLAC__METADATA_TYPE_CUESHEET), Type(FLAC__METADATA_TYPE_PICTURE)})}),
       {0, 1, 2, 3, 4, 5, 6}},
  };
  const std::vector<BlockPtr> blocks = SampleBlocks();
  for (const auto& c : kCases) {
    std::vector<uint32_t> selected;
    // Numbers are tried in ascending order, so each expected list must be ascending as well.
    for (uint32_t number = 0; number < blocks.size(); ++number) {
      if (PassesSelection(c.selection, *blocks[number], number)) selected.push_back(number);
    }
    // A mismatch is reported with the case name, and the remaining cases still run.
    EXPECT_EQ(selected, c.selected) << c.name;
  }
}

}  // namespace
