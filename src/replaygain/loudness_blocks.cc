#include "replaygain/loudness_blocks.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "replaygain/loudness_gate.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

// Built with -ffp-contract=off: a fused multiply-add would round differently
// from libebur128's separate multiplies and adds.

namespace {

// Two channels travel together, one in each lane.
typedef double Pair __attribute__((vector_size(16)));

constexpr double kFromFullScale = 1.0 / 2147483648.0;  // exact: a power of two

double ChannelWeight(int channel) {
  switch (channel) {
    case EBUR128_UNUSED:
      return 0.0;
    case EBUR128_Mp110:
    case EBUR128_Mm110:
    case EBUR128_Mp060:
    case EBUR128_Mm060:
    case EBUR128_Mp090:
    case EBUR128_Mm090:
      return 1.41;
    case EBUR128_DUAL_MONO:
      return 2.0;
    default:
      return 1.0;
  }
}

// libebur128 flushes results too small to be normal to zero while it
// filters, which also keeps a stream fading into silence from running
// through the slow arithmetic of such numbers. Processors without that
// switch (kManual) have the filter states flushed after each run instead.
class FlushToZero {
 public:
#if defined(__SSE2__)
  FlushToZero() : saved_(_mm_getcsr()) {
    _mm_setcsr(saved_ | _MM_FLUSH_ZERO_ON);
  }
  ~FlushToZero() {
    _mm_setcsr(saved_);
  }
  static constexpr bool kManual = false;

