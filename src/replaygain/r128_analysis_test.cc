#include "replaygain/r128_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/ebur128_reference.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

// A stretch of a 1 kHz sine at a level in dBFS (peak amplitude against full
// scale) in the channels `mask` selects, the others silent.
struct Tone {
  double dbfs;
  double seconds;
  unsigned mask = ~0u;
};

struct Format {
  unsigned channels = 2;
  unsigned sample_rate = 48000;
  unsigned bits_per_sample = 16;
};

// Planar samples of the tones one after another.
std::vector<std::vector<int32_t>> Synthesize(const Format& format, const std::vector<Tone>& tones,
                                             double frequency = 1000.0, double phase = 0.0) {
  std::vector<std::vector<int32_t>> planar(format.channels);
  const double full = std::ldexp(1.0, static_cast<int>(format.bits_per_sample) - 1);
  size_t n = 0;
  for (const Tone& tone : tones) {
    const size_t frames = static_cast<size_t>(std::lround(tone.seconds * format.sample_rate));
    const double amplitude = std::pow(10.0, tone.dbfs / 20.0) * full;
    for (size_t i = 0; i < frames; ++i, ++n) {
      const double v = amplitude * std::sin(2 * M_PI * frequency * n / format.sample_rate + phase);
      const auto sample =
          static_cast<int32_t>(std::clamp(std::lround(v), -(long)full, (long)full - 1));
      for (unsigned c = 0; c < format.channels; ++c) {
        planar[c].push_back((tone.mask >> c) & 1 ? sample : 0);
      }
    }
  }
  return planar;
}

// Feeds the samples to one R128Track in frames of 4096; with album, adds the
// track to it as its track `index`.
R128Values Measure(const Format& format, const std::vector<std::vector<int32_t>>& planar,
                   unsigned helpers = 0, R128AlbumLoudness* album = nullptr, size_t index = 0) {
  FLAC__StreamMetadata_StreamInfo info{};
  info.channels = format.channels;
  info.sample_rate = format.sample_rate;
  info.bits_per_sample = format.bits_per_sample;
  R128Track track(helpers);
  R128Values values;
  EXPECT_TRUE(track.Begin(info));
  const size_t total = planar[0].size();
  for (size_t done = 0; done < total; done += 4096) {
    const FLAC__int32* buffer[8];
    for (unsigned c = 0; c < format.channels; ++c) buffer[c] = planar[c].data() + done;
    EXPECT_TRUE(track.Frame(buffer, static_cast<unsigned>(std::min<size_t>(4096, total - done))));
  }
  EXPECT_TRUE(track.Finish(&values));
  if (album != nullptr) {
    EXPECT_TRUE(track.AddToAlbum(album, index));
  }
  return values;
}

R128Values MeasureTones(const std::vector<Tone>& tones, const Format& format = {}) {
  return Measure(format, Synthesize(format, tones));
}

// The reference: libebur128's exact mode (or another mode) over the same
// samples, at full scale and with the same channels.
EbuStatePtr Reference(const Format& format, const std::vector<std::vector<int32_t>>& planar,
                      int mode = EBUR128_MODE_I | EBUR128_MODE_LRA) {
  EbuStatePtr state(ebur128_init(format.channels, format.sample_rate, mode));
  for (unsigned c = 0; c < format.channels; ++c) {
    ebur128_set_channel(state.get(), c, EbuChannel(R128ChannelWeight(format.channels, c)));
  }
  std::vector<int> interleaved;
  for (size_t i = 0; i < planar[0].size(); ++i) {
    for (unsigned c = 0; c < format.channels; ++c) {
      interleaved.push_back(
          static_cast<int>(static_cast<uint32_t>(planar[c][i]) << (32 - format.bits_per_sample)));
    }
  }
  ebur128_add_frames_int(state.get(), interleaved.data(), planar[0].size());
  return state;
}

double ReferenceLoudness(ebur128_state* state) {
  double loudness = 0;
  EXPECT_EQ(ebur128_loudness_global(state, &loudness), EBUR128_SUCCESS);
  return loudness;
}

double ReferenceRange(ebur128_state* state) {
  double range = 0;
  EXPECT_EQ(ebur128_loudness_range(state, &range), EBUR128_SUCCESS);
  return range;
}

