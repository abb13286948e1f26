// The blocks of ITU-R BS.1770 for one stream: the energy of 400 ms every
// 100 ms for the integrated loudness and of 3 s every second for the range.
// The samples are K-weighted with libebur128's filter, designed and run
// expression for expression as libebur128 1.2 does it, and the squares of
// each 100 ms are summed once; a block is the sum of its four or thirty
// parts. So a stream costs a few kilobytes however long it is, where
// libebur128 keeps 3 s of filtered audio per stream and sums every sample
// seven times.
#ifndef TAGSMITH_REPLAYGAIN_LOUDNESS_BLOCKS_H_
#define TAGSMITH_REPLAYGAIN_LOUDNESS_BLOCKS_H_

#include <FLAC/ordinals.h>

#include <array>
#include <cstddef>
#include <vector>

// The libebur128 channel of channel `index` of a FLAC stream with `channels`
// channels (1 to 8), in FLAC's channel order: the LFE channel is not
// measured, side and surround channels weigh +1.5 dB, back channels behind
// the listener 0 dB. Mono counts as one front channel.
int R128Channel(unsigned channels, unsigned index);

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

  // The K-weighting: the high shelf and the high-pass as one filter of
  // fourth order, a[0] being 1.
  struct Filter {
    double b[5];
    double a[5];
  };

 private:
  // Runs the filter over frames of every channel, sample(i, c) giving
  // sample i of channel c at full 32-bit scale, and sums the squares into
  // the current 100 ms; stops at its end.
  template <typename Sample>
  void Measure(size_t frames, Sample sample);
  // Ends the current 100 ms: enters the blocks it completes.
  void EndPart();
  // The energy of the last `parts` 100 ms, as libebur128 weighs the
  // channels and divides by the frames.
  double Energy(unsigned parts) const;

  unsigned channels_ = 0;
  Filter filter_{};
  std::array<double, kMaxChannels> weights_{};  // 0 for a channel not measured
  // Each channel's last four filter states, newest first.
  std::array<std::array<double, 4>, kMaxChannels> state_{};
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
