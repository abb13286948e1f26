// Tag values and pictures read from files whose size says nothing: a pipe on
// standard input, a FIFO, a /proc file. They are read to their end, within
// the limits regular files have.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"

namespace {

// Runs the tagsmith program on a small FLAC file and checks what it took from a stream. Each test
// starts from the file that SetUp makes in a fresh temporary directory, builds one option with
// TagOption or PictureOption, and reads the result back with FirstCommentEntries or PictureData.
// The tests cover data larger than a pipe, one pipe shared by two files, and sizes at or just over
// the limit. A refused run must leave the file as its snapshot was.
class PipeInputCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    flac_ = dir_.File("a.flac");
    ASSERT_TRUE(MakeFlacFile(flac_));
  }

  // The data of the file's only PICTURE block.
  std::string PictureData() {
    for (const BlockPtr& block : ReadBlocks(flac_)) {
      if (block->type == FLAC__METADATA_TYPE_PICTURE) {
        const FLAC__StreamMetadata_Picture& picture = block->data.picture;
        return std::string(reinterpret_cast<const char*>(picture.data), picture.data_length);
      }
    }
    // ASSERT macros return void and cannot be used in a function returning a string, so the
    // failure is recorded and the caller compares with an empty one.
    ADD_FAILURE() << "no PICTURE block";
    return "";
  }

  TempDir dir_;
  std::string flac_;
};

std::string TagOption(const std::string& path) {
  return "--set-tag-from-file=LYRICS=" + path;
}

std::string PictureOption(const std::string& path) {
  // Fields are separated by '|'. The one after image/png is left empty, and the path comes last so
  // that it can simply be appended.
  return "--import-picture-from=3|image/png||1x1x24|" + path;
}

TEST_F(PipeInputCliTest, StandardInputIsReadToItsEnd) {
  // More than a pipe holds at once, and more than one read returns.
  std::string lyrics;
  while (lyrics.size() < 200000) lyrics += "la la la " + std::to_string(lyrics.size()) + "\n";
  RunOptions options;
  options.stdin_data = lyrics;
  RunResult r = RunTagsmith({TagOption("/dev/stdin"), flac_}, options);
  ASSERT_EQ(r.status, 0) << r.err;
  // EXPECT_TRUE on the comparison keeps a mismatch from printing both strings of 200000 bytes.
  EXPECT_TRUE(FirstCommentEntries(flac_) == std::vector<std::string>{"LYRICS=" + lyrics});

  options.stdin_data = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100000, 'p');
  r = RunTagsmith({PictureOption("/dev/stdin"), flac_}, options);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(PictureData() == options.stdin_data);
}

TEST_F(PipeInputCliTest, EveryFileOfTheRunGetsWhatThePipeHeld) {
  const std::string b = dir_.File("b.flac");
  ASSERT_TRUE(MakeFlacFile(b));
  RunOptions options;
  options.stdin_data = "la la la\n";
  // A pipe can be drained only once, so a second read for b.flac would find nothing: the value has
  // to be kept from the first.
  const RunResult r = RunTagsmith({TagOption("/dev/stdin"), flac_, b}, options);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string& file : {flac_, b}) {
    EXPECT_TRUE(FirstCommentEntries(file) == std::vector<std::string>{"LYRICS=la la la\n"}) << file;
  }
}

TEST_F(PipeInputCliTest, FifoIsReadToItsEnd) {
  const std::string fifo = dir_.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string value = "written into a FIFO\n";
  // Opening a FIFO for writing blocks until a reader opens it, so this needs a thread of its own
  // while the program runs.
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    EXPECT_EQ(write(fd, value.data(), value.size()), static_cast<ssize_t>(value.size()));
    // Closing the only writing end is what gives the reader its end of file.
    close(fd);
  });
  const RunResult r = RunTagsmith({TagOption(fifo), flac_});
  // Should the program not have opened the FIFO, the writer is let go.
  const int unblock = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  writer.join();
  // Closed only after the join, since a writer still at work needs a reader to exist.
  if (unblock >= 0) close(unblock);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(FirstCommentEntries(flac_) == std::vector<std::string>{"LYRICS=" + value});
}

TEST_F(PipeInputCliTest, ProcFileIsReadToItsEnd) {
  const RunResult r = RunTagsmith({TagOption("/proc/self/status"), flac_});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> entries = FirstCommentEntries(flac_);
  ASSERT_EQ(entries.size(), 1u);
  // The status of the program itself, which read it.
  EXPECT_EQ(entries[0].rfind("LYRICS=Name:\ttagsmith\n", 0), 0u) << entries[0];
  EXPECT_NE(entries[0].find("\nPid:\t"), std::string::npos) << entries[0];
}

TEST_F(PipeInputCliTest, LimitsHoldForPipes) {
  const FileSnapshot before = Snapshot(flac_);
  const struct {
    std::string option;
    size_t limit;
    std::string err;
  } cases[] = {
      {TagOption("/dev/stdin"), 1048575,
       flac_ + ": ERROR: file '/dev/stdin' for 'LYRICS' tag value is too large\n"},
      {PictureOption("/dev/stdin"), (size_t{1} << 24) - 1,
       flac_ + ": ERROR: while parsing picture specification \"" +
           PictureOption("/dev/stdin").substr(strlen("--import-picture-from=")) +
           "\": file is too large\n"},
  };
  for (const auto& c : cases) {
    RunOptions options;
    // One byte over the limit: 1048576 bytes for the tag, 16777216 for the picture.
    options.stdin_data = std::string(c.limit + 1, 'x');
    const RunResult r = RunTagsmith({c.option, flac_}, options);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Snapshot(flac_) == before);
  }
  // The limit itself is accepted.
  RunOptions options;
  options.stdin_data = std::string(1048575, 'x');
  const RunResult r = RunTagsmith({TagOption("/dev/stdin"), flac_}, options);
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
