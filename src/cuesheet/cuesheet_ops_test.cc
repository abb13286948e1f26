/*
 * Runs CuesheetOperation on real FLAC files in a temporary directory and checks what a caller can
 * observe: the return value, the text on stderr and stdout, the needs-write flag, the blocks of
 * the chain and the seek point text. A test shapes the audio format, makes the file, then runs an
 * import or export on a chain freshly read from it. Changes to that chain stay in memory, so a
 * test that needs blocks in the file must write them there before the next run. Failure cases also
 * check for side effects, such as an added block or an output file.
 */
#include "cuesheet/cuesheet_ops.h"

#include <gtest/gtest.h>

#include <string>

#include "common/flac_ptr.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

// Twelve seconds, a whole number of CD frames, so a CD sheet can be compliant.
constexpr uint64_t kTotalSamples = 44100 * 12;

// At 44100 Hz the three index points fall on samples 0, 88200 (2 s) and 441000 (10 s). Track 2
// starts at its INDEX 00, so its offset is 88200, not 441000.
const char kCdSheet[] =
    "TRACK 01 AUDIO\n"
    "  INDEX 01 00:00:00\n"
    "TRACK 02 AUDIO\n"
    "  INDEX 00 00:02:00\n"
    "  INDEX 01 00:10:00\n";

// What one call left behind, apart from the chain and the seek point text, which stay in the
// fixture for Blocks() and seekpoints() to read.
struct OpResult {
  bool ok = false;
  std::string err;
  std::string out;
  // Set by the operation itself, through the pointer in the context.
  bool needs_write = false;
};

// Holds the file, chain and options between calls. Blocks() and seekpoints() describe the latest
// run, because each Run replaces both the chain and the options.
class CuesheetOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spec_.total_samples = kTotalSamples;
    spec_.signal = Signal::kSilence;
  }

  // Makes the FLAC file; call before Run.
  void MakeFile() { ASSERT_TRUE(MakeFlacFile(flac_, spec_)); }

  // Runs one operation on a chain read from the file, as the driver would,
  // with an add-seekpoint operation that the import links to when `link`.
  OpResult Run(OperationKind kind, const std::string& name, bool link = true) {
    // A new chain drops whatever an earlier run changed but did not write to the file.
    chain_.reset(FLAC__metadata_chain_new());
    EXPECT_TRUE(FLAC__metadata_chain_read(chain_.get(), flac_.c_str()));
    options_ = CommandOptions();
    // Sized before the reference and the pointer into the vector are taken, since a later resize
    // could leave them dangling.
    options_.ops.operations.resize(2);
    Operation& op = options_.ops.operations[0];
    op.kind = kind;
    op.text = name;
    options_.ops.operations[1].kind = OperationKind::kAddSeekpoint;
    options_.ops.operations[1].seekpoint_spec = "10x;";
    // The 1 is the index of the add-seekpoint operation above; the context below points at that
    // operation's text.
    if (link) op.seekpoint_link = 1;

    OpResult result;
    ShorthandContext ctx;
    ctx.filename = flac_.c_str();
    ctx.chain = chain_.get();
    ctx.needs_write = &result.needs_write;
    // Without a link the pointer keeps its default, and the import has nowhere to add items.
    if (link) ctx.cued_seekpoints = &options_.ops.operations[1].seekpoint_spec;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    result.ok = CuesheetOperation(ctx, op);
    fflush(stdout);
    result.out = testing::internal::GetCapturedStdout();
    result.err = testing::internal::GetCapturedStderr();
    return result;
  }

  OpResult Import(const std::string& sheet, bool link = true) {
    // Each import overwrites the same path, so expected messages can name sheet_.
    WriteFile(sheet_, sheet);
    return Run(OperationKind::kImportCuesheetFrom, sheet_, link);
  }

  const SeekpointSpec& seekpoints() const { return options_.ops.operations[1].seekpoint_spec; }

  // The chain's blocks, in order.
  std::vector<FLAC__StreamMetadata*> Blocks() {
    // The pointers belong to chain_ and are dead once the next Run resets it.
    std::vector<FLAC__StreamMetadata*> blocks;
    IteratorPtr it = NewIterator(chain_.get());
    // A chain that was read has at least STREAMINFO, so the first block can be taken before the
    // iterator moves.
    do {
      blocks.push_back(FLAC__metadata_iterator_get_block(it.get()));
    } while (FLAC__metadata_iterator_next(it.get()));
    return blocks;
  }

  // A CUESHEET block made from a sheet by an import on a scratch file.
  BlockPtr CuesheetBlock(const std::string& sheet) {
    // Run and Import work on flac_, so it points at the scratch file for a while. Afterwards
    // chain_ still holds the scratch file's blocks until the next Run.
    const std::string saved = flac_;
    flac_ = dir_.File("scratch.flac");
    EXPECT_TRUE(MakeFlacFile(flac_, spec_));
    EXPECT_TRUE(Import(sheet).ok);
    // A clone is needed because the original is freed with its chain, and the caller may import
    // again before using this one.
    BlockPtr block(FLAC__metadata_object_clone(Blocks().back()));
    flac_ = saved;
    return block;
  }

  AudioSpec spec_;
  // Declared before the two paths, whose initializers call it.
  TempDir dir_;
  std::string flac_ = dir_.File("a.flac");
  std::string sheet_ = dir_.File("a.cue");
  ChainPtr chain_;
  // A member rather than a local of Run, so the extended seek point text can be read after the
  // call.
  CommandOptions options_;
};

