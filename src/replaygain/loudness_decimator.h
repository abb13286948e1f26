// Brings audio above 48 kHz down to the rate of its equal-loudness filter
// row for ReplayGain 1.0: a linear-phase low-pass that removes everything
// that would fold back into the band it keeps flat, then every factor-th
// sample.
#ifndef TAGSMITH_REPLAYGAIN_LOUDNESS_DECIMATOR_H_
#define TAGSMITH_REPLAYGAIN_LOUDNESS_DECIMATOR_H_

#include <cstddef>
#include <vector>

// The two channels travel together as one pair of doubles: channel 0 in
// lane 0, channel 1 in lane 1 (both lanes the same for mono).
typedef double GainSamplePair __attribute__((vector_size(16)));

class GainDecimator {
 public:
  // The low-pass for decimating by factor (2 or more) down to output_rate:
  // flat to 0.001 dB up to 20 kHz (or, for an output rate below 44.1 kHz,
  // to 2.05 kHz below its Nyquist frequency) and at least 100 dB down from
  // the first frequency whose alias falls into that band (output_rate less
  // its edge) on; symmetric, summing to 1, and 2 k factor + 1
  // taps, so that its delay is k output samples. Throws std::bad_alloc.
  static std::vector<double> Taps(unsigned output_rate, unsigned factor);

  // Starts over for decimating by factor to output_rate, from silence;
  // factor 1 passes the samples through untouched. Throws std::bad_alloc.
  void Start(unsigned output_rate, unsigned factor);
  // Clears the history (a new track begins) and keeps the filter.
  void Clear();

  // Takes the next n samples of each channel (n <= kMaxInput; right == left
  // for mono) and writes the outputs they complete to out, each rounded to
  // float: the filtered stream at every factor-th sample, counted from its
  // first, whatever the pieces it comes in; the output for a sample comes
  // once Delay() samples after it are in (after the stream's end, silence).
  // Returns their number, at most n / factor + 1.
  static constexpr size_t kMaxInput = 2048;
  size_t Run(const float* left, const float* right, size_t n, GainSamplePair* out);
  // The samples that must follow a sample before its output comes; 0 when
  // nothing is decimated.
  size_t Delay() const;

 private:
  std::vector<double> taps_;
  unsigned factor_ = 1;
  size_t phase_ = 0;  // samples since the last output, modulo factor
  size_t skip_ = 0;   // outputs still to drop: those of times before the start
  // The last taps_.size() - 1 samples, then room for kMaxInput more.
  std::vector<GainSamplePair> buffer_;
};

#endif  // TAGSMITH_REPLAYGAIN_LOUDNESS_DECIMATOR_H_
