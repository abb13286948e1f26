// ReplayGain after other operations of the same run goes on with each file's
// session from their write: every file ends exactly as the same operations
// leave it when run one after another in runs of their own (the others, then
// each ReplayGain operation in turn), whatever kind each write is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"

namespace {

using Strings = std::vector<std::string>;

enum class Make { kPadded, kUnpadded, kOgg, kText };

struct Row {
  const char* name;
  Strings common;  // in every run: --dont-use-padding, --preserve-modtime, --ebu-r128
  Strings others;  // the run's other operations
  Strings gains;   // its ReplayGain operations, in order
  std::vector<Make> album_a, album_b;  // lib/A's files, lib/B's
  // The albums the runs of ReplayGain alone are given: those the other
  // operations failed no file of.
  Strings gained;
};

Strings Join(std::initializer_list<const Strings*> parts) {
  Strings all;
  for (const Strings* part : parts) all.insert(all.end(), part->begin(), part->end());
  return all;
}

void MakeFile(const std::string& path, Make make) {
  AudioSpec spec;
  spec.total_samples = 22050;
  switch (make) {
    case Make::kPadded:
      ASSERT_TRUE(MakePaddedFlacFile(path));
      break;
    case Make::kUnpadded:
      ASSERT_TRUE(MakeFlacFile(path, spec));
      break;
    case Make::kOgg:
      spec.ogg = true;
      ASSERT_TRUE(MakeFlacFile(path, spec));
      break;
    case Make::kText:
      WriteFile(path, "not audio\n");
      break;
  }
  // The same times in both libraries, for --preserve-modtime to keep.
  const struct timespec times[2] = {{1000000000, 5}, {1000000000, 7}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The library lib/A and lib/B under root, each file named by its index and kind.
Strings MakeLibrary(const std::string& root, const Row& row) {
  Strings files;
  for (const auto& [folder, makes] : {std::pair{"A", &row.album_a}, std::pair{"B", &row.album_b}}) {
    EXPECT_EQ(mkdir((root + "/" + folder).c_str(), 0755), 0);
    for (size_t i = 0; i < makes->size(); ++i) {
      const Make make = (*makes)[i];
      files.push_back(std::string(folder) + "/" + std::to_string(i) +
                      (make == Make::kOgg ? ".oga" : ".flac"));
      MakeFile(root + "/" + files.back(), make);
    }
  }
  return files;
}

TEST(ReplayGainOneSessionTest, EveryFileIsWhatTheRunsInTurnWrite) {
  using enum Make;
  // clang-format off
  const Row kRows[] = {
      {"in place", {}, {"--set-tag=A=b"}, {"--add-replay-gain"},
       {kPadded, kPadded}, {kPadded}, {"A", "B"}},
      {"rewrites", {}, {"--set-tag=A=b"}, {"--add-replay-gain"},
       {kUnpadded, kUnpadded}, {kUnpadded}, {"A", "B"}},
      {"without padding", {"--dont-use-padding"}, {"--set-tag=A=b"}, {"--add-replay-gain"},
       {kPadded, kPadded}, {kUnpadded}, {"A", "B"}},
      {"times kept", {"--preserve-modtime"}, {"--set-tag=A=b"}, {"--add-replay-gain"},
       {kPadded, kUnpadded}, {kOgg}, {"A", "B"}},
      {"Ogg FLAC", {"--ebu-r128"}, {"--set-tag=A=b"}, {"--add-replay-gain"},
       {kOgg, kOgg}, {kOgg, kPadded}, {"A", "B"}},
      {"nothing written first", {}, {"--show-tag=TITLE"}, {"--add-replay-gain"},
       {kPadded, kUnpadded}, {kOgg}, {"A", "B"}},
      {"a file fails", {}, {"--set-tag=A=b"}, {"--add-replay-gain"},
       {kPadded, kText}, {kUnpadded, kPadded}, {"B"}},
      {"two operations", {"--ebu-r128"}, {"--remove-replay-gain", "--set-tag=A=b"},
       {"--scan-replay-gain", "--add-replay-gain"}, {kPadded, kUnpadded}, {kOgg}, {"A", "B"}},
      {"adds twice", {"--preserve-modtime"}, {"--set-tag=A=b"},
       {"--add-replay-gain", "--add-replay-gain"}, {kUnpadded, kOgg}, {kPadded}, {"A", "B"}},
      {"ReplayGain alone", {"--ebu-r128"}, {}, {"--scan-replay-gain", "--add-replay-gain"},
       {kUnpadded, kOgg}, {kPadded}, {"A", "B"}},
  };
  // clang-format on
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    TempDir one, turns;
    const Strings files = MakeLibrary(one.path(), row);
    MakeLibrary(turns.path(), row);
    RunOptions in_one, in_turns;
    in_one.cwd = one.path();
    in_turns.cwd = turns.path();

    const Strings lib = {"A", "B"};
    const RunResult r = RunTagsmith(Join({&row.common, &row.others, &row.gains, &lib}), in_one);
    // --ebu-r128 belongs to the ReplayGain runs alone.
    Strings common_to_others = row.common;
    std::erase(common_to_others, "--ebu-r128");
    RunResult first = RunTagsmith(Join({&common_to_others, &row.others, &lib}), in_turns);
    std::string out = first.out;
    for (const std::string& gain : row.gains) {
      const Strings operation = {gain};
      const RunResult next = RunTagsmith(Join({&row.common, &operation, &row.gained}), in_turns);
      out += next.out;
      if (next.status != 0) first.status = next.status;
    }
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.status, first.status) << r.err;
    for (const std::string& file : files) {
      const FileSnapshot a = Snapshot(one.File(file)), b = Snapshot(turns.File(file));
      EXPECT_TRUE(a.bytes == b.bytes) << file;
      EXPECT_EQ(a.mode, b.mode) << file;
      if (!row.common.empty() && row.common[0] == "--preserve-modtime") {
        EXPECT_EQ(a.mtime_ns, b.mtime_ns) << file;
      }
    }
  }
}

}  // namespace