TEST_F(CuesheetOpsTest, ImportAppendsTheBlockAndItsSeekpoints) {
  MakeFile();
  // Padding at the end of the file shows that the import goes after the existing last block, not
  // just after STREAMINFO.
  ASSERT_TRUE(AppendBlocks(flac_, [] {
    std::vector<BlockPtr> blocks;
    blocks.push_back(MakePaddingBlock(100));
    return blocks;
  }()));
  const OpResult r = Import(kCdSheet);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.needs_write);
  const auto blocks = Blocks();
  ASSERT_EQ(blocks.back()->type, FLAC__METADATA_TYPE_CUESHEET);
  EXPECT_EQ(blocks[blocks.size() - 2]->type, FLAC__METADATA_TYPE_PADDING);
  const FLAC__StreamMetadata_CueSheet& sheet = blocks.back()->data.cue_sheet;
  EXPECT_TRUE(sheet.is_cd);
  // Two tracks from the sheet plus the lead-out that the parser adds. The lead-out has no index
  // points and so gives no seek point below.
  ASSERT_EQ(sheet.num_tracks, 3u);
  EXPECT_EQ(sheet.tracks[1].offset, 88200u);
  EXPECT_EQ(sheet.tracks[2].number, 170);
  EXPECT_EQ(sheet.tracks[2].offset, kTotalSamples);
  // Appended to what the command line gave.
  EXPECT_EQ(seekpoints(), "10x;0;88200;441000;");
}

TEST_F(CuesheetOpsTest, ImportWithoutLinkLeavesSeekpointsAlone) {
  MakeFile();
  EXPECT_TRUE(Import(kCdSheet, false).ok);
  EXPECT_EQ(seekpoints(), "10x;");
}

TEST_F(CuesheetOpsTest, ImportReadsStandardInput) {
  MakeFile();
  FILE* saved = stdin;
  // The size leaves out the terminating zero byte, which is not part of the sheet.
  stdin = fmemopen(const_cast<char*>(kCdSheet), sizeof kCdSheet - 1, "r");
  const OpResult r = Run(OperationKind::kImportCuesheetFrom, "-");
  // Closes the memory stream while stdin still names it; the real stream is put back next.
  fclose(stdin);
  stdin = saved;
  EXPECT_TRUE(r.ok) << r.err;
  EXPECT_EQ(Blocks().back()->type, FLAC__METADATA_TYPE_CUESHEET);
}

TEST_F(CuesheetOpsTest, CdModeFollowsTheStream) {
  // Minutes and seconds are for sheets of other audio than a CD's.
  const std::string seconds = "TRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 02 0:05.5\n";
  MakeFile();
  const OpResult cd = Import(seconds);
  EXPECT_FALSE(cd.ok);
  EXPECT_EQ(cd.err, flac_ + ": ERROR: while parsing cuesheet \"" + sheet_ +
                        "\" on line 3: illegal INDEX offset (not of the form MM:SS:FF)\n");
  EXPECT_FALSE(cd.needs_write);
  EXPECT_NE(Blocks().back()->type, FLAC__METADATA_TYPE_CUESHEET);
  EXPECT_EQ(seekpoints(), "10x;");

  // Each format fails to be CD audio for one reason: 24 bits, three channels, or 48000 Hz. The
  // last is mono, which the end of this test shows is no obstacle by itself.
  for (const auto& [channels, bits, rate] :
       {std::tuple{2u, 24u, 44100u}, std::tuple{3u, 16u, 44100u}, std::tuple{1u, 16u, 48000u}}) {
    spec_.channels = channels;
    spec_.bits_per_sample = bits;
    spec_.sample_rate = rate;
    MakeFile();
    const OpResult r = Import(seconds);
    EXPECT_TRUE(r.ok) << channels << " " << bits << " " << rate << ": " << r.err;
    EXPECT_FALSE(Blocks().back()->data.cue_sheet.is_cd);
  }
  // Clears the 48000 Hz left by the loop, so that only the channel count differs from the first
  // case.
  spec_ = AudioSpec();
  spec_.channels = 1;
  spec_.total_samples = kTotalSamples;
  MakeFile();
  EXPECT_FALSE(Import(seconds).ok);  // mono CD audio is CD audio too
}

