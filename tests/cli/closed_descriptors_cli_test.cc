// A run started with standard output or error closed (`>&-`, `2>&-`, as cron
// jobs and daemons start programs) writes no byte of its output into a file:
// a closed standard output fails as a full one does, a closed standard error
// loses the messages and changes nothing else.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"

namespace {

class ClosedDescriptorsCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<BlockPtr> blocks;
    blocks.push_back(MakeVorbisCommentBlock({"TITLE=Song", "ENCODER=e"}));
    blocks.push_back(MakePaddingBlock(256));
    for (const char* name : {"a.flac", "b.flac", "c.flac", "damaged.flac", "plain.flac"}) {
      ASSERT_TRUE(MakeFlacFile(dir_.File(name), {}, blocks));
    }
    // A flipped bit in the second comment's length: every edit is refused.
    PatchBlock(dir_.File("damaged.flac"), FLAC__METADATA_TYPE_VORBIS_COMMENT,
               [](std::string* data) {
                 const size_t first = CommentCountOffset(*data) + 4;
                 const size_t second = first + 4 + LittleEndian32(*data, first);
                 (*data)[second + 1] = static_cast<char>((*data)[second + 1] ^ 0x80);
               });
    // An ID3v2 tag in front of the stream, which every run warns about.
    const std::string body = std::string("TIT2\0\0\0\x05\0\0\0Song", 15) + std::string(100, '\0');
    std::string header = std::string("ID3\x04\0\0", 6);
    for (int shift = 21; shift >= 0; shift -= 7) {
      header += static_cast<char>((body.size() >> shift) & 0x7F);
    }
    WriteFile(dir_.File("id3.flac"), header + body + ReadFile(dir_.File("plain.flac")));
    for (const char* name : {"a.flac", "b.flac", "c.flac", "damaged.flac", "id3.flac"}) {
      original_[name] = ReadFile(dir_.File(name));
    }
  }

  // Runs on fresh copies of the files and gives what the run did with the
  // files as they are afterwards.
  RunResult Run(const std::vector<std::string>& args, const std::string& stdout_file,
                const std::vector<int>& closed, std::map<std::string, std::string>* files) {
    for (const auto& [name, bytes] : original_) WriteFile(dir_.File(name), bytes);
    RunOptions options;
    options.cwd = dir_.path();
    options.stdout_file = stdout_file;
    options.closed_descriptors = closed;
    const RunResult r = RunTagsmith(args, options);
    for (const auto& [name, bytes] : original_) (*files)[name] = ReadFile(dir_.File(name));
    return r;
  }

  TempDir dir_;
  std::map<std::string, std::string> original_;
};

TEST_F(ClosedDescriptorsCliTest, NoOutputReachesAFileAndLostResultsFailTheRun) {
  const struct {
    std::vector<std::string> args;
    bool has_output;  // writes results to standard output
    bool edits;       // changes a file when its descriptors are open
  } kCases[] = {
      {{"--show-tag=TITLE", "a.flac"}, true, false},
      {{"--set-tag=X=1", "a.flac", "b.flac"}, false, true},
      {{"--show-tag=ENCODER", "--set-tag=X=1", "a.flac", "b.flac"}, true, true},
      {{"--json", "--set-tag=X=1", "a.flac", "b.flac", "c.flac"}, true, true},
      {{"--set-tag=X=1", "damaged.flac", "a.flac"}, false, true},
      {{"--show-tag=TITLE", "id3.flac"}, true, false},
      {{"--set-tag=X=1", "id3.flac", "a.flac"}, false, true},
  };
  for (const auto& c : kCases) {
    std::string trace;
    for (const std::string& arg : c.args) trace += arg + " ";
    SCOPED_TRACE(trace);
    std::map<std::string, std::string> open, full, closed;
    const RunResult open_run = Run(c.args, "", {}, &open);
    EXPECT_EQ(open != original_, c.edits);
    EXPECT_TRUE(open["damaged.flac"] == original_["damaged.flac"]);
    const RunResult full_run = Run(c.args, "/dev/full", {}, &full);
    EXPECT_EQ(full_run.status, c.has_output ? 1 : open_run.status);

    // Standard output closed: as full as /dev/full, message and all.
    RunResult r = Run(c.args, "", {1}, &closed);
    EXPECT_EQ(r.err, full_run.err);
    EXPECT_EQ(r.status, full_run.status);
    EXPECT_TRUE(closed == full) << "standard output closed";

    // Standard error closed: only the messages are lost.
    r = Run(c.args, "", {2}, &closed);
    EXPECT_EQ(r.out, open_run.out);
    EXPECT_EQ(r.status, open_run.status);
    EXPECT_TRUE(closed == open) << "standard error closed";

    r = Run(c.args, "", {1, 2}, &closed);
    EXPECT_EQ(r.status, full_run.status);
    EXPECT_TRUE(closed == full) << "both closed";
  }
}

TEST_F(ClosedDescriptorsCliTest, AClosedStandardInputReadsAsItDidClosed) {
  std::map<std::string, std::string> files;
  const RunResult r = Run({"--import-tags-from=-", "a.flac"}, "", {0}, &files);
  EXPECT_EQ(r.err, "a.flac: ERROR: can't read import file - at line 1: Bad file descriptor\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(files == original_);
}

}  // namespace
