// --list and the whole-block operations, end to end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "support/fixtures.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"
#include "support/test_locales.h"
#include "support/unprivileged_dir.h"

namespace {

// The file a.flac of every test: STREAMINFO with fixed fields, then
// VORBIS_COMMENT, PADDING, APPLICATION, SEEKTABLE, PICTURE and a block of
// unknown type 9 (numbers 0 to 6).
bool MakeListingFile(const std::string& path) {
  AudioSpec spec;
  // At the 44100 Hz that the listing shows, 22050 samples are half a second of audio.
  spec.total_samples = 22050;
  if (!MakeFlacFile(path, spec)) return false;
  const bool edited = EditChain(path, [](FLAC__Metadata_Chain* chain) {
    IteratorPtr it = NewIterator(chain);
    FLAC__StreamMetadata_StreamInfo& info =
        FLAC__metadata_iterator_get_block(it.get())->data.stream_info;
    // Frame sizes and MD5 normally depend on what the encoder produced, so they are overwritten
    // with fixed values that kListing can spell out. The MD5 then no longer belongs to the audio,
    // which is why the tests on this file compare raw frames instead of relying on the signature.
    info.min_framesize = 100;
    info.max_framesize = 5000;
    // Gives the bytes f0, f1 and so on up to ff, which the listing prints as one hex string.
    for (int i = 0; i < 16; ++i) info.md5sum[i] = static_cast<FLAC__byte>(0xf0 + i);
    // Deleting a block moves the iterator back to the block before it, so the next call to next()
    // reaches the following block without skipping one. The loop ends when STREAMINFO stands
    // alone. The false asks for real removal; with true, padding would stay behind and shift the
    // block numbers.
    while (FLAC__metadata_iterator_next(it.get())) {
      FLAC__metadata_iterator_delete_block(it.get(), false);
    }
  });
  if (!edited) return false;
  std::vector<BlockPtr> blocks;
  blocks.push_back(MakeVorbisCommentBlock({"TITLE=Intro", "ARTIST=Someone"}, "vendor"));
  blocks.push_back(MakePaddingBlock(16));
  // The data ends in a newline of its own, so a raw listing of it still leaves the next heading at
  // the start of a line. BlockNumbers and kListing both depend on that.
  blocks.push_back(MakeApplicationBlock("abcd", "hi\n"));
  FLAC__StreamMetadata_SeekPoint placeholder = {FLAC__STREAM_METADATA_SEEKPOINT_PLACEHOLDER, 0, 0};
  // Two points of 18 bytes each give the length 36 in the listing. The placeholder comes second
  // because the format wants placeholders after the real points.
  blocks.push_back(MakeSeekTableBlock({{0, 0, 1152}, placeholder}));
  blocks.push_back(MakePictureBlock(FLAC__STREAM_METADATA_PICTURE_TYPE_BACK_COVER, "image/png",
                                    "back", 2, 3, 24, 0, "0123456789abcdefXYZ"));
  // The order matters: the raw block goes in after the others, so it becomes number 6 and carries
  // the "is last" flag. If the first append fails, the second is not tried.
  return AppendBlocks(path, std::move(blocks)) && AppendRawBlock(path, 9, "\x01\x02");
}

// The exact output expected for the file above, so a change to either must be made in both. The
// lengths follow from the contents: the comment block has 4+6 for the vendor, 4 for the count,
// 4+11 and 4+14 for the two comments, which is 47. The picture has 32 bytes of fixed fields, 9 of
// MIME type, 4 of description and 19 of data, which is 64. Hexdump rows are filled up to sixteen
// bytes with 00 and blanks.
constexpr char kListing[] =
    "METADATA block #0\n"
    "  type: 0 (STREAMINFO)\n"
    "  is last: false\n"
    "  length: 34\n"
    "  minimum blocksize: 1152 samples\n"
    "  maximum blocksize: 1152 samples\n"
    "  minimum framesize: 100 bytes\n"
    "  maximum framesize: 5000 bytes\n"
    "  sample_rate: 44100 Hz\n"
    "  channels: 2\n"
    "  bits-per-sample: 16\n"
    "  total samples: 22050\n"
    "  MD5 signature: f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff\n"
    "METADATA block #1\n"
    "  type: 4 (VORBIS_COMMENT)\n"
    "  is last: false\n"
    "  length: 47\n"
    "  vendor string: vendor\n"
    "  comments: 2\n"
    "    comment[0]: TITLE=Intro\n"
    "    comment[1]: ARTIST=Someone\n"
    "METADATA block #2\n"
    "  type: 1 (PADDING)\n"
    "  is last: false\n"
    "  length: 16\n"
    "METADATA block #3\n"
    "  type: 2 (APPLICATION)\n"
    "  is last: false\n"
    "  length: 7\n"
    "  application ID: 61626364\n"
    "  data contents:\n"
    "hi\n"
    "METADATA block #4\n"
    "  type: 3 (SEEKTABLE)\n"
    "  is last: false\n"
    "  length: 36\n"
    "  seek points: 2\n"
    "    point 0: sample_number=0, stream_offset=0, frame_samples=1152\n"
    "    point 1: PLACEHOLDER\n"
    "METADATA block #5\n"
    "  type: 6 (PICTURE)\n"
    "  is last: false\n"
    "  length: 64\n"
    "  type: 4 (Cover (back))\n"
    "  MIME type: image/png\n"
    "  description: back\n"
    "  width: 2\n"
    "  height: 3\n"
    "  depth: 24\n"
    "  colors: 0 (unindexed)\n"
    "  data length: 19\n"
    "  data:\n"
    "    00000000: 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 0123456789abcdef\n"
    "    00000010: 58 59 5A 00 00 00 00 00 00 00 00 00 00 00 00 00 XYZ             \n"
    "METADATA block #6\n"
    "  type: 9 (UNKNOWN)\n"
    "  is last: true\n"
    "  length: 2\n"
    "  data contents:\n"
    "    00000000: 01 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ..              \n";

// Every line of text with "name:" in front.
std::string Prefixed(const std::string& name, const std::string& text) {
  // getline drops the newline and the loop puts it back, so a text ending in a newline gets no
  // extra prefixed line at the end.
  std::istringstream in(text);
  std::string line, result;
  while (std::getline(in, line)) result += name + ":" + line + "\n";
  return result;
}

// The numbers of the "METADATA block #" lines, separated by spaces.
std::string BlockNumbers(const std::string& listing) {
  std::istringstream in(listing);
  std::string line, numbers;
  while (std::getline(in, line)) {
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
    // A heading with a file name in front does not count, so callers that list several files pass
    // --no-filename.
    if (line.rfind("METADATA block #", 0) != 0) continue;
    if (!numbers.empty()) numbers += ' ';
    // The prefix is 16 characters long, so "METADATA block #12" yields "12". A listing without
    // headings gives an empty string.
    numbers += line.substr(16);
  }
  return numbers;
}

class ListingCliTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running on a file that was not built.
  void SetUp() override { ASSERT_TRUE(MakeListingFile(a_)); }
  // Must be declared before a_, whose initializer calls dir_.File().
  TempDir dir_;
  std::string a_ = dir_.File("a.flac");
};

