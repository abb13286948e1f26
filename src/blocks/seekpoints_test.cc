#include "blocks/seekpoints.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/flac_ptr.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

const uint64_t kPlaceholder = FLAC__STREAM_METADATA_SEEKPOINT_PLACEHOLDER;
constexpr unsigned kBlocksize = 1152;

// One million samples of mono audio at 44.1 kHz in frames of 1152 samples;
// the last frame holds the 64 samples after 999936.
AudioSpec MillionSamples() {
  AudioSpec spec;
  spec.channels = 1;
  spec.total_samples = 1000000;
  spec.blocksize = kBlocksize;
  spec.compression_level = 0;
  return spec;
}

// The frame number coded in the header of the frame at pos (fixed-blocksize
// stream), or -1 when no frame header starts there.
int64_t FrameNumberAt(const std::string& frames, uint64_t pos) {
  if (pos + 5 > frames.size()) return -1;
  const auto* b = reinterpret_cast<const unsigned char*>(frames.data() + pos);
  if (b[0] != 0xFF || b[1] != 0xF8) return -1;
  unsigned extra = 0;  // continuation bytes of the UTF-8-like coding
  while (extra < 6 && (b[4] & (0x40 >> extra))) ++extra;
  if ((b[4] & 0x80) == 0) extra = 0;
  int64_t number = b[4] & (extra == 0 ? 0x7F : 0x3F >> extra);
  for (unsigned i = 1; i <= extra; ++i) number = (number << 6) | (b[4 + i] & 0x3F);
  return number;
}

class SeekpointsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(MakeFlacFile(path_, MillionSamples())); }

  // Runs the operation on the file's chain as the driver would; the chain
  // stays readable through chain_.
  bool Run(const std::string& spec) {
    chain_.reset(FLAC__metadata_chain_new());
    EXPECT_TRUE(FLAC__metadata_chain_read(chain_.get(), path_.c_str()));
    Operation op;
    op.kind = OperationKind::kAddSeekpoint;
    op.seekpoint_spec = spec;
    ShorthandContext ctx;
    ctx.filename = path_.c_str();
    ctx.chain = chain_.get();
    ctx.needs_write = &needs_write_;
    testing::internal::CaptureStderr();
    const bool ok = AddSeekpoints(ctx, op);
    err_ = testing::internal::GetCapturedStderr();
    return ok;
  }

  // The chain's block types in order.
  std::vector<FLAC__MetadataType> Types() { return ChainBlockTypes(chain_.get()); }

  // The points of the chain's first SEEKTABLE (none when there is no table).
  std::vector<FLAC__StreamMetadata_SeekPoint> Points() {
    IteratorPtr it = NewIterator(chain_.get());
    do {
      const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it.get());
      if (block->type == FLAC__METADATA_TYPE_SEEKTABLE) {
        const auto& table = block->data.seek_table;
        return {table.points, table.points + table.num_points};
      }
    } while (FLAC__metadata_iterator_next(it.get()));
    return {};
  }

  // Checks that the table is the given frame starts followed by the given
  // number of placeholders, and that each real point names its frame: its
  // offset leads to that frame's header and its size is the frame's.
  void ExpectFrameStarts(const std::vector<uint64_t>& starts, size_t placeholders) {
    const std::vector<FLAC__StreamMetadata_SeekPoint> points = Points();
    ASSERT_EQ(points.size(), starts.size() + placeholders);
    const std::string frames = AudioFrames(path_);
    for (size_t i = 0; i < starts.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(points[i].sample_number, starts[i]);
      EXPECT_EQ(FrameNumberAt(frames, points[i].stream_offset), int64_t(starts[i] / kBlocksize));
      EXPECT_EQ(points[i].frame_samples, starts[i] == 999936 ? 64u : kBlocksize);
    }
    for (size_t i = starts.size(); i < points.size(); ++i) {
      EXPECT_EQ(points[i].sample_number, kPlaceholder) << i;
    }
  }

  TempDir dir_;
  std::string path_ = dir_.File("a.flac");
  ChainPtr chain_;
  bool needs_write_ = false;
  std::string err_;
};

