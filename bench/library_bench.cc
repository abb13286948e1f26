// ReplayGain 2.0 (--ebu-r128, true peak) over a library of 20 folders of 10
// tracks of 30 s (44.1 kHz 16-bit stereo), each folder one album:
//
//   tagsmith --add-replay-gain --ebu-r128 LIBRARY, in one call
//     against the floor: a single-threaded tagger run once per folder, as
//     many folders at once as there are cores (xargs -P), as a shell loop
//     over a library does it
//     target: tagsmith at least 5 x faster than the floor
//   peak memory of that one call
//     target: under 32 MB
//
// The single-threaded tagger of the floor is this program itself, run as
// `library_bench --one-folder DIR`: it decodes each file of the folder with
// libFLAC and measures it with libebur128 (integrated loudness, range and
// true peak, with libebur128's own oversampling, one file after another),
// then the album. That is the work such a tool does per folder, short of
// writing the tags, so the floor is if anything too fast. For comparison the
// same loop runs tagsmith itself once per folder on one thread
// (TAGSMITH_JOBS=1), and the scan (--scan-replay-gain) in one call is timed
// too. Each figure is the median of 3 runs.

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_audio.h"
#include "bench_timing.h"
#include "common/file_jobs.h"
#include "support/ebur128_reference.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

constexpr int kFolders = 20;
constexpr int kTracks = 10;
constexpr double kSeconds = 30.0;

FLAC__StreamDecoderWriteStatus Feed(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                    const FLAC__int32* const buffer[], void* state) {
  static thread_local std::vector<int> interleaved;
  const unsigned channels = frame->header.channels, shift = 32 - frame->header.bits_per_sample;
  interleaved.resize(static_cast<size_t>(frame->header.blocksize) * channels);
  for (unsigned i = 0; i < frame->header.blocksize; ++i) {
    for (unsigned c = 0; c < channels; ++c) {
      interleaved[i * channels + c] =
          static_cast<int>(static_cast<uint32_t>(buffer[c][i]) << shift);
    }
  }
  ebur128_add_frames_int(static_cast<ebur128_state*>(state), interleaved.data(),
                         frame->header.blocksize);
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// The floor's tagger: every .flac file of the folder, one after another,
// then the album. Prints the values, as a tagger would report them.
int OneFolder(const char* folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder)) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".flac") == 0) {
        names.push_back(std::string(folder) + "/" + name);
      }
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  std::vector<EbuStatePtr> states;
  std::vector<ebur128_state*> raw;
  for (const std::string& name : names) {
    states.emplace_back(
        ebur128_init(2, 44100, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK));
    DecoderPtr decoder(FLAC__stream_decoder_new());
    FLAC__stream_decoder_set_md5_checking(decoder.get(), false);
    if (!states.back() ||
        FLAC__stream_decoder_init_file(decoder.get(), name.c_str(), Feed, nullptr, IgnoreError,
                                       states.back().get()) !=
            FLAC__STREAM_DECODER_INIT_STATUS_OK ||
        !FLAC__stream_decoder_process_until_end_of_stream(decoder.get())) {
      fprintf(stderr, "library_bench: cannot measure %s\n", name.c_str());
      return 1;
    }
    double loudness, range, left, right;
    ebur128_loudness_global(states.back().get(), &loudness);
    ebur128_loudness_range(states.back().get(), &range);
    ebur128_true_peak(states.back().get(), 0, &left);
    ebur128_true_peak(states.back().get(), 1, &right);
    printf("%s: %.2f LUFS %.2f LU %.6f\n", name.c_str(), loudness, range, std::max(left, right));
    raw.push_back(states.back().get());
  }
  double album;
  ebur128_loudness_global_multiple(raw.data(), raw.size(), &album);
  printf("%s: album %.2f LUFS\n", folder, album);
  return 0;
}