TEST_F(ListingCliTest, ListsEveryBlockType) {
  // Taken before the run to show at the end that listing does not alter the file.
  const FileSnapshot before = Snapshot(a_);
  const RunResult r = RunTagsmith({"--list", a_});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kListing);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Snapshot(a_), before);
}

TEST_F(ListingCliTest, PrefixesEveryLineButRawApplicationData) {
  const std::string b = dir_.File("b.flac");
  ASSERT_TRUE(MakeListingFile(b));
  std::string hexdump = kListing;
  const std::string raw = "  data contents:\nhi\n";
  // The searched text includes "hi", so it matches the APPLICATION block and not the "data
  // contents:" line of block 6. The newline byte 0A now appears as hex and as "." instead of
  // breaking the line.
  hexdump.replace(
      hexdump.find(raw), raw.size(),
      "  data contents:\n"
      "    00000000: 68 69 0A 00 00 00 00 00 00 00 00 00 00 00 00 00 hi.             \n");

  // With two files the names are printed without being asked for.
  RunResult r = RunTagsmith({"--list", "--application-data-format=hexdump", a_, b});
  EXPECT_EQ(r.out, Prefixed(a_, hexdump) + Prefixed(b, hexdump));
  EXPECT_EQ(r.status, 0);

  // A single file needs --with-filename to get the prefix. The raw application data is written as
  // it is, so "hi" has no name in front, unlike in the hexdump above.
  r = RunTagsmith({"--list", "--with-filename", "--block-number=3", a_});
  EXPECT_EQ(r.out, a_ + ":METADATA block #3\n" + a_ + ":  type: 2 (APPLICATION)\n" + a_ +
                       ":  is last: false\n" + a_ + ":  length: 7\n" + a_ +
                       ":  application ID: 61626364\n" + a_ + ":  data contents:\nhi\n");

  // Turns off the prefix that two files would bring; "0 0" is one STREAMINFO heading from each
  // file.
  r = RunTagsmith({"--list", "--no-filename", "--block-number=0", a_, b});
  EXPECT_EQ(BlockNumbers(r.out), "0 0");
  EXPECT_EQ(r.out.find(a_), std::string::npos);
}

