// What the ReplayGain benchmarks share: music-like audio for the encoder, the
// floor a scan is compared with, and the timing and printing of a scan.
#ifndef TAGSMITH_BENCH_BENCH_AUDIO_H_
#define TAGSMITH_BENCH_BENCH_AUDIO_H_

#include <FLAC/stream_decoder.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/flac_ptr.h"
#include "support/fixtures.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"

inline volatile int64_t bench_sink = 0;  // keeps the decode's sum alive

// Something like music for the encoder: a few partials whose levels drift,
// over a little noise, different in the two channels.
inline std::vector<int32_t> MusicLike(unsigned rate, unsigned bits, double seconds) {
  const size_t frames = static_cast<size_t>(rate * seconds);
  const double full = std::ldexp(1.0, static_cast<int>(bits) - 1) - 1.0;
  std::vector<int32_t> samples(frames * 2);
  uint32_t noise = 2463534242u;
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double swell = 0.6 + 0.4 * std::sin(2 * M_PI * 0.13 * t);
    for (int c = 0; c < 2; ++c) {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      const double v = swell * (0.30 * std::sin(2 * M_PI * (220.0 + 2.0 * c) * t) +
                                0.15 * std::sin(2 * M_PI * 331.0 * t + c) +
                                0.08 * std::sin(2 * M_PI * 1870.0 * t)) +
                       0.02 * (static_cast<double>(noise) / 2147483648.0 - 1.0);
      samples[2 * i + c] = static_cast<int32_t>(std::lround(v * full));
    }
  }
  return samples;
}

inline FLAC__StreamDecoderWriteStatus TouchSamples(const FLAC__StreamDecoder*,
                                                   const FLAC__Frame* frame,
                                                   const FLAC__int32* const buffer[], void* sum) {
  int64_t total = 0;
  for (unsigned c = 0; c < frame->header.channels; ++c) {
    for (unsigned i = 0; i < frame->header.blocksize; ++i) total += buffer[c][i];
  }
  *static_cast<int64_t*>(sum) += total;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

inline void IgnoreError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

// An album of ten tracks of a little over 3 minutes, 44.1 kHz 16-bit stereo,
// encoded into the folder.
inline std::vector<std::string> MakeAlbum(const TempDir& dir) {
  std::vector<std::string> album;
  for (int i = 0; i < 10; ++i) {
    album.push_back(dir.File("track" + std::to_string(i) + ".flac"));
    EncodeSamples(album.back(), 44100, 2, 16, MusicLike(44100, 16, 180.0 + i));
  }
  return album;
}

// The floor: decode every file, one after another, and touch every sample.
inline void BareDecode(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    DecoderPtr decoder(FLAC__stream_decoder_new());
    FLAC__stream_decoder_set_md5_checking(decoder.get(), false);
    int64_t sum = 0;
    if (FLAC__stream_decoder_init_file(decoder.get(), path.c_str(), TouchSamples, nullptr,
                                       IgnoreError, &sum) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
        !FLAC__stream_decoder_process_until_end_of_stream(decoder.get())) {
      fprintf(stderr, "bench: cannot decode %s\n", path.c_str());
      exit(1);
    }
    bench_sink = sum;
  }
}

// Runs `tagsmith --scan-replay-gain` with the extra options over the files,
// with TAGSMITH_JOBS set when jobs is given; a failed scan ends the benchmark.
inline void Scan(const std::vector<std::string>& paths, const char* jobs,
                 const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"--scan-replay-gain"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), paths.begin(), paths.end());
  RunOptions options;
  if (jobs != nullptr) options.env["TAGSMITH_JOBS"] = jobs;
  const RunResult r = RunTagsmith(args, options);
  if (r.status != 0) {
    fprintf(stderr, "bench: scan failed: %s\n", r.err.c_str());
    exit(1);
  }
}

// The best of three runs, in seconds.
inline double BestSeconds(const std::function<void()>& work) {
  double best = 1e30;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count());
  }
  return best;
}

// Prints the figures; with a target (above 0), also whether it was met.
inline bool Compare(const char* what, double scan, double floor, double target = 0.0) {
  const double ratio = scan / floor;
  printf("%-44s scan %6.3f s, bare decode %6.3f s: %5.2f x", what, scan, floor, ratio);
  if (target <= 0.0) {
    printf("\n");
    return true;
  }
  const bool ok = ratio <= target;
  printf(" (target <= %.2f) %s\n", target, ok ? "ok" : "MISSED");
  return ok;
}

// The largest resident size of any child so far, in kilobytes.
inline long PeakChildKilobytes() {
  struct rusage usage;
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;
}

#endif  // TAGSMITH_BENCH_BENCH_AUDIO_H_
