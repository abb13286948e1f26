// STREAMINFO show and set operations, end to end.
#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"

namespace {

class StreamInfoCliTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(MakeFlacFile(a_, spec_)); }
  AudioSpec spec_;
  TempDir dir_;
  std::string a_ = dir_.File("a.flac");
};

TEST_F(StreamInfoCliTest, ShowsEveryField) {
  const RunResult r = RunTagsmith({"--show-min-blocksize", "--show-max-blocksize",
                                   "--show-sample-rate", "--show-channels", "--show-bps",
                                   "--show-total-samples", a_});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "1152\n1152\n44100\n2\n16\n4410\n");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
