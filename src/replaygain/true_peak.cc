#include "replaygain/true_peak.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "replaygain/avx_dispatch.h"

// Built with -ffp-contract=off: the peak must not depend on whether the
// compiler fuses a multiply and an add.

// The four-double vectors are only ever used inside functions built for
// AVX, into which their helpers are always inlined, so the compiler's
// warning about their calling convention does not apply.
#if defined(__GNUC__)  // GCC and clang
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace {

// The interpolation filter: a windowed sinc of order 48, which at four times
// the rate gives 12 taps to each phase, as the example filter of ITU-R
// BS.1770-4, Annex 2, has; its pass band reaches the original Nyquist
// frequency, and the Hann window holds its ripple well under the 0.1 dB the
// annex allows.
constexpr int kOrder = 48;
constexpr double kFullScale = 2147483648.0;

// Tap n (0 to kOrder) of the filter that interpolates `factor` times the
// rate: the ideal low-pass at the original Nyquist frequency,
// sin(pi x) / (pi x) with x = (n - kOrder / 2) / factor, under a Hann window
// of kOrder + 1 taps. The sinc's zeros, where x is a whole number, are
// exact: the original samples come through as they are.
double InterpolationTap(unsigned factor, int n) {
  const int from_centre = n - kOrder / 2;
  if (from_centre == 0) return 1.0;
  if (from_centre % static_cast<int>(factor) == 0) return 0.0;
  const double x = M_PI * from_centre / factor;
  const double window = 0.5 - 0.5 * std::cos(2 * M_PI * n / kOrder);
  return std::sin(x) / x * window;
}

// Each vector lane sums its own output in the scalar order, so the result
// is the same whatever the width. Two doubles fit every 64-bit processor's
// vectors (SSE2, NEON); x86-64 processors with AVX take four.
using Pair = double __attribute__((vector_size(16)));
#if TAGSMITH_AVX_BUILD
using Quad = double __attribute__((vector_size(32)));
#endif

// Taps are stored this many times over, so that a vector of any width loads
// one as it is.
constexpr size_t kCopies = 4;

template <typename Vector>
[[gnu::always_inline]] inline Vector LoadVector(const double* from) {
  Vector vector;
  memcpy(&vector, from, sizeof vector);
  return vector;
}

// The filter is symmetric about its middle, so each phase's taps read
// backwards are those of the phase as far on the other side of the centre
// phase (0): phase factor / 2 is its own mirror image, and phases 1 and 3 of
// four times oversampling are each other's. With a and b the samples k frames
// from either end of a phase's reach (k < kPairs), an output is folded into
// half as many products: the middle phase is sum C[k] (a + b), and the
// mirrored pair is S + D and S - D for S = sum P[k] (a + b) and
// D = sum M[k] (a - b), whose larger magnitude is |S| + |D|. The terms of
// each k are stored side by side, kCopies times each: C, then P and M with
// kMirrored.
template <typename Vector, size_t kPairs, bool kMirrored, size_t kVectors>
[[gnu::always_inline]] inline double FoldedPeak(const double* x, size_t frames, const double* taps,
                                                double most) {
  constexpr size_t kLanes = sizeof(Vector) / sizeof(double);
  constexpr size_t kBlock = kLanes * kVectors;
  constexpr size_t kTerms = kMirrored ? 3 : 1;
  constexpr size_t kLast = 2 * kPairs - 1;  // frames back to the oldest sample weighed
  Vector largest[kVectors] = {};
  size_t i = 0;
  for (; i + kBlock <= frames; i += kBlock) {
    Vector middle[kVectors] = {}, even[kVectors] = {}, odd[kVectors] = {};
#pragma GCC unroll 16
    for (size_t k = 0; k < kPairs; ++k) {
      const double* t = taps + kCopies * kTerms * k;
#pragma GCC unroll 4
      for (size_t v = 0; v < kVectors; ++v) {
        const Vector a = LoadVector<Vector>(x + i + kLanes * v - k);
        const Vector b = LoadVector<Vector>(x + i + kLanes * v - kLast + k);
        const Vector sum = a + b;
        middle[v] += sum * LoadVector<Vector>(t);
        if constexpr (kMirrored) {
          even[v] += sum * LoadVector<Vector>(t + kCopies);
          odd[v] += (a - b) * LoadVector<Vector>(t + 2 * kCopies);
        }
      }
    }
#pragma GCC unroll 4
    for (size_t v = 0; v < kVectors; ++v) {
      Vector magnitude = middle[v] < 0 ? -middle[v] : middle[v];
      if constexpr (kMirrored) {
        const Vector pair = (even[v] < 0 ? -even[v] : even[v]) + (odd[v] < 0 ? -odd[v] : odd[v]);
        magnitude = magnitude > pair ? magnitude : pair;
      }
      largest[v] = largest[v] > magnitude ? largest[v] : magnitude;
    }
  }
  for (const Vector& vector : largest) {
    for (size_t lane = 0; lane < kLanes; ++lane) most = std::max(most, vector[lane]);
  }
  for (; i < frames; ++i) {
    double middle = 0.0, even = 0.0, odd = 0.0;
    for (size_t k = 0; k < kPairs; ++k) {
      const double* t = taps + kCopies * kTerms * k;
      const double a = x[i - k], b = x[i - kLast + k];
      middle += (a + b) * t[0];
      if constexpr (kMirrored) {
        even += (a + b) * t[kCopies];
        odd += (a - b) * t[2 * kCopies];
      }
    }
    most = std::max(most, std::fabs(middle));
    if constexpr (kMirrored) most = std::max(most, std::fabs(even) + std::fabs(odd));
  }
  return most;
}

template <size_t kPairs, bool kMirrored, size_t kVectors>
double PairPeak(const double* x, size_t frames, const double* taps, double most) {
  return FoldedPeak<Pair, kPairs, kMirrored, kVectors>(x, frames, taps, most);
}

#if TAGSMITH_AVX_BUILD
template <size_t kPairs, bool kMirrored, size_t kVectors>
TAGSMITH_AVX double QuadPeak(const double* x, size_t frames, const double* taps, double most) {
  return FoldedPeak<Quad, kPairs, kMirrored, kVectors>(x, frames, taps, most);
}
#endif

}  // namespace

