/*
 * Runs major operations on real files in a temporary directory and checks the resulting chain, the
 * output and the audio. Each file starts with the same eight blocks, and Describe turns a chain
 * into a short text that is compared with the expected one. ChainCases holds the expected results
 * once, for native FLAC and for Ogg FLAC, where OggChain adapts them. The other tests cover
 * listing, the messages on failure, the kept modification time and how a file is recognised as
 * Ogg.
 */
#include "driver/major_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "editing/edit_session.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

// A short description of a chain: S(TREAMINFO), V(ORBIS_COMMENT), T (seek
// table), P<length>, A<application ID>.
std::string Describe(const std::string& path, bool ogg = false) {
  // Only padding shows its length, since merging and replacing blocks shows up there. A length
  // counts the block's data without its 4-byte header.
  std::string text;
  for (const BlockPtr& block : ReadBlocks(path, ogg)) {
    if (!text.empty()) text += ' ';
    switch (block->type) {
      case FLAC__METADATA_TYPE_STREAMINFO:
        text += 'S';
        break;
      case FLAC__METADATA_TYPE_VORBIS_COMMENT:
        text += 'V';
        break;
      case FLAC__METADATA_TYPE_SEEKTABLE:
        text += 'T';
        break;
      case FLAC__METADATA_TYPE_PADDING:
        text += 'P' + std::to_string(block->length);
        break;
      case FLAC__METADATA_TYPE_APPLICATION:
        // The ID is four bytes with no terminating null, so the length has to be given.
        text += 'A' + std::string(reinterpret_cast<const char*>(block->data.application.id), 4);
        break;
      default:
        // No expected chain contains a question mark, so a block of another type makes the
        // comparison fail.
        text += '?';
    }
  }
  return text;
}

// Builds the options for a run with a single operation, keeping num_major in step with the list.
// Listings come without the file name in front unless a test turns the prefix on.
CommandOptions Options(OperationKind kind, bool use_padding = true) {
  CommandOptions options;
  options.prefix_with_filename = FilenamePrefix::kNo;
  options.use_padding = use_padding;
  Operation op;
  op.kind = kind;
  options.ops.operations.push_back(op);
  options.ops.num_major = 1;
  return options;
}

MajorArgument Numbers(BlockNumberList numbers) {
  MajorArgument argument;
  argument.kind = MajorArgumentKind::kBlockNumber;
  argument.block_numbers = std::move(numbers);
  return argument;
}

MajorArgument Types(MajorArgumentKind kind, BlockTypeEntry entry) {
  MajorArgument argument;
  argument.kind = kind;
  argument.block_types.push_back(entry);
  return argument;
}

// An id must have at least four characters, as exactly four are copied. Without one, has_id is not
// set and the entry names the type alone.
BlockTypeEntry Type(FLAC__MetadataType type, const char* id = nullptr) {
  BlockTypeEntry entry;
  entry.type = type;
  if (id != nullptr) {
    memcpy(entry.application_id, id, 4);
    entry.has_id = true;
  }
  return entry;
}

struct Output {
  bool ok = false;
  std::string out;
  std::string err;
};

// Standard output and standard error are captured separately, and both captures are ended here, so
// the next call can start new ones. No report is passed, so a listing arrives in out.
Output Execute(const std::string& path, const CommandOptions& options) {
  Output output;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  output.ok = RunMajorOperation(path, options);
  output.out = testing::internal::GetCapturedStdout();
  output.err = testing::internal::GetCapturedStderr();
  return output;
}

