#include "replaygain/loudness.h"

#include <algorithm>
#include <cmath>

namespace {

typedef float FloatPair __attribute__((vector_size(8)));

// Filter outputs are stored as floats, and later outputs see the rounded
// values; the sums that make them are formed in double precision.
inline GainSamplePair RoundToFloat(GainSamplePair v) {
  return __builtin_convertvector(__builtin_convertvector(v, FloatPair), GainSamplePair);
}

void ClearFilterState(GainAnalysisState* state) {
  state->input_history = {};
  state->yule_history = {};
  state->butter_history = {};
  state->sums = GainSamplePair{0.0, 0.0};
  state->window_count = 0;
}

// Enters the finished window into the track histogram: its mean square over
// both channels, in steps of 0.01 dB. The 1e-37 keeps digital silence away
// from log10(0); it lands at index 0.
void EnterWindow(GainAnalysisState* state) {
  const double mean = (state->sums[0] + state->sums[1]) / state->window * 0.5 + 1e-37;
  const double level = 1000.0 * std::log10(mean);
  int index = 0;
  if (level >= kGainHistogramSize - 1) {
    index = kGainHistogramSize - 1;
  } else if (level > 0.0) {
    index = static_cast<int>(level);  // truncated toward zero
  }
  ++state->track_histogram[index];
  state->sums = GainSamplePair{0.0, 0.0};
  state->window_count = 0;
}

}  // namespace

bool StartGainAnalysis(GainAnalysisState* state, int rate) {
  state->track_peak = 0.0;
  state->album_peak = 0.0;
  const std::optional<GainFilterSet> set = SelectGainFilterSet(rate);
  if (!set) return false;
  state->filter_set = *set;
  state->window = static_cast<int>((set->rate * 50 + 999) / 1000);
  ClearFilterState(state);
  state->track_histogram = {};
  state->album_histogram = {};
  return true;
}

