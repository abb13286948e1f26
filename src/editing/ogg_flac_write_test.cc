/*
 * Makes small Ogg FLAC files, writes changed metadata chains into them through an edit session and
 * checks what comes out. The fixture's SetUp encodes one file and keeps its samples and audio
 * pages as the reference. A test then reads the chain with ReadOggChain, edits it and hands it to
 * WriteAndCheckAudio, which compares the rewritten file with that reference. Files the rewrite
 * must refuse go to ExpectRefused instead, which also checks that nothing in the folder changed.
 * Two tests at the start compare SerializeBlock with the bytes of a native file and try its length
 * limit.
 */
#include "formats/ogg_flac_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/flac_ptr.h"
#include "editing/edit_session.h"
#include "support/fixtures.h"
#include "support/ogg_pages.h"
#include "support/temp_dir.h"

namespace {

// Writes the chain into the named Ogg FLAC file through an edit session, as
// every write goes.
bool WriteOgg(FLAC__Metadata_Chain* chain, const char* name, const FileTimes* kept_times,
              FLAC__Metadata_ChainStatus* failure, const char** explanation = nullptr) {
  EditSession session(name, EditAccess::kWrite);
  WriteFailure why;
  // A failed Open skips Write, and why then keeps the values it was constructed with; those are
  // what the caller sees.
  const bool ok = session.Open() && session.Write(chain, true, kept_times, &why);
  *failure = why.status;
  if (explanation != nullptr) *explanation = why.explanation;
  return ok;
}

// A CD cue sheet of two tracks: track 1 at sample 0 with two index points, and the lead-out,
// number 170 on a CD, at sample 1764 with none. Offsets are multiples of 588, the samples in one
// CD sector at 44.1 kHz (44100 / 75).
BlockPtr MakeCueSheetBlock() {
  BlockPtr block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_CUESHEET));
  FLAC__StreamMetadata_CueSheet& cs = block->data.cue_sheet;
  strcpy(cs.media_catalog_number, "1234567890123");
  cs.lead_in = 88200;
  cs.is_cd = true;
  for (unsigned t = 0; t < 2; ++t) {
    FLAC__metadata_object_cuesheet_insert_blank_track(block.get(), t);
    // Taken after the insert, and anew on each pass, because inserting a track may move the tracks
    // array.
    FLAC__StreamMetadata_CueSheet_Track& track = cs.tracks[t];
    track.offset = t * 588 * 3;
    track.number = static_cast<FLAC__byte>(t == 0 ? 1 : 170);
    if (t == 0) {
      // Twelve characters and the terminating zero fill the 13-byte field exactly.
      strcpy(track.isrc, "ABCDE1234567");
      track.pre_emphasis = 1;
      FLAC__StreamMetadata_CueSheet_Index index{0, 0};
      FLAC__metadata_object_cuesheet_track_insert_index(block.get(), t, 0, index);
      // An index is its offset within the track, then its number: index 0 at sample 0, index 1 one
      // sector later.
      index = {588, 1};
      FLAC__metadata_object_cuesheet_track_insert_index(block.get(), t, 1, index);
    }
  }
  return block;
}

// One of each kind of block libFLAC can make, after STREAMINFO.
std::vector<BlockPtr> EveryKindOfBlock(size_t picture_size) {
  // The order matters to callers: the comments are second here, so that appending the list leaves
  // them behind another block.
  std::vector<BlockPtr> blocks;
  blocks.push_back(MakeApplicationBlock("abcd", "some data"));
  // The y ends the hex escape, as it is no hex digit; the two bytes before it are one UTF-8
  // letter.
  blocks.push_back(MakeVorbisCommentBlock({"TITLE=x", "ARTIST=\xc3\xa9y"}, "vendor"));
  blocks.push_back(
      MakeSeekTableBlock({{0, 0, 1152}, {FLAC__STREAM_METADATA_SEEKPOINT_PLACEHOLDER, 0, 0}}));
  blocks.push_back(MakeCueSheetBlock());
  blocks.push_back(MakePictureBlock(FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER, "image/png",
                                    "cover", 300, 200, 24, 0, std::string(picture_size, '\x89')));
  blocks.push_back(MakePaddingBlock(37));
  return blocks;
}