// EBU Tech 3341's minimum requirements for the integrated loudness (cases 1
// to 4, durations shortened in the same proportions) and the two sanity
// cases of a sine in both stereo channels or in one only.
TEST(R128AnalysisTest, IntegratedLoudnessOfComplianceSignals) {
  const struct {
    const char* name;
    std::vector<Tone> tones;
    double expected;
  } kCases[] = {
      {"-23 dBFS both channels", {{-23, 10}}, -23.0},
      {"-33 dBFS both channels", {{-33, 10}}, -33.0},
      {"-20 dBFS left only", {{-20, 10, 1u}}, -23.0},
      {"-20 dBFS right only", {{-20, 10, 2u}}, -23.0},
      {"3341 case 3: relative gate", {{-36, 2}, {-23, 12}, {-36, 2}}, -23.0},
      {"3341 case 4: both gates", {{-72, 2}, {-36, 2}, {-23, 12}, {-36, 2}, {-72, 2}}, -23.0},
  };
  for (const auto& c : kCases) {
    const R128Values values = MeasureTones(c.tones);
    EXPECT_NEAR(values.loudness, c.expected, 0.1) << c.name;
  }
}

// EBU Tech 3342's loudness range cases 1 to 4 (stereo 1 kHz sines, 20 s
// each), within their +-1 LU.
TEST(R128AnalysisTest, LoudnessRangeOfComplianceSignals) {
  const struct {
    std::vector<Tone> tones;
    double expected;
  } kCases[] = {
      {{{-20, 20}, {-30, 20}}, 10.0},
      {{{-20, 20}, {-15, 20}}, 5.0},
      {{{-40, 20}, {-20, 20}}, 20.0},
      {{{-50, 20}, {-35, 20}, {-20, 20}, {-35, 20}, {-50, 20}}, 15.0},
  };
  for (const auto& c : kCases) {
    EXPECT_NEAR(MeasureTones(c.tones, {2, 8000, 16}).range, c.expected, 1.0) << c.expected;
  }
}

TEST(R128AnalysisTest, TruePeakFindsThePeaksBetweenSamples) {
  // A quarter of the rate at 45 degrees: every sample sits at 0.707 of the
  // crest, which oversampling finds.
  const Format format{1, 48000, 24};
  const R128Values between = Measure(format, Synthesize(format, {{-6, 1}}, 12000.0, M_PI / 4), 0);
  EXPECT_NEAR(20 * std::log10(between.peak), -6.0, 0.2);
  const R128Values on = MeasureTones({{-6, 1}}, format);
  EXPECT_NEAR(20 * std::log10(on.peak), -6.0, 0.05);
}

// In FLAC's channel order, a sine in one channel only: front and back
// channels weigh 1, side and surround channels 1.41 (+1.5 dB), the LFE
// channel nothing.
TEST(R128AnalysisTest, ChannelsAreWeightedByTheirPlace) {
  const std::vector<std::vector<double>> kWeights = {
      {1},
      {1, 1},
      {1, 1, 1},
      {1, 1, 1.41, 1.41},
      {1, 1, 1, 1.41, 1.41},
      {1, 1, 1, 0, 1.41, 1.41},
      {1, 1, 1, 0, 1, 1.41, 1.41},
      {1, 1, 1, 0, 1, 1, 1.41, 1.41},
  };
  for (unsigned channels = 1; channels <= 8; ++channels) {
    for (unsigned c = 0; c < channels; ++c) {
      const double weight = kWeights[channels - 1][c];
      const R128Values values = MeasureTones({{-20, 1, 1u << c}}, {channels, 48000, 16});
      if (weight == 0) {
        EXPECT_FALSE(IsMeasured(values)) << channels << " channels, channel " << c;
        EXPECT_NEAR(values.peak, 0.1, 0.002) << "the LFE channel still has a peak";
      } else {
        EXPECT_NEAR(values.loudness, -23.0 + 10 * std::log10(weight), 0.1)
            << channels << " channels, channel " << c;
      }
    }
  }
}

