// The run as a whole: combination checks, help and version, the order of the
// work, failed files and what is written.
#include <FLAC/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/fixtures.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"

namespace {

// Runs tagsmith with chosen arguments and compares its standard output, error output, exit status
// and files with exact expectations. GoogleTest builds a new fixture for each test, so each starts
// with its own folder holding a.flac and b.flac, made by identical calls, and no edit carries
// over. The usage texts are taken from the program itself by a separate run, so the tests pin the
// messages around them and their order rather than the full wording.
class DriverCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeFlacFile(dir_.File("a.flac")));
    ASSERT_TRUE(MakeFlacFile(dir_.File("b.flac")));
  }
  // Runs in the temporary folder, so file names in messages stay short.
  RunResult Run(const std::vector<std::string>& args, RunOptions options = {}) {
    // Replaces any cwd the caller put in options; the by-value parameter leaves the caller's own
    // copy alone.
    options.cwd = dir_.path();
    return RunTagsmith(args, options);
  }
  std::string ShortUsageText() {
    // A bad option prints its diagnostic, then exactly the short usage.
    const RunResult r = Run({"--frobnicate", "a.flac"});
    const std::string diagnostic = "tagsmith: unrecognized option `--frobnicate'\n";
    // An ASSERT cannot be used here, since it returns without a value and this function returns a
    // string. After a mismatch the function therefore carries on.
    EXPECT_EQ(r.err.substr(0, diagnostic.size()), diagnostic);
    return r.err.substr(diagnostic.size());
  }
  std::string LongUsageText() { return Run({"--help"}).out; }

  TempDir dir_;
};

TEST_F(DriverCliTest, RejectedCombinationsPrintMessagesThenShortUsage) {
  const std::string usage = ShortUsageText();
  // Stops the test if the text is not the short usage; otherwise a wrong or empty text would be
  // built into each expectation below.
  ASSERT_NE(usage.find("This is the short help; for full help use 'tagsmith --help'\n"),
            std::string::npos);
  // Each row holds the arguments and the exact error output that precedes the usage. The rows with
  // --help and --version show that a bad command line wins over both: nothing reaches standard
  // output.
  const struct {
    std::vector<std::string> args;
    std::string messages;
  } kCases[] = {
      {{},
       "ERROR: you must specify at least one FLAC file;\n"
       "       tagsmith cannot be used as a pipe\n"},
      {{"--list", "--remove", "a.flac"},
       "ERROR: you may only specify one major operation at a time\n"},
      {{"--list", "--show-md5sum", "a.flac"},
       "ERROR: you may not mix shorthand and major operations\n"},
      {{"--remove-replay-gain", "--sort-padding", "a.flac"},
       "ERROR: you may not mix shorthand and major operations\n"},
      {{"--import-cuesheet-from=x.cue", "--export-picture-to=y.png", "a.flac", "b.flac"},
       "ERROR: you may only specify one FLAC file when using '--import-cuesheet-from'\n"
       "ERROR: you may only specify one FLAC file when using '--export-picture-to'\n"},
      {{"--export-cuesheet-to=x.cue", "a.flac", "b.flac"},
       "ERROR: you may only specify one FLAC file when using '--export-cuesheet-to'\n"},
      {{"--import-tags-from=-", "a.flac", "b.flac"},
       "ERROR: you may only specify one FLAC file when using '--import-tags-from=-'\n"},
      // Every one-file rule broken at once: the messages keep their order,
      // whatever the order of the options.
      {{"--import-tags-from=-", "--export-picture-to=y.png", "--export-cuesheet-to=x.cue",
        "--import-cuesheet-from=x.cue", "a.flac", "b.flac"},
       "ERROR: you may only specify one FLAC file when using '--import-cuesheet-from'\n"
       "ERROR: you may only specify one FLAC file when using '--export-cuesheet-to'\n"
       "ERROR: you may only specify one FLAC file when using '--export-picture-to'\n"
       "ERROR: you may only specify one FLAC file when using '--import-tags-from=-'\n"},
      {{"--block-type=PADDING", "--except-block-type=SEEKTABLE", "--list", "a.flac"},
       "ERROR: you may not specify both '--block-type' and '--except-block-type'\n"},
      {{"--help", "--frobnicate"}, "tagsmith: unrecognized option `--frobnicate'\n"},
      {{"--version", "--list", "--remove", "a.flac"},
       "ERROR: you may only specify one major operation at a time\n"},
  };
  // Taken once before the loop, because several rows name --remove and a rejected run must not
  // start on it.
  const FileSnapshot before = Snapshot(dir_.File("a.flac"));
  for (const auto& c : kCases) {
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.err, c.messages + usage) << testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "") << testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 1) << testing::PrintToString(c.args);
  }
  EXPECT_EQ(Snapshot(dir_.File("a.flac")), before);
}

TEST_F(DriverCliTest, AcceptsImportFromAFileForSeveralFiles) {
  // t.txt is never created, so the run may fail for that reason; only the absence of the one-file
  // message is checked. The same option with '-' is rejected for two files.
  const RunResult r = Run({"--import-tags-from=t.txt", "--show-sample-rate", "a.flac", "b.flac"});
  EXPECT_EQ(r.err.find("you may only specify"), std::string::npos) << r.err;
}

