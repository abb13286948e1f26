#include "replaygain/true_peak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "support/ebur128_reference.h"

namespace {

// A tone near a quarter of the rate, whose peaks fall between the samples,
// under loud noise, with a few samples at full scale either way; planar.
std::vector<std::vector<int32_t>> Signal(unsigned channels, unsigned rate, unsigned bits,
                                         size_t frames) {
  std::vector<std::vector<int32_t>> planar(channels, std::vector<int32_t>(frames));
  const double full = std::ldexp(1.0, static_cast<int>(bits) - 1);
  uint32_t noise = 2463534242u;
  for (size_t i = 0; i < frames; ++i) {
    for (unsigned c = 0; c < channels; ++c) {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      const double v = 0.7 * std::sin(2 * M_PI * (rate / 4.1) * i / rate + c) +
                       0.29 * (noise / 2147483648.0 - 1.0);
      planar[c][i] = static_cast<int32_t>(std::clamp(std::floor(v * full), -full, full - 1));
    }
  }
  planar[0][frames / 3] = static_cast<int32_t>(-full);
  planar[channels - 1][frames / 2] = static_cast<int32_t>(full - 1);
  return planar;
}

// The meter gives libebur128's true peak to 1e-6 (1e-5 dB; libebur128
// rounds its input and its outputs to float), the same to the bit with
// vectors of any width, fed the same frames in blocks of uneven sizes (some
// shorter than the filter's reach), at every oversampling factor, for every
// depth and a few channel counts.
TEST(TruePeakMeterTest, EqualsLibebur128s) {
  uint32_t sizes = 12345;
  for (unsigned rate : {8000u, 44100u, 95999u, 96000u, 191999u, 192000u}) {
    for (unsigned channels : {1u, 2u, 6u}) {
      for (unsigned bits : {4u, 16u, 24u, 32u}) {
        const size_t frames = rate / 4;
        const auto planar = Signal(channels, rate, bits, frames);
        EbuStatePtr reference(ebur128_init(channels, rate, EBUR128_MODE_TRUE_PEAK));
        ASSERT_NE(reference, nullptr);
        TruePeakMeter widest(channels, rate, bits), pairs(channels, rate, bits, false);
        std::vector<int> interleaved;
        for (size_t done = 0; done < frames;) {
          sizes = sizes * 1103515245u + 12345u;
          const size_t n = std::min<size_t>(frames - done, done < 40 ? 1 + done % 7 : sizes % 5000);
          interleaved.resize(n * channels);
          std::vector<const FLAC__int32*> buffer(channels);
          for (unsigned c = 0; c < channels; ++c) {
            buffer[c] = planar[c].data() + done;
            for (size_t i = 0; i < n; ++i) {
              interleaved[i * channels + c] =
                  static_cast<int>(static_cast<uint32_t>(buffer[c][i]) << (32 - bits));
            }
          }
          ASSERT_EQ(ebur128_add_frames_int(reference.get(), interleaved.data(), n),
                    EBUR128_SUCCESS);
          widest.Add(buffer.data(), n);
          pairs.AddInterleaved(interleaved.data(), n);
          done += n;
        }
        double expected = 0.0;
        for (unsigned c = 0; c < channels; ++c) {
          double peak = 0.0;
          ebur128_true_peak(reference.get(), c, &peak);
          expected = std::max(expected, peak);
        }
        EXPECT_NEAR(widest.Peak() / expected, 1.0, 1e-6)
            << rate << " Hz, " << channels << " ch, " << bits;
        EXPECT_EQ(pairs.Peak(), widest.Peak()) << rate << " Hz, " << channels << " ch, " << bits;
      }
    }
  }
}

// A full-scale square wave overshoots between its samples; silence has no
// peak at all.
TEST(TruePeakMeterTest, FindsPeaksBetweenSamplesAndNoneInSilence) {
  std::vector<int32_t> square(4410), silence(4410, 0);
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 10) % 2 ? 32767 : -32768;
  const FLAC__int32* loud[] = {square.data()};
  const FLAC__int32* quiet[] = {silence.data()};
  TruePeakMeter overshoot(1, 44100, 16), none(1, 44100, 16);
  overshoot.Add(loud, square.size());
  none.Add(quiet, silence.size());
  EXPECT_GT(overshoot.Peak(), 1.05);
  EXPECT_EQ(none.Peak(), 0.0);
}

}  // namespace