// Every depth reaches libebur128 at full scale exactly: the same signal at
// 4 to 32 bits measures the same, to the bit.
TEST(R128AnalysisTest, EveryDepthIsScaledExactly) {
  const Format coarse{2, 44100, 4};
  const std::vector<std::vector<int32_t>> base = Synthesize(coarse, {{-3, 1.5}}, 440.0);
  const R128Values reference = Measure(coarse, base);
  EXPECT_TRUE(IsMeasured(reference));
  for (unsigned bits : {5u, 8u, 12u, 16u, 20u, 24u, 28u, 31u, 32u}) {
    std::vector<std::vector<int32_t>> scaled = base;
    for (auto& channel : scaled) {
      for (int32_t& sample : channel) {
        sample = static_cast<int32_t>(static_cast<uint32_t>(sample) << (bits - 4));
      }
    }
    const R128Values values = Measure({2, 44100, bits}, scaled);
    EXPECT_EQ(values.loudness, reference.loudness) << bits;
    EXPECT_EQ(values.range, reference.range) << bits;
    EXPECT_EQ(values.peak, reference.peak) << bits;
  }
  // The most negative sample is full scale.
  const Format deep{1, 44100, 32};
  std::vector<std::vector<int32_t>> square(1);
  for (int i = 0; i < 44100; ++i) square[0].push_back(i % 2 ? INT32_MIN : 0);
  EXPECT_GE(Measure(deep, square).peak, 1.0);
}

TEST(R128AnalysisTest, HighRatesAndDepths) {
  // -23 dBFS in every channel: -23 LUFS for two channels, 3 dB less for one.
  const struct {
    Format format;
    double expected;
  } kCases[] = {
      {{2, 96000, 24}, -23.0}, {{2, 192000, 24}, -23.0}, {{2, 44100, 24}, -23.0},
      {{1, 32000, 8}, -26.0},  {{2, 22050, 16}, -23.0},
  };
  for (const auto& c : kCases) {
    const R128Values values = MeasureTones({{-23, 3}}, c.format);
    EXPECT_NEAR(values.loudness, c.expected, 0.1)
        << c.format.sample_rate << " Hz " << c.format.bits_per_sample;
    EXPECT_NEAR(values.peak, std::pow(10.0, -23 / 20.0), 0.002) << c.format.sample_rate;
  }
}

TEST(R128AnalysisTest, SilenceAndTooShortAreNotMeasured) {
  const R128Values silence = MeasureTones({{-200, 5}});
  EXPECT_FALSE(IsMeasured(silence));
  EXPECT_EQ(silence.peak, 0.0);
  EXPECT_EQ(silence.range, 0.0);
  const R128Values brief = MeasureTones({{-6, 0.1}});
  EXPECT_FALSE(IsMeasured(brief));
  EXPECT_NEAR(brief.peak, 0.5, 0.01);
  // One block of 400 ms is enough.
  EXPECT_NEAR(MeasureTones({{-23, 0.4}}).loudness, -23.0, 0.1);
}

// Gated exactly, as BS.1770 and Tech 3342 say: a track's values are those
// of libebur128's exact mode, to rounding, and so is an album of the one
// track. The gate row is 5 s of a sine and 20 s of it 16.72 dB lower, just
// under the relative gate: libebur128's histogram, in 0.1 LU bins, lets the
// quiet part through and reads 6.6 dB too low.
TEST(R128AnalysisTest, GatingEqualsExactBs1770) {
  const struct {
    const char* name;
    Format format;
    std::vector<Tone> tones;
  } kCases[] = {
      {"steady -20.40", {}, {{-20.40, 10}}},
      {"steady -20.44", {}, {{-20.44, 10}}},
      {"steady -31.37 at 44.1 kHz", {2, 44100, 24}, {{-31.37, 7}}},
      {"steady 11025 Hz mono", {1, 11025, 16}, {{-17.2, 6}}},
      {"5.1 surround only", {6, 96000, 24}, {{-26.5, 5, 0b110000}}},
      {"three levels", {2, 44100, 16}, {{-20, 8}, {-30, 8}, {-25, 8}, {-50, 3}}},
      {"gate", {}, {{-9.05, 5}, {-25.77, 20}}},
  };
  for (const auto& c : kCases) {
    const std::vector<std::vector<int32_t>> planar = Synthesize(c.format, c.tones);
    R128AlbumLoudness album;
    const R128Values track = Measure(c.format, planar, 0, &album);
    const R128Values one = album.Values({track});
    const EbuStatePtr reference = Reference(c.format, planar);
    EXPECT_NEAR(track.loudness, ReferenceLoudness(reference.get()), 1e-9) << c.name;
    EXPECT_NEAR(track.range, ReferenceRange(reference.get()), 1e-9) << c.name;
    EXPECT_NEAR(one.loudness, track.loudness, 0.005) << c.name;
    EXPECT_NEAR(one.range, track.range, 0.005) << c.name;
  }
  // What the histogram made of the gate row.
  const Format format;
  const std::vector<std::vector<int32_t>> gate = Synthesize(format, {{-9.05, 5}, {-25.77, 20}});
  const EbuStatePtr histogram =
      Reference(format, gate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_HISTOGRAM);
  EXPECT_NEAR(ReferenceLoudness(histogram.get()), -15.75, 0.05);
  EXPECT_NEAR(Measure(format, gate).loudness, -9.17, 0.01);
}

