// --preserve-modtime gives a written file back both of its times, to the
// nanosecond, wherever the write happens; without it, a write moves the
// modification time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"

namespace {

// An access time before the modification time, so that reading the file
// moves it (relatime): times taken after the first read would be wrong.
constexpr struct timespec kTimes[2] = {{1000000000, 111111111}, {1600000000, 123456789}};

struct WriteCase {
  const char* what;
  bool ogg;
  std::vector<std::string> args;
};

const WriteCase kWrites[] = {
    {"tag written in place", false, {"--set-tag=TITLE=x"}},
    {"whole-file rewrite", false, {"--set-tag=TITLE=x", "--add-padding=200000"}},
    {"major operation in place", false, {"--remove", "--block-type=APPLICATION"}},
    {"major operation rewriting",
     false,
     {"--remove", "--block-type=APPLICATION", "--dont-use-padding"}},
    {"ReplayGain", false, {"--add-replay-gain"}},
    {"tag and ReplayGain", false, {"--set-tag=TITLE=x", "--add-replay-gain"}},
    {"Ogg FLAC rewrite", true, {"--remove", "--block-type=APPLICATION"}},
};

struct Times {
  struct timespec access, modification;
};

Times TimesOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return {st.st_atim, st.st_mtim};
}

void ExpectTimes(const Times& t, const std::string& what) {
  EXPECT_EQ(t.access.tv_sec, kTimes[0].tv_sec) << what;
  EXPECT_EQ(t.access.tv_nsec, kTimes[0].tv_nsec) << what;
  EXPECT_EQ(t.modification.tv_sec, kTimes[1].tv_sec) << what;
  EXPECT_EQ(t.modification.tv_nsec, kTimes[1].tv_nsec) << what;
}

TEST(PreserveModtimeCliTest, KeepsBothTimesToTheNanosecondWithTheOptionOnly) {
  for (const WriteCase& c : kWrites) {
    for (bool preserve : {true, false}) {
      TempDir dir;
      const std::string file = dir.File(c.ogg ? "a.oga" : "a.flac");
      AudioSpec spec;
      spec.ogg = c.ogg;
      std::vector<BlockPtr> blocks;
      blocks.push_back(MakeVorbisCommentBlock({"TITLE=t"}));
      blocks.push_back(MakeApplicationBlock("abcd", "data"));
      blocks.push_back(MakePaddingBlock(1000));
      ASSERT_TRUE(MakeFlacFile(file, spec, blocks)) << c.what;
      const std::string before = ReadFile(file);
      ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), kTimes, 0), 0);
      std::vector<std::string> args = c.args;
      if (preserve) args.insert(args.begin(), "--preserve-modtime");
      args.push_back(file);
      const RunResult r = RunTagsmith(args);
      ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
      const Times after = TimesOf(file);  // before reading it here moves the access time
      ASSERT_TRUE(ReadFile(file) != before) << c.what << ": nothing was written";
      if (preserve) {
        ExpectTimes(after, c.what);
      } else {
        EXPECT_GT(after.modification.tv_sec, kTimes[1].tv_sec) << c.what;
      }
    }
  }
}

}  // namespace
