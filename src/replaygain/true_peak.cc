#include "replaygain/true_peak.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// Built with -ffp-contract=off: a fused multiply-add would round differently
// from libebur128's separate multiply and add.

// The four-double vectors are only ever used inside functions built for
// AVX, into which their helpers are always inlined, so the compiler's
// warning about their calling convention does not apply.
#if defined(__GNUC__)  // GCC and clang
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace {

constexpr unsigned kFilterTaps = 49;
constexpr double kAlmostZero = 0.000001;  // libebur128 leaves out smaller taps
constexpr double kFullScale = 2147483648.0;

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
  // libebur128's design, expression for expression, so that every tap is
  // the same double. Tap j belongs to phase j % factor and weighs the sample
  // j / factor frames back. The sinc's zeros and the window's ends leave the
  // centre phase (0) one tap, at the middle; every other phase has one for
  // each frame back to the oldest, tap 47 (tap 48 is a zero of the window),
  // and those are packed side by side for PhasesPeak().
  static_assert(sizeof centre_taps_ == kCopies * sizeof(double));
  history_ = (kFilterTaps - 2) / factor;
  const size_t others = factor - 1;
  packed_taps_.resize(kCopies * others * (history_ + 1));
  for (unsigned j = 0; j < kFilterTaps; ++j) {
    const double m = static_cast<double>(j) - static_cast<double>(kFilterTaps - 1) / 2.0;
    double tap = 1.0;
    if (std::fabs(m) > kAlmostZero) tap = std::sin(m * M_PI / factor) / (m * M_PI / factor);
    tap *= 0.5 * (1 - std::cos(2 * M_PI * j / (kFilterTaps - 1)));
    if (std::fabs(tap) <= kAlmostZero) continue;
    if (j % factor == 0) {
      centre_offset_ = j / factor;
      std::fill(centre_taps_, centre_taps_ + kCopies, tap);
    } else {
      double* at = packed_taps_.data() + kCopies * ((j / factor) * others + j % factor - 1);
      std::fill(at, at + kCopies, tap);
    }
  }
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
  double most = sampled_[c] * kFullScale;
  for (size_t i = 0; i < frames; ++i) {
    // libebur128 is fed each sample at full 32-bit scale and filters it as
    // a float.
    const double value = sample(i);
    most = std::max(most, std::fabs(value));
    x[i] = static_cast<float>(value / kFullScale);
  }
  sampled_[c] = most / kFullScale;
  interpolated_[c] = Interpolate(x, frames, interpolated_[c]);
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
    // Rounding each output to float, as libebur128 does, rounds the largest
    // magnitude to the same float.
    peak = std::max({peak, static_cast<double>(static_cast<float>(interpolated_[c])), sampled_[c]});
  }
  return peak;
}
