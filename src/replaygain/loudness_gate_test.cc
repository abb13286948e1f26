#include "replaygain/loudness_gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

double Energy(double lufs) {
  return std::pow(10.0, (lufs + 0.691) / 10.0);
}

// Blocks spread over 60 LU, as music's are, with a few far below the
// relative gates.
std::vector<double> Blocks(size_t n, uint32_t seed) {
  std::vector<double> blocks;
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    blocks.push_back(Energy(-65.0 + 60.0 * (seed >> 8) / 16777216.0));
  }
  return blocks;
}

TEST(LoudnessGateTest, NothingToGate) {
  EXPECT_EQ(GatedLoudness({}), -HUGE_VAL);
  EXPECT_EQ(LoudnessRange({}), 0.0);
  const EnergyHistogram empty;
  EXPECT_EQ(empty.GatedLoudness(), -HUGE_VAL);
  EXPECT_EQ(empty.Range(), 0.0);
}

// The histogram gives the exact values to far better than the tags' 0.01
// dB, in whatever order the blocks come, and a single level exactly.
TEST(LoudnessGateTest, HistogramMatchesTheExactGating) {
  for (size_t n : {1u, 7u, 400u, 20000u}) {
    const std::vector<double> blocks = Blocks(n, static_cast<uint32_t>(n));
    EnergyHistogram forward, backward;
    for (double z : blocks) forward.Add(z);
    for (size_t i = blocks.size(); i-- > 0;) backward.Add(blocks[i]);
    EXPECT_NEAR(forward.GatedLoudness(), GatedLoudness(blocks), 0.001) << n;
    EXPECT_NEAR(forward.Range(), LoudnessRange(blocks), 0.002) << n;
    EXPECT_EQ(backward.GatedLoudness(), forward.GatedLoudness()) << n;
    EXPECT_EQ(backward.Range(), forward.Range()) << n;
  }
  EnergyHistogram steady;
  for (int i = 0; i < 1000; ++i) steady.Add(Energy(-20.43));
  EXPECT_NEAR(steady.GatedLoudness(), -20.43, 1e-9);
  EXPECT_NEAR(steady.Range(), 0.0, 1e-9);
}

// The relative gate drops what lies more than 10 LU below the mean of the
// blocks above the absolute gate, and blocks louder than the histogram's
// span still count with their own energy.
TEST(LoudnessGateTest, GatesAndTheTopBin) {
  const std::vector<double> blocks = {Energy(-20), Energy(-20), Energy(-40), Energy(-69.9)};
  EXPECT_NEAR(GatedLoudness(blocks), -20.0, 1e-9);
  const std::vector<double> loud = {Energy(35), Energy(45)};
  EnergyHistogram histogram;
  for (double z : loud) histogram.Add(z);
  EXPECT_NEAR(histogram.GatedLoudness(), GatedLoudness(loud), 1e-9);
  EXPECT_NEAR(GatedLoudness(loud), 10 * std::log10((Energy(35) + Energy(45)) / 2) - 0.691, 1e-9);
}

}  // namespace