// An album of tracks of every rate and layout is the exact gating of all
// their blocks together, whatever order the tracks finish in.
TEST(R128AnalysisTest, AlbumEqualsExactBs1770OfAllBlocks) {
  const struct {
    Format format;
    std::vector<Tone> tones;
  } kTracks[] = {
      {{2, 44100, 16}, {{-14, 6}, {-24, 4}}}, {{6, 48000, 24}, {{-20, 5, 0b110111}, {-60, 2}}},
      {{1, 22050, 16}, {{-33, 5}}},           {{8, 96000, 24}, {{-18.3, 4, 0b11000000}}},
      {{2, 8000, 8}, {{-40, 3}, {-75, 3}}},
  };
  std::vector<std::vector<std::vector<int32_t>>> audio;
  std::vector<EbuStatePtr> references;
  std::vector<ebur128_state*> states;
  R128AlbumLoudness forward, backward;
  std::vector<R128Values> tracks;
  for (const auto& t : kTracks) {
    audio.push_back(Synthesize(t.format, t.tones, 997.0));
    references.push_back(Reference(t.format, audio.back()));
    states.push_back(references.back().get());
    tracks.push_back(Measure(t.format, audio.back(), 0, &forward, tracks.size()));
  }
  for (size_t i = std::size(kTracks); i-- > 0;) {
    Measure(kTracks[i].format, audio[i], 1, &backward, i);
  }
  double loudness, range;
  ASSERT_EQ(ebur128_loudness_global_multiple(states.data(), states.size(), &loudness),
            EBUR128_SUCCESS);
  ASSERT_EQ(ebur128_loudness_range_multiple(states.data(), states.size(), &range), EBUR128_SUCCESS);
  const R128Values album = forward.Values(tracks);
  EXPECT_NEAR(album.loudness, loudness, 0.005);
  EXPECT_NEAR(album.range, range, 0.005);
  const R128Values reversed = backward.Values(tracks);
  EXPECT_EQ(reversed.loudness, album.loudness);
  EXPECT_EQ(reversed.range, album.range);
}

// Albums of three steady 1 kHz tones, the second a hair above a relative
// gate and the third a hair below (offsets in LU from it; the gate is 10 LU
// below the mean energy of all blocks for the loudness, 20 LU for the
// range): the album is gated over its blocks themselves, as libebur128's
// exact mode gates the same files, however close to a gate they sit.
TEST(R128AnalysisTest, AlbumIsGatedExactlyAtBothGates) {
  const struct {
    const char* name;
    double gate;  // relative gate as an energy factor
    double seconds[3];
    double offsets[2];  // LU from the gate of the second and third tone
  } kCases[] = {
      {"loudness: either side by 0.0003 LU", 0.1, {10, 10, 10}, {0.0003, -0.0003}},
      {"loudness: both above", 0.1, {10, 10, 10}, {0.0004, 0.0001}},
      {"loudness: both below", 0.1, {10, 10, 10}, {-0.0001, -0.0004}},
      {"loudness: long quiet tones", 0.1, {5, 20, 30}, {0.0002, -0.0002}},
      {"range: either side by 0.0003 LU", 0.01, {10, 10, 10}, {0.0003, -0.0003}},
      {"range: above, far below", 0.01, {10, 8, 12}, {0.0001, -0.0008}},
      {"range: both below", 0.01, {10, 10, 10}, {-0.0001, -0.0004}},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Every block of a steady tone has the energy of its amplitude squared
    // times one figure; solve for the gate g with the blocks of all three.
    const bool range = c.gate < 0.1;
    auto count = [&](double seconds) {
      return range ? std::floor(seconds) - 2 : std::floor(seconds * 10) - 3;
    };
    const double a = 0.5, loud = a * a;
    double n = 0, quiet = 0;
    for (int i = 0; i < 3; ++i) n += count(c.seconds[i]);
    for (int i = 0; i < 2; ++i) quiet += count(c.seconds[i + 1]) * std::pow(10, c.offsets[i] / 10);
    const double g = c.gate * count(c.seconds[0]) * loud / (n - c.gate * quiet);
    std::vector<std::string> names;
    std::vector<EbuStatePtr> references;
    std::vector<ebur128_state*> states;
    for (int i = 0; i < 3; ++i) {
      AudioSpec spec;
      spec.sample_rate = 48000;
      spec.bits_per_sample = 24;
      spec.total_samples = static_cast<uint64_t>(c.seconds[i] * 48000);
      spec.frequency = 1000;
      spec.amplitude = i == 0 ? a : std::sqrt(g * std::pow(10, c.offsets[i - 1] / 10));
      names.push_back(dir.File(std::to_string(i) + ".flac"));
      ASSERT_TRUE(MakeFlacFile(names.back(), spec));
      const std::vector<int32_t> samples = SynthesizeSamples(spec);
      std::vector<std::vector<int32_t>> planar(2);
      for (size_t k = 0; k < samples.size(); ++k) planar[k % 2].push_back(samples[k]);
      references.push_back(Reference({2, 48000, 24}, planar));
      states.push_back(references.back().get());
    }
    double loudness, lra;
    ASSERT_EQ(ebur128_loudness_global_multiple(states.data(), 3, &loudness), EBUR128_SUCCESS);
    ASSERT_EQ(ebur128_loudness_range_multiple(states.data(), 3, &lra), EBUR128_SUCCESS);
    R128Album album;
    ASSERT_TRUE(AnalyzeR128Album(names, 4, 96000, &album));
    EXPECT_NEAR(album.album.loudness, loudness, 0.01);
    EXPECT_NEAR(album.album.range, lra, 0.01);
  }
}

