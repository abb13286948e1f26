// STREAMINFO show and set operations, end to end.
#include <gtest/gtest.h>

#include <cstring>

#include "blocks/streaminfo_ops.h"
#include "support/fixtures.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"

namespace {

// Runs the tool on a freshly made FLAC file and checks both what it prints and what it leaves in
// the STREAMINFO block. The tests share one path: SetUp writes the file, the tool or a direct
// chain edit changes it, and then output, blocks or audio frames are compared. The last test skips
// the command line and calls StreamInfoOperation in this process, on a metadata chain that is
// never written back.
class StreamInfoCliTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(MakeFlacFile(a_, spec_)); }
  AudioSpec spec_;
  TempDir dir_;
  // Built from dir_, so it has to stay declared after it: members are initialized in order of
  // declaration.
  std::string a_ = dir_.File("a.flac");
};

TEST_F(StreamInfoCliTest, ShowsEveryField) {
  const RunResult r =
      RunTagsmith({"--show-min-blocksize", "--show-max-blocksize", "--show-sample-rate",
                   "--show-channels", "--show-bps", "--show-total-samples", a_});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "1152\n1152\n44100\n2\n16\n4410\n");
  EXPECT_EQ(r.status, 0);
}

}  // namespace

namespace {

TEST_F(StreamInfoCliTest, ShowsWideAndUnsetValues) {
  // 2^36 - 1, the largest count the 36-bit total_samples field can hold.
  ASSERT_TRUE(SetTotalSamples(a_, 68719476735ULL));
  RunResult r = RunTagsmith({"--show-total-samples", "--show-md5sum", a_});
  // Eleven digits and a newline; the MD5 line after them is not compared here.
  EXPECT_EQ(r.out.substr(0, 12), "68719476735\n");
  ASSERT_TRUE(EditChain(a_, [](FLAC__Metadata_Chain* chain) {
    IteratorPtr it = NewIterator(chain);
    auto& info = FLAC__metadata_iterator_get_block(it.get())->data.stream_info;
    memset(info.md5sum, 0, 16);
    info.total_samples = 0;
  }));
  r = RunTagsmith({"--show-total-samples", "--show-md5sum", a_});
  EXPECT_EQ(r.out, "0\n" + std::string(32, '0') + "\n");
}

TEST_F(StreamInfoCliTest, SetsEveryFieldInCommandLineOrder) {
  const std::string frames = AudioFrames(a_);
  // Most of these values sit at the end of their field's range: 65535 fills 16 bits and 16777215
  // fills 24. The MD5 is given in mixed case and comes back in lower case.
  const RunResult r = RunTagsmith(
      {"--show-md5sum", "--set-md5sum=00112233445566778899AaBbCcDdEeFf", "--show-md5sum",
       "--set-min-blocksize=16", "--set-max-blocksize=65535", "--set-min-framesize=0",
       "--set-max-framesize=16777215", "--set-sample-rate=96000", "--set-channels=8",
       "--set-bps=32", "--set-total-samples=68719476735", a_});
  EXPECT_EQ(r.status, 0);
  // An MD5 line is 32 hex digits and a newline, so the first 33 characters are the sum shown
  // before the set, the rest the one shown after it.
  const std::string old_md5 = r.out.substr(0, 33);
  EXPECT_EQ(old_md5.size(), 33u);
  EXPECT_NE(old_md5, "00112233445566778899aabbccddeeff\n");
  EXPECT_EQ(r.out.substr(33), "00112233445566778899aabbccddeeff\n");
  const auto blocks = ReadBlocks(a_);
  const auto& info = blocks[0]->data.stream_info;
  EXPECT_EQ(info.min_blocksize, 16u);
  EXPECT_EQ(info.max_blocksize, 65535u);
  EXPECT_EQ(info.min_framesize, 0u);
  EXPECT_EQ(info.max_framesize, 16777215u);
  EXPECT_EQ(info.sample_rate, 96000u);
  EXPECT_EQ(info.channels, 8u);
  EXPECT_EQ(info.bits_per_sample, 32u);
  EXPECT_EQ(info.total_samples, 68719476735ULL);
  EXPECT_EQ(AudioFrames(a_), frames);
}

TEST_F(StreamInfoCliTest, PrefixesEveryKindWithTheFileName) {
  ASSERT_TRUE(MakeFlacFile(dir_.File("b.flac"), spec_));
  RunOptions options;
  options.cwd = dir_.path();
  RunResult r = RunTagsmith({"--show-sample-rate", "a.flac", "b.flac"}, options);
  EXPECT_EQ(r.out, "a.flac:44100\nb.flac:44100\n");
  // A set operation prints the file name prefix but no value and no newline, so the two prefixes
  // run together.
  r = RunTagsmith({"--set-channels=2", "a.flac", "b.flac"}, options);
  EXPECT_EQ(r.out, "a.flac:b.flac:");
  r = RunTagsmith({"--with-filename", "--show-channels", "a.flac"}, options);
  EXPECT_EQ(r.out, "a.flac:2\n");
  r = RunTagsmith({"--no-filename", "--show-channels", "a.flac", "b.flac"}, options);
  EXPECT_EQ(r.out, "2\n2\n");
}

TEST_F(StreamInfoCliTest, RefusesAChainThatDoesNotStartWithStreamInfo) {
  // libFLAC neither reads such a file nor replaces the first block, so
  // relabel the STREAMINFO object in memory.
  ChainPtr chain(FLAC__metadata_chain_new());
  ASSERT_TRUE(FLAC__metadata_chain_read(chain.get(), a_.c_str()));
  IteratorPtr it = NewIterator(chain.get());
  FLAC__StreamMetadata* first = FLAC__metadata_iterator_get_block(it.get());
  // Only the label changes; the data still holds the stream info, which is why channels can be
  // read from it afterwards.
  first->type = FLAC__METADATA_TYPE_PADDING;
  const unsigned channels = first->data.stream_info.channels;
  bool needs_write = false;
  ShorthandContext ctx;
  ctx.filename = "a.flac";
  ctx.chain = chain.get();
  ctx.needs_write = &needs_write;
  Operation op;
  op.kind = OperationKind::kSetChannels;
  op.value = 2;
  // The operation runs in this process, so its message has to be caught from the test's own
  // stderr.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(StreamInfoOperation(ctx, op));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "a.flac: ERROR: first metadata block is not STREAMINFO\n");
  EXPECT_FALSE(needs_write);
  EXPECT_EQ(first->data.stream_info.channels, channels);
}

}  // namespace
