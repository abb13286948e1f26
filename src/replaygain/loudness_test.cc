#include "replaygain/loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The analysis written the plain way: one channel at a time, every output's
// terms summed in the textbook order, the input look-back served from a
// 20-entry history and the outputs kept in window-sized buffers; above 48 kHz
// each decimated sample convolved from the whole stream so far, its terms
// summed in the decimator's order. The engine must produce the same
// histograms.
class ReferenceAnalysis {
 public:
  explicit ReferenceAnalysis(int rate) {
    set_ = *SelectGainFilterSet(rate);
    if (set_.factor > 1) taps_ = GainDecimator::Taps(set_.rate, set_.factor);
    window_ = static_cast<int>((set_.rate * 50 + 999) / 1000);
    for (int c = 0; c < 2; ++c) {
      yule_[c].assign(window_ + 10, 0.0f);
      butter_[c].assign(window_ + 10, 0.0f);
    }
  }

  void Chunk(const float* left, const float* right, size_t n, int channels) {
    const size_t factor = set_.factor;
    if (channels != 2) right = left;
    std::vector<float> in[2];
    if (factor == 1) {
      in[0].assign(left, left + n);
      in[1].assign(right, right + n);
    } else {
      stream_[0].insert(stream_[0].end(), left, left + n);
      stream_[1].insert(stream_[1].end(), right, right + n);
      const size_t last = taps_.size() - 1, half = last / 2;
      for (; decimated_ * factor + half < stream_[0].size(); ++decimated_) {
        for (int c = 0; c < 2; ++c) {
          // w(k): the sample `half - k` before the output's own (after it
          // for k > half).
          const long at = static_cast<long>(decimated_ * factor) - static_cast<long>(half);
          auto w = [&](size_t k) {
            const long i = at + static_cast<long>(k);
            return i < 0 || i >= static_cast<long>(stream_[c].size()) ? 0.0 : stream_[c][i];
          };
          double sum[4] = {};
          size_t k = 0;
          for (; k + 4 <= half; k += 4) {
            for (size_t j = 0; j < 4; ++j) sum[j] += taps_[k + j] * (w(k + j) + w(last - k - j));
          }
          for (; k < half; ++k) sum[0] += taps_[k] * (w(k) + w(last - k));
          in[c].push_back(
              static_cast<float>(((sum[0] + sum[1]) + (sum[2] + sum[3])) + taps_[half] * w(half)));
        }
      }
    }
    const size_t m = in[0].size();
    for (int c = 0; c < 2; ++c) {
      for (size_t i = 0; i < std::min<size_t>(m, 10); ++i) history_[c][10 + i] = in[c][i];
    }
    size_t pos = 0, remaining = m;
    while (remaining > 0) {
      size_t batch = std::min<size_t>(remaining, window_ - count_);
      if (pos < 10) batch = std::min(batch, 10 - pos);
      for (int c = 0; c < 2; ++c) {
        const float* x = pos < 10 ? &history_[c][10 + pos] : &in[c][pos];
        float* y = &yule_[c][10 + count_];
        float* z = &butter_[c][10 + count_];
        for (size_t j = 0; j < batch; ++j) {
          const long t = static_cast<long>(j);
          double acc = static_cast<double>(set_.yule_b[0]) * x[t];
          for (int k = 1; k <= 10; ++k) {
            acc += static_cast<double>(set_.yule_b[k]) * x[t - k] -
                   static_cast<double>(set_.yule_a[k]) * y[t - k];
          }
          y[t] = static_cast<float>(acc);
          const double out = static_cast<double>(set_.butter_b[0]) * y[t] +
                             (static_cast<double>(set_.butter_b[1]) * y[t - 1] -
                              static_cast<double>(set_.butter_a[1]) * z[t - 1]) +
                             (static_cast<double>(set_.butter_b[2]) * y[t - 2] -
                              static_cast<double>(set_.butter_a[2]) * z[t - 2]);
          z[t] = static_cast<float>(out);
          sum_[c] += static_cast<double>(z[t]) * z[t];
        }
      }
      remaining -= batch;
      pos += batch;
      count_ += batch;
      if (count_ == static_cast<size_t>(window_)) {
        const double v = 1000.0 * std::log10((sum_[0] + sum_[1]) / window_ * 0.5 + 1e-37);
        long index = static_cast<long>(v);
        index = std::clamp<long>(index, 0, kGainHistogramSize - 1);
        ++track_[index];
        sum_[0] = sum_[1] = 0.0;
        for (int c = 0; c < 2; ++c) {
          std::copy(yule_[c].begin() + window_, yule_[c].end(), yule_[c].begin());
          std::copy(butter_[c].begin() + window_, butter_[c].end(), butter_[c].begin());
        }
        count_ = 0;
      }
    }
    for (int c = 0; c < 2; ++c) {
      if (m >= 10) {
        std::copy(in[c].end() - 10, in[c].end(), history_[c]);
      } else {
        for (size_t i = 0; i < 10 - m; ++i) history_[c][i] = history_[c][i + m];
        for (size_t i = 0; i < m; ++i) history_[c][10 - m + i] = in[c][i];
      }
    }
  }