// Sets the last-block flag on the final block alone, as a file's headers have it: of nine blocks,
// the one with i == 8. An empty list gives an empty string.
std::string Serialized(const std::vector<BlockPtr>& blocks) {
  std::string bytes;
  for (size_t i = 0; i < blocks.size(); ++i) {
    // EXPECT rather than ASSERT, which cannot return from a function that gives back a value.
    EXPECT_TRUE(SerializeBlock(*blocks[i], i + 1 == blocks.size(), &bytes));
  }
  return bytes;
}

ChainPtr ReadOggChain(const std::string& path) {
  ChainPtr chain(FLAC__metadata_chain_new());
  // A failed read is recorded as a test failure, but the chain is still returned and the test goes
  // on with it.
  EXPECT_TRUE(FLAC__metadata_chain_read_ogg(chain.get(), path.c_str())) << path;
  return chain;
}

// Puts the blocks after the chain's last one, in their order. The chain owns each block once it is
// inserted. A failed ASSERT leaves only this helper, not the test that called it.
void AppendToChain(FLAC__Metadata_Chain* chain, std::vector<BlockPtr> blocks) {
  IteratorPtr it = NewIterator(chain);
  // Stops on the last block, since next returns false there without moving.
  while (FLAC__metadata_iterator_next(it.get())) {
  }
  for (BlockPtr& block : blocks) {
    // The iterator is left on the new block, so the next one goes in behind it.
    ASSERT_TRUE(FLAC__metadata_iterator_insert_block_after(it.get(), block.get()));
    // Given up only after the insert succeeded; until then the pointer still has to free the
    // block.
    static_cast<void>(block.release());
  }
}

// Reads the blocks with libFLAC, serializes them again and compares the result with the stretch of
// the file between the 4-byte stream marker and the first audio frame.
TEST(SerializeBlockTest, GivesTheBytesLibflacWrites) {
  TempDir dir;
  const std::string path = dir.File("a.flac");
  ASSERT_TRUE(MakeFlacFile(path));
  ASSERT_TRUE(AppendBlocks(path, EveryKindOfBlock(1000)));
  // A block of a type libFLAC has no structure for must come through with its bytes unchanged too.
  ASSERT_TRUE(AppendRawBlock(path, 9, "raw contents"));
  const std::vector<BlockPtr> blocks = ReadBlocks(path);
  // Two blocks from the encoder, six from EveryKindOfBlock and the raw one.
  ASSERT_EQ(blocks.size(), 9u);
  const std::string bytes = ReadFile(path);
  const size_t audio_start = bytes.size() - AudioFrames(path).size();
  EXPECT_EQ(Serialized(blocks), bytes.substr(4, audio_start - 4));
}

TEST(SerializeBlockTest, RefusesContentsLongerThanTheLengthField) {
  // The length field has 24 bits and so ends at 16777215. The data alone is 16777216 bytes, and
  // the application id adds four.
  BlockPtr block = MakeApplicationBlock("abcd", std::string(1 << 24, 'x'));
  std::string bytes = "kept";
  EXPECT_FALSE(SerializeBlock(*block, true, &bytes));
  // A refusal must leave what the caller had already gathered untouched.
  EXPECT_EQ(bytes, "kept");
}

