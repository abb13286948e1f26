// The equal-loudness filter coefficients, one row per sample rate they were
// designed for, and the choice of a row for a file's sample rate.
#ifndef TAGSMITH_REPLAYGAIN_GAIN_FILTER_TABLE_H_
#define TAGSMITH_REPLAYGAIN_GAIN_FILTER_TABLE_H_

#include <array>
#include <cstdint>
#include <optional>

// A 10th-order Yule-Walker filter followed by a 2nd-order Butterworth
// high-pass, for one sample rate. a0 is 1 in both denominators and unused.
struct GainFilterSet {
  uint32_t rate = 0;
  // 0 in the table; in a selected copy, the decimation factor (1, 2, 4, ...):
  // the input is low-passed and analysed at rate by taking every factor-th
  // sample.
  int32_t factor = 0;
  std::array<float, 11> yule_b{};
  std::array<float, 11> yule_a{};
  std::array<float, 3> butter_b{};
  std::array<float, 3> butter_a{};
};

constexpr int kGainFilterRows = 13;

// The rows in order: 48000, 44100, 37800, 36000, 32000, 28000, 24000, 22050,
// 18900, 16000, 12000, 11025 and 8000 Hz.
extern const GainFilterSet kGainFilterTable[kGainFilterRows];

// The row for rate, with its decimation factor: a rate above 48000 Hz that
// is a row's rate times 2, 4, 8, ... uses that row. Nothing when no row
// fits.
std::optional<GainFilterSet> SelectGainFilterSet(int rate);

#endif  // TAGSMITH_REPLAYGAIN_GAIN_FILTER_TABLE_H_