TEST_F(CuesheetOpsTest, CdSheetThatIsNotCompliantIsImportedWithAWarning) {
  MakeFile();
  // The parser allows a lead-in of 0 on a CD; an audio CD does not.
  const OpResult r = Import(std::string(kCdSheet) + "REM FLAC__lead-in 0\n");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.err, flac_ + ": WARNING cuesheet \"" + sheet_ +
                       "\" is not audio CD compliant: CD-DA cue sheet must have a lead-in length "
                       "of at least 2 seconds\n");
  EXPECT_TRUE(r.needs_write);
  // The parser marks the sheet as CD, but a block that breaks the audio CD rules must not keep
  // that mark.
  EXPECT_FALSE(Blocks().back()->data.cue_sheet.is_cd);
}

TEST_F(CuesheetOpsTest, IllegalSheetIsRefused) {
  // The lead-out offset equals the stream length; otherwise the parser would refuse the line and
  // the later legality check would not be reached.
  MakeFile();
  // The low 8 bits of 256 give the lead-out the number 0.
  const OpResult r = Import("TRACK 01 AUDIO\nINDEX 01 00:00:00\nREM FLAC__lead-out 256 " +
                            std::to_string(kTotalSamples) + "\n");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.err, flac_ + ": ERROR parsing cuesheet \"" + sheet_ +
                       "\": cue sheet may not have a track number 0\n");
  EXPECT_FALSE(r.needs_write);
  EXPECT_NE(Blocks().back()->type, FLAC__METADATA_TYPE_CUESHEET);
  EXPECT_EQ(seekpoints(), "10x;");
}

TEST_F(CuesheetOpsTest, ImportFailures) {
  MakeFile();
  ASSERT_TRUE(Import(kCdSheet).ok);
  // The next import reads the file again, so the block must be on disk to be found.
  ASSERT_TRUE(FLAC__metadata_chain_write(chain_.get(), false, false));
  const size_t with_cuesheet = Blocks().size();

  const OpResult again = Import(kCdSheet);
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.err, flac_ + ": ERROR: FLAC file already has CUESHEET block\n");
  EXPECT_FALSE(again.needs_write);
  EXPECT_EQ(Blocks().size(), with_cuesheet);

  // Starts again without a CUESHEET block, so the failures below are about the file name alone.
  // That is also why the final count is one lower.
  MakeFile();
  const OpResult empty = Run(OperationKind::kImportCuesheetFrom, "");
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(empty.err, flac_ + ": ERROR: empty import file name\n");
  const std::string missing = dir_.File("missing.cue");
  const OpResult absent = Run(OperationKind::kImportCuesheetFrom, missing);
  EXPECT_FALSE(absent.ok);
  EXPECT_EQ(absent.err,
            flac_ + ": ERROR: can't open import file " + missing + ": No such file or directory\n");
  EXPECT_FALSE(absent.needs_write);
  EXPECT_EQ(Blocks().size(), with_cuesheet - 1);
}

TEST_F(CuesheetOpsTest, TotalSamplesMustBeKnown) {
  MakeFile();
  // Zero in STREAMINFO means that the length is unknown, which leaves no offset for the lead-out.
  ASSERT_TRUE(SetTotalSamples(flac_, 0));
  const std::string message = flac_ +
                              ": ERROR: FLAC file must have total_samples set in STREAMINFO in "
                              "order to import/export cuesheet\n";
  // Checked before the sheet is even opened.
  const OpResult import = Run(OperationKind::kImportCuesheetFrom, dir_.File("missing.cue"));
  EXPECT_FALSE(import.ok);
  EXPECT_EQ(import.err, message);
  const OpResult export_ = Run(OperationKind::kExportCuesheetTo, dir_.File("out.cue"));
  EXPECT_FALSE(export_.ok);
  EXPECT_EQ(export_.err, message);
  EXPECT_FALSE(FileExists(dir_.File("out.cue")));
}