// The blocks after STREAMINFO of the test chain: V20 P100 P10 Aabcd T P50 Awxyz.
std::vector<BlockPtr> TestChainBlocks() {
  // The data lengths are 20, 100, 10, 7, 18, 50 and 6 bytes, 211 in all. The comment block has 4 +
  // 1 bytes for the vendor string, 4 for the count and 4 + 7 for TITLE=x. The padding lengths in
  // ChainCases follow from these numbers, so a change here changes those too.
  std::vector<BlockPtr> blocks;
  blocks.push_back(MakeVorbisCommentBlock({"TITLE=x"}, "v"));
  blocks.push_back(MakePaddingBlock(100));
  blocks.push_back(MakePaddingBlock(10));
  blocks.push_back(MakeApplicationBlock("abcd", "xyz"));
  blocks.push_back(MakeSeekTableBlock({{0, 0, 1152}}));
  blocks.push_back(MakePaddingBlock(50));
  blocks.push_back(MakeApplicationBlock("wxyz", "12"));
  return blocks;
}

class MajorRunTest : public ::testing::Test {
 protected:
  // The chain "S V20 P100 P10 Aabcd T P50 Awxyz": numbers 0 to 7.
  void SetUp() override {
    ASSERT_TRUE(MakeFlacFile(path_));
    ASSERT_TRUE(EditChain(path_, [](FLAC__Metadata_Chain* chain) {
      IteratorPtr it(FLAC__metadata_iterator_new());
      FLAC__metadata_iterator_init(it.get(), chain);
      // Deleting a block leaves the iterator on the one before it, so the next step reaches the
      // block that followed. The iterator starts on STREAMINFO and moves on before the first
      // deletion, so that block stays.
      while (FLAC__metadata_iterator_next(it.get())) {
        FLAC__metadata_iterator_delete_block(it.get(), false);
      }
    }));
    ASSERT_TRUE(AppendBlocks(path_, TestChainBlocks()));
    ASSERT_EQ(Describe(path_), "S V P100 P10 Aabcd T P50 Awxyz");
    // Taken after the blocks are in place; the tests compare the audio after an operation with
    // this.
    audio_ = AudioFrames(path_);
    ASSERT_FALSE(audio_.empty());
  }

  // Must stay declared before path_, whose initializer uses it.
  TempDir dir_;
  std::string path_ = dir_.File("f.flac");
  std::string audio_;
};

// One operation and the chain it must leave in a native file. The name only labels a failed check.
struct ChainCase {
  const char* name;
  OperationKind kind;
  bool use_padding;
  std::vector<MajorArgument> selection;
  const char* chain;
};

// Each operation on the chain "S V P100 P10 Aabcd T P50 Awxyz".
std::vector<ChainCase> ChainCases() {
  const auto kVorbis = Type(FLAC__METADATA_TYPE_VORBIS_COMMENT);
  // With use_padding, a removed block becomes padding of its length, and all padding is joined at
  // the end, each block joined in adding its 4 header bytes. Removing V gives 20 + 100 + 10 + 50 +
  // 3 * 4 = 192; removing numbers 2 and 4 gives 100 + 10 + 7 + 50 + 3 * 4 = 179; remove-all gives
  // 211 + 6 * 4 = 235. Without it, merging joins only neighbours, 100 + 10 + 4 = 114, while
  // sorting still joins all three, 160 + 2 * 4 = 168. Numbers mean places in the chain before the
  // operation: with 3 and 7, removing 3 does not shift 7.
  return {
      {"remove a type",
       OperationKind::kRemove,
       true,
       {Types(MajorArgumentKind::kBlockType, kVorbis)},
       "S Aabcd T Awxyz P192"},
      {"remove a type unpadded",
       OperationKind::kRemove,
       false,
       {Types(MajorArgumentKind::kBlockType, kVorbis)},
       "S P100 P10 Aabcd T P50 Awxyz"},
      {"remove by number", OperationKind::kRemove, true, {Numbers({2, 4})}, "S V T Awxyz P179"},
      {"remove by number unpadded",
       OperationKind::kRemove,
       false,
       {Numbers({2, 4})},
       "S V P10 T P50 Awxyz"},
      {"remove later numbers unpadded",
       OperationKind::kRemove,
       false,
       {Numbers({3, 7})},
       "S V P100 Aabcd T P50"},
      {"block 0 is never removed",
       OperationKind::kRemove,
       false,
       {Numbers({0})},
       "S V P100 P10 Aabcd T P50 Awxyz"},
      {"block 0, padding sorted",
       OperationKind::kRemove,
       true,
       {Numbers({0})},
       "S V Aabcd T Awxyz P168"},
      {"remove except",
       OperationKind::kRemove,
       false,
       {Types(MajorArgumentKind::kExceptBlockType, Type(FLAC__METADATA_TYPE_PADDING))},
       "S P100 P10 P50"},
      {"remove one application",
       OperationKind::kRemove,
       false,
       {Types(MajorArgumentKind::kBlockType, Type(FLAC__METADATA_TYPE_APPLICATION, "abcd"))},
       "S V P100 P10 T P50 Awxyz"},
      {"remove-all", OperationKind::kRemoveAll, true, {}, "S P235"},
      {"remove-all unpadded", OperationKind::kRemoveAll, false, {}, "S"},
      {"remove-all ignores the selection", OperationKind::kRemoveAll, false, {Numbers({1})}, "S"},
      {"merge-padding", OperationKind::kMergePadding, true, {}, "S V Aabcd T Awxyz P168"},
      {"merge-padding unpadded",
       OperationKind::kMergePadding,
       false,
       {},
       "S V P114 Aabcd T P50 Awxyz"},
      {"sort-padding", OperationKind::kSortPadding, true, {}, "S V Aabcd T Awxyz P168"},
      {"sort-padding unpadded", OperationKind::kSortPadding, false, {}, "S V Aabcd T Awxyz P168"},
  };
}