// Encodes the tracks and copies them into the folders of the library, in a
// child process: the samples and file images it holds would otherwise stay
// in this process's memory, which every forked run starts from.
bool MakeLibrary(const TempDir& dir, const std::string& library) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    std::vector<std::string> tracks;
    for (int t = 0; t < kTracks; ++t) {
      char name[32];
      snprintf(name, sizeof name, "t%d.flac", t);
      tracks.push_back(dir.File(name));
      if (!EncodeSamples(tracks.back(), 44100, 2, 16, MusicLike(44100, 16, kSeconds + 0.01 * t))) {
        _exit(1);
      }
    }
    mkdir(library.c_str(), 0755);
    for (int f = 0; f < kFolders; ++f) {
      char folder[32];
      snprintf(folder, sizeof folder, "/album%02d", f);
      mkdir((library + folder).c_str(), 0755);
      for (int t = 0; t < kTracks; ++t) {
        char name[32];
        snprintf(name, sizeof name, "/%02d.flac", t + 1);
        WriteFile(library + folder + name, ReadFile(tracks[t]));
      }
    }
    _exit(0);
  }
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double MedianOf3(const std::function<double()>& run, const char* what) {
  const double seconds = MedianOfRuns(3, run);
  if (seconds < 0) {
    fprintf(stderr, "library_bench: %s failed\n", what);
    exit(1);
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--one-folder") == 0) return OneFolder(argv[2]);
  const std::string self = argc > 0 ? argv[0] : "library_bench";
  const unsigned cores = WorkerThreadLimit();
  printf("library_bench: %u cores available, %d folders of %d tracks of %.0f s\n", cores, kFolders,
         kTracks, kSeconds);

  TempDir dir;
  const std::string library = dir.File("library");
  if (!MakeLibrary(dir, library)) return 1;

  long peak_kb = 0, most_kb = 0;
  const double one_call = MedianOf3(
      [&] {
        const double t = TimeRun(
            TAGSMITH_BINARY, {"tagsmith", "--add-replay-gain", "--ebu-r128", library}, &peak_kb);
        most_kb = std::max(most_kb, peak_kb);
        return t;
      },
      "tagsmith --add-replay-gain");
  const double scan = MedianOf3(
      [&] {
        return TimeRun(TAGSMITH_BINARY, {"tagsmith", "--scan-replay-gain", "--ebu-r128", library});
      },
      "tagsmith --scan-replay-gain");
  const std::string folders =
      "ls -d '" + library + "'/*/ | xargs -P " + std::to_string(cores) + " -n 1 ";
  const double floor = MedianOf3(
      [&] {
        return TimeRun("/bin/sh", {"sh", "-c", folders + "'" + self + "' --one-folder"});
      },
      "the floor");
  const double per_folder = MedianOf3(
      [&] {
        return TimeRun("/bin/sh", {"sh", "-c",
                                   folders +
                                       "sh -c 'TAGSMITH_JOBS=1 exec \"$0\" "
                                       "--add-replay-gain --ebu-r128 \"$1\"*.flac' '" +
                                       std::string(TAGSMITH_BINARY) + "'"});
      },
      "tagsmith once per folder");

  // How the memory grows with the threads: the one call scanning with --threads=N.
  // --threads=1 runs even on one core, since it gives the one-thread figure.
  std::vector<std::pair<unsigned, long>> by_jobs;
  double one_thread = 0;
  for (unsigned jobs = 1; jobs == 1 || jobs < cores; jobs *= 2) {
    long kb = 0;
    const double t = TimeRun(TAGSMITH_BINARY,
                             {"tagsmith", "--scan-replay-gain", "--ebu-r128",
                              "--threads=" + std::to_string(jobs), library},
                             &kb);
    if (t < 0) return 1;
    if (jobs == 1) one_thread = t;
    by_jobs.emplace_back(jobs, kb);
  }
  const double speedup = floor / one_call;
  const bool fast = speedup >= 5.0;
  printf("%-58s %7.3f s\n", "floor: libebur128 tagger per folder, xargs -P", floor);
  printf("%-58s %7.3f s\n", "tagsmith once per folder on one thread, xargs -P", per_folder);
  printf("%-58s %7.3f s\n", "tagsmith --scan-replay-gain --ebu-r128, one call", scan);
  printf("%-58s %7.3f s: %.2f x faster than the floor (target >= 5) %s\n",
         "tagsmith --add-replay-gain --ebu-r128, one call", one_call, speedup,
         fast ? "met" : "MISSED");
  printf("%-58s %7.3f s\n", "tagsmith --scan-replay-gain --ebu-r128 --threads=1, one call",
         one_thread);
  for (const auto& [jobs, kb] : by_jobs) {
    printf("  peak memory of the scan with --threads=%-3u %25ld kB\n", jobs, kb);
  }
  const bool small = most_kb < 32 * 1024;
  printf("%-58s %ld kB (target < 32768 kB) %s\n", "peak memory of the one call", most_kb,
         small ? "met" : "MISSED");
  return 0;
}
