#include "replaygain/true_peak.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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
#if defined(__x86_64__)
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

// The largest output magnitude over x[0, frames) of kPhases phases whose
// taps weigh the samples 0, 1, ... kTaps - 1 frames back; tap t of phase f
// is taps[kCopies * (t * kPhases + f)]. x[-kTaps + 1, -1] are the samples
// before. At least `most`. Each sample loaded serves every phase, and
// kVectors vectors of outputs are summed side by side.
template <typename Vector, size_t kTaps, size_t kPhases, size_t kVectors>
[[gnu::always_inline]] inline double PhasesPeak(const double* x, size_t frames, const double* taps,
                                                double most) {
  constexpr size_t kLanes = sizeof(Vector) / sizeof(double);
  constexpr size_t kBlock = kLanes * kVectors;
  Vector largest[kVectors] = {};
  size_t k = 0;
  for (; k + kBlock <= frames; k += kBlock) {
    Vector sum[kPhases][kVectors] = {};
#pragma GCC unroll 32
    for (size_t t = 0; t < kTaps; ++t) {
#pragma GCC unroll 4
      for (size_t v = 0; v < kVectors; ++v) {
        const Vector samples = LoadVector<Vector>(x + k + kLanes * v - t);
#pragma GCC unroll 4
        for (size_t f = 0; f < kPhases; ++f) {
          sum[f][v] += samples * LoadVector<Vector>(taps + kCopies * (t * kPhases + f));
        }
      }
    }
#pragma GCC unroll 4
    for (size_t f = 0; f < kPhases; ++f) {
#pragma GCC unroll 4
      for (size_t v = 0; v < kVectors; ++v) {
        const Vector magnitude = sum[f][v] < 0 ? -sum[f][v] : sum[f][v];
        largest[v] = largest[v] > magnitude ? largest[v] : magnitude;
      }
    }
  }
  for (const Vector& vector : largest) {
    for (size_t lane = 0; lane < kLanes; ++lane) most = std::max(most, vector[lane]);
  }
  for (; k < frames; ++k) {
    for (size_t f = 0; f < kPhases; ++f) {
      double sum = 0.0;
      for (size_t t = 0; t < kTaps; ++t) sum += x[k - t] * taps[kCopies * (t * kPhases + f)];
      most = std::max(most, std::fabs(sum));
    }
  }
  return most;
}

template <size_t kTaps, size_t kPhases, size_t kVectors>
double PairPeak(const double* x, size_t frames, const double* taps, double most) {
  return PhasesPeak<Pair, kTaps, kPhases, kVectors>(x, frames, taps, most);
}

#if defined(__x86_64__)
template <size_t kTaps, size_t kPhases, size_t kVectors>
[[gnu::target("avx")]] double QuadPeak(const double* x, size_t frames, const double* taps,
                                       double most) {
  return PhasesPeak<Quad, kTaps, kPhases, kVectors>(x, frames, taps, most);
}
#endif

bool HasQuads() {
#if defined(__x86_64__)
  return __builtin_cpu_supports("avx");
#else
  return false;
#endif
}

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
  // filter's delay). The centre phase (0) has one tap, the sample itself at
  // the middle; each other phase has one for every frame back to the oldest,
  // tap kOrder - 1 (tap kOrder is a zero of the window), and those are packed
  // side by side for PhasesPeak().
  static_assert(sizeof centre_taps_ == kCopies * sizeof(double));
  history_ = (kOrder - 1) / factor;
  const size_t others = factor - 1;
  packed_taps_.resize(kCopies * others * (history_ + 1));
  centre_offset_ = kOrder / 2 / factor;
  std::fill(centre_taps_, centre_taps_ + kCopies, InterpolationTap(factor, kOrder / 2));
  std::vector<double> magnitudes(factor, 0.0);
  for (int n = 0; n < kOrder; ++n) {
    const unsigned phase = static_cast<unsigned>(n) % factor, back = n / factor;
    magnitudes[phase] += std::fabs(InterpolationTap(factor, n));
    if (phase == 0) continue;
    double* at = packed_taps_.data() + kCopies * (back * others + phase - 1);
    std::fill(at, at + kCopies, InterpolationTap(factor, n));
  }
  tap_magnitudes_ = *std::max_element(magnitudes.begin(), magnitudes.end());
  for (std::vector<double>& tail : tails_) tail.assign(history_, 0.0);
  const bool quads = widest_vectors && HasQuads();
#if defined(__x86_64__)
  if (quads) {
    centre_ = QuadPeak<1, 1, 4>;
    packed_ = factor == 4 ? QuadPeak<12, 3, 2> : QuadPeak<24, 1, 2>;
  }
#endif
  if (!quads) {
    centre_ = PairPeak<1, 1, 4>;
    packed_ = factor == 4 ? PairPeak<12, 3, 2> : PairPeak<24, 1, 4>;
  }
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
  if (packed_ == nullptr) return most;  // nothing is interpolated
  most = packed_(x, frames, packed_taps_.data(), most);
  return centre_(x - centre_offset_, frames, centre_taps_, most);
}

double TruePeakMeter::Peak() const {
  double peak = 0.0;
  for (size_t c = 0; c < tails_.size(); ++c) {
    peak = std::max({peak, interpolated_[c], sampled_[c]});
  }
  return peak;
}