 private:
  unsigned saved_;
#else
  static constexpr bool kManual = true;
#endif
};

Pair Both(double value) {
  return Pair{value, value};
}

// Filters frames of kChannels channels, two at a time, and adds the squares
// of the output to sums. Each lane computes libebur128's expressions in
// their order; the chain from one output to the next is what bounds the
// speed, so the channel pairs are interleaved frame by frame.
template <unsigned kChannels, typename Sample>
void FilterFrames(const LoudnessBlocks::Filter& f,
                  std::array<std::array<double, 4>, LoudnessBlocks::kMaxChannels>& state,
                  double* sums, size_t frames, Sample sample) {
  constexpr unsigned kGroups = (kChannels + 1) / 2;
  const FlushToZero flush;
  Pair v1[kGroups], v2[kGroups], v3[kGroups], v4[kGroups], sum[kGroups];
  for (unsigned g = 0; g < kGroups; ++g) {
    const unsigned l = 2 * g, r = std::min(2 * g + 1, kChannels - 1);
    v1[g] = Pair{state[l][0], state[r][0]};
    v2[g] = Pair{state[l][1], state[r][1]};
    v3[g] = Pair{state[l][2], state[r][2]};
    v4[g] = Pair{state[l][3], state[r][3]};
    sum[g] = Pair{sums[l], sums[r]};
  }
  const Pair a1 = Both(f.a[1]), a2 = Both(f.a[2]), a3 = Both(f.a[3]), a4 = Both(f.a[4]);
  const Pair b0 = Both(f.b[0]), b1 = Both(f.b[1]), b2 = Both(f.b[2]), b3 = Both(f.b[3]),
             b4 = Both(f.b[4]);
  const Pair scale = Both(kFromFullScale);
  for (size_t i = 0; i < frames; ++i) {
#pragma GCC unroll 4
    for (unsigned g = 0; g < kGroups; ++g) {
      const double left = sample(i, 2 * g);
      const double right = 2 * g + 1 < kChannels ? sample(i, 2 * g + 1) : 0.0;
      const Pair x = Pair{left, right} * scale;
      const Pair v0 = x - a1 * v1[g] - a2 * v2[g] - a3 * v3[g] - a4 * v4[g];
      const Pair y = b0 * v0 + b1 * v1[g] + b2 * v2[g] + b3 * v3[g] + b4 * v4[g];
      sum[g] += y * y;
      v4[g] = v3[g];
      v3[g] = v2[g];
      v2[g] = v1[g];
      v1[g] = v0;
    }
  }
  for (unsigned g = 0; g < kGroups; ++g) {
    for (unsigned lane = 0; lane < 2 && 2 * g + lane < kChannels; ++lane) {
      std::array<double, 4>& s = state[2 * g + lane];
      s = {v1[g][lane], v2[g][lane], v3[g][lane], v4[g][lane]};
      if (FlushToZero::kManual) {
        for (double& v : s) v = std::fabs(v) < std::numeric_limits<double>::min() ? 0.0 : v;
      }
      sums[2 * g + lane] = sum[g][lane];
    }
  }
}

// FilterFrames for 1 to sizeof...(kCounts) channels: one loop for each
// channel count, so that each keeps its state in registers.
template <typename Sample, unsigned... kCounts>
constexpr auto FilterTable(std::integer_sequence<unsigned, kCounts...>) {
  return std::array{&FilterFrames<kCounts + 1, Sample>...};
}

LoudnessBlocks::Filter KWeightingFilter(unsigned sample_rate) {
  // libebur128's design, expression for expression, so that every
  // coefficient is the same double: the high shelf (pb, pa) and the
  // high-pass (rb, ra) of BS.1770, by the bilinear transform at this rate,
  // multiplied out into one filter.
  const double rate = sample_rate;
  double f0 = 1681.974450955533;
  const double G = 3.999843853973347;
  double Q = 0.7071752369554196;
  double K = std::tan(M_PI * f0 / rate);
  const double Vh = std::pow(10.0, G / 20.0);
  const double Vb = std::pow(Vh, 0.4996667741545416);
  double pb[3] = {0.0, 0.0, 0.0};
  double pa[3] = {1.0, 0.0, 0.0};
  const double rb[3] = {1.0, -2.0, 1.0};
  double ra[3] = {1.0, 0.0, 0.0};
  const double a0 = 1.0 + K / Q + K * K;
  pb[0] = (Vh + Vb * K / Q + K * K) / a0;
  pb[1] = 2.0 * (K * K - Vh) / a0;
  pb[2] = (Vh - Vb * K / Q + K * K) / a0;
  pa[1] = 2.0 * (K * K - 1.0) / a0;
  pa[2] = (1.0 - K / Q + K * K) / a0;
  f0 = 38.13547087602444;
  Q = 0.5003270373238773;
  K = std::tan(M_PI * f0 / rate);
  ra[1] = 2.0 * (K * K - 1.0) / (1.0 + K / Q + K * K);
  ra[2] = (1.0 - K / Q + K * K) / (1.0 + K / Q + K * K);
  LoudnessBlocks::Filter f;
  f.b[0] = pb[0] * rb[0];
  f.b[1] = pb[0] * rb[1] + pb[1] * rb[0];
  f.b[2] = pb[0] * rb[2] + pb[1] * rb[1] + pb[2] * rb[0];
  f.b[3] = pb[1] * rb[2] + pb[2] * rb[1];
  f.b[4] = pb[2] * rb[2];
  f.a[0] = pa[0] * ra[0];
  f.a[1] = pa[0] * ra[1] + pa[1] * ra[0];
  f.a[2] = pa[0] * ra[2] + pa[1] * ra[1] + pa[2] * ra[0];
  f.a[3] = pa[1] * ra[2] + pa[2] * ra[1];
  f.a[4] = pa[2] * ra[2];
  return f;
}

}  // namespace

int R128Channel(unsigned channels, unsigned index) {
  // FLAC's orders, by channel count; the 5.1 "back" pair stands at about
  // 110 degrees (surround), the 7.1 side pair at 90 and its back pair behind.
  static const int kMaps[8][8] = {
      {EBUR128_CENTER},
      {EBUR128_LEFT, EBUR128_RIGHT},
      {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER},
      {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND},
      {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND},
      {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_LEFT_SURROUND,
       EBUR128_RIGHT_SURROUND},
      {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_Mp180, EBUR128_Mp090,
       EBUR128_Mm090},
      {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_Mp135, EBUR128_Mm135,
       EBUR128_Mp090, EBUR128_Mm090},
  };
  if (channels < 1 || channels > 8 || index >= channels) return EBUR128_UNUSED;
  return kMaps[channels - 1][index];
}

