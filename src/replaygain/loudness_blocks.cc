#include "replaygain/loudness_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "replaygain/loudness_gate.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

// Built with -ffp-contract=off: the block energies must not depend on whether
// the compiler fuses a multiply and an add.

namespace {

// Two channels travel together, one in each lane.
typedef double Pair __attribute__((vector_size(16)));

constexpr double kFromFullScale = 1.0 / 2147483648.0;  // exact: a power of two

// A channel between 60 and 120 degrees off the front counts 1.41 times
// (+1.5 dB) in the sum of channels, BS.1770's Table 3; the LFE channel not
// at all.
constexpr double kSurround = 1.41;
constexpr double kLfe = 0.0;

// While the filters run, results too small to be normal are flushed to zero:
// a stream fading into silence would otherwise crawl through the slow
// arithmetic of such numbers for seconds, and nothing measurable is lost
// (they lie some 6000 dB below full scale). Processors without that switch
// (kManual) have the filter states flushed after each run instead.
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

// Runs the K-weighting over frames of kChannels channels, two at a time, and
// adds the squares of its output to sums. Each section is in direct form I,
// from its own last two inputs and outputs,
//   y = (((b0 x + b1 x1) + b2 x2) - a2 y2) - a1 y1,
// so that each output waits only on a multiply and a subtraction of the one
// before; the channel pairs, interleaved frame by frame, keep the processor
// busy meanwhile.
template <unsigned kChannels, typename Sample>
void FilterFrames(const LoudnessBlocks::KWeighting& k, LoudnessBlocks::ChannelStates& states,
                  double* sums, size_t frames, Sample sample) {
  constexpr unsigned kGroups = (kChannels + 1) / 2;
  const FlushToZero flush;
  // Per group: the inputs x1, x2, the shelf's outputs v1, v2 (the high-pass's
  // inputs) and the high-pass's outputs y1, y2.
  Pair x1[kGroups], x2[kGroups], v1[kGroups], v2[kGroups], y1[kGroups], y2[kGroups];
  Pair sum[kGroups];
  for (unsigned g = 0; g < kGroups; ++g) {
    const unsigned l = 2 * g, r = std::min(2 * g + 1, kChannels - 1);
    x1[g] = Pair{states[l][0], states[r][0]};
    x2[g] = Pair{states[l][1], states[r][1]};
    v1[g] = Pair{states[l][2], states[r][2]};
    v2[g] = Pair{states[l][3], states[r][3]};
    y1[g] = Pair{states[l][4], states[r][4]};
    y2[g] = Pair{states[l][5], states[r][5]};
    sum[g] = Pair{sums[l], sums[r]};
  }
  const LoudnessBlocks::Section& shelf = k.shelf;
  const LoudnessBlocks::Section& pass = k.high_pass;  // b0, b1, b2 = 1, -2, 1
  // The shelf's input terms take the scaling from full 32-bit scale with
  // them: a power of two, so every product is the same.
  const Pair sb0 = Both(shelf.b0 * kFromFullScale), sb1 = Both(shelf.b1 * kFromFullScale),
             sb2 = Both(shelf.b2 * kFromFullScale), sa1 = Both(shelf.a1), sa2 = Both(shelf.a2);
  const Pair pa1 = Both(pass.a1), pa2 = Both(pass.a2);
  for (size_t i = 0; i < frames; ++i) {
#pragma GCC unroll 4
    for (unsigned g = 0; g < kGroups; ++g) {
      const double left = sample(i, 2 * g);
      const double right = 2 * g + 1 < kChannels ? sample(i, 2 * g + 1) : 0.0;
      const Pair x = Pair{left, right};  // at full 32-bit scale
      const Pair v = (((sb0 * x + sb1 * x1[g]) + sb2 * x2[g]) - sa2 * v2[g]) - sa1 * v1[g];
      const Pair y = (((v - (v1[g] + v1[g])) + v2[g]) - pa2 * y2[g]) - pa1 * y1[g];
      sum[g] += y * y;
      x2[g] = x1[g];
      x1[g] = x;
      v2[g] = v1[g];
      v1[g] = v;
      y2[g] = y1[g];
      y1[g] = y;
    }
  }
  for (unsigned g = 0; g < kGroups; ++g) {
    for (unsigned lane = 0; lane < 2 && 2 * g + lane < kChannels; ++lane) {
      std::array<double, 6>& s = states[2 * g + lane];
      s = {x1[g][lane], x2[g][lane], v1[g][lane], v2[g][lane], y1[g][lane], y2[g][lane]};
      if (FlushToZero::kManual) {
        for (double& value : s) {
          value = std::fabs(value) < std::numeric_limits<double>::min() ? 0.0 : value;
        }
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

// BS.1770 gives the K-weighting as two second-order sections for 48 kHz
// only (ITU-R BS.1770-4, Annex 1, Tables 1 and 2): a high shelf of about
// +4 dB above 1.5 kHz, then a high-pass at about 38 Hz.
constexpr LoudnessBlocks::Section kShelfAt48k = {
    1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585};
constexpr LoudnessBlocks::Section kHighPassAt48k = {1.0, -2.0, 1.0, -1.99004745483398,
                                                    0.99007225036621};
constexpr double kStandardRate = 48000.0;

// A second-order section as an analog prototype in s / w0:
//   H(p) = (high p^2 + band p / q + low) / (p^2 + p / q + 1),
// brought to a sample rate by the bilinear transform warped so that w0
// falls on frequency: p = (1 / t) (z - 1) / (z + 1), t = tan(pi f / rate).
struct Prototype {
  double frequency;  // Hz
  double q;
  double high, band, low;  // the gains far above, at, and far below frequency
};

// Undoes the bilinear transform of a section designed at `rate`. With
// n = 1 - a1 + a2 (four times the denominator at z = -1, over 1 + t/q + t^2),
// t^2 = (1 + a1 + a2) / n and t / q = 2 (1 - a2) / n; the numerator at z = -1
// gives high, its odd part band and its value at z = 1 low.
Prototype PrototypeOf(const LoudnessBlocks::Section& at, double rate) {
  const double n = 1 - at.a1 + at.a2;
  const double t = std::sqrt((1 + at.a1 + at.a2) / n);
  const double t_over_q = 2 * (1 - at.a2) / n;
  Prototype prototype;
  prototype.frequency = std::atan(t) * rate / M_PI;
  prototype.q = t / t_over_q;
  prototype.high = (at.b0 - at.b1 + at.b2) / n;
  prototype.band = (at.b0 - at.b2) / (1 - at.a2);
  prototype.low = (at.b0 + at.b1 + at.b2) / (1 + at.a1 + at.a2);
  return prototype;
}

LoudnessBlocks::Section SectionAt(const Prototype& prototype, double rate) {
  const double t = std::tan(M_PI * prototype.frequency / rate);
  const double t2 = t * t, tq = t / prototype.q;
  const double a0 = 1 + tq + t2;
  LoudnessBlocks::Section section;
  section.b0 = (prototype.high + prototype.band * tq + prototype.low * t2) / a0;
  section.b1 = 2 * (prototype.low * t2 - prototype.high) / a0;
  section.b2 = (prototype.high - prototype.band * tq + prototype.low * t2) / a0;
  section.a1 = 2 * (t2 - 1) / a0;
  section.a2 = (1 - tq + t2) / a0;
  return section;
}

}  // namespace

LoudnessBlocks::KWeighting LoudnessBlocks::KWeightingAt(unsigned sample_rate) {
  const double rate = sample_rate;
  // The analog shelf behind the standard's table: about 1681.97 Hz, Q 0.7072,
  // +4.00 dB far above, and a gain of 1 far below (the table's own is 1 to
  // within 1e-14).
  Prototype shelf = PrototypeOf(kShelfAt48k, kStandardRate);
  shelf.low = 1.0;
  // The high-pass: poles of about 38.135 Hz and Q 0.5003. Its numerator stays
  // the table's 1, -2, 1 at every rate, so only the poles move with the rate
  // (at 48 kHz its pass band then lies 0.04 dB above 0 dB, as the standard
  // has it).
  const Prototype high_pass = PrototypeOf(kHighPassAt48k, kStandardRate);
  KWeighting k;
  k.shelf = SectionAt(shelf, rate);
  const Section poles = SectionAt({high_pass.frequency, high_pass.q, 1.0, 0.0, 0.0}, rate);
  k.high_pass = {1.0, -2.0, 1.0, poles.a1, poles.a2};
  return k;
}

double R128ChannelWeight(unsigned channels, unsigned index) {
  // FLAC's channel orders, by channel count. The rear pair of 4.0, 5.0 and
  // 5.1 (FLAC's "back" pair) stands at about 110 degrees, where 5.1 puts its
  // surround channels; 6.1 has a back centre behind the listener and a side
  // pair at 90 degrees; 7.1 a back pair behind and a side pair at 90.
  constexpr double F = 1.0, S = kSurround, L = kLfe;
  static const double kWeights[8][8] = {
      {F},
      {F, F},
      {F, F, F},
      {F, F, S, S},
      {F, F, F, S, S},
      {F, F, F, L, S, S},
      {F, F, F, L, F, S, S},
      {F, F, F, L, F, F, S, S},
  };
  if (channels < 1 || channels > 8 || index >= channels) return 0.0;
  return kWeights[channels - 1][index];
}

bool LoudnessBlocks::Begin(unsigned channels, unsigned sample_rate) {
  if (channels < 1 || channels > kMaxChannels || sample_rate == 0) return false;
  *this = LoudnessBlocks();
  channels_ = channels;
  filter_ = KWeightingAt(sample_rate);
  for (unsigned c = 0; c < channels; ++c) weights_[c] = R128ChannelWeight(channels, c);
  // The step of the gating, 100 ms to the nearest frame.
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
  // Each channel's sum over the block, that of its parts oldest first, is
  // weighed; the channels are added and divided by the block's frames.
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