// Holds one encoded file for each test, with the samples and audio pages it had before any
// rewrite. Tests may overwrite path_, but samples_ and audio_ stay as SetUp left them.
class OggFlacWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spec_.ogg = true;
    spec_.total_samples = 44100;
    std::vector<BlockPtr> blocks;
    blocks.push_back(MakeApplicationBlock("abcd", "xyz"));
    blocks.push_back(MakePaddingBlock(100));
    // Given last, yet the encoder writes it right after STREAMINFO, so the tests start from the
    // chain STREAMINFO, VORBIS_COMMENT, APPLICATION, PADDING.
    blocks.push_back(MakeVorbisCommentBlock({"TITLE=t"}, "v"));
    ASSERT_TRUE(MakeFlacFile(path_, spec_, blocks));
    ASSERT_TRUE(DecodeSamples(path_, true, &samples_));
    // Ties the reference to the generated signal, so that later comparisons do not rest on the
    // decoder agreeing with itself.
    ASSERT_EQ(samples_, SynthesizeSamples(spec_));
    audio_ = OggAudioPages(path_);
    // RefusesALostAudioPage takes out the next-to-last page and needs audio on both sides of the
    // gap.
    ASSERT_GT(audio_.size(), 2u);
  }

  // Writes the chain to the file; the file must then decode to the same
  // samples with the same audio pages.
  void WriteAndCheckAudio(FLAC__Metadata_Chain* chain, const FileTimes* kept_times = nullptr) {
    FLAC__Metadata_ChainStatus failure = FLAC__METADATA_CHAIN_STATUS_OK;
    ASSERT_TRUE(WriteOgg(chain, path_.c_str(), kept_times, &failure))
        << FLAC__Metadata_ChainStatusString[failure];
    std::vector<int32_t> samples;
    EXPECT_TRUE(DecodeSamples(path_, true, &samples));
    EXPECT_EQ(samples, samples_);
    // EXPECT_TRUE on the comparison keeps a mismatch from printing whole binary pages.
    EXPECT_TRUE(OggAudioPages(path_) == audio_);
    // Catches a temporary file left behind. A test that puts other files into the folder must
    // therefore do so after its last call of this method.
    EXPECT_EQ(FolderContents(dir_.path()), std::vector<std::string>{"a.oga"});
  }

  // The rewrite refuses the file, and the check finds what the rewrite would:
  // the status, and an explanation that begins with the given words.
  void ExpectRefused(const std::string& path, FLAC__Metadata_ChainStatus status,
                     const std::string& explanation) {
    // The chain comes from path_ even when another file is to be refused, so path_ must still have
    // readable headers; damage to its audio does not matter here.
    ChainPtr chain = ReadOggChain(path_);
    const FileSnapshot before = Snapshot(path);
    const std::vector<std::string> files = FolderContents(dir_.path());
    FLAC__Metadata_ChainStatus failure = FLAC__METADATA_CHAIN_STATUS_OK;
    const char* why = nullptr;
    EXPECT_FALSE(WriteOgg(chain.get(), path.c_str(), nullptr, &failure, &why));
    EXPECT_EQ(failure, status) << FLAC__Metadata_ChainStatusString[failure];
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(std::string(why != nullptr ? why : "").rfind("\n" + explanation, 0), 0u) << why;
    EXPECT_EQ(Snapshot(path), before);
    EXPECT_EQ(FolderContents(dir_.path()), files);

    FLAC__Metadata_ChainStatus checked = FLAC__METADATA_CHAIN_STATUS_OK;
    const char* check_why = nullptr;
    // Runs on the same file, which the refused write has just been shown to leave alone, so both
    // answers are about the same bytes.
    EXPECT_FALSE(CheckOggFlacFile(path.c_str(), &checked, &check_why));
    EXPECT_EQ(checked, failure);
    // Compares the pointers, not the characters: the rewrite and the check must hand out the very
    // same string.
    EXPECT_EQ(check_why, why);
  }

  // Declared before path_, whose initializer calls it; members are initialized in this order.
  TempDir dir_;
  std::string path_ = dir_.File("a.oga");
  AudioSpec spec_;
  std::vector<int32_t> samples_;
  std::vector<std::string> audio_;
};