bool LoudnessBlocks::Begin(unsigned channels, unsigned sample_rate) {
  if (channels < 1 || channels > kMaxChannels || sample_rate == 0) return false;
  *this = LoudnessBlocks();
  channels_ = channels;
  filter_ = KWeightingFilter(sample_rate);
  for (unsigned c = 0; c < channels; ++c) weights_[c] = ChannelWeight(R128Channel(channels, c));
  // libebur128's 100 ms, the step of its gating.
  frames_per_part_ = (sample_rate + 5) / 10;
  needed_ = frames_per_part_;
  return true;
}

template <typename Sample>
void LoudnessBlocks::Measure(size_t frames, Sample sample) {
  static constexpr auto kFilters =
      FilterTable<Sample>(std::make_integer_sequence<unsigned, kMaxChannels>());
  kFilters[channels_ - 1](filter_, state_, parts_[current_].data(), frames, sample);
}

void LoudnessBlocks::Add(const int* interleaved, size_t frames) {
  const size_t channels = channels_;
  while (frames > 0) {
    const size_t n = std::min(frames, needed_);
    Measure(n, [interleaved, channels](size_t i, unsigned c) {
      return static_cast<double>(interleaved[i * channels + c]);
    });
    interleaved += n * channels;
    frames -= n;
    needed_ -= n;
    if (needed_ == 0) EndPart();
  }
}

void LoudnessBlocks::Add(const FLAC__int32* const planar[], unsigned shift, size_t frames) {
  for (size_t done = 0; done < frames;) {
    const size_t n = std::min(frames - done, needed_);
    // Shifting in unsigned arithmetic scales every depth to full 32-bit
    // scale exactly, the most negative sample included.
    Measure(n, [planar, shift, done](size_t i, unsigned c) {
      return static_cast<double>(
          static_cast<int32_t>(static_cast<uint32_t>(planar[c][done + i]) << shift));
    });
    done += n;
    needed_ -= n;
    if (needed_ == 0) EndPart();
  }
}

double LoudnessBlocks::Energy(unsigned parts) const {
  // libebur128 sums each channel over the block, weighs it, adds the
  // channels and divides by the block's frames; here each channel's sum is
  // that of its parts, oldest first.
  double sum = 0.0;
  for (unsigned c = 0; c < channels_; ++c) {
    if (weights_[c] == 0.0) continue;
    double channel_sum = 0.0;
    for (unsigned k = parts; k-- > 0;) channel_sum += parts_[(current_ + kParts - k) % kParts][c];
    if (weights_[c] != 1.0) channel_sum *= weights_[c];
    sum += channel_sum;
  }
  return sum / static_cast<double>(parts * frames_per_part_);
}

void LoudnessBlocks::EndPart() {
  ++parts_done_;
  needed_ = frames_per_part_;
  if (parts_done_ >= 4) {
    const double energy = Energy(4);
    any_block_ = true;
    loudest_ = std::max(loudest_, energy);
    if (energy >= AbsoluteGateEnergy()) blocks_.push_back(energy);
  }
  // A 3 s block every second, the first once 3 s are in.
  if (parts_done_ >= kParts && parts_done_ % 10 == 0) {
    const double energy = Energy(kParts);
    if (energy >= AbsoluteGateEnergy()) short_terms_.push_back(energy);
  }
  current_ = (current_ + 1) % kParts;
  parts_[current_] = {};
}

namespace {

std::vector<double> Fitted(std::vector<double>* from) {
  std::vector<double> fitted(from->begin(), from->end());
  *from = {};
  return fitted;
}

}  // namespace

std::vector<double> LoudnessBlocks::TakeBlocks() {
  return Fitted(&blocks_);
}

std::vector<double> LoudnessBlocks::TakeShortTerms() {
  return Fitted(&short_terms_);
}
