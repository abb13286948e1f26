#include "replaygain/loudness.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "replaygain/avx_dispatch.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Wide vectors never cross a call here (see TAGSMITH_INLINE), so the
// warning about their calling convention does not apply.
#if defined(__GNUC__)  // GCC and clang
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace {

typedef float FloatPair __attribute__((vector_size(8)));

// Filter outputs are stored as floats, and later outputs see the rounded
// values; the sums that make them are formed in double precision.
inline __attribute__((always_inline)) GainSamplePair RoundToFloat(GainSamplePair v) {
#if defined(__SSE2__)
  // The narrow conversions: the generic form may go through wider registers.
  return _mm_cvtps_pd(_mm_cvtpd_ps(v));
#else
  return __builtin_convertvector(__builtin_convertvector(v, FloatPair), GainSamplePair);
#endif
}

void ClearFilterState(GainAnalysisState* state) {
  state->decimator.Clear();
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
  state->decimator.Start(set->rate, static_cast<unsigned>(set->factor));
  ClearFilterState(state);
  state->track_histogram = {};
  state->album_histogram = {};
  return true;
}

namespace {

// Two consecutive sample pairs, for the terms that can be summed for two
// outputs at once. Every lane sees the same operations in the same order as
// in the one-pair form, so the results do not depend on which form ran.
typedef double PairOfPairs __attribute__((vector_size(32)));

// The helpers below are always inlined: AnalyzeChunk is also built for
// processors with wider registers, and a call that passes these vectors
// between code built for different processors would not agree on where they
// travel.
#define TAGSMITH_INLINE inline __attribute__((always_inline))

struct OnePair {
  using Value = GainSamplePair;
  static TAGSMITH_INLINE Value Load(const GainSamplePair* p) { return *p; }
};

struct TwoPairs {
  using Value = PairOfPairs;
  static TAGSMITH_INLINE Value Load(const GainSamplePair* p) {
    Value v;
    memcpy(&v, p, sizeof v);
    return v;
  }
};

TAGSMITH_INLINE GainSamplePair First(const PairOfPairs& v) {
  return GainSamplePair{v[0], v[1]};
}
TAGSMITH_INLINE GainSamplePair Second(const PairOfPairs& v) {
  return GainSamplePair{v[2], v[3]};
}

// The Yule-Walker input terms of output t, from the inputs x[t-10] .. x[t].
template <typename L>
TAGSMITH_INLINE typename L::Value InputTerms(const double* b, const GainSamplePair* xt) {
  return ((b[0] * L::Load(xt) + b[1] * L::Load(xt - 1)) +
          (b[2] * L::Load(xt - 2) + b[3] * L::Load(xt - 3))) +
         ((b[4] * L::Load(xt - 4) + b[5] * L::Load(xt - 5)) +
          (b[6] * L::Load(xt - 6) + b[7] * L::Load(xt - 7))) +
         ((b[8] * L::Load(xt - 8) + b[9] * L::Load(xt - 9)) + b[10] * L::Load(xt - 10));
}

// The terms of the outputs 4 to 10 back, known well before they are needed;
// the three newest outputs' terms are subtracted one by one after these.
template <typename L>
TAGSMITH_INLINE typename L::Value OlderOutputTerms(const double* a, const GainSamplePair* yt) {
  return ((a[10] * L::Load(yt - 10) + a[9] * L::Load(yt - 9)) +
          (a[8] * L::Load(yt - 8) + a[7] * L::Load(yt - 7))) +
         ((a[6] * L::Load(yt - 6) + a[5] * L::Load(yt - 5)) + a[4] * L::Load(yt - 4));
}

// Both filters run on the two channels at once, with the newest outputs in
// registers. Each output's terms are grouped so that the chain from one
// output to the next is a single multiply and subtraction: the input terms
// and the older outputs' terms are summed ahead, the newest output's term
// comes last. Every sum is formed in double precision, which is all the
// filters need; rounding each output to float is what fixes the result.
TAGSMITH_INLINE bool AnalyzeChunkOn(GainAnalysisState* state, const float* left, const float* right,
                                    size_t n, int channels) {
  const size_t factor = static_cast<size_t>(state->filter_set.factor);
  const size_t window = static_cast<size_t>(state->window);
  static_assert(kGainChunkSamples <= GainDecimator::kMaxInput);
  if (factor == 0 || n > kGainChunkSamples || state->window_count > window) return false;
  if (channels != 2) right = left;

  GainSamplePair* const x = state->inputs.data() + 10;
  // Above 48 kHz the decimator gives the samples at the row's rate, all of
  // them at once; below, they are read in as each block needs them.
  const size_t m = factor > 1 ? state->decimator.Run(left, right, n, x) : n;
  if (m == 0) return true;
  GainSamplePair* const y = state->yule.data() + 10;
  std::copy(state->input_history.begin(), state->input_history.end(), state->inputs.begin());
  std::copy(state->yule_history.begin(), state->yule_history.end(), state->yule.begin());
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

  // The chunk goes through in blocks small enough for all three steps to
  // find their data in the nearest cache.
  constexpr size_t kBlock = 256;
  GainSamplePair* const fir = state->fir.data();
  GainSamplePair y1 = y[-1], y2 = y[-2], y3 = y[-3];
  GainSamplePair z1 = state->butter_history[1], z2 = state->butter_history[0];
  GainSamplePair sums = state->sums;
  for (size_t begin = 0; begin < m; begin += kBlock) {
    const size_t stop = std::min(m, begin + kBlock);
    size_t i = factor > 1 ? stop : begin;
#if defined(__SSE2__)
    if (factor == 1) {
      for (; i + 4 <= stop; i += 4) {
        const __m128 l = _mm_loadu_ps(left + i), r = _mm_loadu_ps(right + i);
        const __m128 low = _mm_unpacklo_ps(l, r), high = _mm_unpackhi_ps(l, r);
        x[i] = _mm_cvtps_pd(low);
        x[i + 1] = _mm_cvtps_pd(_mm_movehl_ps(low, low));
        x[i + 2] = _mm_cvtps_pd(high);
        x[i + 3] = _mm_cvtps_pd(_mm_movehl_ps(high, high));
      }
    }
#endif
    for (; i < stop; ++i) x[i] = GainSamplePair{left[i], right[i]};

    // The input terms need no earlier output: sum them ahead, so that the
    // recursive loop below carries only what it must.
    size_t t = begin;
    for (; t + 1 < stop; t += 2) {
      const PairOfPairs terms = InputTerms<TwoPairs>(yb, x + t);
      memcpy(fir + t, &terms, sizeof terms);
    }
    if (t < stop) fir[t] = InputTerms<OnePair>(yb, x + t);

    t = begin;
    while (t < stop) {
      const size_t end = t + std::min(stop - t, window - state->window_count);
      state->window_count += end - t;
      // Two outputs per step: their older terms are summed together.
      for (; t + 1 < end; t += 2) {
        const PairOfPairs older = OlderOutputTerms<TwoPairs>(ya, y + t);
        const GainSamplePair y0 =
            RoundToFloat((((fir[t] - First(older)) - ya[3] * y3) - ya[2] * y2) - ya[1] * y1);
        const GainSamplePair z0 =
            RoundToFloat((((bb[2] * y2 + bb[1] * y1) + bb[0] * y0) - ba[2] * z2) - ba[1] * z1);
        sums += z0 * z0;
        const GainSamplePair y_next =
            RoundToFloat((((fir[t + 1] - Second(older)) - ya[3] * y2) - ya[2] * y1) - ya[1] * y0);
        const GainSamplePair z_next =
            RoundToFloat((((bb[2] * y1 + bb[1] * y0) + bb[0] * y_next) - ba[2] * z1) - ba[1] * z0);
        sums += z_next * z_next;
        y[t] = y0;
        y[t + 1] = y_next;
        y3 = y1;
        y2 = y0;
        y1 = y_next;
        z2 = z0;
        z1 = z_next;
      }
      if (t < end) {
        const GainSamplePair older = OlderOutputTerms<OnePair>(ya, y + t);
        const GainSamplePair y0 =
            RoundToFloat((((fir[t] - older) - ya[3] * y3) - ya[2] * y2) - ya[1] * y1);
        const GainSamplePair z0 =
            RoundToFloat((((bb[2] * y2 + bb[1] * y1) + bb[0] * y0) - ba[2] * z2) - ba[1] * z1);
        sums += z0 * z0;
        y[t] = y0;
        y3 = y2;
        y2 = y1;
        y1 = y0;
        z2 = z1;
        z1 = z0;
        ++t;
      }
      state->sums = sums;
      if (state->window_count == window) {
        EnterWindow(state);
        sums = state->sums;
      }
    }
  }
  state->sums = sums;
  state->butter_history = {z2, z1};
  std::copy(state->inputs.begin() + m, state->inputs.begin() + m + 10,
            state->input_history.begin());
  std::copy(state->yule.begin() + m, state->yule.begin() + m + 10, state->yule_history.begin());
  return true;
}

#if TAGSMITH_AVX_BUILD
TAGSMITH_AVX bool AnalyzeChunkAvx(GainAnalysisState* state, const float* left, const float* right,
                                  size_t n, int channels) {
  return AnalyzeChunkOn(state, left, right, n, channels);
}
#endif

}  // namespace

bool AnalyzeChunk(GainAnalysisState* state, const float* left, const float* right, size_t n,
                  int channels) {
#if TAGSMITH_AVX_BUILD
  if (HasAvx()) return AnalyzeChunkAvx(state, left, right, n, channels);
#endif
  return AnalyzeChunkOn(state, left, right, n, channels);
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
  // The decimator still holds the end of the track: silence after it brings
  // the outputs out.
  state->left.fill(0.0f);
  for (size_t rest = state->decimator.Delay(); rest > 0;) {
    const size_t n = std::min(rest, kGainChunkSamples);
    AnalyzeChunk(state, state->left.data(), state->left.data(), n, 1);
    rest -= n;
  }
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