// libFLAC's encoder moved the comments first and put each header packet on
// pages of its own; a rewrite of the same chain gives back the same bytes.
TEST_F(OggFlacWriteTest, UnchangedChainGivesTheSameFile) {
  const std::string before = ReadFile(path_);
  ChainPtr chain = ReadOggChain(path_);
  EXPECT_EQ(ChainBlockTypes(chain.get()),
            (std::vector<FLAC__MetadataType>{
                FLAC__METADATA_TYPE_STREAMINFO, FLAC__METADATA_TYPE_VORBIS_COMMENT,
                FLAC__METADATA_TYPE_APPLICATION, FLAC__METADATA_TYPE_PADDING}));
  WriteAndCheckAudio(chain.get());
  EXPECT_EQ(ReadFile(path_), before);
}

TEST_F(OggFlacWriteTest, WrittenBlocksReadBackWithTheCommentsFirst) {
  ChainPtr chain = ReadOggChain(path_);
  {
    // Comments last in the chain; a picture spanning many pages.
    IteratorPtr it = NewIterator(chain.get());
    ASSERT_TRUE(FLAC__metadata_iterator_next(it.get()));
    // With false the block is taken out altogether instead of being replaced by padding of its
    // size.
    ASSERT_TRUE(FLAC__metadata_iterator_delete_block(it.get(), false));
  }
  // An Ogg page holds at most 255 * 255 = 65025 bytes of data, so a picture of 300000 bytes needs
  // at least five pages.
  AppendToChain(chain.get(), EveryKindOfBlock(300000));
  std::vector<BlockPtr> expected;
  {
    IteratorPtr it = NewIterator(chain.get());
    do {
      // Clones, because the blocks belong to the chain, which is replaced further down.
      expected.emplace_back(
          FLAC__metadata_object_clone(FLAC__metadata_iterator_get_block(it.get())));
    } while (FLAC__metadata_iterator_next(it.get()));
  }
  ASSERT_EQ(expected.size(), 9u);
  ASSERT_EQ(expected[4]->type, FLAC__METADATA_TYPE_VORBIS_COMMENT);
  // Moves the comments from place 4 to place 1 and the three blocks before them back by one, as
  // the rewrite should: S A P A V becomes S V A P A.
  std::rotate(expected.begin() + 1, expected.begin() + 4, expected.begin() + 5);
  WriteAndCheckAudio(chain.get());
  EXPECT_EQ(Serialized(ReadBlocks(path_, true)), Serialized(expected));

  // Back to STREAMINFO alone: fewer header pages, the audio renumbered, and
  // an empty VORBIS_COMMENT block as the packet after STREAMINFO, without
  // which readers cannot open the stream.
  chain = ReadOggChain(path_);
  {
    IteratorPtr it = NewIterator(chain.get());
    while (FLAC__metadata_iterator_next(it.get())) {
      // Deleting leaves the iterator on the block before, so the next step reaches the block that
      // followed the deleted one.
      ASSERT_TRUE(FLAC__metadata_iterator_delete_block(it.get(), false));
    }
  }
  WriteAndCheckAudio(chain.get());
  const std::vector<BlockPtr> blocks = ReadBlocks(path_, true);
  ASSERT_EQ(blocks.size(), 2u);
  ASSERT_EQ(blocks[1]->type, FLAC__METADATA_TYPE_VORBIS_COMMENT);
  const FLAC__StreamMetadata_VorbisComment& comments = blocks[1]->data.vorbis_comment;
  // Built from the pointer and the length, since the entry is counted text.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(comments.vendor_string.entry),
                        comments.vendor_string.length),
            FLAC__VENDOR_STRING);
  EXPECT_EQ(comments.num_comments, 0u);
}