  // After the last chunk: the decimator's tail, as silence brings it out.
  void Finish() {
    if (set_.factor == 1) return;
    const std::vector<float> silence((taps_.size() - 1) / 2, 0.0f);
    Chunk(silence.data(), silence.data(), silence.size(), 1);
  }

  const GainHistogram& track() const { return track_; }

 private:
  GainFilterSet set_;
  std::vector<double> taps_;      // the decimator's
  std::vector<float> stream_[2];  // every sample so far, above 48 kHz
  size_t decimated_ = 0;          // samples out of the decimator so far
  int window_ = 0;
  float history_[2][20] = {};
  std::vector<float> yule_[2], butter_[2];
  double sum_[2] = {};
  // Outputs in the unfinished window, which along with sum_ carries over from one chunk to the
  // next.
  size_t count_ = 0;
  GainHistogram track_{};
};

enum class Wave { kSilence, kNoise, kQuietNoise, kTones, kSquare, kMusic };

// Two channels of a test signal at 16-bit scale, as the decoder delivers them
// (whole numbers). The right channel differs from the left.
void MakeSignal(Wave wave, int rate, size_t n, std::vector<float>* left,
                std::vector<float>* right) {
  // Seeded by the rate alone, so a failing case repeats with the same samples.
  std::mt19937 random(rate);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  left->resize(n);
  right->resize(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    double l = 0.0, r = 0.0;
    switch (wave) {
      case Wave::kSilence:
        break;
      case Wave::kNoise:
        l = 32767.0 * uniform(random);
        r = 32767.0 * uniform(random);
        break;
      case Wave::kQuietNoise:
        l = 3.0 * uniform(random);
        r = 3.0 * uniform(random);
        break;
      case Wave::kTones:
        l = 20000.0 * std::sin(2 * M_PI * 1000.0 * t) + 5000.0 * std::sin(2 * M_PI * 60.0 * t);
        r = 12000.0 * std::sin(2 * M_PI * 3150.0 * t);
        break;
      case Wave::kSquare:
        l = std::fmod(t * 440.0, 1.0) < 0.5 ? 32767.0 : -32768.0;
        r = std::fmod(t * 97.0, 1.0) < 0.5 ? -32768.0 : 32767.0;
        break;
      case Wave::kMusic: {
        // Swings between 0 and 1, and the right channel follows its complement, so one channel
        // fades as the other swells and the windows land in many different bins.
        const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 0.7 * t);
        l = envelope * (9000.0 * std::sin(2 * M_PI * 220.0 * t) + 3000.0 * uniform(random));
        r = (1.0 - envelope) * 14000.0 * std::sin(2 * M_PI * 330.0 * t + 1.0);
        break;
      }
    }
    (*left)[i] = static_cast<float>(std::round(l));
    (*right)[i] = static_cast<float>(std::round(r));
  }
}

// Feeds the samples to both analyses in chunks of varying length: long ones
// as a decoder gives them, and runs of tiny ones that keep the input history
// and the decimation's leftovers busy.
void FeedBoth(const std::vector<float>& left, const std::vector<float>& right, int channels,
              GainAnalysisState* engine, ReferenceAnalysis* reference) {
  std::mt19937 random(static_cast<unsigned>(left.size()));
  size_t done = 0;
  while (done < left.size()) {
    // About one chunk in four has 1 to 13 samples, which falls on both sides of the ten-sample
    // history and, at factor 4, can be too short for a single decimated sample.
    const bool tiny = random() % 4 == 0;
    size_t n = tiny ? 1 + random() % 13 : 1 + random() % kGainChunkSamples;
    n = std::min(n, left.size() - done);
    std::copy_n(left.begin() + done, n, engine->left.begin());
    std::copy_n(right.begin() + done, n, engine->right.begin());
    // A failed ASSERT_TRUE leaves only this helper, and the calling test goes on to its own
    // comparisons.
    ASSERT_TRUE(AnalyzeChunk(engine, engine->left.data(), engine->right.data(), n, channels));
    reference->Chunk(left.data() + done, right.data() + done, n, channels);
    done += n;
  }
}