// The has_ flags are separate from the arguments, so they are set here to agree with them. Block
// numbers have no flag in this function.
CommandOptions OptionsFor(const ChainCase& c) {
  CommandOptions options = Options(c.kind, c.use_padding);
  for (const MajorArgument& argument : c.selection) {
    options.selection.arguments.push_back(argument);
    if (argument.kind == MajorArgumentKind::kBlockType) options.selection.has_block_type = true;
    if (argument.kind == MajorArgumentKind::kExceptBlockType) {
      options.selection.has_except_block_type = true;
    }
  }
  return options;
}

TEST_F(MajorRunTest, WholeBlockOperationsGiveTheseChains) {
  const std::string original = ReadFile(path_);
  for (const ChainCase& c : ChainCases()) {
    // Each case starts from the same bytes, so no result depends on the case before it.
    WriteFile(path_, original);
    const CommandOptions options = OptionsFor(c);
    const Output r = Execute(path_, options);
    EXPECT_TRUE(r.ok) << c.name;
    EXPECT_EQ(r.out + r.err, "") << c.name;
    EXPECT_EQ(Describe(path_), c.chain) << c.name;
    EXPECT_EQ(AudioFrames(path_), audio_) << c.name;
    // Padding absorbs every change: the file keeps its size.
    if (c.use_padding) {
      EXPECT_EQ(ReadFile(path_).size(), original.size()) << c.name;
    }
  }
}

TEST_F(MajorRunTest, ListsTheSelectedBlocksWithTheirChainNumbers) {
  CommandOptions options = Options(OperationKind::kList);
  options.prefix_with_filename = FilenamePrefix::kYes;
  options.selection.arguments.push_back(
      Types(MajorArgumentKind::kBlockType, Type(FLAC__METADATA_TYPE_PADDING)));
  // Types and numbers together select only blocks that match both. Block 2 is padding but not
  // numbered, blocks 0 and 7 are numbered but not padding, which leaves 3 and 6.
  options.selection.arguments.push_back(Numbers({0, 3, 6, 7}));
  options.selection.has_block_type = true;
  const FileSnapshot before = Snapshot(path_);
  const Output r = Execute(path_, options);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.err, "");
  const std::string p = path_ + ":";
  EXPECT_EQ(r.out, p + "METADATA block #3\n" + p + "  type: 1 (PADDING)\n" + p +
                       "  is last: false\n" + p + "  length: 10\n" + p + "METADATA block #6\n" + p +
                       "  type: 1 (PADDING)\n" + p + "  is last: false\n" + p + "  length: 50\n");
  // Listing must leave the file as it was.
  EXPECT_EQ(Snapshot(path_), before);
}

