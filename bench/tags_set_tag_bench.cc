// Setting one tag on a whole library in one call: `tagsmith --set-tag=COMMENT=x`
// over 1000 small files with padding, against a bare libFLAC loop doing the
// same (chain read, append one comment, chain write with padding) in-process.
// Target: tagsmith takes at most 1.2 times the bare loop's time.
#include <FLAC/metadata.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/flac_ptr.h"
#include "support/fixtures.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"

namespace {

constexpr int kFiles = 1000;
constexpr int kRounds = 7;
constexpr double kTargetRatio = 1.2;

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

bool BareSetTag(const std::string& path) {
  ChainPtr chain(FLAC__metadata_chain_new());
  if (!chain || !FLAC__metadata_chain_read(chain.get(), path.c_str())) return false;
  IteratorPtr it(FLAC__metadata_iterator_new());
  FLAC__metadata_iterator_init(it.get(), chain.get());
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

int main() {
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
  std::vector<std::string> bare_files, tool_files;
  for (int i = 0; i < kFiles; ++i) {
    bare_files.push_back(dir.File("bare" + std::to_string(i) + ".flac"));
    tool_files.push_back(dir.File("tool" + std::to_string(i) + ".flac"));
    WriteFile(bare_files.back(), bytes);
    WriteFile(tool_files.back(), bytes);
  }
  std::vector<std::string> args = {"--set-tag=COMMENT=x"};
  args.insert(args.end(), tool_files.begin(), tool_files.end());

  // Alternate the two so that both see the same state of the caches; each
  // round adds one more entry, which the padding absorbs.
  double bare_best = 1e9, tool_best = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    for (const std::string& file : bare_files) {
      if (!BareSetTag(file)) {
        fprintf(stderr, "tags_set_tag_bench: bare libFLAC failed on %s\n", file.c_str());
        return 1;
      }
    }
    bare_best = std::min(bare_best, Seconds(std::chrono::steady_clock::now() - start));

    start = std::chrono::steady_clock::now();
    const RunResult r = RunTagsmith(args);
    tool_best = std::min(tool_best, Seconds(std::chrono::steady_clock::now() - start));
    if (r.status != 0 || !r.err.empty()) {
      fprintf(stderr, "tags_set_tag_bench: tagsmith failed (%d): %s\n", r.status, r.err.c_str());
      return 1;
    }
  }
  if (ReadFile(bare_files[0]).size() != bytes.size() ||
      ReadFile(tool_files[0]) != ReadFile(bare_files[0])) {
    fprintf(stderr, "tags_set_tag_bench: the two did not write the same file\n");
    return 1;
  }
  const double ratio = tool_best / bare_best;
  printf("set-tag on %d files, best of %d: bare libFLAC %.4f s, tagsmith %.4f s\n", kFiles,
         kRounds, bare_best, tool_best);
  printf("  ratio %.2f (target at most %.2f): %s\n", ratio, kTargetRatio,
         ratio <= kTargetRatio ? "met" : "MISSED");
  return 0;
}
