#include "replaygain/loudness_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "replaygain/loudness_gate.h"
#include "support/ebur128_reference.h"

namespace {

struct Layout {
  unsigned channels;
  unsigned sample_rate;
};

// Interleaved samples at full 32-bit scale: a different tone in noise per
// channel, loud for a while, then digital silence (the filter decays through
// numbers too small to be normal), then a quiet stretch near the absolute
// gate.
std::vector<int> Signal(const Layout& layout, double seconds) {
  std::mt19937 random(layout.channels * 7919 + layout.sample_rate);
  std::normal_distribution<double> noise(0.0, 0.05);
  const auto frames = static_cast<size_t>(seconds * layout.sample_rate);
  std::vector<int> samples;
  samples.reserve(frames * layout.channels);
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / layout.sample_rate;
    const double level = t < 0.45 * seconds ? 0.5 : t < 0.7 * seconds ? 0.0 : 0.0004;
    for (unsigned c = 0; c < layout.channels; ++c) {
      const double tone = std::sin(2 * M_PI * (60.0 + 370.0 * c) * t) + noise(random);
      const double v = std::clamp(level * tone, -1.0, 1.0 - 1e-9) * 2147483648.0;
      samples.push_back(static_cast<int>(std::lround(v)));
    }
  }
  return samples;
}

double Energy(double loudness) {
  return std::isfinite(loudness) ? std::pow(10.0, (loudness + 0.691) / 10.0) : 0.0;
}

// libebur128's momentary and short-term energies at every 100 ms, as its own
// gating takes them, of those at or above the absolute gate; and the
// loudest momentary one.
struct Reference {
  std::vector<double> blocks;
  std::vector<double> short_terms;
  double loudest = 0.0;
};

Reference Measure(const Layout& layout, const std::vector<int>& samples) {
  EbuStatePtr state(ebur128_init(layout.channels, layout.sample_rate, EBUR128_MODE_S));
  for (unsigned c = 0; c < layout.channels; ++c) {
    ebur128_set_channel(state.get(), c, R128Channel(layout.channels, c));
  }
  Reference reference;
  const size_t part = (layout.sample_rate + 5) / 10;
  const size_t frames = samples.size() / layout.channels;
  for (size_t done = 0, k = 1; done + part <= frames; done += part, ++k) {
    EXPECT_EQ(ebur128_add_frames_int(state.get(), samples.data() + done * layout.channels, part),
              EBUR128_SUCCESS);
    double loudness;
    if (k >= 4) {
      EXPECT_EQ(ebur128_loudness_momentary(state.get(), &loudness), EBUR128_SUCCESS);
      const double energy = Energy(loudness);
      reference.loudest = std::max(reference.loudest, energy);
      if (energy >= AbsoluteGateEnergy()) reference.blocks.push_back(energy);
    }
    if (k >= 30 && k % 10 == 0) {
      EXPECT_EQ(ebur128_loudness_shortterm(state.get(), &loudness), EBUR128_SUCCESS);
      if (Energy(loudness) >= AbsoluteGateEnergy()) {
        reference.short_terms.push_back(Energy(loudness));
      }
    }
  }
  return reference;
}

// libebur128's figures pass through a logarithm and back: equal to about
// 1e-14.
void ExpectSameEnergies(const std::vector<double>& ours, const std::vector<double>& theirs,
                        const char* what) {
  ASSERT_EQ(ours.size(), theirs.size()) << what;
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_NEAR(ours[i] / theirs[i], 1.0, 1e-12) << what << " " << i;
  }
}

// Every layout FLAC has, at rates from the lowest measured to 192 kHz, with
// the LFE channel left out and the side and surround channels weighed: the
// blocks are libebur128's, whatever the pieces the audio comes in.
TEST(LoudnessBlocksTest, BlocksAreLibebur128s) {
  const Layout kLayouts[] = {{1, 44100}, {2, 44100}, {2, 11025}, {1, 3364},  {3, 48000}, {4, 22050},
                             {5, 32000}, {6, 48000}, {7, 44100}, {8, 96000}, {2, 192000}};
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(testing::Message() << layout.channels << " channels at " << layout.sample_rate);
    const std::vector<int> samples = Signal(layout, 8.0);
    const Reference reference = Measure(layout, samples);
    ASSERT_FALSE(reference.short_terms.empty());

    // Interleaved, in pieces of every size from 1 frame up.
    LoudnessBlocks interleaved;
    ASSERT_TRUE(interleaved.Begin(layout.channels, layout.sample_rate));
    const size_t frames = samples.size() / layout.channels;
    for (size_t done = 0, n = 1; done < frames; done += n, n = n * 3 % 9973 + 1) {
      n = std::min(n, frames - done);
      interleaved.Add(samples.data() + done * layout.channels, n);
    }
    ExpectSameEnergies(interleaved.blocks(), reference.blocks, "blocks");
    ExpectSameEnergies(interleaved.short_terms(), reference.short_terms, "short-term blocks");
    EXPECT_NEAR(interleaved.loudest() / reference.loudest, 1.0, 1e-12);
    EXPECT_TRUE(interleaved.any_block());

    // Planar at 16 bits, as the decoder gives it, in frames of 4096: the
    // same values to the bit as the same samples interleaved.
    std::vector<std::vector<FLAC__int32>> planar(layout.channels);
    std::vector<int> coarse;
    for (size_t i = 0; i < samples.size(); ++i) {
      const int32_t sample = samples[i] >> 16;
      planar[i % layout.channels].push_back(sample);
      coarse.push_back(static_cast<int>(static_cast<uint32_t>(sample) << 16));
    }
    LoudnessBlocks from_planar, from_coarse;
    ASSERT_TRUE(from_planar.Begin(layout.channels, layout.sample_rate));
    ASSERT_TRUE(from_coarse.Begin(layout.channels, layout.sample_rate));
    for (size_t done = 0; done < frames; done += 4096) {
      const FLAC__int32* buffer[8];
      for (unsigned c = 0; c < layout.channels; ++c) buffer[c] = planar[c].data() + done;
      from_planar.Add(buffer, 16, std::min<size_t>(4096, frames - done));
    }
    from_coarse.Add(coarse.data(), frames);
    EXPECT_EQ(from_planar.blocks(), from_coarse.blocks());
    EXPECT_EQ(from_planar.short_terms(), from_coarse.short_terms());
  }
}

TEST(LoudnessBlocksTest, NoBlockBefore400MsAndNoRangeBefore3s) {
  LoudnessBlocks blocks;
  ASSERT_TRUE(blocks.Begin(1, 44100));
  const std::vector<int> samples = Signal({1, 44100}, 1.0);
  blocks.Add(samples.data(), 4 * 4410 - 1);
  EXPECT_FALSE(blocks.any_block());
  blocks.Add(samples.data(), 1);
  EXPECT_TRUE(blocks.any_block());
  EXPECT_EQ(blocks.blocks().size(), 1u);
  EXPECT_TRUE(blocks.short_terms().empty());
  EXPECT_FALSE(blocks.Begin(9, 44100));
  EXPECT_FALSE(blocks.Begin(0, 44100));
}

}  // namespace