TEST_F(MajorRunTest, ListsBlockZeroAsStreamInfo) {
  CommandOptions options = Options(OperationKind::kList);
  options.selection.arguments.push_back(Numbers({0}));
  const Output r = Execute(path_, options);
  EXPECT_TRUE(r.ok);
  // Searching backwards from position 0 can match only at the start, so this checks how the
  // listing begins and leaves the later STREAMINFO lines open.
  EXPECT_EQ(r.out.rfind("METADATA block #0\n  type: 0 (STREAMINFO)\n  is last: false\n"
                        "  length: 34\n  minimum blocksize: 1152 samples\n",
                        0),
            0u)
      << r.out;
  EXPECT_EQ(r.out.find("METADATA block #1"), std::string::npos);
}

TEST_F(MajorRunTest, UnreadableFileFailsWithTheChainStatus) {
  const std::string missing = dir_.File("missing.flac");
  // One operation that only reads and one that writes: both must stop at the read with the same
  // message.
  for (OperationKind kind : {OperationKind::kList, OperationKind::kRemoveAll}) {
    const Output r = Execute(missing, Options(kind));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, missing +
                         ": ERROR: reading metadata, status = "
                         "\"FLAC__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE\"\n"
                         "\nThe FLAC file could not be opened.  Most likely the file does not "
                         "exist\nor is not readable.\n");
    // Opening for writing must not create the file either.
    EXPECT_FALSE(FileExists(missing));
  }
}

TEST_F(MajorRunTest, AppendIsNotImplementedAndLeavesTheFile) {
  const FileSnapshot before = Snapshot(path_);
  const Output r = Execute(path_, Options(OperationKind::kAppend));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ERROR: --append not implemented yet\n");
  EXPECT_EQ(Snapshot(path_), before);
}

TEST_F(MajorRunTest, ModificationTimeIsKeptOnlyWhenAsked) {
  for (bool preserve : {true, false}) {
    // The first entry is the access time, the second the modification time. A time long past
    // cannot be mistaken for that of a fresh write. It is set again in each round, since the round
    // before rewrote the file.
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
    CommandOptions options = Options(OperationKind::kSortPadding);
    options.preserve_modtime = preserve;
    ASSERT_TRUE(Execute(path_, options).ok);
    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    // Compares two truth values, so the time must be kept when asked for and must change when not.
    EXPECT_EQ(st.st_mtim.tv_sec == 1000000000, preserve) << "preserve " << preserve;
  }
}

class MajorRunOggTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(MajorRunOggTest, OggIsReadByTheNameEndingAlone) {
  // The ogg field is what the file really contains, readable whether listing it must work. Only
  // the lower-case endings .ogg and .oga count: X.OGG is read as native FLAC and fails with Ogg
  // content, while y.OGG with native content is read.
  const struct {
    const char* name;
    bool ogg;
    bool readable;
  } kCases[] = {
      {"x.ogg", true, true},   {"x.oga", true, true},       {"X.OGG", true, false},
      {"x.Ogg", true, false},  {"x.ogg.flac", true, false}, {"y.ogg", false, false},
      {"y.flac", false, true}, {"y.OGG", false, true},
  };
  for (const auto& c : kCases) {
    const std::string path = dir_.File(c.name);
    AudioSpec spec;
    spec.ogg = c.ogg;
    ASSERT_TRUE(MakeFlacFile(path, spec));
    const Output r = Execute(path, Options(OperationKind::kList));
    EXPECT_EQ(r.ok, c.readable) << c.name << ": " << r.err;
    EXPECT_EQ(r.out.rfind("METADATA block #0\n", 0) == 0, c.readable) << c.name;
  }
}

