// The true peak of a stream (ITU-R BS.1770-4, Annex 2): the largest
// magnitude of its samples and of the values between them that an
// oversampling interpolator finds, computed several outputs at a time with
// vectors.
#ifndef TAGSMITH_REPLAYGAIN_TRUE_PEAK_H_
#define TAGSMITH_REPLAYGAIN_TRUE_PEAK_H_

#include <FLAC/ordinals.h>

#include <cstddef>
#include <vector>

// The interpolation: a Hann-windowed sinc of order 48, split into one
// sub-filter per output phase, oversampling 4 times below 96 kHz and 2 times
// below 192 kHz; from 192 kHz up, where the samples already lie close
// together, nothing is interpolated. Each output is summed in double
// precision in one fixed order, so that vectors of every width give the same
// value to the bit; audio that cannot raise the peak found so far is not
// interpolated at all. The true peak of a channel is the largest of those
// outputs or of its samples.
class TruePeakMeter {
 public:
  // REQUIRES: 1 <= channels, 4 <= bits_per_sample <= 32. Without
  // widest_vectors, the vectors of two doubles that every 64-bit processor
  // has (for tests).
  TruePeakMeter(unsigned channels, unsigned sample_rate, unsigned bits_per_sample,
                bool widest_vectors = true);

  // The next `frames` samples of every channel, in FLAC's planar form.
  // Throws std::bad_alloc.
  void Add(const FLAC__int32* const buffer[], size_t frames);
  // The same, interleaved and already at full 32-bit scale.
  void AddInterleaved(const int* samples, size_t frames);

  // The largest true peak of any channel so far, linear: 1.0 is full scale.
  double Peak() const;

 private:
  // Measures channel c's next frames, sample(i) giving each at full 32-bit
  // scale.
  template <typename Sample>
  void Measure(size_t c, size_t frames, Sample sample);
  // The largest output magnitude of every phase but the centre one over
  // x[0, frames), where x[-history_, -1] are the samples before; at least
  // `most`.
  double Interpolate(const double* x, size_t frames, double most) const;

  unsigned shift_;      // to full 32-bit scale
  size_t history_ = 0;  // frames the oldest tap reaches back
  // The phases other than the centre one, computed together by a kernel for
  // the widest vectors there are; null from 192 kHz up, where nothing is
  // interpolated.
  using Kernel = double (*)(const double* x, size_t frames, const double* taps, double most);
  Kernel folded_ = nullptr;
  std::vector<double> folded_taps_;         // FoldedPeak()'s terms
  double tap_magnitudes_ = 0.0;             // the largest sum of a phase's |taps|
  std::vector<std::vector<double>> tails_;  // per channel: its last history_ samples
  std::vector<double> interpolated_;        // per channel: largest output magnitude
  std::vector<double> sampled_;             // per channel: largest sample magnitude
  std::vector<double> window_;              // a channel's tail, then the new samples
};

#endif  // TAGSMITH_REPLAYGAIN_TRUE_PEAK_H_
