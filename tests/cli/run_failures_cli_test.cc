// Failures in the middle of a run: each file they leave without its result is
// named, and the rest of the run goes on.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/json_lines.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"

namespace {

using Strings = std::vector<std::string>;

class RunFailuresCliTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.File(name); }

  RunResult Run(const Strings& args, const std::string& stdout_file = "") const {
    RunOptions options;
    options.cwd = dir_.path();
    options.stdout_file = stdout_file;
    return RunTagsmith(args, options);
  }

  TempDir dir_;
};

// lib/Dmg/02.flac is cut short in its audio, so that its decode fails while
// its metadata reads; lib/Dmg/01.flac and lib/Good/01.flac are sound.
TEST_F(RunFailuresCliTest, AnAlbumWhoseAnalysisFailsNamesEachFileLeftWithoutValues) {
  AudioSpec spec;
  spec.total_samples = 44100;
  const std::string left_out =
      "lib/Dmg/01.flac: ERROR: --%s left out: lib/Dmg/02.flac, of the "
      "same album, failed";
  for (const bool r128 : {false, true}) {
    for (const char* operation : {"add-replay-gain", "scan-replay-gain"}) {
      for (const bool json : {false, true}) {
        SCOPED_TRACE(std::string(operation) + (r128 ? " r128" : "") + (json ? " json" : ""));
        RemoveFolder(Path("lib"));
        for (const char* folder : {"lib", "lib/Dmg", "lib/Good"}) {
          ASSERT_EQ(mkdir(Path(folder).c_str(), 0755), 0);
        }
        for (const char* name : {"lib/Dmg/01.flac", "lib/Dmg/02.flac", "lib/Good/01.flac"}) {
          ASSERT_TRUE(MakeFlacFile(Path(name), spec));
        }
        const std::string cut = ReadFile(Path("lib/Dmg/02.flac"));
        WriteFile(Path("lib/Dmg/02.flac"),
                  cut.substr(0, cut.size() - AudioFrames(Path("lib/Dmg/02.flac")).size() / 2));
        const std::string kept = ReadFile(Path("lib/Dmg/01.flac"));

        Strings args = {std::string("--") + operation, "lib"};
        if (r128) args.insert(args.begin(), "--ebu-r128");
        if (json) args.insert(args.begin(), "--json");
        const RunResult r = Run(args);
        char line[256];
        snprintf(line, sizeof line, left_out.c_str(), operation);
        EXPECT_EQ(r.err, "lib/Dmg/02.flac: ERROR: during analysis (decoding file)\n" +
                             std::string(line) + "\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(ReadFile(Path("lib/Dmg/01.flac")) == kept);
        if (operation == std::string("add-replay-gain")) {
          EXPECT_FALSE(std::isnan(TagValue(Path("lib/Good/01.flac"), "REPLAYGAIN_TRACK_GAIN")));
        }
        if (!json) continue;
        const std::vector<nlohmann::json> objects = ParseJsonLines(r.out);
        ASSERT_EQ(objects.size(), 5u) << r.out;  // three files, two albums
        EXPECT_EQ(objects[0]["file"], "lib/Dmg/01.flac");
        EXPECT_EQ(objects[0]["status"], "failed");
        EXPECT_EQ(objects[0]["messages"], nlohmann::json::array({line}));
        EXPECT_EQ(objects[1]["status"], "failed");
        EXPECT_EQ(objects[2]["status"], "ok");
      }
    }
  }
}

}  // namespace