TEST_F(DriverCliTest, HelpGoesOnVersionEnds) {
  const std::string help = LongUsageText();
  const std::string version = std::string("tagsmith ") + FLAC__VERSION_STRING + "\n";
  // 78 equals signs and the newline make 79 characters, which ties the captured text to the real
  // help before it is used below.
  ASSERT_EQ(help.substr(0, 79), std::string(78, '=') + "\n");

  RunResult r = Run({"--help", "--show-sample-rate", "a.flac"});
  // With a single file the value has no name prefix; with several files it becomes "a.flac:44100".
  EXPECT_EQ(r.out, help + "44100\n");
  EXPECT_EQ(r.status, 0);

  // Help comes out first although --version is given first, so the output does not follow the
  // order of the options.
  r = Run({"--version", "--help"});
  EXPECT_EQ(r.out, help + version);
  EXPECT_EQ(r.status, 0);

  const FileSnapshot before = Snapshot(dir_.File("a.flac"));
  // The removal stands after --version and still must not happen: the version ends the run before
  // any file is edited.
  r = Run({"--version", "a.flac", "--remove-all-tags"});
  EXPECT_EQ(r.out, version);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Snapshot(dir_.File("a.flac")), before);

  r = Run({"a.flac"});
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(DriverCliTest, ReportsUnreadableFilesAndGoesOn) {
  WriteFile(dir_.File("text.flac"), "just some text, not audio\n");
  // The good file comes last, so its output proves that neither failure stopped the run, while the
  // status still ends as 1.
  const RunResult r = Run({"--show-sample-rate", "missing.flac", "text.flac", "a.flac"});
  EXPECT_EQ(r.out, "a.flac:44100\n");
  EXPECT_EQ(r.err,
            "missing.flac: ERROR: reading metadata, status = "
            "\"FLAC__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE\"\n"
            "\n"
            "The FLAC file could not be opened.  Most likely the file does not exist\n"
            "or is not readable.\n"
            "text.flac: ERROR: reading metadata, status = "
            "\"FLAC__METADATA_CHAIN_STATUS_NOT_A_FLAC_FILE\"\n"
            "\n"
            "The file does not appear to be a FLAC file.\n");
  EXPECT_EQ(r.status, 1);
}

// As for the major operations, the name's lower-case ending decides.
TEST_F(DriverCliTest, ShorthandOperationsReadOggFlacByTheNameEnding) {
  AudioSpec spec;
  spec.ogg = true;
  ASSERT_TRUE(MakeFlacFile(dir_.File("x.ogg"), spec));
  // Same spec as x.ogg, so only the case of the ending can explain the different results.
  ASSERT_TRUE(MakeFlacFile(dir_.File("y.OGG"), spec));
  const RunResult r = Run({"--show-sample-rate", "x.ogg", "y.OGG"});
  EXPECT_EQ(r.out, "x.ogg:44100\n");
  EXPECT_EQ(r.err,
            "y.OGG: ERROR: reading metadata, status = "
            "\"FLAC__METADATA_CHAIN_STATUS_NOT_A_FLAC_FILE\"\n"
            "\n"
            "The file does not appear to be a FLAC file.\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(DriverCliTest, WritesOnlyWhenSomethingChanged) {
  const std::string a = dir_.File("a.flac");
  const FileSnapshot before = Snapshot(a);
  RunResult r = Run({"--show-md5sum", "--show-total-samples", "a.flac"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Snapshot(a), before);

  r = Run({"--set-min-blocksize=16", "a.flac"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(Snapshot(a).bytes, before.bytes);
  // b.flac was made like a.flac and never edited, so it serves as the reference for the audio
  // frames.
  EXPECT_EQ(AudioFrames(a), AudioFrames(dir_.File("b.flac")));
}

TEST_F(DriverCliTest, KeepsModeAndSymbolicLinkThroughARun) {
  const std::string a = dir_.File("a.flac");
  ASSERT_EQ(chmod(a.c_str(), 0640), 0);
  ASSERT_EQ(symlink("a.flac", dir_.File("link.flac").c_str()), 0);
  const RunResult r = Run({"--set-channels=1", "link.flac"});
  EXPECT_EQ(r.err,
            "WARNING: undocumented option --set-channels should be used with caution,\n"
            "         only for repairing a damaged STREAMINFO block\n");
  EXPECT_EQ(r.status, 0);
  struct stat st;
  // lstat looks at the link itself; stat would follow it and could not show that the link had been
  // replaced by a regular file.
  ASSERT_EQ(lstat(dir_.File("link.flac").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Snapshot(a).mode, 0640u);
  // Read through the real name, to show that the edit made by way of the link reached its target.
  // STREAMINFO is the first block in a FLAC file, hence index 0.
  EXPECT_EQ(ReadBlocks(a)[0]->data.stream_info.channels, 1u);
}

}  // namespace