// Below twice the K-weighting's shelf frequency the filter is unstable: no
// such rate is measured. Just above it a tone measures within a dB of
// what it does at 48 kHz (the shelf, warped towards the Nyquist frequency,
// lifts 440 Hz a little more).
TEST(R128AnalysisTest, LowestRateIsTwiceTheShelf) {
  for (unsigned rate : {16u, 1000u, 3360u, 3363u}) EXPECT_FALSE(IsR128SampleRate(rate)) << rate;
  for (unsigned rate : {3364u, 3400u, 8000u, 2822400u}) EXPECT_TRUE(IsR128SampleRate(rate)) << rate;
  FLAC__StreamMetadata_StreamInfo info{};
  info.channels = 2;
  info.sample_rate = 3360;
  info.bits_per_sample = 16;
  R128Track track(0);
  EXPECT_FALSE(track.Begin(info));
  auto tone = [](unsigned rate) {
    const Format format{2, rate, 16};
    return Measure(format, Synthesize(format, {{-23, 5}}, 440.0)).loudness;
  };
  const double usual = tone(48000);
  EXPECT_NEAR(usual, -23.7, 0.1);
  for (unsigned rate : {3364u, 3400u, 8000u}) EXPECT_NEAR(tone(rate), usual, 1.0) << rate;
}

// Why a track has no loudness.
TEST(R128AnalysisTest, UnmeasuredSaysWhy) {
  const struct {
    const char* name;
    Format format;
    std::vector<Tone> tones;
    R128Unmeasured why;
    bool peak;
  } kCases[] = {
      {"silence", {}, {{-200, 5}}, R128Unmeasured::kSilence, false},
      {"0.39 s", {}, {{-6, 0.39}}, R128Unmeasured::kTooShort, true},
      {"-80 dBFS", {}, {{-80, 10}}, R128Unmeasured::kBelowGate, true},
      {"LFE only", {6, 48000, 16}, {{-6, 3, 0b1000}}, R128Unmeasured::kSilence, true},
  };
  for (const auto& c : kCases) {
    const R128Values values = MeasureTones(c.tones, c.format);
    EXPECT_FALSE(IsMeasured(values)) << c.name;
    EXPECT_EQ(values.unmeasured, c.why) << c.name;
    EXPECT_EQ(values.peak > 0, c.peak) << c.name;
  }
}

// Measured on helper threads, every value is the same, to the bit, as on the
// decoding thread alone.
TEST(R128AnalysisTest, HelperThreadsChangeNoValue) {
  const Format format{5, 44100, 24};
  std::vector<std::vector<int32_t>> planar = Synthesize(format, {{-10, 3}, {-30, 4}}, 3100.0);
  uint32_t noise = 12345;
  for (auto& channel : planar) {
    for (size_t i = 0; i < channel.size(); i += 7) {
      noise = noise * 1103515245u + 12345u;
      channel[i] += static_cast<int32_t>(noise >> 12) - (1 << 19);
    }
  }
  const R128Values alone = Measure(format, planar, 0);
  for (unsigned helpers : {1u, 2u}) {
    const R128Values beside = Measure(format, planar, helpers);
    EXPECT_EQ(beside.loudness, alone.loudness) << helpers;
    EXPECT_EQ(beside.range, alone.range) << helpers;
    EXPECT_EQ(beside.peak, alone.peak) << helpers;
  }
}

