/*
 * Checks the filter table from three sides: which row and factor a sample rate selects, whether
 * the 48000 Hz row matches its decimals digit for digit, and whether the other rows shape sound
 * like that one. The last test leans on the second, since the first row is its reference for the
 * rest.
 */
#include "replaygain/gain_filter_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <string>

namespace {

// Where several rows would divide a rate, the highest is expected: 96000 is 48000 times 2 and also
// 24000 times 4, and must give factor 2. A rate one hertz off, such as 88201, must give nothing
// instead of the nearest row.
TEST(GainFilterTableTest, SelectsRowAndDecimationFactor) {
  const struct {
    int rate;
    uint32_t row;  // 0: not supported
    int factor;
  } kCases[] = {
      {48000, 48000, 1},  {44100, 44100, 1}, {8000, 8000, 1},    {37800, 37800, 1},
      {36000, 36000, 1},  {28000, 28000, 1}, {18900, 18900, 1},  {88200, 44100, 2},
      {96000, 48000, 2},  {64000, 32000, 2}, {176400, 44100, 4}, {192000, 48000, 4},
      {352800, 44100, 8}, {88201, 0, 0},     {96001, 0, 0},      {44101, 0, 0},
      {47999, 0, 0},      {100000, 0, 0},    {7999, 0, 0},       {0, 0, 0},
      {-44100, 0, 0},     {72000, 36000, 2}, {655350, 0, 0},
  };
  for (const auto& c : kCases) {
    const std::optional<GainFilterSet> set = SelectGainFilterSet(c.rate);
    if (c.row == 0) {
      EXPECT_FALSE(set) << c.rate;
      continue;
    }
    ASSERT_TRUE(set) << c.rate;
    EXPECT_EQ(set->rate, c.row) << c.rate;
    EXPECT_EQ(set->factor, c.factor) << c.rate;
  }
}

TEST(GainFilterTableTest, FortyEightKilohertzRowAgreesWithItsPublishedDecimals) {
  const char* kYuleB[] = {"0.038575996",  "-0.021603672", "-0.001233953", "-0.000092917",
                          "-0.016552603", "0.021615269",  "-0.020740451", "0.005942981",
                          "0.00306428",   "0.000120253",  "0.002884637"};
  const char* kYuleA[] = {"1",          "-3.84664607",  "7.81501675", "-11.3417034",
                          "13.0550423", "-12.2875986",  "9.48293781", "-5.87257862",
                          "2.7546587",  "-0.869843781", "0.139193147"};
  const char* kButterB[] = {"0.986211896", "-1.97242379", "0.986211896"};
  const char* kButterA[] = {"1", "-1.97223377", "0.97261399"};
  const GainFilterSet& row = kGainFilterTable[0];
  ASSERT_EQ(row.rate, 48000u);
  EXPECT_EQ(row.factor, 0);
  auto expect_row = [](const float* values, const char* const* texts, int n) {
    for (int i = 0; i < n; ++i) {
      const std::string text = texts[i];
      const size_t point = text.find('.');
      const int decimals =
          point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
      // Allows half a unit in the last decimal written: eight decimals, as in 0.00306428, allow
      // 5e-9.
      EXPECT_NEAR(values[i], strtod(texts[i], nullptr), 0.5 * std::pow(10.0, -decimals) + 1e-12)
          << i << ": " << text;
    }
  };
  expect_row(row.yule_b.data(), kYuleB, 11);
  expect_row(row.yule_a.data(), kYuleA, 11);
  expect_row(row.butter_b.data(), kButterB, 3);
  expect_row(row.butter_a.data(), kButterA, 3);
}

// Gain in decibels of both filters in series at one frequency. z is a delay of one sample, so each
// polynomial is summed in rising powers of it, and numerators are divided by denominators.
double ResponseDb(const GainFilterSet& set, double frequency) {
  const std::complex<double> z = std::polar(1.0, -2 * M_PI * frequency / set.rate);
  auto poly = [&](const float* c, int order) {
    std::complex<double> sum = 0.0, power = 1.0;
    for (int k = 0; k <= order; ++k, power *= z) sum += static_cast<double>(c[k]) * power;
    return sum;
  };
  return 20 * std::log10(std::abs(poly(set.yule_b.data(), 10) / poly(set.yule_a.data(), 10) *
                                  poly(set.butter_b.data(), 2) / poly(set.butter_a.data(), 2)));
}

// Every row describes the same equal-loudness curve at its own rate, so a
// mistyped coefficient shows up as a row that strays from the others.
TEST(GainFilterTableTest, EveryRowFollowsTheSameLoudnessCurve) {
  const GainFilterSet& reference = kGainFilterTable[0];
  for (const GainFilterSet& row : kGainFilterTable) {
    // The response divides by a0 but the filter leaves it out, so the curves compared below hold
    // for the filter only while it is 1.
    EXPECT_EQ(row.yule_a[0], 1.0f) << row.rate;
    EXPECT_EQ(row.butter_a[0], 1.0f) << row.rate;
    EXPECT_LT(ResponseDb(row, 5.0), -30.0) << row.rate;  // the high-pass
    // All four stay below 4000 Hz, half the lowest row's rate, so every row can represent them.
    for (double frequency : {100.0, 1000.0, 2000.0, 3000.0}) {
      EXPECT_NEAR(ResponseDb(row, frequency), ResponseDb(reference, frequency), 2.0)
          << row.rate << " Hz row at " << frequency << " Hz";
    }
  }
}

}  // namespace