// The rates up to 48 kHz; the test below adds higher ones.
const int kTableRates[] = {48000, 44100, 37800, 36000, 32000, 28000, 24000,
                           22050, 18900, 16000, 12000, 11025, 8000};

TEST(LoudnessTest, MatchesThePlainFilterOnEveryRateAndSignal) {
  std::vector<int> rates(std::begin(kTableRates), std::end(kTableRates));
  for (int rate : {64000, 88200, 96000, 176400, 192000}) rates.push_back(rate);
  const Wave waves[] = {Wave::kSilence, Wave::kNoise,  Wave::kQuietNoise,
                        Wave::kTones,   Wave::kSquare, Wave::kMusic};
  auto engine = std::make_unique<GainAnalysisState>();
  for (int rate : rates) {
    for (Wave wave : waves) {
      for (int channels : {1, 2}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz, wave " << static_cast<int>(wave) << ", "
                                        << channels << " channel(s)");
        std::vector<float> left, right;
        MakeSignal(wave, rate, static_cast<size_t>(rate) * 6 / 5, &left, &right);
        ASSERT_TRUE(StartGainAnalysis(engine.get(), rate));
        ReferenceAnalysis reference(rate);
        FeedBoth(left, right, channels, engine.get(), &reference);
        EXPECT_EQ(engine->track_histogram, reference.track());
        float gain = 0, peak = 0;
        FinishTrack(engine.get(), &gain, &peak);
        reference.Finish();
        EXPECT_EQ(gain, GainFromHistogram(reference.track()));
      }
    }
  }
}

// |H(f)| of the equal-loudness filter from its coefficients.
double FilterResponse(const GainFilterSet& set, double frequency) {
  // This is z to the power -1, so poly can sum the coefficients in rising order. The angle is
  // taken against set.rate, the rate the filter runs at after decimation.
  const std::complex<double> z = std::polar(1.0, -2 * M_PI * frequency / set.rate);
  auto poly = [&](const float* c, int order) {
    std::complex<double> sum = 0.0, power = 1.0;
    for (int k = 0; k <= order; ++k, power *= z) sum += static_cast<double>(c[k]) * power;
    return sum;
  };
  return std::abs(poly(set.yule_b.data(), 10) / poly(set.yule_a.data(), 10) *
                  poly(set.butter_b.data(), 2) / poly(set.butter_a.data(), 2));
}

float SineGain(int rate, double frequency, int channels, float* peak = nullptr) {
  auto state = std::make_unique<GainAnalysisState>();
  // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
  EXPECT_TRUE(StartGainAnalysis(state.get(), rate));
  const size_t total = static_cast<size_t>(rate) * 10;
  for (size_t done = 0; done < total; done += kGainChunkSamples) {
    const size_t n = std::min(kGainChunkSamples, total - done);
    for (size_t i = 0; i < n; ++i) {
      // The phase counts from the start of the track, not of the chunk; a jump at each chunk
      // border would add energy the expected level does not have.
      state->left[i] = static_cast<float>(
          std::round(32767.0 * std::sin(2 * M_PI * frequency * (done + i) / rate)));
      state->right[i] = state->left[i];
    }
    EXPECT_TRUE(AnalyzeChunk(state.get(), state->left.data(), state->right.data(), n, channels));
  }
  NoteBlockPeak(state.get(), 1.0);
  float gain = 0, track_peak = 0;
  FinishTrack(state.get(), &gain, &track_peak);
  if (peak != nullptr) *peak = track_peak;
  return gain;
}

