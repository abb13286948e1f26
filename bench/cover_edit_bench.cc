// The in-place edit that a journal guards: a one-tag edit of a file whose
// 16 MB front cover stands after the tags, so that the edit moves the cover
// and 16 MB are written in place, through the journal (the old bytes written
// and synced, the new ones written and synced, the journal removed). This
// benchmark itself, started with --session, makes the edit through an edit
// session as tagsmith does; with --session --no-journal, through a session
// whose folder refuses the journal's name, so that the same edit is written
// without one (one positioned write, nothing synced). It also times the
// tagsmith binary and a bare libFLAC program (--bare: chain read, append the
// tag, chain write in place).
// Target: the edit with its journal takes at most 1.5 times the same edit
// without one, median of 10 runs each, every run on a fresh copy of the file.
#include <FLAC/metadata.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "common/flac_ptr.h"
#include "editing/comment_block.h"
#include "editing/edit_session.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

constexpr int kRounds = 10;
constexpr double kTargetRatio = 1.5;
constexpr uint32_t kCoverBytes = 16000000;  // a block holds less than 16 MiB
const char kTag[] =
    "GENRE=a genre of a hundred bytes, give or take, so that the cover moves by as much.....";

// The chain's VORBIS_COMMENT block gets the tag.
bool AppendTag(FLAC__Metadata_Chain* chain) {
  IteratorPtr it = NewIterator(chain);
  FLAC__StreamMetadata* block = FindVorbisComment(it.get());
  if (block == nullptr) return false;
  std::string text = kTag;
  FLAC__StreamMetadata_VorbisComment_Entry entry;
  entry.length = static_cast<FLAC__uint32>(text.size());
  entry.entry = reinterpret_cast<FLAC__byte*>(text.data());
  return FLAC__metadata_object_vorbiscomment_append_comment(block, entry, true);
}

bool BareSetTag(const char* path) {
  ChainPtr chain(FLAC__metadata_chain_new());
  return chain && FLAC__metadata_chain_read(chain.get(), path) && AppendTag(chain.get()) &&
         FLAC__metadata_chain_write(chain.get(), true, false);
}

// A folder that takes no new name from this process: the session writes in
// place without a journal.
class NoJournalFileSystem : public FileSystem {
 public:
  int Open(int folder, const char* name, int flags, mode_t mode) override {
    if ((flags & O_CREAT) != 0) {
      errno = EACCES;
      return -1;
    }
    return FileSystem::Open(folder, name, flags, mode);
  }
};

bool SessionSetTag(const char* path, bool journal) {
  NoJournalFileSystem no_journal;
  EditSession session(path, EditAccess::kWrite, journal ? RealFileSystem() : no_journal);
  ChainPtr chain(FLAC__metadata_chain_new());
  return chain && session.Open() && session.Read(chain.get()) == ChainRead::kIntact &&
         AppendTag(chain.get()) && SaveEditedChain(session, chain.get(), true, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--bare") == 0) return BareSetTag(argv[2]) ? 0 : 1;
  if (argc >= 3 && strcmp(argv[1], "--session") == 0) {
    const bool journal = strcmp(argv[2], "--no-journal") != 0;
    return SessionSetTag(argv[argc - 1], journal) ? 0 : 1;
  }
  TempDir dir;
  const std::string model = dir.File("model.flac");
  {
    std::string cover(kCoverBytes, '\0');
    std::mt19937 random(1);
    for (char& byte : cover) byte = static_cast<char>(random());
    std::vector<BlockPtr> blocks;
    blocks.push_back(MakeVorbisCommentBlock({"TITLE=t"}));
    blocks.push_back(MakePictureBlock(FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER, "image/jpeg",
                                      "cover", 3000, 3000, 24, 0, cover));
    blocks.push_back(MakePaddingBlock(65536));
    if (!MakeFlacFile(model, {}, blocks)) {
      fprintf(stderr, "cover_edit_bench: cannot make the model file\n");
      return 1;
    }
  }
  const std::string bytes = ReadFile(model);
  const std::string bare_file = dir.File("bare.flac"), tool_file = dir.File("tool.flac");
  const std::string with_file = dir.File("with.flac"), without_file = dir.File("without.flac");
  std::vector<double> bare_times, tool_times, with_times, without_times;
  for (int round = 0; round < kRounds; ++round) {
    for (const std::string& file : {bare_file, tool_file, with_file, without_file}) {
      WriteFile(file, bytes);
    }
    // Every copy reaches the disk before the runs, so that no run's sync pays
    // for the copying.
    sync();
    // The order changes each round, so that none always comes first.
    const bool journal_first = round % 2 == 0;
    const double first =
        TimeRun("/proc/self/exe", {"session", "--session", journal_first ? "" : "--no-journal",
                                   journal_first ? with_file : without_file});
    const double second =
        TimeRun("/proc/self/exe", {"session", "--session", journal_first ? "--no-journal" : "",
                                   journal_first ? without_file : with_file});
    const double bare = TimeRun("/proc/self/exe", {"bare", "--bare", bare_file});
    const double tool =
        TimeRun(TAGSMITH_BINARY, {"tagsmith", std::string("--set-tag=") + kTag, tool_file});
    if (first < 0 || second < 0 || bare < 0 || tool < 0) {
      fprintf(stderr, "cover_edit_bench: a run failed\n");
      return 1;
    }
    with_times.push_back(journal_first ? first : second);
    without_times.push_back(journal_first ? second : first);
    bare_times.push_back(bare);
    tool_times.push_back(tool);
  }
  const std::string edited = ReadFile(with_file);
  if (edited.size() != bytes.size() || edited != ReadFile(without_file) ||
      edited != ReadFile(tool_file) || edited != ReadFile(bare_file)) {
    fprintf(stderr, "cover_edit_bench: the runs did not write the same file in place\n");
    return 1;
  }
  const double with = Median(with_times), without = Median(without_times);
  const double ratio = with / without;
  printf(
      "one-tag edit moving a 16 MB cover in place, median of %d: the edit session without a "
      "journal %.4f s, with its journal %.4f s\n",
      kRounds, without, with);
  printf("  ratio %.2f (target at most %.2f): %s\n", ratio, kTargetRatio,
         ratio <= kTargetRatio ? "met" : "MISSED");
  printf("  the tagsmith binary %.4f s; a bare libFLAC program, nothing synced, %.4f s\n",
         Median(tool_times), Median(bare_times));
  return 0;
}
