// Results that cannot be written to standard output fail the run, and no file
// is changed after they failed: a script that runs the command again on
// failure must not get its edit twice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"

namespace {

class FailedStdoutCliTest : public ::testing::Test {
 protected:
  // a.flac with a tag, a picture, a cue sheet and padding; b.flac without the
  // cue sheet.
  void MakeFiles() {
    AudioSpec spec;
    spec.total_samples = 10 * 588;  // whole CD frames, for the cue sheet
    std::vector<BlockPtr> blocks;
    blocks.push_back(MakeVorbisCommentBlock({"TITLE=Song"}));
    blocks.push_back(MakePictureBlock(FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER, "image/png",
                                      "", 1, 1, 24, 0, "picture bytes"));
    blocks.push_back(MakePaddingBlock(64));
    for (const char* name : {"a.flac", "b.flac"}) {
      ASSERT_TRUE(MakeFlacFile(dir_.File(name), spec, blocks));
    }
    WriteFile(dir_.File("a.cue"), "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    const RunResult r = Run({"--import-cuesheet-from=a.cue", "a.flac"}, "");
    ASSERT_EQ(r.status, 0) << r.err;
  }

  RunResult Run(const std::vector<std::string>& args, const std::string& stdout_file) {
    RunOptions options;
    options.cwd = dir_.path();
    options.stdout_file = stdout_file;
    return RunTagsmith(args, options);
  }

  TempDir dir_;
};

TEST_F(FailedStdoutCliTest, NoFileIsWrittenAfterItsOutputFailed) {
  const std::string not_written = "a.flac: ERROR: could not write to standard output\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--show-tag=TITLE", "--set-tag=Z=1", "a.flac"}, not_written},
      {{"--set-tag=Z=1", "--show-vendor-tag", "a.flac"}, not_written},
      {{"--show-md5sum", "--remove-first-tag=TITLE", "a.flac"}, not_written},
      {{"--export-cuesheet-to=-", "--set-tag=Z=1", "a.flac"}, not_written},
      {{"--export-tags-to=-", "--set-tag=Z=1", "a.flac"},
       "a.flac: ERROR: can't write export file -: No space left on device\n"},
      {{"--export-picture-to=-", "--set-tag=Z=1", "a.flac"},
       "a.flac: ERROR: writing PICTURE data to file\n"},
      {{"--help", "--set-tag=Z=1", "a.flac"}, not_written},
      {{"--help", "--remove-all", "a.flac"}, not_written},
      {{"--show-tag=TITLE", "--add-replay-gain", "a.flac"}, not_written},
      {{"--scan-replay-gain", "--add-replay-gain", "a.flac"},
       "ERROR: could not write to standard output\n"},
      {{"--show-tag=TITLE", "--set-tag=Z=1", "a.flac", "b.flac"},
       not_written + "b.flac: ERROR: could not write to standard output\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    MakeFiles();
    const std::string a = ReadFile(dir_.File("a.flac"));
    const std::string b = ReadFile(dir_.File("b.flac"));
    const RunResult r = Run(c.args, "/dev/full");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(ReadFile(dir_.File("a.flac")) == a);
    EXPECT_TRUE(ReadFile(dir_.File("b.flac")) == b);
    // The same run with its output written makes the edit.
    const RunResult written = Run(c.args, dir_.File("out.txt"));
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_FALSE(ReadFile(dir_.File("a.flac")) == a);
  }
}

}  // namespace