TruePeakMeter::TruePeakMeter(unsigned channels, unsigned sample_rate, unsigned bits_per_sample,
                             bool widest_vectors)
    : shift_(32 - bits_per_sample),
      tails_(channels),
      interpolated_(channels, 0.0),
      sampled_(channels, 0.0) {
  const unsigned factor = sample_rate < 96000 ? 4 : sample_rate < 192000 ? 2 : 0;
  if (factor == 0) return;
  // Tap n weighs the sample n / factor frames back for the output of phase
  // n % factor (the fraction n % factor / factor of a frame after the
  // filter's delay). The centre phase (0) has one tap, 1 at the middle: its
  // outputs are the samples themselves, whose peak is measured anyway. Each
  // other phase reaches back to tap kOrder - 1 (tap kOrder is a zero of the
  // window), kOrder / factor frames, and is folded for FoldedPeak().
  history_ = (kOrder - 1) / factor;
  const size_t pairs = kOrder / factor / 2;
  const bool mirrored = factor == 4;
  const size_t terms = mirrored ? 3 : 1;
  auto tap = [factor](unsigned phase, size_t back) {
    return InterpolationTap(factor, static_cast<int>(back * factor + phase));
  };
  folded_taps_.resize(kCopies * terms * pairs);
  for (size_t k = 0; k < pairs; ++k) {
    double* at = folded_taps_.data() + kCopies * terms * k;
    std::fill(at, at + kCopies, tap(factor / 2, k));
    if (mirrored) {
      const double first = tap(1, k), last = tap(1, 2 * pairs - 1 - k);
      std::fill(at + kCopies, at + 2 * kCopies, (first + last) / 2);
      std::fill(at + 2 * kCopies, at + 3 * kCopies, (first - last) / 2);
    }
  }
  std::vector<double> magnitudes(factor, 0.0);
  for (int n = 0; n < kOrder; ++n) {
    magnitudes[static_cast<unsigned>(n) % factor] += std::fabs(InterpolationTap(factor, n));
  }
  tap_magnitudes_ = *std::max_element(magnitudes.begin(), magnitudes.end());
  for (std::vector<double>& tail : tails_) tail.assign(history_, 0.0);
  const bool quads = widest_vectors && HasAvx();
#if TAGSMITH_AVX_BUILD
  if (quads) folded_ = mirrored ? QuadPeak<6, true, 2> : QuadPeak<12, false, 2>;
#endif
  if (!quads) folded_ = mirrored ? PairPeak<6, true, 2> : PairPeak<12, false, 4>;
}

void TruePeakMeter::Add(const FLAC__int32* const buffer[], size_t frames) {
  for (size_t c = 0; c < tails_.size(); ++c) {
    const FLAC__int32* in = buffer[c];
    Measure(c, frames,
            [&](size_t i) { return static_cast<int32_t>(static_cast<uint32_t>(in[i]) << shift_); });
  }
}

void TruePeakMeter::AddInterleaved(const int* samples, size_t frames) {
  const size_t channels = tails_.size();
  for (size_t c = 0; c < channels; ++c) {
    Measure(c, frames, [&](size_t i) { return static_cast<int32_t>(samples[i * channels + c]); });
  }
}

template <typename Sample>
void TruePeakMeter::Measure(size_t c, size_t frames, Sample sample) {
  window_.resize(history_ + frames);
  std::copy(tails_[c].begin(), tails_[c].end(), window_.begin());
  double* x = window_.data() + history_;
  // The extremes in whole numbers, which vectors compare fast.
  int32_t low = 0, high = 0;
  for (size_t i = 0; i < frames; ++i) {
    const int32_t value = sample(i);
    low = std::min(low, value);
    high = std::max(high, value);
    x[i] = static_cast<double>(value) * (1.0 / kFullScale);  // exact: a power of two
  }
  const double loudest = std::max(-static_cast<double>(low), static_cast<double>(high));
  sampled_[c] = std::max(sampled_[c], loudest / kFullScale);
  // No output can exceed the largest sample it weighs times the largest sum
  // of a phase's tap magnitudes: when that stays below the peak so far (by
  // far more than the sums' rounding), these outputs cannot raise it, and
  // need not be computed. Most of a piece of music lies well below its
  // loudest moment.
  double reach = loudest / kFullScale;
  for (double v : tails_[c]) reach = std::max(reach, std::fabs(v));
  if (reach * tap_magnitudes_ * (1 + 1e-9) >= interpolated_[c]) {
    interpolated_[c] = Interpolate(x, frames, interpolated_[c]);
  }
  std::copy(window_.end() - static_cast<std::ptrdiff_t>(history_), window_.end(),
            tails_[c].begin());
}

double TruePeakMeter::Interpolate(const double* x, size_t frames, double most) const {
  if (folded_ == nullptr) return most;  // nothing is interpolated
  return folded_(x, frames, folded_taps_.data(), most);
}

double TruePeakMeter::Peak() const {
  double peak = 0.0;
  for (size_t c = 0; c < tails_.size(); ++c) {
    peak = std::max({peak, interpolated_[c], sampled_[c]});
  }
  return peak;
}
