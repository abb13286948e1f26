#include "replaygain/loudness_decimator.h"

#include <algorithm>
#include <cmath>

namespace {

// The stop band's depth and the highest frequency kept flat.
constexpr double kStopBandDb = 100.0;
constexpr double kPassBandEdge = 20000.0;
// The narrowest transition band: the one at 44.1 kHz, from 20 kHz to its
// Nyquist frequency.
constexpr double kNarrowestTransition = 2050.0;

// The modified Bessel function of the first kind, order 0, by its power
// series, which converges fast for the window's arguments (under 12).
double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 60; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

}  // namespace

std::vector<double> GainDecimator::Taps(unsigned output_rate, unsigned factor) {
  // A windowed sinc with a Kaiser window, sized by Kaiser's formulas (J. F.
  // Kaiser, "Nonrecursive digital filter design using the I0-sinh window
  // function", 1974): for a stop band A dB down, beta = 0.1102 (A - 8.7),
  // and (A - 7.95) / (14.36 df) + 1 taps for a transition band of df times
  // the input rate. The cut-off lies in the middle of the transition band.
  // That band ends where the first frequency begins whose alias at the
  // output rate falls into the kept band (output_rate - pass): what lies
  // between the output's Nyquist frequency and there folds onto the
  // frequencies above pass, which are not measured flat anyway, and the
  // band twice as wide halves the taps.
  const double input_rate = static_cast<double>(output_rate) * factor;
  const double pass = std::min(kPassBandEdge, output_rate / 2.0 - kNarrowestTransition);
  const double stop = output_rate - pass;
  const double width = (stop - pass) / input_rate;
  // The filter's delay, half the taps but one, is a whole number of output
  // samples, which the decimator takes back.
  const auto needed = static_cast<size_t>(std::ceil((kStopBandDb - 7.95) / (14.36 * width)));
  const size_t count = (needed + 2 * factor - 1) / (2 * factor) * (2 * factor) + 1;
  const double beta = 0.1102 * (kStopBandDb - 8.7);
  const double cutoff = (pass + stop) / 2 / input_rate;  // in cycles per input sample
  const double middle = static_cast<double>(count - 1) / 2;
  std::vector<double> taps(count);
  double sum = 0.0;
  for (size_t n = 0; n < count; ++n) {
    const double offset = static_cast<double>(n) - middle;
    const double x = 2 * M_PI * cutoff * offset;
    const double sinc = offset == 0 ? 1.0 : std::sin(x) / x;
    const double ratio = offset / middle;
    const double window = BesselI0(beta * std::sqrt(std::max(0.0, 1 - ratio * ratio)));
    taps[n] = 2 * cutoff * sinc * window;
    sum += taps[n];
  }
  for (double& tap : taps) tap /= sum;  // exactly 0 dB at 0 Hz
  // Symmetric to the bit, so that the pairs in Run() may share a multiply.
  for (size_t n = 0; n < count / 2; ++n) taps[count - 1 - n] = taps[n];
  return taps;
}

void GainDecimator::Start(unsigned output_rate, unsigned factor) {
  factor_ = factor;
  if (factor <= 1) {
    taps_.clear();
    buffer_.clear();
  } else {
    taps_ = Taps(output_rate, factor);
    buffer_.assign(taps_.size() - 1 + kMaxInput, GainSamplePair{0.0, 0.0});
  }
  Clear();
}

size_t GainDecimator::Delay() const {
  return taps_.empty() ? 0 : (taps_.size() - 1) / 2;
}

void GainDecimator::Clear() {
  std::fill(buffer_.begin(), buffer_.end(), GainSamplePair{0.0, 0.0});
  phase_ = 0;
  skip_ = Delay() / factor_;
}

size_t GainDecimator::Run(const float* left, const float* right, size_t n, GainSamplePair* out) {
  if (factor_ <= 1) {
    for (size_t i = 0; i < n; ++i) out[i] = GainSamplePair{left[i], right[i]};
    return n;
  }
  const size_t history = taps_.size() - 1, half = history / 2;
  GainSamplePair* const x = buffer_.data();
  for (size_t i = 0; i < n; ++i) x[history + i] = GainSamplePair{left[i], right[i]};
  // The first new sample that falls on an output.
  size_t i = (factor_ - phase_) % factor_;
  size_t outputs = 0;
  const double* const taps = taps_.data();
  for (; i < n; i += factor_) {
    // The window of the output at new sample i, oldest first: w[0] is
    // taps_.size() - 1 samples back. Symmetric taps weigh w[k] and
    // w[last - k] alike; four sums run side by side, in a fixed order.
    const GainSamplePair* w = x + i;
    GainSamplePair sum[4] = {};
    size_t k = 0;
    for (; k + 4 <= half; k += 4) {
      for (size_t j = 0; j < 4; ++j) {
        sum[j] += taps[k + j] * (w[k + j] + w[history - k - j]);
      }
    }
    for (; k < half; ++k) sum[0] += taps[k] * (w[k] + w[history - k]);
    const GainSamplePair y = ((sum[0] + sum[1]) + (sum[2] + sum[3])) + taps[half] * w[half];
    if (skip_ > 0) {
      --skip_;  // a time before the stream began
      continue;
    }
    // Rounded to float, as the samples of the other rates come in.
    out[outputs++] = GainSamplePair{static_cast<float>(y[0]), static_cast<float>(y[1])};
  }
  phase_ = (phase_ + n) % factor_;
  // Keep the newest history samples for the next call.
  std::copy(x + n, x + n + history, x);
  return outputs;
}
