#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/flac_ptr.h"
#include "editing/edit_session.h"
#include "support/fixtures.h"
#include "support/ogg_pages.h"
#include "support/temp_dir.h"

namespace {

enum class Change { kInPlace, kWholeFile };

// Reads the file through the given name, changes its metadata so that libFLAC
// either writes in place (a value in STREAMINFO) or must rewrite the whole file
// (a new block larger than any padding), and writes it back.
void ChangeAndWrite(const std::string& name, Change change, bool preserve_modtime = false) {
  const FileTimes kept = TakeFileTimes(name.c_str());
  ChainPtr chain(FLAC__metadata_chain_new());
  EditSession session(name.c_str(), EditAccess::kWrite);
  ASSERT_TRUE(session.Open());
  ASSERT_EQ(session.Read(chain.get()), ChainRead::kIntact);
  IteratorPtr it = NewIterator(chain.get());
  if (change == Change::kInPlace) {
    FLAC__metadata_iterator_get_block(it.get())->data.stream_info.min_blocksize = 16;
  } else {
    BlockPtr padding = MakePaddingBlock(100000);
    ASSERT_TRUE(FLAC__metadata_iterator_insert_block_after(it.get(), padding.get()));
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
  ASSERT_EQ(symlink("a.flac", link.c_str()), 0);
  const std::string frames = AudioFrames(path_);
  ChangeAndWrite(link, GetParam());
  struct stat st;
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
  ChangeAndWrite(path_, GetParam(), /*preserve_modtime=*/false);
  EXPECT_NE(Snapshot(path_).mtime_ns, 1000000000LL * 1000000000LL);
}

INSTANTIATE_TEST_SUITE_P(Writes, ChainIoTest,
                         ::testing::Values(Change::kInPlace, Change::kWholeFile),
                         [](const auto& info) {
                           return info.param == Change::kInPlace ? "InPlace" : "WholeFile";
                         });

// Where the comment count of the VORBIS_COMMENT block that begins (with its
// 4-byte header) at block_at is stored.
size_t CountAt(const std::string& bytes, size_t block_at) {
  return block_at + 8 + LittleEndian32(bytes, block_at + 4);
}

// A count that says more than the block holds loses the entries in libFLAC's
// parse, which an edit would then write back for good: the chain is damaged,
// also behind an empty VORBIS_COMMENT block, which stores no count at all, and
// behind an ID3v2 tag, which libFLAC steps over.
TEST(CommentCountTest, ACountHigherThanTheEntriesIsDamage) {
  TempDir dir;
  const std::string path = dir.File("a.flac");
  const struct {
    const char* what;
    bool empty_block_before;
    bool id3v2_tag;
  } kCases[] = {
      {"alone", false, false},
      {"behind an empty block", true, false},
      {"behind an ID3v2 tag", false, true},
  };
  for (const auto& c : kCases) {
    std::vector<BlockPtr> blocks;
    // A PADDING block of length 0 until its type is changed below: libFLAC
    // writes no VORBIS_COMMENT block that short.
    if (c.empty_block_before) blocks.push_back(MakePaddingBlock(0));
    blocks.push_back(MakeVorbisCommentBlock({"TITLE=a", "ARTIST=b"}));
    blocks.push_back(MakePaddingBlock(100));
    ASSERT_TRUE(MakeFlacFile(path, AudioSpec{}, blocks));
    std::string sound = ReadFile(path);
    size_t header_at = 0, length = 0;
    ASSERT_TRUE(FindRawBlock(sound, FLAC__METADATA_TYPE_VORBIS_COMMENT, &header_at, &length));
    size_t count_at = CountAt(sound, header_at);
    ASSERT_EQ(LittleEndian32(sound, count_at), 2u);
    if (c.empty_block_before) {
      size_t empty_at = 0;
      ASSERT_TRUE(FindRawBlock(sound, FLAC__METADATA_TYPE_PADDING, &empty_at, &length));
      ASSERT_EQ(length, 0u);
      sound[empty_at] =
          static_cast<char>((sound[empty_at] & 0x80) | FLAC__METADATA_TYPE_VORBIS_COMMENT);
    }
    if (c.id3v2_tag) {
      // A 10-byte header giving 10 bytes after it.
      const std::string tag = std::string("ID3\4\0\0\0\0\0\12", 10) + std::string(10, '\0');
      sound.insert(0, tag);
      count_at += tag.size();
    }
    for (const uint32_t more : {0u, 1u, 2u, 14u}) {
      std::string bytes = sound;
      SetLittleEndian32(&bytes, count_at, 2 + more);
      WriteFile(path, bytes);
      ChainPtr chain(FLAC__metadata_chain_new());
      EXPECT_EQ(ReadChain(chain.get(), path.c_str()),
                more == 0 ? ChainRead::kIntact : ChainRead::kDamaged)
          << more << " more, " << c.what;
    }
  }
}

TEST(CommentCountTest, AnOggFlacCountHigherThanTheEntriesIsNotWritten) {
  TempDir dir;
  const std::string path = dir.File("a.oga");
  AudioSpec spec;
  spec.ogg = true;
  std::vector<BlockPtr> blocks;
  blocks.push_back(MakeVorbisCommentBlock({"TITLE=a", "ARTIST=b"}));
  ASSERT_TRUE(MakeFlacFile(path, spec, blocks));
  std::vector<std::string> pages = SplitOggPages(ReadFile(path));
  // The comment packet is the first of the second page: after the page's
  // 27-byte header and its segment table.
  ASSERT_GE(pages.size(), 3u);
  std::string& page = pages[1];
  const size_t body = 27 + static_cast<unsigned char>(page[26]);
  ASSERT_EQ(page[body] & 0x7F, FLAC__METADATA_TYPE_VORBIS_COMMENT);
  const size_t count_at = CountAt(page, body);
  ASSERT_EQ(LittleEndian32(page, count_at), 2u);
  SetLittleEndian32(&page, count_at, 5);
  SetOggPageChecksum(&page);
  std::string damaged;
  for (const std::string& p : pages) damaged += p;
  WriteFile(path, damaged);

  EditSession session(path.c_str(), EditAccess::kWrite);
  ASSERT_TRUE(session.Open());
  ChainPtr chain(FLAC__metadata_chain_new());
  // libFLAC's parse sees nothing wrong: only the stored count does.
  ASSERT_EQ(session.Read(chain.get()), ChainRead::kIntact);
  WriteFailure failure;
  EXPECT_FALSE(session.Write(chain.get(), true, nullptr, &failure));
  EXPECT_EQ(failure.status, FLAC__METADATA_CHAIN_STATUS_BAD_METADATA);
  EXPECT_EQ(ReadFile(path), damaged);
}

}  // namespace
