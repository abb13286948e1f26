#include "replaygain/loudness_decimator.h"

#include <gtest/gtest.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

#include "replaygain/loudness.h"

namespace {

double ResponseDb(const std::vector<double>& taps, double frequency, double rate) {
  std::complex<double> sum = 0.0;
  for (size_t n = 0; n < taps.size(); ++n) {
    sum += taps[n] * std::polar(1.0, -2 * M_PI * frequency * static_cast<double>(n) / rate);
  }
  return 20 * std::log10(std::abs(sum));
}

// The low-pass leaves the band to 20 kHz flat and takes everything that
// would fold back into it 100 dB down: deep from the first frequency whose
// alias at the output rate falls into that band. What lies between the
// output's Nyquist frequency and there folds only onto frequencies above it.
TEST(GainDecimatorTest, FlatToTwentyKilohertzAndDeepWhereItWouldAliasIntoThatBand) {
  const struct {
    unsigned output_rate, factor;
  } kCases[] = {{44100, 2}, {48000, 2}, {44100, 4}, {48000, 4}, {44100, 8}, {32000, 2}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.output_rate << " Hz times " << c.factor);
    const std::vector<double> taps = GainDecimator::Taps(c.output_rate, c.factor);
    ASSERT_EQ(taps.size() % 2, 1u);
    const double rate = static_cast<double>(c.output_rate) * c.factor;
    const double pass = std::min(20000.0, c.output_rate / 2.0 - 2050.0);
    double worst_pass = 0, worst_stop = -HUGE_VAL;
    for (double f = 0; f <= pass; f += 25)
      worst_pass = std::max(worst_pass, std::fabs(ResponseDb(taps, f, rate)));
    for (double f = c.output_rate - pass; f <= rate / 2; f += 25)
      worst_stop = std::max(worst_stop, ResponseDb(taps, f, rate));
    EXPECT_LT(worst_pass, 0.001);
    EXPECT_LT(worst_stop, -99.0);
  }
}

// Tones kept as phasors turned by one sample's angle each step: far cheaper
// than a sine each.
struct Tones {
  std::vector<std::complex<double>> phasors, steps;
  std::vector<double> amplitudes;
  void Add(double frequency, double rate, double amplitude, double phase) {
    phasors.push_back(std::polar(1.0, phase));
    steps.push_back(std::polar(1.0, 2 * M_PI * frequency / rate));
    amplitudes.push_back(amplitude);
  }
  double Next() {
    double sum = 0;
    for (size_t k = 0; k < phasors.size(); ++k) {
      sum += amplitudes[k] * phasors[k].imag();
      phasors[k] *= steps[k];
    }
    return sum;
  }
};

// Music-like stereo at 16-bit scale: tones with their overtones under slow
// swells, and noise falling off as music's spectrum does, 24 dB an octave
// above 4 kHz, so that next to nothing lies above 20 kHz; with ultrasonic, a
// dense band of tones from 30 to 47 kHz (as audio converted from DSD
// carries) at -25 dBFS on top.
void MakeMusic(unsigned rate, double seconds, bool ultrasonic, std::vector<float>* left,
               std::vector<float>* right) {
  std::mt19937 random(rate + ultrasonic);
  std::normal_distribution<double> gauss(0.0, 1.0);
  const auto frames = static_cast<size_t>(seconds * rate);
  left->assign(frames, 0.0f);
  right->assign(frames, 0.0f);
  Tones tone, ultra[2];
  for (int h = 1; h <= 12; ++h) {
    tone.Add(196.0 * h, rate, 1.0 / h, h);
    tone.Add(1318.5 * h, rate, 0.5 / (h * h), 0);
  }
  if (ultrasonic) {
    // A sum of sines has a mean square of half the sum of their squared
    // amplitudes: -25 dBFS in each channel.
    const double top = std::min(47000.0, rate * 0.49);
    const int count = static_cast<int>((top - 30000) / 347) + 1;
    const double amplitude = 32768.0 * std::pow(10, -25 / 20.0) * std::sqrt(2.0 / (count / 2));
    for (int k = 0; k < count; ++k) {
      ultra[k % 2].Add(30000 + 347.0 * k, rate, amplitude, 6.283 * (random() / 4294967296.0));
    }
  }
  double low[4] = {};
  const double smooth = 1 - std::exp(-2 * M_PI * 4000.0 / rate);
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double swell = 0.55 + 0.45 * std::sin(2 * M_PI * 0.3 * t);
    // Noise through four one-pole low-passes at 4 kHz.
    double noise = gauss(random);
    for (double& stage : low) noise = stage += (noise - stage) * smooth;
    const double music = 2500 * swell * tone.Next() + 6000 * noise * std::sqrt(rate / 44100.0);
    (*left)[i] = static_cast<float>(std::round(music + ultra[0].Next()));
    (*right)[i] = static_cast<float>(std::round(0.8 * music + ultra[1].Next()));
  }
}

float TrackGain(unsigned rate, const std::vector<float>& left, const std::vector<float>& right) {
  auto state = std::make_unique<GainAnalysisState>();
  EXPECT_TRUE(StartGainAnalysis(state.get(), static_cast<int>(rate)));
  for (size_t done = 0; done < left.size(); done += kGainChunkSamples) {
    const size_t n = std::min(kGainChunkSamples, left.size() - done);
    std::copy_n(left.begin() + done, n, state->left.begin());
    std::copy_n(right.begin() + done, n, state->right.begin());
    EXPECT_TRUE(AnalyzeChunk(state.get(), state->left.data(), state->right.data(), n, 2));
  }
  float gain = 0, peak = 0;
  FinishTrack(state.get(), &gain, &peak);
  return gain;
}

std::vector<float> Resampled(const std::vector<float>& in, unsigned from, unsigned to) {
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  std::vector<float> out(in.size() * to / from + 64);
  size_t done = 0;
  const soxr_error_t error = soxr_oneshot(from, to, 1, in.data(), in.size(), nullptr, out.data(),
                                          out.size(), &done, nullptr, &quality, nullptr);
  EXPECT_EQ(error, nullptr);
  out.resize(done);
  for (float& v : out) v = std::round(v);  // whole numbers, as a decoder gives them
  return out;
}

// Above 48 kHz the gain is that of the same audio brought down to the row's
// rate by a high-quality resampler, within 0.02 dB, with or without
// ultrasonic content, which must not fold back into the audible band.
TEST(GainDecimatorTest, GainEqualsThatOfTheResampledAudio) {
  for (unsigned rate : {88200u, 96000u, 176400u, 192000u}) {
    const unsigned base = rate % 44100 == 0 ? 44100 : 48000;
    for (bool ultrasonic : {false, true}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz" << (ultrasonic ? ", ultrasonic" : ""));
      std::vector<float> left, right;
      MakeMusic(rate, 10.0, ultrasonic, &left, &right);
      const float high = TrackGain(rate, left, right);
      const float low = TrackGain(base, Resampled(left, rate, base), Resampled(right, rate, base));
      EXPECT_NEAR(high, low, 0.02);
    }
  }
}

}  // namespace