// The native chain, but an Ogg FLAC stream never goes without the
// VORBIS_COMMENT block after STREAMINFO that its readers need: a chain left
// without one is written with an empty one.
std::string OggChain(std::string chain) {
  // The insertion point is just after the S, so "S" becomes "S V" and "S P235" becomes "S V P235".
  if (chain.find(" V") == std::string::npos) chain.insert(1, " V");
  return chain;
}

// The same operations on an Ogg FLAC file with the same chain.
TEST_F(MajorRunOggTest, WholeBlockOperationsGiveTheseChains) {
  const std::string path = dir_.File("x.oga");
  AudioSpec spec;
  spec.ogg = true;
  ASSERT_TRUE(MakeFlacFile(path, spec, TestChainBlocks()));
  {
    // The encoder wrote its own vendor string; give back the native chain's.
    ChainPtr chain(FLAC__metadata_chain_new());
    ASSERT_TRUE(FLAC__metadata_chain_read_ogg(chain.get(), path.c_str()));
    IteratorPtr it(FLAC__metadata_iterator_new());
    FLAC__metadata_iterator_init(it.get(), chain.get());
    // Moves from STREAMINFO to the comment block, which comes second in this chain.
    ASSERT_TRUE(FLAC__metadata_iterator_next(it.get()));
    FLAC__StreamMetadata_VorbisComment_Entry vendor{
        1, reinterpret_cast<FLAC__byte*>(const_cast<char*>("v"))};
    // The last argument makes the library copy the string, so the block never owns or frees the
    // literal. A vendor string of one byte keeps the comment block at 20 bytes, which the padding
    // lengths in ChainCases count on.
    ASSERT_TRUE(FLAC__metadata_object_vorbiscomment_set_vendor_string(
        FLAC__metadata_iterator_get_block(it.get()), vendor, true));
    EditSession session(path.c_str(), EditAccess::kWrite);
    WriteFailure failure;
    ASSERT_TRUE(session.Open());
    ASSERT_TRUE(session.Write(chain.get(), false, nullptr, &failure));
  }
  ASSERT_EQ(Describe(path, true), "S V P100 P10 Aabcd T P50 Awxyz");
  const std::string original = ReadFile(path);
  for (const ChainCase& c : ChainCases()) {
    WriteFile(path, original);
    const Output r = Execute(path, OptionsFor(c));
    EXPECT_TRUE(r.ok) << c.name;
    EXPECT_EQ(r.out + r.err, "") << c.name;
    EXPECT_EQ(Describe(path, true), OggChain(c.chain)) << c.name;
    std::vector<int32_t> samples;
    EXPECT_TRUE(DecodeSamples(path, true, &samples)) << c.name;
    // Here the audio is checked as decoded samples, against those the spec produces, and not as
    // stored frames.
    EXPECT_EQ(samples, SynthesizeSamples(spec)) << c.name;
  }
}

// A file the rewrite cannot take apart is refused and left as it was.
TEST_F(MajorRunOggTest, ADamagedFileIsLeftAlone) {
  const std::string path = dir_.File("x.oga");
  AudioSpec spec;
  spec.ogg = true;
  ASSERT_TRUE(MakeFlacFile(path, spec));
  std::string bytes = ReadFile(path);
  // Changes one bit and keeps the size. An Ogg page header alone takes at least 27 bytes, so the
  // byte 20 from the end lies in the last page, whose checksum then no longer matches.
  bytes[bytes.size() - 20] ^= 0x01;
  WriteFile(path, bytes);
  const FileSnapshot before = Snapshot(path);
  // The chain itself still loads, so the expected message is about writing, and the snapshot shows
  // that the refusal comes before the file is touched.
  const Output r = Execute(path, Options(OperationKind::kRemoveAll));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.err, path +
                       ": ERROR: writing FLAC file, status = "
                       "\"FLAC__METADATA_CHAIN_STATUS_NOT_A_FLAC_FILE\"\n"
                       "\nAn Ogg page of the file is damaged (a wrong checksum, stray bytes or a "
                       "page\ncut off), so its audio cannot be copied unchanged.\n");
  EXPECT_EQ(Snapshot(path), before);
}

}  // namespace