TEST_F(CuesheetOpsTest, StreamInfoMustBeThere) {
  MakeFile();
  // libFLAC reads no such file, so relabel the STREAMINFO object in memory.
  chain_.reset(FLAC__metadata_chain_new());
  ASSERT_TRUE(FLAC__metadata_chain_read(chain_.get(), flac_.c_str()));
  // Run cannot be used here: it would read the file again and undo the relabelling.
  Blocks().front()->type = FLAC__METADATA_TYPE_PADDING;
  for (const OperationKind kind :
       {OperationKind::kImportCuesheetFrom, OperationKind::kExportCuesheetTo}) {
    Operation op;
    op.kind = kind;
    // No sheet was written at this path, so the expected message also shows that STREAMINFO is
    // looked for before the import file.
    op.text = sheet_;
    bool needs_write = false;
    ShorthandContext ctx;
    ctx.filename = "a.flac";
    ctx.chain = chain_.get();
    ctx.needs_write = &needs_write;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(CuesheetOperation(ctx, op));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "a.flac: ERROR: FLAC stream has no STREAMINFO block\n");
    EXPECT_FALSE(needs_write);
  }
}

TEST_F(CuesheetOpsTest, ExportWritesTheLastCuesheet) {
  MakeFile();
  std::vector<BlockPtr> blocks;
  // Both blocks go in through AppendBlocks, because an import refuses a file that already has a
  // CUESHEET.
  blocks.push_back(CuesheetBlock(kCdSheet));
  // 00:02:03 is 2 * 44100 + 3 * 588 = 89964 samples and must come back in the same form. Track
  // number 05 tells this sheet from the first.
  blocks.push_back(CuesheetBlock("TRACK 05 AUDIO\nINDEX 01 00:00:00\nINDEX 02 00:02:03\n"));
  ASSERT_TRUE(AppendBlocks(flac_, std::move(blocks)));
  const std::string out = dir_.File("out.cue");
  const OpResult r = Run(OperationKind::kExportCuesheetTo, out);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(r.needs_write);
  EXPECT_EQ(ReadFile(out), "FILE \"" + flac_ +
                               "\" FLAC\n"
                               "  TRACK 05 AUDIO\n"
                               "    INDEX 01 00:00:00\n"
                               "    INDEX 02 00:02:03\n"
                               "REM FLAC__lead-in 88200\n"
                               "REM FLAC__lead-out 170 529200\n");

  const OpResult to_stdout = Run(OperationKind::kExportCuesheetTo, "-");
  EXPECT_TRUE(to_stdout.ok);
  EXPECT_EQ(to_stdout.out, ReadFile(out));
}

TEST_F(CuesheetOpsTest, ExportFailures) {
  MakeFile();
  const std::string out = dir_.File("out.cue");
  const OpResult none = Run(OperationKind::kExportCuesheetTo, out);
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.err, flac_ + ": ERROR: FLAC file has no CUESHEET block\n");
  EXPECT_FALSE(FileExists(out));

  std::vector<BlockPtr> blocks;
  blocks.push_back(CuesheetBlock(kCdSheet));
  ASSERT_TRUE(AppendBlocks(flac_, std::move(blocks)));
  const OpResult empty = Run(OperationKind::kExportCuesheetTo, "");
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(empty.err, flac_ + ": ERROR: empty export file name\n");
  // The parent directory does not exist, so opening fails.
  const std::string bad = dir_.File("no/such/dir.cue");
  const OpResult unopened = Run(OperationKind::kExportCuesheetTo, bad);
  EXPECT_FALSE(unopened.ok);
  EXPECT_EQ(unopened.err,
            flac_ + ": ERROR: can't open export file " + bad + ": No such file or directory\n");
  // This Linux device opens normally and fails writes for lack of space, which reaches the write
  // error instead of the open error.
  const OpResult full = Run(OperationKind::kExportCuesheetTo, "/dev/full");
  EXPECT_FALSE(full.ok);
  EXPECT_EQ(full.err,
            flac_ + ": ERROR: can't write export file /dev/full: No space left on device\n");
}

TEST_F(CuesheetOpsTest, ExportRefusesABlockWithoutTracks) {
  MakeFile();
  std::vector<BlockPtr> blocks;
  // A new object has no tracks. An import cannot produce such a block, since the parser demands at
  // least one TRACK and adds a lead-out.
  blocks.emplace_back(FLAC__metadata_object_new(FLAC__METADATA_TYPE_CUESHEET));
  ASSERT_TRUE(AppendBlocks(flac_, std::move(blocks)));
  const std::string out = dir_.File("out.cue");
  const OpResult r = Run(OperationKind::kExportCuesheetTo, out);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.err, flac_ + ": ERROR: CUESHEET block has no tracks\n");
  EXPECT_FALSE(FileExists(out));
}

}  // namespace