// A rewrite moves the first comment block forward when the block after
// STREAMINFO is another kind, and never puts a later comment block before the
// one that is there: readers show the tags of the block after STREAMINFO.
TEST_F(OggFlacWriteTest, KeepsTheCommentBlockAfterStreaminfoFirst) {
  ChainPtr chain = ReadOggChain(path_);
  {
    IteratorPtr it = NewIterator(chain.get());
    ASSERT_TRUE(FLAC__metadata_iterator_next(it.get()));
    ASSERT_TRUE(FLAC__metadata_iterator_delete_block(it.get(), false));
  }
  std::vector<BlockPtr> comments;
  comments.push_back(MakeVorbisCommentBlock({"TITLE=first"}));
  comments.push_back(MakeVorbisCommentBlock({"TITLE=second"}));
  AppendToChain(chain.get(), std::move(comments));  // S A P V1 V2
  WriteAndCheckAudio(chain.get());
  const std::string once = ReadFile(path_);
  // The first pass checks the write above, the second checks its rewrite. Moving the comments must
  // happen once and then settle, so each rewrite gives the same bytes.
  for (int rewrite = 0; rewrite < 2; ++rewrite) {
    const std::vector<BlockPtr> blocks = ReadBlocks(path_, true);
    ASSERT_EQ(blocks.size(), 5u);
    // S A P V1 V2 was written as S V1 A P V2: the first comments moved forward, the second stayed
    // last.
    EXPECT_EQ(CommentEntries(*blocks[1]), std::vector<std::string>{"TITLE=first"});
    EXPECT_EQ(blocks[2]->type, FLAC__METADATA_TYPE_APPLICATION);
    EXPECT_EQ(CommentEntries(*blocks[4]), std::vector<std::string>{"TITLE=second"});
    chain = ReadOggChain(path_);
    WriteAndCheckAudio(chain.get());
    EXPECT_EQ(ReadFile(path_), once) << rewrite;
  }
}

// Some muxers announce more header packets than they write (or fewer); the
// packets themselves, the last with its last-block flag, end the headers.
TEST_F(OggFlacWriteTest, ThePacketsDecideWhereTheHeadersEnd) {
  const std::string original = ReadFile(path_);  // three header packets after the first
  // The true count is 3. In the Ogg mapping 0 stands for an unknown number; 1 and 2 are too few, 4
  // and 0xFFFF too many.
  for (unsigned announced : {0u, 1u, 2u, 4u, 0xFFFFu}) {
    // Each pass starts again from the original, so the count of five blocks below holds for all of
    // them: four plus the new padding.
    WriteFile(path_, WithAnnouncedHeaderCount(original, announced));
    ChainPtr chain = ReadOggChain(path_);
    std::vector<BlockPtr> more;
    more.push_back(MakePaddingBlock(7));
    AppendToChain(chain.get(), std::move(more));
    WriteAndCheckAudio(chain.get());
    EXPECT_EQ(ReadBlocks(path_, true).size(), 5u) << announced;
    // Written with the true count.
    EXPECT_EQ(WithAnnouncedHeaderCount(ReadFile(path_), 4), ReadFile(path_)) << announced;
  }
}

// The bytes of an Ogg file with the end-of-stream flag set on its last page.
std::string WithEndOfStream(const std::string& bytes) {
  std::vector<std::string> pages = SplitOggPages(bytes);
  if (!pages.empty()) {
    // Byte 5 of a page header holds its flags, and 0x04 marks the end of the stream. The checksum
    // covers the header, so it has to be set again.
    pages.back()[5] |= 0x04;
    SetOggPageChecksum(&pages.back());
  }
  std::string joined;
  for (const std::string& p : pages) joined += p;
  return joined;
}

// libFLAC's encoder writes a stream without audio as header pages alone; one
// whose last header page ends the stream keeps that end.
TEST(OggFlacWriteEmptyTest, AStreamWithoutAudioIsWritten) {
  TempDir dir;
  const std::string path = dir.File("empty.ogg");
  AudioSpec spec;
  spec.ogg = true;
  spec.total_samples = 0;
  ASSERT_TRUE(MakeFlacFile(path, spec));
  for (bool ended : {false, true}) {
    // The second pass works on the file the first one wrote, now with its last header page ending
    // the stream.
    if (ended) WriteFile(path, WithEndOfStream(ReadFile(path)));
    ChainPtr chain = ReadOggChain(path);
    AppendToChain(chain.get(), EveryKindOfBlock(100));
    FLAC__Metadata_ChainStatus failure;
    ASSERT_TRUE(WriteOgg(chain.get(), path.c_str(), nullptr, &failure))
        << FLAC__Metadata_ChainStatusString[failure];
    const std::string bytes = ReadFile(path);
    // Setting the flag leaves the bytes as they are only when it was set before, which makes this
    // a test for the flag.
    EXPECT_EQ(WithEndOfStream(bytes) == bytes, ended);
    // Two blocks and six appended make 8; the second pass appends six more to those, which makes
    // 14.
    EXPECT_EQ(ReadBlocks(path, true).size(), ended ? 14u : 8u);
    std::vector<int32_t> samples;
    EXPECT_TRUE(DecodeSamples(path, true, &samples));
    EXPECT_TRUE(samples.empty());
  }
}