uint64_t FrameStart(uint64_t sample) {
  return sample / kBlocksize * kBlocksize;
}

std::vector<uint64_t> FrameStartsEvery(uint64_t spacing) {
  std::vector<uint64_t> starts;
  for (uint64_t t = 0; t < 1000000; t += spacing) starts.push_back(FrameStart(t));
  return starts;
}

TEST_F(SeekpointsTest, ItemFormsAndMixtures) {
  std::vector<uint64_t> hundred;
  for (uint64_t k = 0; k < 100; ++k) hundred.push_back(FrameStart(k * 10000));
  const struct {
    const char* spec;
    std::vector<uint64_t> starts;
    size_t placeholders;
  } kCases[] = {
      {"100x;", hundred, 0},
      {"10s;", {0, FrameStart(441000), FrameStart(882000)}, 0},
      {"0.1s;", FrameStartsEvery(22050), 0},  // never closer than half a second
      {"2.5s;", FrameStartsEvery(110250), 0},
      {".5s;", FrameStartsEvery(22050), 0},
      {"0;", {0}, 0},
      {"999999;", {999936}, 0},
      {"1000000;99999999999999999999;", {}, 0},  // at or past the end
      {"0x;x;0s;s;.s;", {}, 0},
      {"-5;abc;0abc;;", {}, 0},
      {"X;X;", {}, 2},
      {"100;200;", {0}, 1},       // one frame: one point, one placeholder
      {"5000;5000;", {4608}, 0},  // equal targets merge before decoding
      {"3;X;2x;", {0, FrameStart(500000)}, 2},
      {"600000;10s;", {0, FrameStart(441000), FrameStart(600000), FrameStart(882000)}, 0},
      {"5000", {4608}, 0},  // a last item without ";"
      {"", {}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.spec);
    needs_write_ = false;
    ASSERT_TRUE(Run(c.spec));
    EXPECT_EQ(err_, "");
    EXPECT_TRUE(needs_write_);
    ExpectFrameStarts(c.starts, c.placeholders);
  }
}

TEST_F(SeekpointsTest, NewTableGoesRightAfterStreamInfo) {
  // The encoder wrote STREAMINFO and VORBIS_COMMENT.
  std::vector<BlockPtr> blocks;
  blocks.push_back(MakePaddingBlock(100));
  ASSERT_TRUE(AppendBlocks(path_, std::move(blocks)));
  ASSERT_TRUE(Run("10s;"));
  EXPECT_EQ(Types(), (std::vector<FLAC__MetadataType>{
                         FLAC__METADATA_TYPE_STREAMINFO, FLAC__METADATA_TYPE_SEEKTABLE,
                         FLAC__METADATA_TYPE_VORBIS_COMMENT, FLAC__METADATA_TYPE_PADDING}));
}

TEST_F(SeekpointsTest, ExistingTableKeepsItsPlaceAndPoints) {
  // A template point, a point filled in wrongly and a placeholder.
  std::vector<BlockPtr> blocks;
  blocks.push_back(MakeSeekTableBlock({{5000, 0, 0}, {300000, 12, 34}, {kPlaceholder, 0, 0}}));
  ASSERT_TRUE(AppendBlocks(path_, std::move(blocks)));
  ASSERT_TRUE(Run("700000;X;"));
  EXPECT_EQ(Types(), (std::vector<FLAC__MetadataType>{FLAC__METADATA_TYPE_STREAMINFO,
                                                      FLAC__METADATA_TYPE_VORBIS_COMMENT,
                                                      FLAC__METADATA_TYPE_SEEKTABLE}));
  ExpectFrameStarts({FrameStart(5000), FrameStart(300000), FrameStart(700000)}, 2);
}

