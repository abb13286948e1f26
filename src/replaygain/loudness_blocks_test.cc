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
    ebur128_set_channel(state.get(), c, EbuChannel(R128ChannelWeight(layout.channels, c)));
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

void ExpectSameEnergies(const std::vector<double>& ours, const std::vector<double>& theirs,
                        double tolerance, const char* what) {
  ASSERT_EQ(ours.size(), theirs.size()) << what;
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_NEAR(ours[i] / theirs[i], 1.0, tolerance) << what << " " << i;
  }
}

// The blocks at or above the absolute gate of the same filter sections run
// in long double, sample by sample, each block summed from scratch: what
// the measurement's doubles should come within rounding of.
std::vector<double> PreciseBlocks(const Layout& layout, const std::vector<int>& samples,
                                  size_t block_parts) {
  const LoudnessBlocks::KWeighting k = LoudnessBlocks::KWeightingAt(layout.sample_rate);
  const size_t part = (layout.sample_rate + 5) / 10;
  const size_t frames = samples.size() / layout.channels;
  std::vector<std::vector<long double>> squares(layout.channels);  // per part
  for (unsigned c = 0; c < layout.channels; ++c) {
    long double s[4] = {}, sum = 0;
    for (size_t i = 0; i < frames; ++i) {
      const long double x = samples[i * layout.channels + c] / 2147483648.0L;
      const long double v = k.shelf.b0 * x + s[0];
      s[0] = k.shelf.b1 * x - k.shelf.a1 * v + s[1];
      s[1] = k.shelf.b2 * x - k.shelf.a2 * v;
      const long double y = k.high_pass.b0 * v + s[2];
      s[2] = k.high_pass.b1 * v - k.high_pass.a1 * y + s[3];
      s[3] = k.high_pass.b2 * v - k.high_pass.a2 * y;
      sum += y * y;
      if ((i + 1) % part == 0) {
        squares[c].push_back(sum);
        sum = 0;
      }
    }
  }
  std::vector<double> blocks;
  const size_t parts = squares[0].size();
  const size_t step = block_parts == 4 ? 1 : 10;
  for (size_t end = block_parts; end <= parts; end += step) {
    long double energy = 0;
    for (unsigned c = 0; c < layout.channels; ++c) {
      long double channel = 0;
      for (size_t j = end - block_parts; j < end; ++j) channel += squares[c][j];
      energy += R128ChannelWeight(layout.channels, c) * channel;
    }
    const auto z = static_cast<double>(energy / (block_parts * part));
    if (z >= AbsoluteGateEnergy()) blocks.push_back(z);
  }
  return blocks;
}

// Every layout FLAC has, at rates from the lowest measured to 192 kHz, with
// the LFE channel left out and the side and surround channels weighed: the
// blocks are those of the same sections computed in long double to 1e-10,
// and libebur128's to 1e-9, whatever the pieces the audio comes in. (Above
// 48 kHz libebur128's own figures stray further: it runs both sections as
// one filter of fourth order, whose poles so close to 1 cost it up to 2e-7 at
// 192 kHz.)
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
    const double tolerance = layout.sample_rate <= 48000 ? 1e-9 : 3e-7;
    ExpectSameEnergies(interleaved.blocks(), reference.blocks, tolerance, "blocks");
    ExpectSameEnergies(interleaved.short_terms(), reference.short_terms, tolerance,
                       "short-term blocks");
    EXPECT_NEAR(interleaved.loudest() / reference.loudest, 1.0, tolerance);
    ExpectSameEnergies(interleaved.blocks(), PreciseBlocks(layout, samples, 4), 1e-10,
                       "precise blocks");
    ExpectSameEnergies(interleaved.short_terms(), PreciseBlocks(layout, samples, 30), 1e-10,
                       "precise short-term blocks");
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

// At 48 kHz the design gives back the standard's own coefficients.
TEST(LoudnessBlocksTest, KWeightingAt48kHzIsTheStandards) {
  const LoudnessBlocks::KWeighting k = LoudnessBlocks::KWeightingAt(48000);
  const double shelf[] = {k.shelf.b0, k.shelf.b1, k.shelf.b2, k.shelf.a1, k.shelf.a2};
  const double expected_shelf[] = {1.53512485958697, -2.69169618940638, 1.19839281085285,
                                   -1.69065929318241, 0.73248077421585};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(shelf[i], expected_shelf[i], 1e-13) << i;
  EXPECT_EQ(k.high_pass.b0, 1.0);
  EXPECT_EQ(k.high_pass.b1, -2.0);
  EXPECT_EQ(k.high_pass.b2, 1.0);
  EXPECT_NEAR(k.high_pass.a1, -1.99004745483398, 1e-13);
  EXPECT_NEAR(k.high_pass.a2, 0.99007225036621, 1e-13);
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