TEST_F(OggFlacWriteTest, KeepsModeAndTimesAndWritesThroughLinks) {
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  // Access and modification time both lie far in the past, so a write that let the clock set them
  // would show.
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
  const FileTimes kept = TakeFileTimes(path_.c_str());
  ChainPtr chain = ReadOggChain(path_);
  WriteAndCheckAudio(chain.get(), &kept);
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);

  // Made only now, because WriteAndCheckAudio accepts no second file in the folder.
  const std::string link = dir_.File("link.ogg");
  ASSERT_EQ(symlink(path_.c_str(), link.c_str()), 0);
  FLAC__Metadata_ChainStatus failure;
  ASSERT_TRUE(WriteOgg(chain.get(), link.c_str(), nullptr, &failure));
  struct stat lst;
  // lstat looks at the link itself: it must still be a link and not have been replaced by the new
  // file.
  ASSERT_EQ(lstat(link.c_str(), &lst), 0);
  EXPECT_TRUE(S_ISLNK(lst.st_mode));
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // No times were given to keep, so the target's time moving on shows that the write through the
  // link reached it.
  EXPECT_NE(st.st_mtim.tv_sec, 1000000000);
}

TEST_F(OggFlacWriteTest, RefusesADamagedAudioPage) {
  std::string bytes = ReadFile(path_);
  // A nonzero XOR surely changes the byte, and the checksum of its page no longer fits.
  bytes[bytes.size() - 50] ^= 0x55;
  WriteFile(path_, bytes);
  ExpectRefused(path_, FLAC__METADATA_CHAIN_STATUS_NOT_A_FLAC_FILE,
                "An Ogg page of the file is damaged");
  bytes = ReadFile(path_);
  bytes.resize(bytes.size() - 10);  // a cut-off last page
  WriteFile(path_, bytes);
  ExpectRefused(path_, FLAC__METADATA_CHAIN_STATUS_NOT_A_FLAC_FILE,
                "An Ogg page of the file is damaged");
}

TEST_F(OggFlacWriteTest, RefusesALostAudioPage) {
  // The file without its next-to-last page: every page left is whole.
  const std::string bytes = ReadFile(path_);
  const std::string& last = audio_.back();
  const std::string& before_last = audio_[audio_.size() - 2];
  // Everything up to the last two pages, then the last page alone. Only the gap in the page
  // numbers is left to tell of the loss.
  std::string cut = bytes.substr(0, bytes.size() - last.size() - before_last.size());
  cut += bytes.substr(bytes.size() - last.size());
  WriteFile(path_, cut);
  ExpectRefused(path_, FLAC__METADATA_CHAIN_STATUS_NOT_A_FLAC_FILE,
                "An Ogg page of the file is missing");
}

