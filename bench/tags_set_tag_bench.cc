// Setting one tag on a whole library in one call: `tagsmith --set-tag=COMMENT=x`
// over 1000 small files with padding, against a bare libFLAC program doing the
// same (chain read, append one comment, chain write with padding). The bare
// program is this benchmark itself, started with --bare, so that both are
// timed the same way: one process started for all files.
// Target: tagsmith takes at most 1.05 times the bare program's time, median
// of 10 runs each; and 10 000 files in one call (each opened, locked, checked
// and written in place) take under 0.5 s.
#include <FLAC/metadata.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "common/flac_ptr.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

constexpr int kFiles = 1000;
constexpr int kRounds = 10;
constexpr double kTargetRatio = 1.05;
constexpr int kLibraryFiles = 10000;
constexpr double kLibraryTarget = 0.5;  // seconds

bool BareSetTag(const char* path) {
  ChainPtr chain(FLAC__metadata_chain_new());
  if (!chain || !FLAC__metadata_chain_read(chain.get(), path)) return false;
  IteratorPtr it = NewIterator(chain.get());
  FLAC__StreamMetadata* block = nullptr;
  do {
    if (FLAC__metadata_iterator_get_block_type(it.get()) == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
      block = FLAC__metadata_iterator_get_block(it.get());
      break;
    }
  } while (FLAC__metadata_iterator_next(it.get()));
  if (block == nullptr) return false;
  char text[] = "COMMENT=x";
  FLAC__StreamMetadata_VorbisComment_Entry entry;
  entry.length = sizeof text - 1;
  entry.entry = reinterpret_cast<FLAC__byte*>(text);
  return FLAC__metadata_object_vorbiscomment_append_comment(block, entry, true) &&
         FLAC__metadata_chain_write(chain.get(), true, false);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--bare") == 0) {
    for (int i = 2; i < argc; ++i) {
      if (!BareSetTag(argv[i])) return 1;
    }
    return 0;
  }
  TempDir dir;
  const std::string model = dir.File("model.flac");
  AudioSpec spec;
  spec.total_samples = 4410;  // 0.1 s: a small file
  std::vector<BlockPtr> padding;
  padding.push_back(MakePaddingBlock(8192));
  if (!MakeFlacFile(model, spec) || !AppendBlocks(model, std::move(padding))) {
    fprintf(stderr, "tags_set_tag_bench: cannot make the model file\n");
    return 1;
  }
  const std::string bytes = ReadFile(model);
  std::vector<std::string> bare_args = {"bare", "--bare"};
  std::vector<std::string> tool_args = {"tagsmith", "--set-tag=COMMENT=x"};
  for (int i = 0; i < kFiles; ++i) {
    bare_args.push_back(dir.File("bare" + std::to_string(i) + ".flac"));
    tool_args.push_back(dir.File("tool" + std::to_string(i) + ".flac"));
    WriteFile(bare_args.back(), bytes);
    WriteFile(tool_args.back(), bytes);
  }

  // Alternate the two so that both see the same state of the caches; each
  // round adds one more entry to every file, which the padding absorbs.
  std::vector<double> bare_times, tool_times, startup_times;
  for (int round = 0; round < kRounds; ++round) {
    const double bare = TimeRun("/proc/self/exe", bare_args);
    const double tool = TimeRun(TAGSMITH_BINARY, tool_args);
    const double startup =
        TimeRun(TAGSMITH_BINARY, {"tagsmith", "--show-vendor-tag", tool_args[2]});
    if (bare < 0 || tool < 0 || startup < 0) {
      fprintf(stderr, "tags_set_tag_bench: a run failed\n");
      return 1;
    }
    bare_times.push_back(bare);
    tool_times.push_back(tool);
    startup_times.push_back(startup);
  }
  if (ReadFile(bare_args[2]).size() != bytes.size() ||
      ReadFile(tool_args[2]) != ReadFile(bare_args[2])) {
    fprintf(stderr, "tags_set_tag_bench: the two did not write the same file\n");
    return 1;
  }
  const double bare = Median(bare_times), tool = Median(tool_times);
  const double ratio = tool / bare;
  printf(
      "set-tag on %d files in one call, median of %d: bare libFLAC program %.4f s, "
      "tagsmith %.4f s\n",
      kFiles, kRounds, bare, tool);
  printf("  tagsmith on one file (mostly starting the process): %.4f s\n", Median(startup_times));
  printf("  ratio %.2f (target at most %.2f): %s\n", ratio, kTargetRatio,
         ratio <= kTargetRatio ? "met" : "MISSED");

  std::vector<std::string> library_args = {"tagsmith", "--set-tag=COMMENT=x"};
  for (int i = 0; i < kLibraryFiles; ++i) {
    library_args.push_back(dir.File("library" + std::to_string(i) + ".flac"));
    WriteFile(library_args.back(), bytes);
  }
  const double library = MedianOfRuns(3, [&] { return TimeRun(TAGSMITH_BINARY, library_args); });
  if (library < 0) {
    fprintf(stderr, "tags_set_tag_bench: a run failed\n");
    return 1;
  }
  printf(
      "set-tag on %d files in one call, median of 3: tagsmith %.4f s (target under %.1f s): %s\n",
      kLibraryFiles, library, kLibraryTarget, library < kLibraryTarget ? "met" : "MISSED");
  return 0;
}
