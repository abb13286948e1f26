#include "replaygain/loudness_gate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

double Energy(double lufs) {
  return std::pow(10.0, (lufs + 0.691) / 10.0);
}

TEST(LoudnessGateTest, NothingToGate) {
  EXPECT_EQ(GatedLoudness(std::vector<double>{}), -HUGE_VAL);
  EXPECT_EQ(LoudnessRange(std::vector<double>{}), 0.0);
  const std::vector<std::vector<double>> empty_tracks(3);
  EXPECT_EQ(GatedLoudness(empty_tracks), -HUGE_VAL);
  EXPECT_EQ(LoudnessRange(empty_tracks), 0.0);
}

// The relative gates are those of the blocks themselves, over every track
// of an album together: a block a hair above the gate counts with its own
// energy, one a hair below does not, wherever the tracks split the blocks.
TEST(LoudnessGateTest, GatesAreExactOverAllTracks) {
  const std::vector<double> one = {Energy(-20), Energy(-20), Energy(-40), Energy(-69.9)};
  EXPECT_NEAR(GatedLoudness(one), -20.0, 1e-9);
  // Mean energy m of {a, b, c}, gate 0.1 m: with b = g (1 + d) and
  // c = g (1 - d), g = a / 28.
  const double a = Energy(-10), g = a / 28, d = 1e-6;
  const std::vector<std::vector<double>> album = {{a}, {g * (1 + d)}, {g * (1 - d)}};
  EXPECT_NEAR(GatedLoudness(album), EnergyLoudness((a + g * (1 + d)) / 2), 1e-9);
  const std::vector<double> together = {a, g * (1 + d), g * (1 - d)};
  EXPECT_EQ(GatedLoudness(album), GatedLoudness(together));
  // The range: gate 0.01 m, so h = a / 298 sits on it; 10th percentile
  // among what passes.
  const double h = a / 298;
  const std::vector<std::vector<double>> ranges = {
      {a, a}, {h * (1 + d), h * (1 + d)}, {h * (1 - d), h * (1 - d)}};
  EXPECT_NEAR(LoudnessRange(ranges), EnergyLoudness(a) - EnergyLoudness(h * (1 + d)), 1e-9);
  const std::vector<std::vector<double>> reversed = {ranges[2], ranges[1], ranges[0]};
  EXPECT_EQ(LoudnessRange(reversed), LoudnessRange(ranges));
}

}  // namespace