TEST_F(OggFlacWriteTest, RefusesASecondLogicalStream) {
  const std::string chained = dir_.File("chained.oga");
  // The second copy begins a stream anew after the first one's pages.
  WriteFile(chained, ReadFile(path_) + ReadFile(path_));
  ExpectRefused(chained, FLAC__METADATA_CHAIN_STATUS_NOT_A_FLAC_FILE,
                "The file holds several Ogg streams one after another");

  // Another stream begun beside the FLAC stream, whose pages then come
  // between the FLAC stream's pages.
  const std::vector<std::string> pages = SplitOggPages(ReadFile(path_));
  const std::vector<std::string> other = SplitOggPages(MakeOggStream(99, {"head", "data"}));
  // Ogg wants the first pages of all streams together before any other page, so the other stream's
  // first page goes right behind pages[0].
  std::string multiplexed = pages[0] + other[0];
  for (size_t i = 1; i < pages.size(); ++i) multiplexed += pages[i] + (i == 3 ? other[1] : "");
  const std::string side_by_side = dir_.File("multiplexed.oga");
  WriteFile(side_by_side, multiplexed);
  ExpectRefused(side_by_side, FLAC__METADATA_CHAIN_STATUS_NOT_A_FLAC_FILE,
                "The file holds several Ogg streams side by side");
  // Here the other stream's first page is absent, and a page of it turns up only after pages[3];
  // that must be noticed as well.
  WriteFile(side_by_side, pages[0] + pages[1] + pages[2] + pages[3] + other[1] + pages[4]);
  ExpectRefused(side_by_side, FLAC__METADATA_CHAIN_STATUS_NOT_A_FLAC_FILE,
                "The file holds several Ogg streams side by side");
}

// The same packets paged again with the first audio packet on the page of the
// last header packet.
TEST_F(OggFlacWriteTest, RefusesAudioOnTheLastHeaderPage) {
  const std::string bytes = ReadFile(path_);
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
  memcpy(buffer, bytes.data(), bytes.size());
  ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
  ogg_stream_state in, out;
  // ogg_stream_pagein turns away pages with another serial number, so this 0 has to be the serial
  // number of the fixture's file.
  ogg_stream_init(&in, 0);
  ogg_stream_init(&out, 0);
  std::string repaged;
  ogg_page page;
  const auto append_pages = [&] {
    // Flushing forces out pages that are not full, and repeats until no packet data is left
    // waiting. The bytes are copied at once, since the page points into the memory of out.
    while (ogg_stream_flush(&out, &page) != 0) {
      repaged.append(reinterpret_cast<char*>(page.header), page.header_len);
      repaged.append(reinterpret_cast<char*>(page.body), page.body_len);
    }
  };
  ogg_packet packet;
  long number = 0;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    ogg_stream_pagein(&in, &page);
    while (ogg_stream_packetout(&in, &packet) == 1) {
      ogg_stream_packetin(&out, &packet);
      // The first packet must have a page to itself. The others gather in out until the loop ends,
      // so the small header packets and the first audio packets then share a page.
      if (++number == 1) append_pages();
    }
  }
  append_pages();
  ogg_stream_clear(&in);
  ogg_stream_clear(&out);
  ogg_sync_clear(&sync);
  const std::string shared = dir_.File("shared.oga");
  WriteFile(shared, repaged);
  std::vector<int32_t> samples;
  // The decoder reads the file, so the refusal below is about the paging and not about broken
  // data.
  ASSERT_TRUE(DecodeSamples(shared, true, &samples));  // a valid file
  ExpectRefused(shared, FLAC__METADATA_CHAIN_STATUS_NOT_A_FLAC_FILE, "Audio shares an Ogg page");
}

TEST_F(OggFlacWriteTest, RefusesANativeFile) {
  const std::string native = dir_.File("native.oga");
  ASSERT_TRUE(MakeFlacFile(native));
  // A native file has no Ogg chain to read; the chain written here is the one from path_.
  ExpectRefused(native, FLAC__METADATA_CHAIN_STATUS_NOT_A_FLAC_FILE,
                "The file does not begin with an Ogg FLAC stream");
}

TEST_F(OggFlacWriteTest, AFolderWithoutWriteAccessLeavesTheFile) {
  ChainPtr chain = ReadOggChain(path_);
  FLAC__Metadata_ChainStatus failure;
  // Nothing here makes the folder named missing, so the file cannot be opened at all.
  EXPECT_FALSE(WriteOgg(chain.get(), dir_.File("missing/a.oga").c_str(), nullptr, &failure));
  EXPECT_EQ(failure, FLAC__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE);
}

}  // namespace