// Both filters run on the two channels at once, with the newest outputs in
// registers. Each output's terms are grouped so that the chain from one
// output to the next is a single multiply and subtraction: the input terms
// and the older outputs' terms are summed ahead, the newest output's term
// comes last. Every sum is formed in double precision, which is all the
// filters need; rounding each output to float is what fixes the result.
bool AnalyzeChunk(GainAnalysisState* state, const float* left, const float* right, size_t n,
                  int channels) {
  const size_t factor = static_cast<size_t>(state->filter_set.factor);
  const size_t window = static_cast<size_t>(state->window);
  if (factor == 0 || n > kGainChunkSamples || state->window_count > window) return false;
  if (n < factor) return true;
  if (channels != 2) right = left;

  // Decimation takes every factor-th sample of the chunk, starting with its
  // first; what is left over at the chunk's end is not used.
  const size_t m = n / factor;
  GainSamplePair* const x = state->inputs.data() + 10;
  GainSamplePair* const y = state->yule.data() + 10;
  std::copy(state->input_history.begin(), state->input_history.end(), state->inputs.begin());
  std::copy(state->yule_history.begin(), state->yule_history.end(), state->yule.begin());
  for (size_t i = 0; i < m; ++i) {
    x[i] = GainSamplePair{left[i * factor], right[i * factor]};
  }

  const GainFilterSet& f = state->filter_set;
  double yb[11], ya[11], bb[3], ba[3];
  for (int k = 0; k < 11; ++k) {
    yb[k] = f.yule_b[k];
    ya[k] = f.yule_a[k];
  }
  for (int k = 0; k < 3; ++k) {
    bb[k] = f.butter_b[k];
    ba[k] = f.butter_a[k];
  }

  // The input terms need no earlier output: sum them for the whole chunk
  // first, so that the recursive loop below carries only what it must.
  GainSamplePair* const fir = state->fir.data();
  for (size_t t = 0; t < m; ++t) {
    const GainSamplePair* xt = x + t;
    fir[t] = ((yb[0] * xt[0] + yb[1] * xt[-1]) + (yb[2] * xt[-2] + yb[3] * xt[-3])) +
             ((yb[4] * xt[-4] + yb[5] * xt[-5]) + (yb[6] * xt[-6] + yb[7] * xt[-7])) +
             ((yb[8] * xt[-8] + yb[9] * xt[-9]) + yb[10] * xt[-10]);
  }

  GainSamplePair y1 = y[-1], y2 = y[-2], y3 = y[-3];
  GainSamplePair z1 = state->butter_history[1], z2 = state->butter_history[0];
  GainSamplePair sums = state->sums;
  size_t t = 0;
  while (t < m) {
    const size_t end = t + std::min(m - t, window - state->window_count);
    state->window_count += end - t;
    for (; t < end; ++t) {
      const GainSamplePair* yt = y + t;
      const GainSamplePair far = ((ya[10] * yt[-10] + ya[9] * yt[-9]) +
                                  (ya[8] * yt[-8] + ya[7] * yt[-7])) +
                                 ((ya[6] * yt[-6] + ya[5] * yt[-5]) + ya[4] * yt[-4]);
      const GainSamplePair y0 =
          RoundToFloat((((fir[t] - far) - ya[3] * y3) - ya[2] * y2) - ya[1] * y1);
      y[t] = y0;
      const GainSamplePair z0 =
          RoundToFloat((((bb[2] * y2 + bb[1] * y1) + bb[0] * y0) - ba[2] * z2) - ba[1] * z1);
      sums += z0 * z0;
      y3 = y2;
      y2 = y1;
      y1 = y0;
      z2 = z1;
      z1 = z0;
    }
    state->sums = sums;
    if (state->window_count == window) {
      EnterWindow(state);
      sums = state->sums;
    }
  }
  state->sums = sums;
  state->butter_history = {z2, z1};
  std::copy(state->inputs.begin() + m, state->inputs.begin() + m + 10,
            state->input_history.begin());
  std::copy(state->yule.begin() + m, state->yule.begin() + m + 10, state->yule_history.begin());
  return true;
}

void NoteBlockPeak(GainAnalysisState* state, double peak) {
  if (peak > state->track_peak) state->track_peak = peak;
  if (peak > state->album_peak) state->album_peak = peak;
}

float GainFromHistogram(const GainHistogram& histogram) {
  uint32_t total = 0;
  for (uint32_t count : histogram) total += count;
  if (total == 0) return kGainNotEnoughSamples;
  // The number of windows at or above the 95th percentile, rounded up.
  int64_t threshold = total / 20 + (total % 20 != 0 ? 1 : 0);
  int i = kGainHistogramSize - 1;
  for (; i > 0; --i) {
    threshold -= histogram[i];
    if (threshold <= 0) break;
  }
  return static_cast<float>(static_cast<double>(64.82f) - i / 100.0);
}

void FinishTrack(GainAnalysisState* state, float* gain, float* peak) {
  *gain = GainFromHistogram(state->track_histogram);
  for (int i = 0; i < kGainHistogramSize; ++i) {
    state->album_histogram[i] += state->track_histogram[i];
  }
  state->track_histogram = {};
  ClearFilterState(state);
  *peak = static_cast<float>(state->track_peak);
  state->track_peak = 0.0;
}

void FinishAlbum(GainAnalysisState* state, float* gain, float* peak) {
  *gain = GainFromHistogram(state->album_histogram);
  *peak = static_cast<float>(state->album_peak);
  state->album_peak = 0.0;
}

void MergeAlbum(const GainAnalysisState& from, GainAnalysisState* into) {
  // Sums of counts and a maximum: the same whatever the order.
  for (int i = 0; i < kGainHistogramSize; ++i) {
    into->album_histogram[i] += from.album_histogram[i];
  }
  into->album_peak = std::max(into->album_peak, from.album_peak);
}