TEST_F(SeekpointsTest, MorePointsThanSamplesGiveOnePerSample) {
  AudioSpec spec = MillionSamples();
  spec.total_samples = 4410;
  ASSERT_TRUE(MakeFlacFile(path_, spec));
  ASSERT_TRUE(Run("4410x;"));
  const auto one_per_sample = Points();
  ASSERT_TRUE(Run("2147483647x;"));
  const auto many = Points();
  ASSERT_EQ(many.size(), 4410u);
  ASSERT_EQ(one_per_sample.size(), many.size());
  for (size_t i = 0; i < many.size(); ++i) {
    EXPECT_EQ(many[i].sample_number, one_per_sample[i].sample_number) << i;
    EXPECT_EQ(many[i].stream_offset, one_per_sample[i].stream_offset) << i;
  }
  EXPECT_EQ(many[3].sample_number, 3 * 1152u);  // one real point per frame
  EXPECT_EQ(many[4].sample_number, kPlaceholder);
}

TEST_F(SeekpointsTest, TableThatCannotFitInABlockIsRefusedFirst) {
  // STREAMINFO promises 2^36 - 1 samples: room for far more points than the
  // 932067 of 18 bytes that a block's 24-bit length allows.
  ASSERT_TRUE(SetTotalSamples(path_, (uint64_t{1} << 36) - 1));
  const std::string too_many =
      path_ + ": ERROR: too many seekpoints, a SEEKTABLE block holds at most 932067\n";
  for (const char* spec : {"932068x;", "932067x;X;", "932067x;1;", "0.5s;", "100000000x;",
                           "900000x;900000x;40001x;"}) {
    SCOPED_TRACE(spec);
    needs_write_ = false;
    ASSERT_FALSE(Run(spec));
    EXPECT_EQ(err_, too_many);
    EXPECT_FALSE(needs_write_);
  }
  // Repeated points are removed before the count is taken.
  ASSERT_TRUE(Run("932067x;0;"));
  EXPECT_EQ(Points().size(), 932067u);
  ASSERT_TRUE(Run("600000x;"));
  const std::vector<FLAC__StreamMetadata_SeekPoint> once = Points();
  ASSERT_TRUE(Run("600000x;600000x;"));
  const std::vector<FLAC__StreamMetadata_SeekPoint> twice = Points();
  ASSERT_EQ(twice.size(), once.size());
  for (size_t i = 0; i < once.size(); ++i) {
    ASSERT_EQ(twice[i].sample_number, once[i].sample_number) << i;
    ASSERT_EQ(twice[i].stream_offset, once[i].stream_offset) << i;
    ASSERT_EQ(twice[i].frame_samples, once[i].frame_samples) << i;
  }
}

TEST_F(SeekpointsTest, UnreachedPointsStayTemplates) {
  // STREAMINFO promises ten billion samples; spacings this wide no longer fit
  // in 32 bits and far-off points are never reached.
  ASSERT_TRUE(SetTotalSamples(path_, 10000000000ull));
  ASSERT_TRUE(Run("600000;2000000;100000s;1e300s;"));
  const auto points = Points();
  const std::vector<FLAC__StreamMetadata_SeekPoint> templates = {
      {2000000, 0, 0}, {4410000000ull, 0, 0}, {8820000000ull, 0, 0}};
  ASSERT_EQ(points.size(), 2 + templates.size());
  EXPECT_EQ(points[0].sample_number, 0u);
  EXPECT_EQ(points[1].sample_number, FrameStart(600000));
  for (size_t i = 0; i < templates.size(); ++i) {
    EXPECT_EQ(points[2 + i].sample_number, templates[i].sample_number) << i;
    EXPECT_EQ(points[2 + i].stream_offset, 0u) << i;
    EXPECT_EQ(points[2 + i].frame_samples, 0u) << i;
  }
}

