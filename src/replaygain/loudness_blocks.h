// The blocks of ITU-R BS.1770 for one stream: the energy of 400 ms every
// 100 ms for the integrated loudness and of 3 s every second for the range.
// The samples are K-weighted (the standard's two filter sections, brought to
// the stream's rate), and the squares of each 100 ms are summed once; a
// block is the sum of its four or thirty parts. So a stream costs a few
// kilobytes of working memory however long it is, beside the blocks it
// keeps, and each sample is filtered and squared once.
#ifndef TAGSMITH_REPLAYGAIN_LOUDNESS_BLOCKS_H_
#define TAGSMITH_REPLAYGAIN_LOUDNESS_BLOCKS_H_

#include <FLAC/ordinals.h>

#include <array>
#include <cstddef>
#include <vector>

// The weight of channel `index` of a FLAC stream with `channels` channels (1
// to 8, in FLAC's channel order) in the sum of channels: 0 for the LFE
// channel, which is not measured; 1.41 (+1.5 dB) for the side and surround
// channels, 60 to 120 degrees off the front (the rear pair of 4.0, 5.0 and
// 5.1 among them); 1 for the front channels and those behind the listener
// (the back centre of 6.1, the back pair of 7.1). Mono counts as one front
// channel.
double R128ChannelWeight(unsigned channels, unsigned index);

class LoudnessBlocks {
 public:
  static constexpr unsigned kMaxChannels = 8;

  // Accepts 1 to 8 channels in FLAC's order; false otherwise. Starts over.
  // REQUIRES: a rate above twice the K-weighting's high shelf
  // (kLowestR128SampleRate), where its filter can be designed.
  bool Begin(unsigned channels, unsigned sample_rate);
  // Interleaved samples at full 32-bit scale. Throws std::bad_alloc.
  void Add(const int* interleaved, size_t frames);
  // FLAC's planar samples, each shifted left by `shift` to full 32-bit
  // scale. Throws std::bad_alloc.
  void Add(const FLAC__int32* const planar[], unsigned shift, size_t frames);

  // Whether any 400 ms block was complete, and the energy of the loudest,
  // gated or not.
  bool any_block() const { return any_block_; }
  double loudest() const { return loudest_; }
  // The blocks at or above the absolute gate, in stream order: 88 bytes a
  // second.
  const std::vector<double>& blocks() const { return blocks_; }
  const std::vector<double>& short_terms() const { return short_terms_; }

  // Hands over the blocks, in as little memory as they need, and leaves
  // none. Throws std::bad_alloc.
  std::vector<double> TakeBlocks();
  std::vector<double> TakeShortTerms();

  // A second-order filter section, a0 being 1:
  //   H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
  struct Section {
    double b0, b1, b2, a1, a2;
  };
  // The K-weighting: the high shelf, then the high-pass.
  struct KWeighting {
    Section shelf;
    Section high_pass;
  };
  // The K-weighting at a sample rate: each section's analog prototype,
  // recovered from the standard's coefficients for 48 kHz, by the bilinear
  // transform at this rate. REQUIRES: sample_rate >= kLowestR128SampleRate.
  static KWeighting KWeightingAt(unsigned sample_rate);
  // Each channel's filter state: its last two samples (at full 32-bit
  // scale), the shelf's last two outputs and the high-pass's last two.
  using ChannelStates = std::array<std::array<double, 6>, kMaxChannels>;

 private:
  // Runs the filter over frames of every channel, sample(i, c) giving
  // sample i of channel c at full 32-bit scale, and sums the squares into
  // the current 100 ms; stops at its end.
  template <typename Sample>
  void Measure(size_t frames, Sample sample);
  // Ends the current 100 ms: enters the blocks it completes.
  void EndPart();
  // The energy of the last `parts` 100 ms: the weighted sum of the channels'
  // mean squares.
  double Energy(unsigned parts) const;

  unsigned channels_ = 0;
  KWeighting filter_{};
  std::array<double, kMaxChannels> weights_{};  // 0 for a channel not measured
  ChannelStates state_{};
  size_t frames_per_part_ = 0;  // 100 ms: (rate + 5) / 10 frames
  size_t needed_ = 0;           // frames until the current 100 ms is complete
  // Sums of squares per channel of the last 30 parts, as a ring; the
  // current one is being summed.
  static constexpr unsigned kParts = 30;
  std::array<std::array<double, kMaxChannels>, kParts> parts_{};
  unsigned current_ = 0;   // index in parts_ of the part being summed
  size_t parts_done_ = 0;  // complete parts so far
  bool any_block_ = false;
  double loudest_ = 0.0;
  std::vector<double> blocks_;
  std::vector<double> short_terms_;
};

#endif  // TAGSMITH_REPLAYGAIN_LOUDNESS_BLOCKS_H_