// A full-scale sine settles to a sine of amplitude 32767·|H(f)| after the
// filter, whose mean square over a window holding whole periods is half the
// amplitude squared. Every window but the first few has that level, so it is
// the 95th percentile.
TEST(LoudnessTest, FullScaleSineGivesTheFilterResponseGain) {
  const struct {
    int rate;
    double frequency;
  } kCases[] = {{44100, 1000.0}, {48000, 1000.0}, {48000, 100.0}, {32000, 4000.0},
                {8000, 1000.0},  {96000, 1000.0}, {22050, 441.0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, tone " << c.frequency);
    const GainFilterSet set = *SelectGainFilterSet(c.rate);
    const double response = FilterResponse(set, c.frequency);
    const double level = 10.0 * std::log10(32767.0 * 32767.0 * response * response / 2.0);
    // The histogram cuts a level down to its 0.01 dB bin, and so does this: 78.997 counts as
    // 78.99. The tolerance below lets the measured level fall one bin to either side.
    const double expected = 64.82 - std::floor(level * 100.0) / 100.0;
    EXPECT_NEAR(SineGain(c.rate, c.frequency, 2), expected, 0.0101);
  }
  // Worked through once: full scale is 90.31 dB, a sine's mean square is
  // 3.01 dB below its peak, and the filter takes 8.31 dB at 1 kHz (44.1 kHz).
  EXPECT_NEAR(SineGain(44100, 1000.0, 2), 64.82 - (90.31 - 3.01 - 8.31), 0.005);
}

TEST(LoudnessTest, IdenticalStereoChannelsGiveTheMonoResult) {
  EXPECT_EQ(SineGain(44100, 1000.0, 1), SineGain(44100, 1000.0, 2));
  std::vector<float> left, right;
  MakeSignal(Wave::kMusic, 44100, 44100 * 3, &left, &right);
  float gains[2];
  for (int channels : {1, 2}) {
    auto state = std::make_unique<GainAnalysisState>();
    ASSERT_TRUE(StartGainAnalysis(state.get(), 44100));
    // 1000 samples do not divide the window of 2205, so windows run across chunk borders.
    for (size_t done = 0; done < left.size(); done += 1000) {
      const size_t n = std::min<size_t>(1000, left.size() - done);
      ASSERT_TRUE(AnalyzeChunk(state.get(), &left[done], &left[done], n, channels));
    }
    float peak;
    FinishTrack(state.get(), &gains[channels - 1], &peak);
  }
  EXPECT_EQ(gains[0], gains[1]);
}

TEST(LoudnessTest, SilenceAndShortTracks) {
  auto state = std::make_unique<GainAnalysisState>();
  ASSERT_TRUE(StartGainAnalysis(state.get(), 44100));
  std::fill(state->left.begin(), state->left.end(), 0.0f);
  // 204800 samples make 92 full windows, all in bin 0, and leave 1940 over. If FinishTrack kept
  // those, the 2204 samples of the next track would complete a window.
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(AnalyzeChunk(state.get(), state->left.data(), state->left.data(), 2048, 1));
  }
  float gain, peak;
  FinishTrack(state.get(), &gain, &peak);
  EXPECT_EQ(gain, 64.82f);
  EXPECT_EQ(peak, 0.0f);

  // 2204 samples: one short of a window at 44100 Hz, and the partial window
  // is not carried into the next track.
  for (int track = 0; track < 2; ++track) {
    ASSERT_TRUE(AnalyzeChunk(state.get(), state->left.data(), state->left.data(), 2048, 1));
    ASSERT_TRUE(AnalyzeChunk(state.get(), state->left.data(), state->left.data(), 156, 1));
    FinishTrack(state.get(), &gain, &peak);
    EXPECT_EQ(gain, kGainNotEnoughSamples);
  }
  // The 92 silent windows belong to the album by now. Starting again must clear them too, or
  // FinishAlbum would find a gain.
  ASSERT_TRUE(StartGainAnalysis(state.get(), 44100));
  ASSERT_TRUE(AnalyzeChunk(state.get(), state->left.data(), state->left.data(), 100, 1));
  FinishTrack(state.get(), &gain, &peak);
  FinishAlbum(state.get(), &gain, &peak);
  EXPECT_EQ(gain, kGainNotEnoughSamples);
}

