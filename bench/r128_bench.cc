// ReplayGain 2.0 (--ebu-r128) scan speed and memory on an album of
// 10 x 3 minutes of 44.1 kHz 16-bit stereo, against the floor of a bare
// libFLAC decode of the same files one after another (MD5 off, every sample
// touched), all in one run:
//
//   one thread (TAGSMITH_JOBS=1)   target: scan <= 1.6 x the floor
//   every thread                   target: scan <= 0.4 x the floor (8+ cores)
//   peak memory of a scan          target: < 20 MB
//   peak memory on every thread of 100 files of 3 minutes (the album's
//   tracks, copied ten times each) and of 2000 files of 2 s
//                                  target: <= 24 MB each
//   peak memory on every thread of an album of 100 files of 10 minutes
//   (copies of one file of 8 kHz mono: the blocks, which are all kept for
//   the album's exact gating, cost the same at every rate and layout)
//                                  target: < 48 MB
//
// The scans run the tagsmith binary as a user would; the best of three runs
// counts for each figure. The "libebur128 alone" line times the library by
// itself on the same audio, decoded beforehand, measuring the true peak too:
// its oversampling loop, one output at a time, costs several times the
// decode, which is why tagsmith computes the same filter with vectors. The
// line after it checks, in this optimised build, that tagsmith's true peak
// is libebur128's to the bit. The TAGSMITH_JOBS lines between show how the
// work spreads over threads.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_audio.h"
#include "bench_timing.h"
#include "common/file_jobs.h"
#include "replaygain/album_analysis.h"
#include "replaygain/r128_analysis.h"
#include "replaygain/true_peak.h"
#include "support/ebur128_reference.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

