/*
 * Builds a file that already ends in two padding blocks, adds three more to its chain in memory,
 * then walks the chain to compare types, lengths and order. The chain is not written back.
 */
#include "blocks/padding.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/flac_ptr.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

TEST(PaddingTest, AppendsBlocksAfterTheLastInOrder) {
  TempDir dir;
  const std::string path = dir.File("a.flac");
  ASSERT_TRUE(MakeFlacFile(path));
  std::vector<BlockPtr> blocks;
  blocks.push_back(MakePaddingBlock(100));
  blocks.push_back(MakePaddingBlock(7));  // the file already ends in padding
  ASSERT_TRUE(AppendBlocks(path, std::move(blocks)));

  ChainPtr chain(FLAC__metadata_chain_new());
  ASSERT_TRUE(FLAC__metadata_chain_read(chain.get(), path.c_str()));
  bool needs_write = false;
  ShorthandContext ctx;
  ctx.filename = path.c_str();
  ctx.chain = chain.get();
  ctx.needs_write = &needs_write;
  // An empty block, the largest a 24-bit length allows (2^24 - 1 = 16777215) and a middling one,
  // out of size order so that sorting would show.
  for (uint64_t length : {0u, 16777215u, 4096u}) {
    Operation op;
    op.kind = OperationKind::kAddPadding;
    op.value = length;
    ASSERT_TRUE(AddPadding(ctx, op));
  }
  EXPECT_TRUE(needs_write);

  // The encoder wrote STREAMINFO and VORBIS_COMMENT.
  const struct {
    FLAC__MetadataType type;
    unsigned length;
  } kExpected[] = {{FLAC__METADATA_TYPE_STREAMINFO, 34}, {FLAC__METADATA_TYPE_VORBIS_COMMENT, 0},
                   {FLAC__METADATA_TYPE_PADDING, 100},   {FLAC__METADATA_TYPE_PADDING, 7},
                   {FLAC__METADATA_TYPE_PADDING, 0},     {FLAC__METADATA_TYPE_PADDING, 16777215},
                   {FLAC__METADATA_TYPE_PADDING, 4096}};
  IteratorPtr it = NewIterator(chain.get());
  size_t i = 0;
  do {
    // Ends the test before an extra block could index past the table.
    ASSERT_LT(i, std::size(kExpected));
    const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it.get());
    EXPECT_EQ(block->type, kExpected[i].type) << i;
    // This length varies with the encoder's vendor string, so the 0 in its row is not compared.
    if (block->type != FLAC__METADATA_TYPE_VORBIS_COMMENT) {
      EXPECT_EQ(block->length, kExpected[i].length) << i;
    }
    ++i;
  } while (FLAC__metadata_iterator_next(it.get()));
  // Catches a chain with fewer than the seven expected blocks, which the loop alone would accept.
  EXPECT_EQ(i, std::size(kExpected));
}

}  // namespace
