// How fast --list dumps a large PICTURE block: the hexdump alone, the whole
// listing in this process, and the tagsmith binary writing to /dev/null.
// Target: 100 MB of picture data per second or more. For comparison the
// hexdump is also timed in its one-printf-per-line form.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "bench_cover.h"
#include "common/command_options.h"
#include "driver/major_run.h"
#include "listing/block_listing.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

constexpr int kRounds = 5;
constexpr double kTargetMBps = 100.0;

double MegabytesPerSecond(double seconds) {
  return kPictureBytes / 1e6 / seconds;
}

// Best time of kRounds runs, in seconds.
double BestOf(const std::function<void()>& run) {
  double best = 1e9;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

// The hexdump as one printf call of 33 arguments per line.
void PrintfHexDump(const char* prefix, const FLAC__byte* data, uint32_t size, FILE* out) {
  for (uint32_t offset = 0; offset < size; offset += 16) {
    unsigned b[16];
    char c[16];
    for (uint32_t i = 0; i < 16; ++i) {
      const bool real = offset + i < size;
      b[i] = real ? data[offset + i] : 0;
      c[i] = !real                                             ? ' '
             : (b[i] >= 32 && isprint(static_cast<int>(b[i]))) ? static_cast<char>(b[i])
                                                               : '.';
    }
    if (prefix != nullptr) fprintf(out, "%s:", prefix);
    fprintf(out,
            "%s%08X: %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X "
            "%02X %c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c\n",
            "    ", offset, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10],
            b[11], b[12], b[13], b[14], b[15], c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8],
            c[9], c[10], c[11], c[12], c[13], c[14], c[15]);
  }
}

// Runs "tagsmith --list path" with stdout on output (stderr on /dev/null);
// returns its status and peak resident memory in kilobytes.
int RunBinary(const std::string& path, const std::string& output, long* max_rss_kb) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = open("/dev/null", O_WRONLY);
    dup2(out, 1);
    dup2(null, 2);
    execl(TAGSMITH_BINARY, "tagsmith", "--list", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  *max_rss_kb = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace

int main() {
  TempDir dir;
  const std::string path = dir.File("cover.flac");
  std::string picture;
  if (!MakeCoverFile(path, &picture)) {
    fputs("list_bench: could not make the test file\n", stderr);
    return 1;
  }
  const auto* data = reinterpret_cast<const FLAC__byte*>(picture.data());
  FILE* null = fopen("/dev/null", "w");

  printf("list_bench: --list of an 8 MiB PICTURE block (best of %d)\n", kRounds);
  const double fast = BestOf([&] { HexDump("cover.flac", data, kPictureBytes, null); });
  const double slow = BestOf([&] { PrintfHexDump("cover.flac", data, kPictureBytes, null); });
  printf("  HexDump, built lines:        %8.1f MB/s\n", MegabytesPerSecond(fast));
  printf("  one printf per line (floor): %8.1f MB/s\n", MegabytesPerSecond(slow));

  // The whole listing in this process: chain read, every block, stdout.
  CommandOptions options;
  options.prefix_with_filename = FilenamePrefix::kNo;
  options.ops.operations.emplace_back().kind = OperationKind::kList;
  options.ops.num_major = 1;
  fflush(stdout);
  const int saved_stdout = dup(1);
  dup2(fileno(null), 1);
  bool listed = true;
  const double whole = BestOf([&] {
    listed = RunMajorOperation(path, options) && listed;
    fflush(stdout);
  });
  dup2(saved_stdout, 1);
  close(saved_stdout);
  printf("  RunMajorOperation list:         %8.1f MB/s%s\n", MegabytesPerSecond(whole),
         listed ? "" : " (FAILED)");
  double achieved = listed ? MegabytesPerSecond(whole) : 0;

  // One untimed run into a file shows that the binary did list the picture.
  long max_rss_kb = 0;
  const std::string listing = dir.File("listing.txt");
  int status = RunBinary(path, listing, &max_rss_kb);
  const size_t listed_bytes = ReadFile(listing).size();
  if (status == 0 && listed_bytes < kPictureBytes / 16 * 79) status = -1;
  if (status == 0) {
    const double binary = BestOf([&] { status = RunBinary(path, "/dev/null", &max_rss_kb); });
    printf("  tagsmith --list > /dev/null: %8.1f MB/s, peak memory %.1f MiB\n",
           MegabytesPerSecond(binary), max_rss_kb / 1024.0);
    achieved = std::min(achieved, MegabytesPerSecond(binary));
  } else {
    printf("  tagsmith --list > /dev/null: not measured (status %d, %zu bytes listed)\n", status,
           listed_bytes);
  }
  printf("  target: %.0f MB/s or more: %s\n", kTargetMBps,
         achieved >= kTargetMBps ? "met" : "NOT MET");
  fclose(null);
  return 0;
}
