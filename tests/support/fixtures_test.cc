/*
 * Checks the fixture builders against libFLAC's own reading of the files they make, so that other
 * tests can build on them. Each test works in its own TempDir.
 */
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

TEST(FixturesTest, EncodesWhatWasAsked) {
  TempDir dir;
  const struct {
    unsigned rate, channels, bps;
    // The cases span 4 to 32 bits and one to eight channels, with each signal used at least once.
    // All write to the same path, so each one replaces the file before it.
    Signal signal;
  } kCases[] = {
      {44100, 2, 16, Signal::kSine},    {8000, 1, 8, Signal::kNoise},
      {96000, 8, 24, Signal::kSilence}, {48000, 2, 32, Signal::kSine},
      {22050, 3, 4, Signal::kNoise},
  };
  for (const auto& c : kCases) {
    AudioSpec spec;
    spec.sample_rate = c.rate;
    spec.channels = c.channels;
    spec.bits_per_sample = c.bps;
    spec.signal = c.signal;
    const std::string path = dir.File("a.flac");
    ASSERT_TRUE(MakeFlacFile(path, spec)) << c.bps;
    const auto blocks = ReadBlocks(path);
    ASSERT_FALSE(blocks.empty());
    // STREAMINFO is always a FLAC file's first block.
    const auto& info = blocks[0]->data.stream_info;
    EXPECT_EQ(info.sample_rate, c.rate);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.bits_per_sample, c.bps);
    EXPECT_EQ(info.total_samples, spec.total_samples);
    EXPECT_FALSE(AudioFrames(path).empty());
  }
}

TEST(FixturesTest, AddsBlocksOfEveryKind) {
  TempDir dir;
  const std::string path = dir.File("a.flac");
  ASSERT_TRUE(MakeFlacFile(path));
  // Taken before any edit, to show at the end that metadata changes left the audio alone.
  const std::string frames = AudioFrames(path);
  std::vector<BlockPtr> blocks;
  blocks.push_back(MakePaddingBlock(10));
  blocks.push_back(MakeApplicationBlock("abcd", "xyz"));
  blocks.push_back(MakeVorbisCommentBlock({"TITLE=x"}));
  blocks.push_back(MakePictureBlock(FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER, "image/png",
                                    "d", 1, 1, 24, 0, "data"));
  blocks.push_back(MakePaddingBlock(20));
  ASSERT_TRUE(AppendBlocks(path, std::move(blocks)));
  ASSERT_TRUE(AppendRawBlock(path, 9, "raw"));
  // Runs after the raw append on purpose: the chain is read and rewritten with type 9 in it, so
  // libFLAC has to carry the unknown block through.
  ASSERT_TRUE(SetTotalSamples(path, 0));
  const auto read = ReadBlocks(path);
  // STREAMINFO, the five appended blocks and the raw one make 7; the encoder's own comment block
  // may add to that.
  ASSERT_GE(read.size(), 7u);
  EXPECT_EQ(read.back()->type, 9);
  EXPECT_EQ(read[0]->data.stream_info.total_samples, 0u);
  EXPECT_EQ(AudioFrames(path), frames);
}

TEST(FixturesTest, MakesOggFlac) {
  TempDir dir;
  AudioSpec spec;
  spec.ogg = true;
  ASSERT_TRUE(MakeFlacFile(dir.File("a.oga"), spec));
  EXPECT_EQ(ReadFile(dir.File("a.oga")).substr(0, 4), "OggS");
}
