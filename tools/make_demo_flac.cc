// Writes a few seconds of synthesised stereo audio as a FLAC file, for the demo.
//   make_demo_flac OUT.flac [SECONDS]
#include <FLAC/stream_encoder.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/flac_ptr.h"

// Exits with 2 on missing arguments, 1 when the output cannot be created or encoding fails, and 0
// only once the stream is finished.
int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s OUT.flac [SECONDS]\n", argv[0]);
    return 2;
  }
  const unsigned rate = 44100;
  const unsigned seconds = argc > 2 ? static_cast<unsigned>(atoi(argv[2])) : 3;
  const unsigned total = rate * seconds;
  EncoderPtr encoder(FLAC__stream_encoder_new());
  FLAC__StreamEncoder* e = encoder.get();
  // The encoder accepts these settings only before init_file, so they all come first.
  FLAC__stream_encoder_set_channels(e, 2);
  FLAC__stream_encoder_set_bits_per_sample(e, 16);
  FLAC__stream_encoder_set_sample_rate(e, rate);
  FLAC__stream_encoder_set_compression_level(e, 5);
  FLAC__stream_encoder_set_total_samples_estimate(e, total);
  if (FLAC__stream_encoder_init_file(e, argv[1], nullptr, nullptr) !=
      FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    fprintf(stderr, "%s: cannot create %s\n", argv[0], argv[1]);
    return 1;
  }
  // Holds one block of 4096 stereo frames, left and right interleaved; n and total count frames,
  // not single values.
  std::vector<FLAC__int32> samples(2 * 4096);
  for (unsigned done = 0; done < total;) {
    // The last block may be short: 3 seconds is 132300 frames, or 32 full blocks and one of 1228.
    const unsigned n = std::min(4096u, total - done);
    for (unsigned i = 0; i < n; ++i) {
      const double t = static_cast<double>(done + i) / rate;
      // A chord that fades in and out, so ReplayGain has something to measure.
      const double envelope = std::sin(M_PI * t / seconds);
      // The weights add up to 0.5, so peaks stay within about 16383 and fit 16 bits.
      const double left =
          0.3 * std::sin(2 * M_PI * 440.0 * t) + 0.2 * std::sin(2 * M_PI * 554.37 * t);
      const double right =
          0.3 * std::sin(2 * M_PI * 659.25 * t) + 0.2 * std::sin(2 * M_PI * 440.0 * t);
      samples[2 * i] = static_cast<FLAC__int32>(32767 * envelope * left);
      samples[2 * i + 1] = static_cast<FLAC__int32>(32767 * envelope * right);
    }
    if (!FLAC__stream_encoder_process_interleaved(e, samples.data(), n)) return 1;
    done += n;
  }
  // Finishing flushes buffered audio and updates the header, so it can still fail.
  return FLAC__stream_encoder_finish(e) ? 0 : 1;
}