// The album is measured from all blocks of all tracks together: -20 and
// -30 LUFS for the same time make 10 log10((10^-2 + 10^-3) / 2) = -22.6,
// whatever the tracks' formats.
TEST(R128AnalysisTest, AlbumFromTheBlocksOfAllTracks) {
  const struct {
    Format first, second;
  } kCases[] = {
      {{2, 48000, 16}, {2, 48000, 16}},
      {{2, 44100, 16}, {6, 96000, 24}},
      {{1, 22050, 16}, {2, 48000, 32}},
  };
  for (const auto& c : kCases) {
    R128AlbumLoudness loudness;
    std::vector<R128Values> tracks = {
        Measure(c.first, Synthesize(c.first, {{-20, 5, 1u}}), 0, &loudness),
        Measure(c.second, Synthesize(c.second, {{-30, 5, 1u}}), 2, &loudness, 1),
    };
    EXPECT_NEAR(tracks[0].loudness, -23.0, 0.1);
    EXPECT_NEAR(tracks[1].loudness, -33.0, 0.1);
    const R128Values album = loudness.Values(tracks);
    EXPECT_NEAR(album.loudness, 10 * std::log10((1e-2 + 1e-3) / 2) - 3.0, 0.1) << c.second.channels;
    EXPECT_NEAR(album.range, 10.0, 1.0);
    EXPECT_EQ(album.peak, tracks[0].peak);
  }
}

TEST(R128AnalysisTest, PlanKeepsWithinTheThreadsAndTheMemory) {
  for (size_t files : {1, 2, 5, 10, 40}) {
    for (unsigned threads : {1u, 2u, 3u, 4u, 8u, 15u, 64u}) {
      for (double rate : {44100.0 * 2, 192000.0 * 8}) {
        const R128Plan plan = PlanR128Analysis(files, threads, rate);
        EXPECT_GE(plan.workers, 1u);
        EXPECT_LE(plan.workers, files);
        EXPECT_LE(plan.helpers, 2u);
        EXPECT_LE(plan.workers * (plan.helpers + 1), threads) << files << " files, " << threads;
      }
    }
  }
  // One file on spare cores gets helpers; one core none; no more files at
  // once than the rounds need; the widest files, whose chunks on their way
  // to helpers would not fit beside each other, go side by side without.
  EXPECT_EQ(PlanR128Analysis(1, 8, 88200).helpers, 2u);
  EXPECT_EQ(PlanR128Analysis(10, 1, 88200).helpers, 0u);
  EXPECT_EQ(PlanR128Analysis(10, 15, 88200).workers, 5u);
  EXPECT_EQ(PlanR128Analysis(10, 64, 192000.0 * 8).helpers, 0u);
  EXPECT_EQ(PlanR128Analysis(10, 64, 192000.0 * 8).workers, 10u);
  EXPECT_EQ(PlanR128Analysis(1, 64, 192000.0 * 8).helpers, 2u);
}

TEST(R128AnalysisTest, AlbumOfFilesReportsTheFirstBrokenOne) {
  TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 4; ++i) {
    AudioSpec spec;
    spec.total_samples = 44100;
    spec.amplitude = 0.1 * (i + 1);
    names.push_back(dir.File(std::to_string(i) + ".flac"));
    ASSERT_TRUE(MakeFlacFile(names.back(), spec));
  }
  R128Album one, many;
  ASSERT_TRUE(AnalyzeR128Album(names, 1, 88200, &one));
  ASSERT_TRUE(AnalyzeR128Album(names, 12, 88200, &many));
  ASSERT_EQ(one.tracks.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(one.tracks[i].loudness, many.tracks[i].loudness);
    EXPECT_EQ(one.tracks[i].peak, many.tracks[i].peak);
  }
  EXPECT_EQ(one.album.loudness, many.album.loudness);
  EXPECT_EQ(one.album.peak, one.tracks[3].peak);

  WriteFile(names[2], "not FLAC at all");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(AnalyzeR128Album(names, 4, 88200, &many));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            names[2] + ": ERROR: during analysis (decoding file)\n");
}

}  // namespace