TEST(LoudnessTest, AlbumComesFromAllWindowsOfAllTracks) {
  // A loud second and nine quiet ones: the album's 95th percentile lies in
  // the loud track, not anywhere near the average of the two track gains.
  auto state = std::make_unique<GainAnalysisState>();
  ASSERT_TRUE(StartGainAnalysis(state.get(), 48000));
  GainHistogram sum{};
  float track_gains[2], track_peaks[2];
  for (int track = 0; track < 2; ++track) {
    const double amplitude = track == 0 ? 30000.0 : 300.0;
    // 20 loud windows and 180 quiet ones. The loudest 5 % of 200 is 10 windows, which the loud
    // track fills by itself.
    const size_t total = track == 0 ? 48000 : 9 * 48000;
    for (size_t done = 0; done < total; done += 2000) {
      for (size_t i = 0; i < 2000; ++i) {
        state->left[i] = static_cast<float>(
            std::round(amplitude * std::sin(2 * M_PI * 1000.0 * (done + i) / 48000)));
      }
      ASSERT_TRUE(AnalyzeChunk(state.get(), state->left.data(), nullptr, 2000, 1));
    }
    NoteBlockPeak(state.get(), amplitude / 32768.0);
    // Gathered before FinishTrack, as the engine starts the next track with an empty histogram.
    for (int i = 0; i < kGainHistogramSize; ++i) sum[i] += state->track_histogram[i];
    FinishTrack(state.get(), &track_gains[track], &track_peaks[track]);
  }
  float album_gain, album_peak;
  FinishAlbum(state.get(), &album_gain, &album_peak);
  EXPECT_EQ(album_gain, GainFromHistogram(sum));
  EXPECT_NEAR(album_gain, track_gains[0], 0.02);
  // An amplitude 100 times smaller is 40 dB down; the margin leaves room for binning and for the
  // rounding of the quiet samples to whole numbers.
  EXPECT_GT(track_gains[1] - album_gain, 39.0);
  EXPECT_EQ(track_peaks[0], static_cast<float>(30000.0 / 32768.0));
  EXPECT_EQ(album_peak, track_peaks[0]);

  // A second state holding other tracks merges into the same album.
  auto other = std::make_unique<GainAnalysisState>();
  ASSERT_TRUE(StartGainAnalysis(other.get(), 48000));
  other->album_histogram[5000] = 7;
  other->album_peak = 0.25;
  // The album is filled in by hand, so the merge check does not depend on what FinishAlbum leaves
  // behind. Counts must add up, while the peak keeps the larger value.
  state->album_histogram = sum;
  state->album_peak = 0.5;
  MergeAlbum(*other, state.get());
  EXPECT_EQ(state->album_histogram[5000], sum[5000] + 7);
  EXPECT_EQ(state->album_peak, 0.5);
}

TEST(LoudnessTest, GainFromHistogramReadsTheNinetyFifthPercentile) {
  // The gain is 64.82 less the bin index in hundredths. The bin is found by counting down from the
  // loudest until 5 % of the windows, rounded up, are reached: 40 windows need 2, which the two at
  // 2000 just supply. The expected values subtract in double and round to float once, so they can
  // be compared exactly.
  const struct {
    std::vector<std::pair<int, uint32_t>> counts;  // index, count
    float expected;
  } kCases[] = {
      {{}, kGainNotEnoughSamples},
      {{{0, 1}}, 64.82f},
      {{{1, 1}}, static_cast<float>(static_cast<double>(64.82f) - 0.01)},
      {{{11999, 3}}, static_cast<float>(static_cast<double>(64.82f) - 119.99)},
      // 20 windows: the threshold is 1, so the loudest window decides.
      {{{1000, 19}, {2000, 1}}, static_cast<float>(static_cast<double>(64.82f) - 20.0)},
      // 21 windows: the threshold rounds up to 2, reaching past the loudest.
      {{{1000, 20}, {2000, 1}}, static_cast<float>(static_cast<double>(64.82f) - 10.0)},
      {{{1000, 38}, {2000, 2}}, static_cast<float>(static_cast<double>(64.82f) - 20.0)},
      {{{9031, 100}}, static_cast<float>(static_cast<double>(64.82f) - 90.31)},
  };
  for (const auto& c : kCases) {
    GainHistogram histogram{};
    for (const auto& [index, count] : c.counts) histogram[index] = count;
    EXPECT_EQ(GainFromHistogram(histogram), c.expected) << c.expected;
  }
}

TEST(LoudnessTest, UnsupportedRateDoesNotStart) {
  auto state = std::make_unique<GainAnalysisState>();
  EXPECT_FALSE(StartGainAnalysis(state.get(), 44101));
  // A refused rate does not spoil the state: the same object starts at a supported one, with
  // 551.25 samples rounded up to 552.
  EXPECT_TRUE(StartGainAnalysis(state.get(), 11025));
  EXPECT_EQ(state->window, 552);
}

}  // namespace
