// Cost of --check over a library of 100 files (a quarter of them ending in
// an ID3v1 tag), against the floor: a bare
// libFLAC program (this benchmark, started with --bare) that decodes each
// file with MD5 checking on, one after another. The files are in the page
// cache for every run. Targets: on one thread (TAGSMITH_JOBS=1) --check takes
// at most 1.1 times the bare program; on every processor of a machine with
// 8 or more, at most 0.15 times it.
#include <FLAC/stream_decoder.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_audio.h"
#include "bench_timing.h"
#include "common/flac_ptr.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

constexpr int kFiles = 100;
constexpr double kSeconds = 20.0;  // per file
constexpr int kRounds = 5;
constexpr double kOneThreadTarget = 1.10;
constexpr double kAllCoresTarget = 0.15;

FLAC__StreamDecoderWriteStatus IgnoreFrame(const FLAC__StreamDecoder*, const FLAC__Frame*,
                                           const FLAC__int32* const[], void*) {
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// Decodes every file with MD5 checking on; false when one fails or its MD5
// does not match.
int BareCheck(int count, char** names) {
  for (int i = 0; i < count; ++i) {
    DecoderPtr decoder(FLAC__stream_decoder_new());
    FLAC__stream_decoder_set_md5_checking(decoder.get(), true);
    if (FLAC__stream_decoder_init_file(decoder.get(), names[i], IgnoreFrame, nullptr, IgnoreError,
                                       nullptr) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
        !FLAC__stream_decoder_process_until_end_of_stream(decoder.get()) ||
        !FLAC__stream_decoder_finish(decoder.get())) {
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "--bare") == 0) return BareCheck(argc - 2, argv + 2);
  TempDir dir;
  std::vector<std::string> names;
  const std::vector<int32_t> samples = MusicLike(44100, 16, kSeconds);
  for (int i = 0; i < kFiles; ++i) {
    names.push_back(dir.File("track" + std::to_string(i) + ".flac"));
    if (!EncodeSamples(names.back(), 44100, 2, 16, samples, 4096, 5)) return 1;
    // Ten seek points and a picture-free tag block, as a tagged library has.
    std::vector<std::string> args = {"tagsmith", "--add-seekpoint=10x", "--set-tag=TITLE=x",
                                     names.back()};
    if (TimeRun(TAGSMITH_BINARY, args) < 0) return 1;
    // Every fourth ends in an ID3v1 tag, as many files of a library do: the
    // check still compares their MD5.
    if (i % 4 == 3) {
      FILE* out = fopen(names.back().c_str(), "ab");
      const std::string tag = "TAG" + std::string(125, ' ');
      if (out == nullptr || fwrite(tag.data(), 1, tag.size(), out) != tag.size() ||
          fclose(out) != 0) {
        return 1;
      }
    }
  }
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  std::vector<std::string> bare = {"bare", "--bare"};
  bare.insert(bare.end(), names.begin(), names.end());
  std::vector<std::string> check = {"tagsmith", "--check"};
  check.insert(check.end(), names.begin(), names.end());
  const auto jobs = [](long n) {
    return std::vector<std::string>{"TAGSMITH_JOBS=" + std::to_string(n)};
  };
  std::vector<double> bare_times, one_times, all_times;
  TimeRun("/proc/self/exe", bare);  // warms the page cache
  // The order changes from round to round, so that none always runs first.
  for (int round = 0; round < kRounds; ++round) {
    for (int k = 0; k < 3; ++k) {
      switch ((round + k) % 3) {
        case 0:
          bare_times.push_back(TimeRun("/proc/self/exe", bare));
          break;
        case 1:
          one_times.push_back(TimeRun(TAGSMITH_BINARY, check, nullptr, jobs(1), /*quiet=*/true));
          break;
        default:
          all_times.push_back(
              TimeRun(TAGSMITH_BINARY, check, nullptr, jobs(processors), /*quiet=*/true));
      }
    }
    if (bare_times.back() < 0 || one_times.back() < 0 || all_times.back() < 0) {
      fputs("check_bench: a run failed\n", stderr);
      return 1;
    }
  }
  const double bare_median = Median(bare_times), one = Median(one_times), every = Median(all_times);
  printf(
      "--check of %d files of %.0f s (44.1 kHz stereo, level 5), median of %d: bare libFLAC "
      "decode with MD5 %.3f s, --check on 1 thread %.3f s, on %ld threads %.3f s\n",
      kFiles, kSeconds, kRounds, bare_median, one, processors, every);
  const double one_ratio = one / bare_median, all_ratio = every / bare_median;
  printf("one thread: %.3f times the bare decode (target at most %.2f): %s\n", one_ratio,
         kOneThreadTarget, one_ratio <= kOneThreadTarget ? "met" : "MISSED");
  if (processors >= 8) {
    printf("%ld threads: %.3f times the bare decode (target at most %.2f): %s\n", processors,
           all_ratio, kAllCoresTarget, all_ratio <= kAllCoresTarget ? "met" : "MISSED");
  } else {
    printf("%ld threads: %.3f times the bare decode (the target of %.2f holds from 8 processors)\n",
           processors, all_ratio, kAllCoresTarget);
  }
  return 0;
}