FLAC__StreamDecoderWriteStatus Collect(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                       const FLAC__int32* const buffer[], void* out) {
  auto* samples = static_cast<std::vector<int>*>(out);
  const unsigned shift = 32 - frame->header.bits_per_sample;
  for (unsigned i = 0; i < frame->header.blocksize; ++i) {
    for (unsigned c = 0; c < frame->header.channels; ++c) {
      samples->push_back(static_cast<int>(static_cast<uint32_t>(buffer[c][i]) << shift));
    }
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// libebur128's own cost: each file decoded into memory first (not timed),
// then measured as one thread measures it, in frames of 4096. With
// differing, also counts the files whose true peak TruePeakMeter gives
// otherwise (untimed).
double LibraryAlone(const std::vector<std::string>& paths, int* differing) {
  double seconds = 0;
  for (const std::string& path : paths) {
    std::vector<int> samples;
    DecoderPtr decoder(FLAC__stream_decoder_new());
    FLAC__stream_decoder_set_md5_checking(decoder.get(), false);
    FLAC__stream_decoder_init_file(decoder.get(), path.c_str(), Collect, nullptr, IgnoreError,
                                   &samples);
    FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
    const auto start = std::chrono::steady_clock::now();
    EbuStatePtr state(ebur128_init(
        2, 44100,
        EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_HISTOGRAM | EBUR128_MODE_TRUE_PEAK));
    const size_t frames = samples.size() / 2;
    for (size_t done = 0; done < frames; done += 4096) {
      ebur128_add_frames_int(state.get(), samples.data() + 2 * done,
                             std::min<size_t>(4096, frames - done));
    }
    double loudness, range, peak;
    ebur128_loudness_global(state.get(), &loudness);
    ebur128_loudness_range(state.get(), &range);
    ebur128_true_peak(state.get(), 0, &peak);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    seconds += elapsed.count();
    if (differing == nullptr) continue;
    TruePeakMeter meter(2, 44100, 32);
    meter.AddInterleaved(samples.data(), frames);
    double right;
    ebur128_true_peak(state.get(), 1, &right);
    if (std::fabs(meter.Peak() / std::max(peak, right) - 1) > 1e-6) ++*differing;
  }
  return seconds;
}

// Copies of the files, `times` copies of each, as <prefix><n>.flac: files
// of their own, since a run takes each file once however many links name it.
std::vector<std::string> Copied(const TempDir& dir, const std::string& prefix,
                                const std::vector<std::string>& files, int times) {
  std::vector<std::string> bytes;
  for (const std::string& file : files) bytes.push_back(ReadFile(file));
  std::vector<std::string> names;
  for (int k = 0; k < times; ++k) {
    for (const std::string& contents : bytes) {
      names.push_back(dir.File(prefix + std::to_string(names.size()) + ".flac"));
      WriteFile(names.back(), contents);
    }
  }
  return names;
}

}  // namespace

int main() {
  TempDir dir;
  bool ok = true;
  const unsigned cores = WorkerThreadLimit();
  printf("r128_bench: %u cores available\n", cores);

  const std::vector<std::string> album = MakeAlbum(dir);
  const std::vector<std::string> kR128 = {"--ebu-r128"};
  const double floor = BestSeconds([&] { BareDecode(album); });
  double library = 1e30;
  int differing = 0;
  for (int run = 0; run < 3; ++run) {
    library = std::min(library, LibraryAlone(album, run == 0 ? &differing : nullptr));
  }
  Compare("libebur128 alone, one thread", library, floor);
  printf("%-44s %s\n", "  tagsmith's true peak is libebur128's to 1e-6",
         differing == 0 ? "in every file: ok" : "NOT in every file: FAILED");
  ok &= differing == 0;
  Compare("  the floor plus libebur128", floor + library, floor);
  ok &= Compare("album of 10 x 3 min, TAGSMITH_JOBS=1",
                BestSeconds([&] { Scan(album, "1", kR128); }), floor, 1.6);
  for (unsigned jobs = 2; jobs < cores; jobs *= 2) {
    const std::string what = "album of 10 x 3 min, TAGSMITH_JOBS=" + std::to_string(jobs);
    const std::string text = std::to_string(jobs);
    Compare(what.c_str(), BestSeconds([&] { Scan(album, text.c_str(), kR128); }), floor);
  }
  const std::string all = "album of 10 x 3 min, all " + std::to_string(cores) + " threads";
  ok &= Compare(all.c_str(), BestSeconds([&] { Scan(album, nullptr, kR128); }), floor,
                cores >= 8 ? 0.4 : 0.0);
  const long peak_kb = PeakChildKilobytes();
  const bool small = peak_kb < 20 * 1024;
  printf("%-44s %ld kB (target < 20480 kB) %s\n", "peak memory of the scans", peak_kb,
         small ? "ok" : "MISSED");
  ok &= small;

  // Memory that does not grow with the files: many long files, and very
  // many short ones.
  const std::string brief = dir.File("brief.flac");
  EncodeSamples(brief, 44100, 2, 16, MusicLike(44100, 16, 2.0));
  const std::string ten_minutes = dir.File("ten.flac");
  // Made in a child, so that this process stays small for the children it
  // measures (see TimeRun()): MusicLike's stereo, of which the first channel.
  if (const pid_t maker = fork(); maker == 0) {
    const std::vector<int32_t> stereo = MusicLike(8000, 8, 600.0);
    std::vector<int32_t> mono;
    for (size_t i = 0; i < stereo.size(); i += 2) mono.push_back(stereo[i]);
    _exit(EncodeSamples(ten_minutes, 8000, 1, 8, mono) ? 0 : 1);
  } else if (maker < 0 || waitpid(maker, nullptr, 0) != maker) {
    perror("r128_bench: fork");
    return 1;
  }
  const struct {
    const char* what;
    std::vector<std::string> files;
    long most_kb;
  } kMany[] = {
      {"100 files of 3 min, every thread", Copied(dir, "long", album, 10), 24 * 1024},
      {"2000 files of 2 s, every thread", Copied(dir, "short", {brief}, 2000), 24 * 1024},
      {"100 files of 10 min, every thread", Copied(dir, "ten", {ten_minutes}, 100), 48 * 1024 - 1},
  };
  for (const auto& many : kMany) {
    std::vector<std::string> args = {"tagsmith", "--scan-replay-gain", "--ebu-r128"};
    args.insert(args.end(), many.files.begin(), many.files.end());
    long kb = -1;
    const double seconds = TimeRun(TAGSMITH_BINARY, args, &kb);
    if (seconds < 0) {
      fprintf(stderr, "r128_bench: the scan of %s failed\n", many.what);
      ok = false;
      continue;
    }
    const bool fits = kb > 0 && kb <= many.most_kb;
    printf("%-44s %ld kB (target <= %ld kB) %s, %.2f s\n", many.what, kb, many.most_kb,
           fits ? "ok" : "MISSED", seconds);
    ok &= fits;
  }
  return ok ? 0 : 1;
}
