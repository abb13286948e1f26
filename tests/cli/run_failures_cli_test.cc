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

// With --json a file's object goes out once the file is done: an object
// that cannot be written is told of its own file, not of the next one, and
// the files after it are refused as any file after a failed output is.
TEST_F(RunFailuresCliTest, AJsonObjectLostIsToldOfItsOwnFile) {
  const std::string lost = "a.flac: ERROR: could not write to standard output\n";
  const struct {
    Strings args;
    std::string err;
    bool b_changed;
  } cases[] = {
      {{"--json", "--set-tag=Q=1", "a.flac", "b.flac"},
       lost + "b.flac: ERROR: could not write to standard output\n",
       false},
      {{"--json", "--set-tag=Q=1", "a.flac"}, lost, false},
      {{"--json", "--list", "a.flac", "b.flac"}, lost, false},
      // With ReplayGain every object goes out at the end: each one lost is
      // named, the album's (of files named one by one) without a name.
      {{"--json", "--add-replay-gain", "a.flac", "b.flac"},
       lost + "b.flac: ERROR: could not write to standard output\n"
              "ERROR: could not write to standard output\n",
       true},
  };
  for (const bool closed : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.args[1] + (closed ? " >&-" : " >/dev/full"));
      for (const char* name : {"a.flac", "b.flac"}) ASSERT_TRUE(MakeFlacFile(Path(name)));
      const std::string b = ReadFile(Path("b.flac"));
      RunOptions options;
      options.cwd = dir_.path();
      if (closed) {
        options.closed_descriptors = {1};
      } else {
        options.stdout_file = "/dev/full";
      }
      const RunResult r = RunTagsmith(c.args, options);
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(ReadFile(Path("b.flac")) == b, !c.b_changed);
    }
  }
}

// A FIFO would hold the run until something wrote to it, a device could be
// endless: named on the command line, each is refused unopened, in its turn,
// and every other file of the run is processed as without it.
TEST_F(RunFailuresCliTest, WhatIsNeitherFileNorFolderIsRefusedUnopened) {
  ASSERT_EQ(mkdir(Path("lib").c_str(), 0755), 0);
  std::vector<BlockPtr> blocks;
  blocks.push_back(MakeVorbisCommentBlock({"TITLE=Song"}));
  for (const char* name : {"lib/a.flac", "lib/b.flac"}) {
    ASSERT_TRUE(MakeFlacFile(Path(name), {}, blocks));
  }
  ASSERT_EQ(mkfifo(Path("fifo.flac").c_str(), 0600), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string sock_path = Path("sock.flac");
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  memcpy(address.sun_path, sock_path.c_str(), sock_path.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const std::string refused =
      "fifo.flac: ERROR: not a regular file but a FIFO: it is not read\n"
      "/dev/null: ERROR: not a regular file but a character device: it is not read\n"
      "sock.flac: ERROR: not a regular file but a socket: it is not read\n";
  for (const char* operation : {"--list", "--show-tag=TITLE", "--show-md5sum", "--export-tags-to=-",
                                "--scan-replay-gain", "--add-replay-gain"}) {
    SCOPED_TRACE(operation);
    const RunResult alone = Run({operation, "lib"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    const RunResult r = Run({operation, "fifo.flac", "lib", "/dev/null", "sock.flac"});
    EXPECT_EQ(r.err, refused);
    EXPECT_EQ(r.out, alone.out);
    EXPECT_EQ(r.status, 1);
  }
  // With --json the refused file has its object, failed, with the message.
  const RunResult json = Run({"--json", "--show-tag=TITLE", "fifo.flac", "lib"});
  EXPECT_EQ(json.status, 1);
  const std::vector<nlohmann::json> objects = ParseJsonLines(json.out);
  ASSERT_EQ(objects.size(), 3u) << json.out;
  EXPECT_EQ(objects[0]["file"], "fifo.flac");
  EXPECT_EQ(objects[0]["status"], "failed");
  EXPECT_EQ(objects[0]["messages"],
            nlohmann::json::array({"fifo.flac: ERROR: not a regular file but a FIFO: it is not "
                                   "read"}));
  EXPECT_EQ(objects[1]["status"], "ok");
  close(sock);
}

}  // namespace