TEST_F(ListingCliTest, SelectsBlocks) {
  // Repeated options of one kind add up: 1,3 and 5 select three blocks. A number and a type must
  // both match, so 3 with PADDING selects nothing, since padding is block 2. An application ID may
  // be text or hex, and 0x61626364 is "abcd"; case counts, so "ABCD" finds nothing. Selecting
  // nothing is no error: the loop expects status 0 and an empty stderr for these rows too.
  const struct {
    std::vector<std::string> options;
    const char* numbers;
  } kCases[] = {
      {{}, "0 1 2 3 4 5 6"},
      {{"--block-number=0"}, "0"},
      {{"--block-number=1,3", "--block-number=5"}, "1 3 5"},
      {{"--block-number=2", "--block-type=PADDING"}, "2"},
      {{"--block-number=3", "--block-type=PADDING"}, ""},
      {{"--block-number=99"}, ""},
      {{"--except-block-type=PADDING,SEEKTABLE"}, "0 1 3 5 6"},
      {{"--block-type=APPLICATION"}, "3"},
      {{"--block-type=APPLICATION:abcd"}, "3"},
      {{"--block-type=APPLICATION:0x61626364"}, "3"},
      {{"--block-type=APPLICATION:ABCD"}, ""},
      {{"--except-block-type=APPLICATION:abcd"}, "0 1 2 4 5 6"},
      {{"--block-type=VORBIS_COMMENT", "--block-type=PICTURE"}, "1 5"},
      {{"--data-format=binary"}, "0 1 2 3 4 5 6"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args = {"--list"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(a_);
    const RunResult r = RunTagsmith(args);
    EXPECT_EQ(BlockNumbers(r.out), c.numbers) << testing::PrintToString(c.options);
    EXPECT_EQ(r.err, "") << testing::PrintToString(c.options);
    EXPECT_EQ(r.status, 0) << testing::PrintToString(c.options);
  }
}

TEST_F(ListingCliTest, UnreadableFileFailsAndTheOthersAreListed) {
  const std::string junk = dir_.File("junk.flac");
  WriteFile(junk, "not a FLAC file at all");
  const std::string copy = dir_.File("copy.flac");
  WriteFile(copy, ReadFile(a_));
  // The unreadable file stands in the middle, so the second "0" in the output can come only from a
  // run that went on after the failure. One bad file is still enough for exit status 1.
  const RunResult r = RunTagsmith({"--list", "--no-filename", "--block-number=0", a_, junk, copy});
  EXPECT_EQ(BlockNumbers(r.out), "0 0");
  EXPECT_EQ(r.err, junk +
                       ": ERROR: reading metadata, status = "
                       "\"FLAC__METADATA_CHAIN_STATUS_NOT_A_FLAC_FILE\"\n"
                       "\nThe file does not appear to be a FLAC file.\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadFile(junk), "not a FLAC file at all");
}

TEST_F(ListingCliTest, VorbisCommentBytesUnchangedWithoutConversion) {
  ASSERT_TRUE(EditChain(a_, [](FLAC__Metadata_Chain* chain) {
    IteratorPtr it = NewIterator(chain);
    // Steps from STREAMINFO, where the iterator starts, to the VORBIS_COMMENT block.
    FLAC__metadata_iterator_next(it.get());
    FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it.get());
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    // Allocates the entry's text. The false in the next call hands that memory to the block
    // instead of copying it, so it must not be freed here.
    FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, "TITLE", "caf\xc3\xa9");
    FLAC__metadata_object_vorbiscomment_set_comment(block, 0, entry, false);
  }));
  const RunResult r = RunTagsmith({"--list", "--no-utf8-convert", "--block-number=1", a_});
  // C3 A9 is "é" in UTF-8; the two bytes have to come out just as they are stored.
  EXPECT_NE(r.out.find("    comment[0]: TITLE=caf\xc3\xa9\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 0);
}

// The printable test of the hexdump follows the locale: in a Latin-1 locale
// "\xe9" is a letter, in the C locale it is shown as ".".
TEST_F(ListingCliTest, HexdumpCharactersFollowTheLocale) {
  const std::string locales = CompiledLocalePath("fr_FR", "ISO-8859-1");
  if (locales.empty()) GTEST_SKIP() << "localedef cannot make a Latin-1 locale here";
  std::vector<BlockPtr> blocks;
  // E9 is a letter in Latin-1, while 85 is a control code there and stays "." in both runs. That
  // shows the locale's own table at work, not a rule that passes every high byte.
  blocks.push_back(MakeApplicationBlock("test", "caf\xe9\x85"));
  ASSERT_TRUE(AppendBlocks(a_, std::move(blocks)));
  // The fixture's blocks end at number 6, so the appended one is 7.
  const std::vector<std::string> args = {"--list", "--block-number=7",
                                         "--application-data-format=hexdump", a_};
  // The hex column does not depend on the locale; the two runs differ only in the text after it.
  const char* line = "    00000000: 63 61 66 E9 85 00 00 00 00 00 00 00 00 00 00 00 ";

  RunOptions latin1;
  // LOCPATH makes the C library look for locales in the directory just compiled, and LC_ALL takes
  // precedence over the other locale variables.
  latin1.env = {{"LOCPATH", locales}, {"LC_ALL", "fr_FR.ISO-8859-1"}};
  RunResult r = RunTagsmith(args, latin1);
  EXPECT_NE(r.out.find(std::string(line) + "caf\xe9.           \n"), std::string::npos) << r.out;
  r = RunTagsmith(args);
  EXPECT_NE(r.out.find(std::string(line) + "caf..           \n"), std::string::npos) << r.out;
}

// Takes over the fixture unchanged; the separate class only gives these tests a suite name of
// their own.
class MajorOperationsCliTest : public ListingCliTest {};

TEST_F(MajorOperationsCliTest, RemoveKeepsAudioAndSortsPadding) {
  const std::string audio = AudioFrames(a_);
  const size_t size = ReadFile(a_).size();
  RunResult r = RunTagsmith({"--remove", "--block-type=VORBIS_COMMENT,APPLICATION", a_});
  // Joining both streams checks in one step that a successful edit prints nothing.
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(r.status, 0);
  r = RunTagsmith({"--list", "--block-type=PADDING", a_});
  // 47 and 7 bytes of removed blocks, 16 of padding, and two merged headers.
  EXPECT_NE(r.out.find("METADATA block #4\n  type: 1 (PADDING)\n  is last: true\n"
                       "  length: 78\n"),
            std::string::npos)
      << r.out;
  // The removed blocks became padding, so no byte is gained or lost: three headers of 4 bytes plus
  // 47, 7 and 16 make 82, the same as one header plus 78.
  EXPECT_EQ(ReadFile(a_).size(), size);
  EXPECT_EQ(AudioFrames(a_), audio);

  // Now S T I U P: the seek table and the padding go, and nothing replaces them.
  r = RunTagsmith({"--remove", "--dont-use-padding", "--block-number=1,4", a_});
  EXPECT_EQ(r.status, 0);
  r = RunTagsmith({"--list", a_});
  EXPECT_EQ(r.out.find("PADDING"), std::string::npos);
  EXPECT_NE(r.out.find("METADATA block #2\n  type: 9 (UNKNOWN)\n  is last: true\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(AudioFrames(a_), audio);
}

TEST_F(MajorOperationsCliTest, RemoveAllAndPaddingOperations) {
  const std::string audio = AudioFrames(a_);
  const std::string original = ReadFile(a_);
  // --remove-all turns the removed blocks into a single padding block unless --dont-use-padding is
  // given. The last two cases keep the block count and move the only padding from number 2 to the
  // end.
  const struct {
    std::vector<std::string> args;
    const char* numbers;  // the blocks left, listed after the operation
    const char* types;    // their types
  } kCases[] = {
      {{"--remove-all"}, "0 1", "STREAMINFO PADDING"},
      {{"--remove-all", "--dont-use-padding"}, "0", "STREAMINFO"},
      {{"--merge-padding"},
       "0 1 2 3 4 5 6",
       "STREAMINFO VORBIS_COMMENT APPLICATION SEEKTABLE "
       "PICTURE UNKNOWN PADDING"},
      {{"--sort-padding", "--dont-use-padding"},
       "0 1 2 3 4 5 6",
       "STREAMINFO VORBIS_COMMENT APPLICATION SEEKTABLE PICTURE UNKNOWN PADDING"},
  };
  for (const auto& c : kCases) {
    // Each case starts from the same bytes; otherwise it would work on what the previous operation
    // left.
    WriteFile(a_, original);
    std::vector<std::string> args = c.args;
    args.push_back(a_);
    RunResult r = RunTagsmith(args);
    EXPECT_EQ(r.out + r.err, "") << args[0];
    EXPECT_EQ(r.status, 0) << args[0];
    r = RunTagsmith({"--list", a_});
    EXPECT_EQ(BlockNumbers(r.out), c.numbers) << args[0];
    std::string types;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
      // The picture block has a second "  type: " line, for the kind of picture. It reads "Cover
      // (back)" and would be taken for a block type if it were not skipped.
      if (line.rfind("  type: ", 0) != 0 || line.find("Cover") != std::string::npos) continue;
      if (!types.empty()) types += ' ';
      // Takes the text between the parentheses: in "  type: 1 (PADDING)" they are at 10 and 18, so
      // 7 characters from 11 on.
      types += line.substr(line.find('(') + 1, line.find(')') - line.find('(') - 1);
    }
    EXPECT_EQ(types, c.types) << args[0];
    EXPECT_EQ(AudioFrames(a_), audio) << args[0];
  }
}

TEST_F(MajorOperationsCliTest, AppendFailsForEveryFile) {
  const FileSnapshot before = Snapshot(a_);
  const std::string copy = dir_.File("copy.flac");
  WriteFile(copy, ReadFile(a_));
  const RunResult r = RunTagsmith({"--append", a_, copy});
  EXPECT_EQ(r.out, "");
  // The message comes once for each file, so the first failure does not end the run.
  EXPECT_EQ(r.err, "ERROR: --append not implemented yet\nERROR: --append not implemented yet\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Snapshot(a_), before);
}

TEST_F(MajorOperationsCliTest, PreserveModtime) {
  // The first entry is the access time and the second the modification time. A date far in the
  // past cannot be mistaken for the time of the run.
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, a_.c_str(), times, 0), 0);
  RunResult r = RunTagsmith({"--remove", "--block-number=2", "--preserve-modtime", a_});
  EXPECT_EQ(r.status, 0);
  struct stat st;
  ASSERT_EQ(stat(a_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  // The counterpart: without --preserve-modtime an edit moves the time away from the preset
  // second.
  r = RunTagsmith({"--sort-padding", a_});
  ASSERT_EQ(stat(a_.c_str(), &st), 0);
  EXPECT_NE(st.st_mtim.tv_sec, 1000000000);
}

class OggFlacCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be set before the file is made. The same spec_ later serves to compute the expected
    // samples, so a test must not change it in between.
    spec_.ogg = true;
    std::vector<BlockPtr> blocks;
    blocks.push_back(MakeVorbisCommentBlock({"TITLE=t"}));
    blocks.push_back(MakeApplicationBlock("abcd", "xyz"));
    blocks.push_back(MakePaddingBlock(20));
    blocks.push_back(MakePictureBlock(FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER, "image/png",
                                      "", 1, 1, 24, 0, std::string(10000, 'p')));
    ASSERT_TRUE(MakeFlacFile(ogg_, spec_, blocks));
  }

  // Compares decoded samples with ones synthesized afresh from spec_, so it needs no copy of the
  // file from before the edit and does not depend on how the stream is divided into Ogg pages.
  void ExpectAudioUnchanged() {
    std::vector<int32_t> samples;
    EXPECT_TRUE(DecodeSamples(ogg_, true, &samples));
    EXPECT_EQ(samples, SynthesizeSamples(spec_));
  }

  TempDir dir_;
  // Uses dir_, which therefore has to be declared first.
  std::string ogg_ = dir_.File("x.oga");
  AudioSpec spec_;
};

TEST_F(OggFlacCliTest, IsListedAndEditedByItsNameEnding) {
  RunResult r = RunTagsmith({"--list", "--block-number=0", ogg_});
  // Only the beginning is compared, because the remaining STREAMINFO fields are not fixed here as
  // they are in MakeListingFile.
  EXPECT_EQ(r.out.rfind("METADATA block #0\n  type: 0 (STREAMINFO)\n", 0), 0u) << r.out;
  EXPECT_EQ(r.status, 0);

  r = RunTagsmith({"--remove", "--block-type=APPLICATION,PICTURE", "--dont-use-padding", ogg_});
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(r.status, 0);
  r = RunTagsmith({"--list", "--block-type=PADDING", ogg_});
  // The 20 bytes are the fixture's own padding. With --dont-use-padding the removed blocks add
  // nothing to it, and it moves from number 3 to 2.
  EXPECT_EQ(r.out, "METADATA block #2\n  type: 1 (PADDING)\n  is last: true\n  length: 20\n");
  ExpectAudioUnchanged();

  r = RunTagsmith({"--remove-all", ogg_});
  EXPECT_EQ(r.status, 0) << r.err;
  // The comments an Ogg FLAC stream cannot go without, empty, then the
  // padding of everything removed.
  r = RunTagsmith({"--list", "--block-number=1,2,3", ogg_});
  EXPECT_EQ(r.out.rfind("METADATA block #1\n  type: 4 (VORBIS_COMMENT)\n  is last: false\n", 0), 0u)
      << r.out;
  EXPECT_NE(r.out.find("  comments: 0\nMETADATA block #2\n  type: 1 (PADDING)\n  is last: true\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("block #3"), std::string::npos) << r.out;
  ExpectAudioUnchanged();
}

TEST_F(OggFlacCliTest, ReadOnlyFileIsLeftAlone) {
  // Root may write a file whatever its mode says, so the program has to run as a different user
  // for the permission to matter.
  if (geteuid() != 0 && getuid() == UnprivilegedUid()) GTEST_SKIP() << "needs a second user";
  const UnprivilegedDir dir;
  if (!dir.usable()) GTEST_SKIP() << dir.why_unusable();
  const std::string ogg = dir.File("x.oga");
  ASSERT_TRUE(std::filesystem::copy_file(ogg_, ogg));
  // The directory is open to everyone, so the refusal has to come from the file's own mode 0444. A
  // writable directory would allow the file to be replaced by a new one, and the test makes sure
  // that this does not happen.
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  ASSERT_EQ(chmod(ogg.c_str(), 0444), 0);
  // Taken after the last change the test itself makes to the file.
  const FileSnapshot before = Snapshot(ogg);
  const RunResult r = RunTagsmith({"--sort-padding", ogg}, dir.Options());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, ogg +
                       ": ERROR: writing FLAC file, status = "
                       "\"FLAC__METADATA_CHAIN_STATUS_NOT_WRITABLE\"\n"
                       "\nThe FLAC file does not have write permissions.\n");
  EXPECT_EQ(Snapshot(ogg), before);
}

TEST_F(OggFlacCliTest, DamagedFileIsLeftAloneAndTheNextIsEdited) {
  std::string bytes = ReadFile(ogg_);
  // Flipping one bit changes the byte whatever its value was, so the checksum of the page holding
  // it no longer fits. Near the end of the file the damage is behind the metadata, and the error
  // expected below is one of writing, not of reading.
  bytes[bytes.size() - 100] ^= 0x10;
  WriteFile(ogg_, bytes);
  const FileSnapshot before = Snapshot(ogg_);
  // Also covers the ending .ogg, where the fixture uses .oga.
  const std::string good = dir_.File("y.ogg");
  ASSERT_TRUE(MakeFlacFile(good, spec_));
  // The damaged file comes first, so the good one is edited only if the run continues after the
  // error.
  const RunResult r = RunTagsmith({"--remove-all", ogg_, good});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, ogg_ +
                       ": ERROR: writing FLAC file, status = "
                       "\"FLAC__METADATA_CHAIN_STATUS_NOT_A_FLAC_FILE\"\n"
                       "\nAn Ogg page of the file is damaged (a wrong checksum, stray bytes or a "
                       "page\ncut off), so its audio cannot be copied unchanged.\n");
  EXPECT_EQ(Snapshot(ogg_), before);
  // STREAMINFO, the empty comments and the padding.
  const std::vector<BlockPtr> blocks = ReadBlocks(good, true);
  // Stops the test on a wrong count, before the lines below index into the vector.
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[1]->type, FLAC__METADATA_TYPE_VORBIS_COMMENT);
  EXPECT_EQ(blocks[2]->type, FLAC__METADATA_TYPE_PADDING);
}

}  // namespace
