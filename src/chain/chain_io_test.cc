/*
 * Writes a FLAC file back after a metadata change and checks what the write must leave alone:
 * mode, symbolic link, audio frames and, on request, modification time. Each test runs once per
 * Change value, so the same promises are held for a write over the old bytes and for a rewrite of
 * the whole file. ChangeAndWrite does the open, read, change and write; the tests compare the file
 * before and after it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "chain/edit_session.h"
#include "common/flac_ptr.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

enum class Change { kInPlace, kWholeFile };

// Reads the file through the given name, changes its metadata so that libFLAC
// either writes in place (a value in STREAMINFO) or must rewrite the whole file
// (a new block larger than any padding), and writes it back.
void ChangeAndWrite(const std::string& name, Change change, bool preserve_modtime = false) {
  // Taken before the session touches the file, so these are the times to put back.
  const FileTimes kept = TakeFileTimes(name.c_str());
  ChainPtr chain(FLAC__metadata_chain_new());
  EditSession session(name.c_str(), EditAccess::kWrite);
  ASSERT_TRUE(session.Open());
  ASSERT_EQ(session.Read(chain.get()), ChainRead::kSound);
  IteratorPtr it(FLAC__metadata_iterator_new());
  FLAC__metadata_iterator_init(it.get(), chain.get());
  if (change == Change::kInPlace) {
    // A new iterator stands on the first block, STREAMINFO; its length stays the same, so nothing
    // after it has to move.
    FLAC__metadata_iterator_get_block(it.get())->data.stream_info.min_blocksize = 16;
  } else {
    BlockPtr padding = MakePaddingBlock(100000);
    ASSERT_TRUE(FLAC__metadata_iterator_insert_block_after(it.get(), padding.get()));
    // The chain owns the block once the insert succeeds; released any earlier, a failed insert
    // would leak it.
    static_cast<void>(padding.release());
  }
  WriteFailure failure;
  ASSERT_TRUE(session.Write(chain.get(), /*use_padding=*/false, preserve_modtime ? &kept : nullptr,
                            &failure));
}

class ChainIoTest : public ::testing::TestWithParam<Change> {
 protected:
  void SetUp() override { ASSERT_TRUE(MakeFlacFile(path_)); }
  TempDir dir_;
  // Built from dir_, so it must stay declared after it.
  std::string path_ = dir_.File("a.flac");
};

TEST_P(ChainIoTest, KeepsPermissionMode) {
  ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
  const std::string frames = AudioFrames(path_);
  ChangeAndWrite(path_, GetParam());
  EXPECT_EQ(Snapshot(path_).mode, 0600u);
  EXPECT_EQ(AudioFrames(path_), frames);
}

TEST_P(ChainIoTest, WritesThroughSymbolicLink) {
  const std::string link = dir_.File("link.flac");
  // The target is relative and resolves in the link's own folder.
  ASSERT_EQ(symlink("a.flac", link.c_str()), 0);
  const std::string frames = AudioFrames(path_);
  ChangeAndWrite(link, GetParam());
  struct stat st;
  // lstat looks at the link itself, where stat would follow it.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
  const auto blocks = ReadBlocks(path_);
  ASSERT_FALSE(blocks.empty());
  if (GetParam() == Change::kInPlace) {
    EXPECT_EQ(blocks[0]->data.stream_info.min_blocksize, 16u);
  } else {
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_EQ(blocks[1]->type, FLAC__METADATA_TYPE_PADDING);
    EXPECT_EQ(blocks[1]->length, 100000u);
  }
  EXPECT_EQ(AudioFrames(path_), frames);
}

TEST_P(ChainIoTest, ModificationTimeFollowsPreserveFlag) {
  struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path_.c_str(), old_times, 0), 0);
  ChangeAndWrite(path_, GetParam(), /*preserve_modtime=*/true);
  EXPECT_EQ(Snapshot(path_).mtime_ns, 1000000000LL * 1000000000LL);
  // The file still carries the old time here, so a different one can only come from this write.
  ChangeAndWrite(path_, GetParam(), /*preserve_modtime=*/false);
  EXPECT_NE(Snapshot(path_).mtime_ns, 1000000000LL * 1000000000LL);
}

INSTANTIATE_TEST_SUITE_P(Writes, ChainIoTest,
                         ::testing::Values(Change::kInPlace, Change::kWholeFile),
                         [](const auto& info) {
                           return info.param == Change::kInPlace ? "InPlace" : "WholeFile";
                         });

}  // namespace
