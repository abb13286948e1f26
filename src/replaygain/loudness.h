// Perceived loudness measured the ReplayGain way: samples at 16-bit scale
// (above 48 kHz first low-passed and decimated to the filter's rate, see
// loudness_decimator.h) go through an equal-loudness filter (Yule-Walker, then Butterworth
// high-pass), the mean square of every 50 ms window is entered in steps of 0.01 dB into a
// histogram, and the gain is read off at the 95th percentile against a
// reference of 64.82 dB.
//
//   GainAnalysisState state;
//   if (!StartGainAnalysis(&state, 44100)) ...;
//   for each track: AnalyzeChunk(&state, ...) and NoteBlockPeak(&state, ...)
//                   as often as needed, then FinishTrack(&state, &gain, &peak);
//   FinishAlbum(&state, &album_gain, &album_peak);
//
// One state serves one analysis at a time; independent states may be used
// from different threads at once.
#ifndef TAGSMITH_REPLAYGAIN_LOUDNESS_H_
#define TAGSMITH_REPLAYGAIN_LOUDNESS_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "replaygain/gain_filter_table.h"
#include "replaygain/loudness_decimator.h"

constexpr int kGainHistogramSize = 12000;  // 0 to 119.99 dB in steps of 0.01 dB
constexpr size_t kGainChunkSamples = 2048;
// The gain of a histogram without a single complete window.
constexpr float kGainNotEnoughSamples = -24601.0f;

using GainHistogram = std::array<uint32_t, kGainHistogramSize>;

struct GainAnalysisState {
  GainFilterSet filter_set;  // the row for the current rate, with its factor
  int window = 0;            // samples (at the row's rate) per 50 ms window
  GainDecimator decimator;   // from the file's rate to the row's

  // Filter history, newest last: the last 10 decimated inputs and Yule-Walker
  // outputs, the last 2 Butterworth outputs. Outputs are kept as the floats
  // they were rounded to; later outputs see exactly those.
  std::array<GainSamplePair, 10> input_history{};
  std::array<GainSamplePair, 10> yule_history{};
  std::array<GainSamplePair, 2> butter_history{};
  GainSamplePair sums{};      // sums of squares of the filtered output, this window
  uint64_t window_count = 0;  // samples of the current window so far

  GainHistogram track_histogram{};
  GainHistogram album_histogram{};
  double track_peak = 0.0;  // largest normalised sample magnitude
  double album_peak = 0.0;

  // Where the feeder puts the samples of one chunk.
  std::array<float, kGainChunkSamples> left{};
  std::array<float, kGainChunkSamples> right{};

  // Working space of one chunk: 10 history entries, then the chunk's
  // decimated inputs and their Yule-Walker outputs.
  std::array<GainSamplePair, 10 + kGainChunkSamples> inputs{};
  std::array<GainSamplePair, 10 + kGainChunkSamples> yule{};
  std::array<GainSamplePair, kGainChunkSamples> fir{};  // input terms of each Yule output
};

// Clears the state and chooses the filter row for rate. Returns false when
// the rate is not supported. Must come before every other call; may be
// called again to start over.
bool StartGainAnalysis(GainAnalysisState* state, int rate);

// Analyses n samples per channel (n <= kGainChunkSamples) at the input rate,
// at 16-bit scale. With one channel, left serves as both channels and right
// is not read. Returns false only when the window bookkeeping is broken.
bool AnalyzeChunk(GainAnalysisState* state, const float* left, const float* right, size_t n,
                  int channels);

// Records a block's peak, already normalised to 0..1.
void NoteBlockPeak(GainAnalysisState* state, double peak);

// The gain in dB for a histogram; kGainNotEnoughSamples when it is empty.
float GainFromHistogram(const GainHistogram& histogram);

// Ends the track: gives its gain and peak, adds its windows to the album and
// clears everything but the album's histogram and peak. A partial window at
// the end is discarded. Uses state->left.
void FinishTrack(GainAnalysisState* state, float* gain, float* peak);

// Gives the album gain (from all windows of all tracks) and the album peak,
// and clears the album peak.
void FinishAlbum(GainAnalysisState* state, float* gain, float* peak);

// Adds the album windows and peak of from to those of into, so that tracks
// analysed in separate states make one album. The result does not depend on
// the order in which states are merged.
void MergeAlbum(const GainAnalysisState& from, GainAnalysisState* into);

#endif  // TAGSMITH_REPLAYGAIN_LOUDNESS_H_