TEST_F(SeekpointsTest, StreamWithoutFramesSucceedsWithTemplates) {
  AudioSpec spec = MillionSamples();
  spec.total_samples = 0;
  ASSERT_TRUE(MakeFlacFile(path_, spec));
  ASSERT_TRUE(SetTotalSamples(path_, 1000));
  ASSERT_TRUE(Run("0;500;"));
  EXPECT_EQ(err_, "");
  const auto points = Points();
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[1].sample_number, 500u);
  EXPECT_EQ(points[1].frame_samples, 0u);
}

TEST_F(SeekpointsTest, RateBelowTwoAddsNoTimedPoints) {
  ASSERT_TRUE(EditChain(path_, [](FLAC__Metadata_Chain* chain) {
    IteratorPtr it = NewIterator(chain);
    FLAC__metadata_iterator_get_block(it.get())->data.stream_info.sample_rate = 1;
  }));
  ASSERT_TRUE(Run("0.5s;"));
  EXPECT_TRUE(Points().empty());
  ASSERT_TRUE(Run("300000s;"));  // a spacing of whole samples still counts
  ExpectFrameStarts({0, FrameStart(300000), FrameStart(600000), FrameStart(900000)}, 0);
}

TEST_F(SeekpointsTest, UnknownTotalSamplesFails) {
  const std::string message = path_ +
                              ": ERROR: cannot add seekpoints because STREAMINFO block does not "
                              "specify total_samples\n";
  ASSERT_TRUE(SetTotalSamples(path_, 0));
  EXPECT_FALSE(Run("10s;"));
  EXPECT_EQ(err_, message);
  EXPECT_TRUE(Points().empty());  // no table was created
  EXPECT_EQ(Types().size(), 2u);
  EXPECT_FALSE(needs_write_);

  std::vector<BlockPtr> blocks;
  blocks.push_back(MakeSeekTableBlock({{5000, 0, 0}}));
  ASSERT_TRUE(AppendBlocks(path_, std::move(blocks)));
  EXPECT_FALSE(Run("10s;"));
  EXPECT_EQ(err_, message);
  EXPECT_FALSE(needs_write_);
}

// Flips bytes of the audio at the given distance from the end of the file.
void DamageAudio(const std::string& path, size_t from_end) {
  std::string bytes = ReadFile(path);
  for (size_t i = 0; i < 8; ++i) bytes[bytes.size() - from_end + i] ^= 0x55;
  WriteFile(path, bytes);
}

TEST_F(SeekpointsTest, DecodingErrorsFail) {
  // Damage in the middle: the next frame stops the decoding.
  DamageAudio(path_, AudioFrames(path_).size() / 2);
  EXPECT_FALSE(Run("10s;"));
  EXPECT_EQ(err_,
            path_ + ": ERROR (--add-seekpoint) decoding file (FLAC__STREAM_DECODER_ABORTED)\n");
  EXPECT_FALSE(needs_write_);

  // Damage in the last frame: decoding reaches the end, the error stays.
  ASSERT_TRUE(MakeFlacFile(path_, MillionSamples()));
  DamageAudio(path_, 12);
  EXPECT_FALSE(Run("10s;"));
  EXPECT_EQ(err_, path_ +
                      ": ERROR (--add-seekpoint) decoding file "
                      "(0:FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC)\n");
  EXPECT_FALSE(needs_write_);
}

TEST_F(SeekpointsTest, UnreadableFileFailsToOpen) {
  ASSERT_TRUE(Run(""));  // reads the chain while the file is there
  Operation op;
  op.kind = OperationKind::kAddSeekpoint;
  ShorthandContext ctx;
  const std::string missing = dir_.File("gone.flac");
  ctx.filename = missing.c_str();
  ctx.chain = chain_.get();
  ctx.needs_write = &needs_write_;
  needs_write_ = false;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(AddSeekpoints(ctx, op));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            missing +
                ": ERROR (--add-seekpoint) initializing the decoder instance "
                "(FLAC__STREAM_DECODER_UNINITIALIZED)\n");
  EXPECT_FALSE(needs_write_);
}

}  // namespace
