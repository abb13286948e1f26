// A whole-file rewrite of a 30 MB file: `tagsmith --add-padding=65536`
// against a bare libFLAC program doing the same (chain read, a PADDING block
// added, chain write through libFLAC's own temporary file), once as it is and
// once followed by a sync of the new file and of its folder, which tagsmith's
// rewrite also makes. The bare program is this benchmark itself, started with
// --bare [--sync]. Target: tagsmith takes at most 1.2 times the bare program
// with the syncs, median of 10 runs each.
#include <FLAC/metadata.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "common/flac_ptr.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

constexpr int kRounds = 10;
constexpr double kTargetRatio = 1.2;
constexpr unsigned kPadding = 65536;

bool SyncPathAndFolder(const char* path) {
  const int fd = open(path, O_RDONLY);
  const std::string name = path;
  const std::string folder = name.substr(0, name.rfind('/') + 1);
  const int folder_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  const bool ok = fd >= 0 && folder_fd >= 0 && fsync(fd) == 0 && fsync(folder_fd) == 0;
  if (fd >= 0) close(fd);
  if (folder_fd >= 0) close(folder_fd);
  return ok;
}

bool BareRewrite(const char* path, bool sync) {
  ChainPtr chain(FLAC__metadata_chain_new());
  if (!chain || !FLAC__metadata_chain_read(chain.get(), path)) return false;
  IteratorPtr it = NewIterator(chain.get());
  while (FLAC__metadata_iterator_next(it.get())) {
  }
  BlockPtr padding = MakePaddingBlock(kPadding);
  if (!FLAC__metadata_iterator_insert_block_after(it.get(), padding.get())) return false;
  padding.release();
  if (!FLAC__metadata_chain_write(chain.get(), false, false)) return false;
  return !sync || SyncPathAndFolder(path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--bare") == 0) return BareRewrite(argv[2], false) ? 0 : 1;
  if (argc == 4 && strcmp(argv[1], "--bare") == 0) return BareRewrite(argv[3], true) ? 0 : 1;
  TempDir dir;
  const std::string model = dir.File("model.flac");
  AudioSpec spec;
  spec.total_samples = 44100 * 175;  // noise at level 0: about 30 MB
  spec.signal = Signal::kNoise;
  spec.compression_level = 0;
  if (!MakeFlacFile(model, spec)) {
    fprintf(stderr, "rewrite_bench: cannot make the model file\n");
    return 1;
  }
  const std::string bytes = ReadFile(model);
  const std::string bare = dir.File("bare.flac"), synced = dir.File("synced.flac"),
                    tool = dir.File("tool.flac");
  for (const std::string& path : {bare, synced, tool}) WriteFile(path, bytes);

  // Each round adds one more PADDING block to every file, so that each run
  // rewrites the whole file; alternated, so that all see the same caches.
  std::vector<double> bare_times, synced_times, tool_times;
  for (int round = 0; round < kRounds; ++round) {
    bare_times.push_back(TimeRun("/proc/self/exe", {"bare", "--bare", bare}));
    synced_times.push_back(TimeRun("/proc/self/exe", {"bare", "--bare", "--sync", synced}));
    tool_times.push_back(
        TimeRun(TAGSMITH_BINARY, {"tagsmith", "--add-padding=" + std::to_string(kPadding), tool}));
    if (bare_times.back() < 0 || synced_times.back() < 0 || tool_times.back() < 0) {
      fprintf(stderr, "rewrite_bench: a run failed\n");
      return 1;
    }
  }
  if (ReadFile(tool) != ReadFile(bare)) {
    fprintf(stderr, "rewrite_bench: tagsmith and libFLAC did not write the same file\n");
    return 1;
  }
  const double bare_median = Median(bare_times), synced_median = Median(synced_times),
               tool_median = Median(tool_times);
  const double ratio = tool_median / synced_median;
  printf(
      "whole-file rewrite of a %.1f MB file, median of %d: bare libFLAC program %.4f s, "
      "with the syncs %.4f s, tagsmith %.4f s\n",
      static_cast<double>(bytes.size()) / 1e6, kRounds, bare_median, synced_median, tool_median);
  printf("  ratio to libFLAC with the syncs %.2f (target at most %.2f): %s\n", ratio, kTargetRatio,
         ratio <= kTargetRatio ? "met" : "MISSED");
  printf("  ratio to libFLAC without them %.2f (the syncs' cost included)\n",
         tool_median / bare_median);
  return 0;
}
